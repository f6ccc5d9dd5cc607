/*
 * Builds a row of equal tabs from the titles of a data source and marks the chosen one by height,
 * colour, a line and a marker image. The constructor asks for the titles at once, so the data
 * source must be alive and ready by then. A tap goes to the delegate and then stores the index,
 * while buttonSelectedAtIndex does the drawing. Tabs are found again by tag, which is the base
 * plus the index.
 */
#include "app/toolkit/TopBarView.h"

#include "app/core/UIViewFrame.h"
#include "app/toolkit/TextHeadView.h"
#include "app/toolkit/UIImageEffects.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace qv {

TopBarView::TopBarView(const Rect& frame, std::weak_ptr<TopBarViewDelegate> delegate,
                       std::weak_ptr<TopBarViewDataSource> dataSource)
    : View(frame), delegate_(std::move(delegate)), dataSource_(std::move(dataSource)) {
    drawMainUI();
}

void TopBarView::drawMainUI() {
    std::vector<std::string> titles;
    titles.reserve(6);
    if (auto source = dataSource_.lock()) source->topBarViewWithCotentMarray(*this, titles);
    // Without titles there is no tab width to compute, and the line and marker stay null;
    // setLeftOrRightView checks for that.
    if (titles.empty()) return;
    const double W = frame().width(), H = frame().height();
    const double a = W / static_cast<double>(titles.size());
    for (size_t i = 0; i < titles.size(); ++i) {
        auto tab = Button::buttonWithType(ButtonType::Custom);
        tab->setFrame({0, 0, a, H});
        tab->setTitle(titles[i], ControlStateNormal);
        tab->setTitleColor(Color::whiteColor(), ControlStateNormal);
        tab->setTitleColor(Color::rgb255(102, 102, 102), ControlStateSelected);
        tab->setBackgroundImage(UIImageEffects::imageWithColor(Color::whiteColor(), {a, H}), ControlStateSelected);
        tab->setBackgroundImage(UIImageEffects::imageWithColor(Color::rgb255(140, 140, 140), {a, H}),
                                ControlStateNormal);
        tab->titleLabel()->setFont(Font::systemFont(16));
        View* self = this;  // a subview never outlives its bar
        tab->addAction(ControlEventTouchUpInside,
                       [self](Control& c) { static_cast<TopBarView*>(self)->buttonClick(c); });
        tab->setTag(kTabTagBase + static_cast<int>(i));
        // Tabs start at x 0 and are moved by their centre: with a width of 320 and two titles, a
        // is 160 and the centres are 80 and 240.
        setCenterX(*tab, a / 2 + a * static_cast<double>(i));
        addSubview(tab);
    }
    viewLine_ = std::make_shared<View>(Rect{0, 0, a, 2});
    viewLine_->setBackgroundColor(TextHeadView::accentColor());
    addSubview(viewLine_);
    viewNormalLine_ = std::make_shared<ImageView>(Rect{0, 0, a, 4});
    viewNormalLine_->setBackgroundColor(Color::clearColor());
    addSubview(viewNormalLine_);
    auto rule = std::make_shared<View>(Rect{0, H - 1, W, 1});
    rule->setBackgroundColor(Color::rgb255(231, 231, 231));
    addSubview(rule);
    // This stores the index and draws nothing, so the first tab does not look selected until
    // buttonSelectedAtIndex(0) is called.
    setSelectIndex(0);
}

void TopBarView::buttonSelectedAtIndex(int64_t index) {
    selectIndex_ = index;
    const double H = frame().height();
    for (const auto& sub : subviews()) {
        auto tab = std::dynamic_pointer_cast<Button>(sub);
        if (!tab) continue;
        if (tab->tag() == index + kTabTagBase) {
            // The call that selected this tab also placed the line and marker, so there is nothing
            // left to move.
            if (tab->isSelected()) return;
            tab->setSelected(true);
            // With H 44 the selected tab is 42 high from y 2, below the 2-point line, and the
            // others are 40 high from y 4, below the 4-point marker. Both end at the bar's lower
            // edge.
            setHeight(*tab, H - 2);
            setTop(*tab, 2);
        } else {
            tab->setSelected(false);
            setHeight(*tab, H - 4);
            setTop(*tab, 4);
        }
    }
    setLeftOrRightView(index);
}

void TopBarView::buttonClick(Control& sender) {
    auto d = delegate_.lock();
    if (!d) return;
    // The delegate is told before the index is stored, so during the callback selectIndex() can
    // still give the previous tab. Without a live delegate a tap is dropped and the index stays.
    d->topBarViewDidSelectIndex(*this, sender.tag() - kTabTagBase);
    setSelectIndex(sender.tag() - kTabTagBase);
}

void TopBarView::setLeftOrRightView(int64_t index) {
    // The line and the marker are created together, so this one check covers both.
    if (!viewLine_) return;
    const double lineWidth = width(*viewLine_);
    setCenterX(*viewLine_, static_cast<double>(index) * lineWidth + lineWidth / 2);
    auto leftImage = Image::named("post_triangle_left");
    auto rightImage = Image::named("post_triangle_right");
    if (leftImage) leftImage = leftImage->stretchable(1, 0);
    if (rightImage) rightImage = rightImage->stretchable(4, 0);
    const double markerWidth = width(*viewNormalLine_);
    if (index == 1) {
        viewNormalLine_->setImage(leftImage);
        // The marker goes over the tab that is not selected: with tabs 160 wide, index 1 puts the
        // line's centre at 240 and the marker's at 80, and index 0 swaps them. Other indexes move
        // the line alone.
        setCenterX(*viewNormalLine_, markerWidth / 2);
    } else if (index == 0) {
        viewNormalLine_->setImage(rightImage);
        setCenterX(*viewNormalLine_, markerWidth * 1.5);
    }
}

}  // namespace qv
