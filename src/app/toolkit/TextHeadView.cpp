/*
 * Lays out two tabs, a thin separator and a selection bar, and translates between tab tags and
 * indexes. A tap on an unselected tab travels from buttonClick to the delegate and changes nothing
 * here; the look changes when setSelectIndex is called. That method does not call the delegate, so
 * it can be called from inside the delegate's callback without a loop.
 */
#include "app/toolkit/TextHeadView.h"

#include "app/core/UIViewFrame.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace qv {

TextHeadView::TextHeadView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clearColor());
    const double w = frame.width();
    auto first = makeTab("我的视频", {0, 0, w / 2, 44}, kFirstTag);
    first->setSelected(true);
    // With a width of 320 the first tab covers 0 to 160, the separator sits at 160 and this tab
    // starts at 161.
    auto second = makeTab("我关注的", {right(*first) + 1, 0, w / 2, 44}, kFirstTag + 1);
    auto separator = std::make_shared<View>(Rect{right(*first), 13, 1, 31});
    separator->setBackgroundColor(Color::whiteColor().withAlpha(0.5));
    addSubview(separator);
    selectBottomview_ = std::make_shared<View>(Rect{0, 0, w / 2 - 1, 3});
    selectBottomview_->setBackgroundColor(accentColor());
    // The tab ends at 44, so the 3-point bar is centred at 42, just inside its lower edge.
    selectBottomview_->setCenter({centerX(*first), bottom(*first) - 2});
    addSubview(selectBottomview_);
}

std::shared_ptr<Button> TextHeadView::makeTab(const std::string& title, const Rect& frame, int tag) {
    auto tab = Button::buttonWithType(ButtonType::Custom);
    tab->setTitle(title, ControlStateNormal);
    tab->setFrame(frame);
    tab->setTag(tag);
    tab->titleLabel()->setFont(Font::systemFont(14));
    tab->setTitleColor(Color::rgb255(178, 178, 178), ControlStateNormal);
    tab->setTitleColor(Color::whiteColor(), ControlStateSelected);
    tab->setBackgroundImage(Image::named("clear.png"), ControlStateNormal);
    tab->setContentHorizontalAlignment(ContentHorizontalAlignment::Center);
    View* self = this;  // a subview never outlives its header
    tab->addAction(ControlEventTouchUpInside, [self](Control& c) { static_cast<TextHeadView*>(self)->buttonClick(c); });
    addSubview(tab);
    return tab;
}

void TextHeadView::setSelectIndex(int64_t index) {
    for (const auto& sub : subviews()) {
        auto tab = std::dynamic_pointer_cast<Button>(sub);
        // The separator and the selection bar are subviews too and are passed over here.
        if (!tab) continue;
        // Index 0 matches tag 100001 and index 1 matches 100002. Another index deselects both tabs
        // and leaves the bar where it was.
        const bool selected = tab->tag() == index + kFirstTag;
        tab->setSelected(selected);
        if (selected) selectBottomview_->setCenter({centerX(*tab), bottom(*tab) - 2});
    }
}

void TextHeadView::buttonClick(Control& sender) {
    if (sender.isSelected()) return;
    if (auto d = delegate_.lock()) d->textHeadViewClickAtIndex(*this, sender.tag() - kFirstTag);
}

}  // namespace qv
