/*
 * Builds a full-window dim view with a panel of stacked buttons at its bottom edge. The
 * constructor fixes the order of titles_, and buttons_ runs parallel to it, so one index serves
 * the titles, the buttons and the delegate. A tap tells the delegate first and then takes the
 * sheet off its superview; the accessibility escape goes through the same button action. Showing,
 * tapping and dismissing call shared_from_this(), so the sheet has to be owned by a shared_ptr.
 */
#include "platform/ui/ActionSheet.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace qv {

ActionSheet::ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle, std::vector<std::string> otherButtonTitles)
    : View(Screen::mainScreen().bounds()), title_(std::move(title)), delegate_(std::move(delegate)) {
    setBackgroundColor(Color::withWhite(0, 0.4));
    if (destructiveButtonTitle) {
        // An absent destructive or cancel button keeps its index at -1, which matches no button in
        // the loops below.
        destructive_ = 0;
        titles_.push_back(*destructiveButtonTitle);
    }
    for (auto& t : otherButtonTitles) titles_.push_back(t);
    if (cancelButtonTitle) {
        // Taken before the push, so it is the index the cancel title is about to get: with one
        // destructive and two other titles, it is 3.
        cancel_ = static_cast<int>(titles_.size());
        titles_.push_back(*cancelButtonTitle);
    }
    panel_ = std::make_shared<View>();
    panel_->setBackgroundColor(Color::withWhite(0.97, 1));
    addSubview(panel_);
    if (!title_.empty()) {
        auto l = std::make_shared<Label>();
        l->setText(title_);
        l->setFont(Font::systemFont(13));
        l->setTextColor(Color::grayColor());
        l->setTextAlignment(TextAlignment::Center);
        // layoutSubviews() finds the title by this tag.
        l->setTag(1);
        panel_->addSubview(l);
    }
    for (size_t i = 0; i < titles_.size(); ++i) {
        auto b = std::make_shared<Button>(Rect{}, ButtonType::System);
        b->setTitle(titles_[i], ControlStateNormal);
        if (static_cast<int>(i) == destructive_) b->setTitleColor(Color::redColor(), ControlStateNormal);
        b->titleLabel()->setFont(static_cast<int>(i) == cancel_ ? Font::boldSystemFont(20) : Font::systemFont(20));
        b->layer()->setBorderWidth(0.5);
        b->layer()->setBorderColor(Color::withWhite(0.8, 1));
        int index = static_cast<int>(i);
        // Captures a plain `this`, because the sheet holds the button and a shared_ptr in the
        // action would form a cycle that never frees either.
        b->addAction(ControlEventTouchUpInside, [this, index](Control&) {
            // The delegate may drop the last outside reference to the sheet, which is still needed
            // for the dismissal that follows.
            auto keep = shared_from_this();
            if (auto d = delegate_.lock()) d->clickedButtonAtIndex(*this, index);
            dismissWithClickedButtonIndex(index, true);
        });
        panel_->addSubview(b);
        buttons_.push_back(b);
    }
}

std::string ActionSheet::buttonTitleAtIndex(int index) const {
    return index >= 0 && index < numberOfButtons() ? titles_[static_cast<size_t>(index)] : std::string();
}

void ActionSheet::showInView(const std::shared_ptr<View>& view) {
    // Falls back to the key window for a null view or one that is in no window. With no key window
    // either, the sheet is simply not shown.
    auto w = view ? view->window() : Window::keyWindow();
    if (!w) w = Window::keyWindow();
    if (!w) return;
    setFrame(w->bounds());
    w->addSubview(shared_from_this());
    setNeedsLayout();
}

bool ActionSheet::accessibilityPerformEscape() {
    // Reports the escape as not handled when there is no cancel button or the sheet is not on
    // screen.
    if (cancel_ < 0 || cancel_ >= static_cast<int>(buttons_.size()) || !superview()) return false;
    buttons_[static_cast<size_t>(cancel_)]->sendActionsForControlEvents(ControlEventTouchUpInside);
    return true;
}

void ActionSheet::dismissWithClickedButtonIndex(int, bool) {
    // The superview may hold the last reference, so this one keeps the sheet alive until the call
    // returns.
    auto keep = shared_from_this();
    removeFromSuperview();
}

void ActionSheet::layoutSubviews() {
    Rect b = bounds();
    double y = 0;
    for (auto& sub : panel_->subviews())
        if (sub->tag() == 1 && sub->className() == "Label") {
            sub->setFrame({0, 0, b.width(), 44});
            y = 44;
        }
    for (size_t i = 0; i < buttons_.size(); ++i) {
        // The gap of 8 sets the cancel button apart from the rest. With a title, two other buttons
        // and cancel, y ends at 44 + 57 + 57 + 8 + 57 = 223.
        if (static_cast<int>(i) == cancel_) y += 8;
        buttons_[i]->setFrame({0, y, b.width(), 57});
        y += 57;
    }
    // Placed last because y is now the full height of the content, which puts the panel's lower
    // edge on that of the sheet.
    panel_->setFrame({0, b.height() - y, b.width(), y});
}

}  // namespace qv
