/*
 * Keeps a row of equally wide buttons in step with a list of items and draws the strip behind
 * them. Replacing the items makes the buttons anew; refresh then copies title, image, colour and
 * badge from the items, and the layout pass places buttons and badges. The items are held by plain
 * pointer, so they must stay alive for as long as the bar has them.
 */
#include "platform/ui/TabBar.h"

#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TabBarItem.h"

namespace qv {

TabBar::Appearance& TabBar::appearance() {
    static auto* shared = new Appearance();  // never destroyed: lives until the process ends
    return *shared;
}

// The default shadow is copied here once, so a later change to the shared appearance does not
// reach bars that already exist.
TabBar::TabBar() : View(Rect(0, 0, 320, kHeight)), shadow_(appearance().shadowImage) {}

void TabBar::setItems(std::vector<TabBarItem*> items) {
    items_ = std::move(items);
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    for (size_t i = 0; i < items_.size(); ++i) {
        auto b = std::make_shared<Button>();
        b->titleLabel()->setFont(Font::systemFont(10));
        // The index is captured by value. It stays right because setItems throws away the old
        // buttons whenever the list changes.
        b->addAction(ControlEventTouchUpInside, [this, i](Control&) {
            if (onSelect) onSelect(i);
        });
        addSubview(b);
        buttons_.push_back(b);
    }
    refresh();
}

void TabBar::setSelectedIndex(size_t index) {
    selected_ = index;
    refresh();
}

void TabBar::refresh() {
    // Badges are made afresh each time, so a badge value that was changed or cleared shows on the
    // bar once refresh has run.
    for (auto& b : badges_) b->removeFromSuperview();
    badges_.clear();
    for (size_t i = 0; i < buttons_.size() && i < items_.size(); ++i) {
        TabBarItem* item = items_[i];
        auto& b = buttons_[i];
        b->setTitle(item->title(), ControlStateNormal);
        bool on = i == selected_;
        b->setSelected(on);
        b->setTitleColor(on ? tintColor() : Color::withWhite(0.57, 1), ControlStateNormal);
        auto image = on && item->selectedImage() ? item->selectedImage() : item->image();
        b->setImage(image, ControlStateNormal);
        if (item->badgeValue()) {
            auto badge = std::make_shared<Label>();
            badge->setText(*item->badgeValue());
            badge->setFont(Font::systemFont(11));
            badge->setTextColor(Color::whiteColor());
            badge->setTextAlignment(TextAlignment::Center);
            badge->setBackgroundColor(Color::redColor());
            badge->layer()->setCornerRadius(9);
            badge->setClipsToBounds(true);
            Size s = badge->sizeThatFits({0, 0});
            // Text gets 5 points on each side but the badge is never narrower than it is high: a
            // text 6 wide gives 16, raised to 18, and one 20 wide gives 30.
            badge->setFrame({0, 0, std::max(18.0, s.width + 10), 18});
            b->addSubview(badge);
            badges_.push_back(badge);
        }
    }
    setNeedsLayout();
}

void TabBar::layoutSubviews() {
    if (buttons_.empty()) return;
    double w = bounds().width() / static_cast<double>(buttons_.size());
    for (size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->setFrame({w * i, 0, w, bounds().height()});
        // A button may have other subviews, so badges are told apart by their presence in badges_.
        // With four tabs on a width of 320, w is 80 and the badge starts at x = 48.
        for (auto& sub : buttons_[i]->subviews())
            if (std::find(badges_.begin(), badges_.end(), sub) != badges_.end())
                sub->setFrame({w / 2 + 8, 2, sub->frame().width(), sub->frame().height()});
    }
}

void TabBar::drawRect(GraphicsContext& context, const Rect&) {
    if (background_) {
        context.drawImage(*background_, bounds());
    } else {
        context.setFillColor(barTint_.value_or(Color::withWhite(0.97, 1)));
        context.fillRect(bounds());
        if (!shadow_) {
            context.setFillColor(Color::withWhite(0, 0.3));
            context.fillRect({0, 0, bounds().width(), 0.5});
        }
    }
    if (shadow_) context.drawImage(*shadow_, {0, -shadow_->size().height, bounds().width(), shadow_->size().height});
}

}  // namespace qv
