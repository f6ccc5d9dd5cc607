/*
 * Builds a horizontally paged scroll view of pictures with an indicator above it and keeps the two
 * in step. Scrolling sets the indicator's page from the offset; a touch on the indicator comes
 * back as a value-changed event and scrolls the view. As setting the page from code sends no
 * event, the two directions do not feed each other in a loop. The start button dismisses the guide
 * or records the version and calls the delegate, depending on isFromSetting_.
 */
#include "app/root/GuideViewController.h"

#include <cmath>

#include "app/core/AppSetting.h"
#include "app/root/GuidePageControl.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"

namespace qv {

GuideViewController::GuideViewController() = default;
GuideViewController::~GuideViewController() = default;

void GuideViewController::viewDidLoad() {
    StatusBar::setHidden(true);
    drawMainUI();
    // Drawn second, so that the indicator lies above the scroll view and pageControlClicked finds
    // scrollView_ set.
    drawPageControl();
}

// The guide covers the whole screen: the status bar goes while it shows.
void GuideViewController::viewWillAppear(bool) { StatusBar::setHidden(true); }
void GuideViewController::viewWillDisappear(bool) { StatusBar::setHidden(false); }

void GuideViewController::drawMainUI() {
    const Rect screen = Screen::mainScreen().bounds();
    const double W = screen.width();
    const double H = screen.height();
    scrollView_ = std::make_shared<ScrollView>(Rect{0, 0, W, H});
    scrollView_->setBackgroundColor(Color::clearColor());
    scrollView_->setUserInteractionEnabled(true);
    scrollView_->setPagingEnabled(true);
    // The aliasing constructor yields a pointer to the ScrollViewDelegate base that shares
    // ownership with this controller, which therefore has to be held by a shared_ptr already.
    scrollView_->setDelegate(std::shared_ptr<ScrollViewDelegate>(shared_from_this(), this));
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setScrollsToTop(false);
    scrollView_->setContentSize({kPageCount * W, H});
    view()->addSubview(scrollView_);

    for (int i = 0; i < kPageCount; ++i) {
        const std::string name =
            H == 568 ? "guide" + std::to_string(i) + "-568h.png" : "guide" + std::to_string(i) + ".png";
        auto page = std::make_shared<ImageView>(Rect{i * W, 0, W, H});
        page->setUserInteractionEnabled(true);
        page->setImage(Image::named(name));
        scrollView_->addSubview(page);
        if (i != kPageCount - 1) continue;

        // At 320 by 568 the button is 238 wide and starts at x 41, y 472; at a height of 480 it
        // starts at y 399.
        const double width = W * 238 / 320;
        const double y = H == 568 ? H - 42 - 54 : H - 42 - 39;
        startButton_ = Button::buttonWithType(ButtonType::Custom);
        startButton_->setFrame({(W - width) / 2, y, width, 42});
        startButton_->setTitle(std::string("开始行动吧"), ControlStateNormal);
        startButton_->setTitleColor(Color::whiteColor(), ControlStateNormal);
        startButton_->setTitleColor(Color::whiteColor(), ControlStateHighlighted);
        startButton_->titleLabel()->setFont(Font::systemFont(17));
        startButton_->setBackgroundImage(Image::named("guide_start_btn"), ControlStateNormal);
        startButton_->setBackgroundImage(Image::named("guide_start_btn_hl"), ControlStateHighlighted);
        // Captured weakly: the controller owns the button, and a strong capture would keep both
        // alive through the stored action.
        std::weak_ptr<ViewController> weak = weak_from_this();
        startButton_->addAction(ControlEventTouchUpInside, [weak](Control&) {
            if (auto self = std::static_pointer_cast<GuideViewController>(weak.lock())) self->buttonBrowseClick();
        });
        page->addSubview(startButton_);
    }
}

void GuideViewController::drawPageControl() {
    const Rect screen = Screen::mainScreen().bounds();
    pageControl_ = std::make_shared<GuidePageControl>(Rect{0, screen.height() - 33, screen.width(), 27});
    pageControl_->setAutoresizingMask(AutoresizingFlexibleWidth);
    pageControl_->setNumberOfPages(kPageCount);
    pageControl_->setDotImages("guide_dot_normal.png", "guide_dot_selected.png");
    pageControl_->setCurrentPage(0);
    std::weak_ptr<ViewController> weak = weak_from_this();
    pageControl_->addAction(ControlEventValueChanged, [weak](Control&) {
        if (auto self = std::static_pointer_cast<GuideViewController>(weak.lock())) self->pageControlClicked();
    });
    view()->addSubview(pageControl_);
}

void GuideViewController::buttonBrowseClick() {
    // A guide opened from the settings leaves the saved version alone and does not call the
    // delegate.
    if (isFromSetting_) {
        dismissViewController(true);
        return;
    }
    browse();
}

void GuideViewController::browse() {
    // Saved before the delegate is tried, so the version is stored even when the delegate is gone.
    AppSetting::saveAppVersion();
    if (auto d = delegate_.lock()) d->guideVCFinished(*this);
}

void GuideViewController::pageControlClicked() {
    const double x = pageControl_->currentPage() * scrollView_->bounds().width();
    scrollView_->setContentOffset({x, scrollView_->contentOffset().y}, true);
}

void GuideViewController::scrollViewDidScroll(ScrollView& scrollView) {
    const double width = scrollView.bounds().width();
    // The scroll view gets its delegate before the indicator exists, and a width of zero cannot be
    // divided by.
    if (width <= 0 || !pageControl_) return;
    // Rounds to the nearer page: at width 320 an offset of 150 gives 0 and 160 gives 1. Offsets
    // past either end are clamped by setCurrentPage.
    pageControl_->setCurrentPage(static_cast<int>(std::lround(scrollView.contentOffset().x / width)));
}

void GuideViewController::scrollViewDidEndScrollingAnimation(ScrollView&) {
    if (pageControl_) pageControl_->updateCurrentPageDisplay();
}

}  // namespace qv
