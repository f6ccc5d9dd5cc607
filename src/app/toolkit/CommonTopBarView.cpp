/*
 * Builds a row of equal-width tabs from titles the delegate supplies, and shows which one is
 * selected by title colour and a coloured line. The constructor calls drawMainUI, which asks the
 * delegate for the titles, lays out the tabs and lines and selects the first tab. A tap goes
 * through buttonClick to the delegate and records the index; the visible selection changes only
 * through buttonSelectedAtIndex.
 */
#include "app/toolkit/CommonTopBarView.h"

#include "app/core/UIViewFrame.h"
#include "app/toolkit/TextHeadView.h"
#include "app/toolkit/UIImageEffects.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace qv {

CommonTopBarView::CommonTopBarView(const Rect& frame, std::weak_ptr<CommonTopBarViewDelegate> delegate)
    : View(frame), delegate_(std::move(delegate)) {
    // The delegate is called back from here while the bar is still being constructed, before its
    // owner can have stored a pointer to it.
    drawMainUI();
}

void CommonTopBarView::drawMainUI() {
    std::vector<std::string> titles;
    titles.reserve(6);
    if (auto d = delegate_.lock()) d->topBarViewWithCotentMarray(*this, titles);
    // With no delegate or no titles, whatever was built before stays in place.
    if (titles.empty()) return;
    // Built again (the owner may ask after the constructor did): the old
    // tabs go, or two stacked sets would disagree on which one is selected.
    while (!subviews().empty()) subviews().back()->removeFromSuperview();
    const double W = frame().width(), H = frame().height();
    const double a = W / static_cast<double>(titles.size());
    auto background = UIImageEffects::imageWithColor(Color::rgb255(243, 243, 243), {a, H});
    for (size_t i = 0; i < titles.size(); ++i) {
        auto tab = Button::buttonWithType(ButtonType::Custom);
        tab->setFrame({0, 0, a, H});
        tab->setTitle(titles[i], ControlStateNormal);
        tab->setTitleColor(Color::rgb255(118, 118, 118), ControlStateNormal);
        tab->setTitleColor(Color::rgb255(23, 23, 23), ControlStateSelected);
        for (unsigned state : {ControlStateNormal, ControlStateHighlighted, ControlStateSelected})
            tab->setBackgroundImage(background, state);
        tab->titleLabel()->setFont(Font::systemFont(16));
        View* self = this;  // a subview never outlives its bar
        tab->addAction(ControlEventTouchUpInside,
                       [self](Control& c) { static_cast<CommonTopBarView*>(self)->buttonClick(c); });
        tab->setTag(kTabTagBase + static_cast<int>(i));
        // All tabs start at x = 0 and are then moved by their centres: two tabs in a width of 320
        // are 160 wide, centred at 80 and 240.
        setCenterX(*tab, a / 2 + a * static_cast<double>(i));
        addSubview(tab);
    }
    // The lines are added after the tabs so that they lie above the tabs' opaque backgrounds.
    viewLine_ = std::make_shared<View>(Rect{0, 0, 1, H - 14});
    viewLine_->setBackgroundColor(Color::rgb255(231, 231, 231));
    viewLine_->setCenter({W / 2, H / 2});
    addSubview(viewLine_);
    viewSelectLine_ = std::make_shared<View>(Rect{0, 0, W / 2 - 12, 2});
    viewSelectLine_->setBackgroundColor(TextHeadView::accentColor());
    addSubview(viewSelectLine_);
    auto rule = std::make_shared<View>(Rect{0, H - 1, W, 1});
    rule->setBackgroundColor(Color::rgb255(231, 231, 231));
    addSubview(rule);
    buttonSelectedAtIndex(0);
}

void CommonTopBarView::buttonSelectedAtIndex(int64_t index) {
    selectIndex_ = index;
    const double W = frame().width(), H = frame().height();
    // Moved before the loop, since the loop can return early. The positions are those of a two-tab
    // bar: in a width of 320, index 0 gives 80 and index 1 gives 240.
    if (viewSelectLine_) viewSelectLine_->setCenter({static_cast<double>(index) * W / 2 + W / 4, H - 3});
    for (const auto& sub : subviews()) {
        auto tab = std::dynamic_pointer_cast<Button>(sub);
        // The divider and the lines are subviews too, and are skipped here.
        if (!tab) continue;
        if (tab->tag() == index + kTabTagBase) {
            // If this tab is already selected, the pass that selected it has also cleared the
            // others.
            if (tab->isSelected()) return;
            tab->setSelected(true);
        } else {
            tab->setSelected(false);
        }
    }
}

void CommonTopBarView::buttonClick(Control& sender) {
    auto d = delegate_.lock();
    if (!d) return;
    d->topBarViewDidSelectIndex(*this, sender.tag() - kTabTagBase);
    // Stored after the call-back, so the tapped index stands even if the delegate set another one
    // meanwhile. This does not move the line or recolour the tabs.
    setSelectIndex(sender.tag() - kTabTagBase);
}

}  // namespace qv
