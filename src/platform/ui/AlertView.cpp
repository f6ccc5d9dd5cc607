/*
 * Builds a dim view with a centred card, lays out its labels and buttons, and reports taps to a
 * weakly held delegate. The index in titles_ and buttons_ is the one the delegate receives; the
 * position on the card is worked out separately in layoutSubviews(). A tap or an accessibility
 * escape goes through clicked(), which reports the click and then dismisses, while a direct
 * dismissal reports only the second step. These paths and show() need the alert to be owned by a
 * shared_ptr.
 */
#include "platform/ui/AlertView.h"

#include <cmath>

#include "platform/ui/Alert.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace qv {

namespace {
// Fixed, so that only the height of the card depends on its content; labels get 270 - 32 = 238 and
// paired buttons 135 each.
constexpr double kCardWidth = 270;
constexpr double kButtonHeight = 44;
}  // namespace

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : View(Screen::mainScreen().bounds()),
      title_(std::move(title)),
      message_(std::move(message)),
      delegate_(std::move(delegate)) {
    setBackgroundColor(Color::withWhite(0, 0.4));
    setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    if (cancelButtonTitle) {
        hasCancel_ = true;
        // Pushed before the others, so that the cancel button has index 0, as cancelButtonIndex()
        // reports.
        titles_.push_back(*cancelButtonTitle);
    }
    for (auto& t : otherButtonTitles) titles_.push_back(t);
    // The height of 100 is provisional; layoutSubviews() replaces it with the height of the
    // content.
    card_ = std::make_shared<View>(Rect(0, 0, kCardWidth, 100));
    card_->setBackgroundColor(Color::withWhite(0.97, 0.98));
    card_->layer()->setCornerRadius(7);
    card_->setClipsToBounds(true);
    addSubview(card_);
    if (!title_.empty()) {
        auto l = std::make_shared<Label>();
        l->setText(title_);
        l->setFont(Font::boldSystemFont(17));
        l->setTextAlignment(TextAlignment::Center);
        l->setNumberOfLines(0);
        // Tags 1 and 2 tell layoutSubviews() which label is the title and which the message. An
        // empty text gets no label and so takes no space.
        l->setTag(1);
        card_->addSubview(l);
    }
    if (!message_.empty()) {
        auto l = std::make_shared<Label>();
        l->setText(message_);
        l->setFont(Font::systemFont(13));
        l->setTextAlignment(TextAlignment::Center);
        l->setNumberOfLines(0);
        l->setTag(2);
        card_->addSubview(l);
    }
    for (size_t i = 0; i < titles_.size(); ++i) {
        auto b = std::make_shared<Button>(Rect{}, ButtonType::System);
        b->setTitle(titles_[i], ControlStateNormal);
        b->titleLabel()->setFont(hasCancel_ && i == 0 ? Font::boldSystemFont(17) : Font::systemFont(17));
        int index = static_cast<int>(i);
        // The action holds a plain `this`, as the alert owns the button; clicked() takes a shared
        // reference for the duration of the tap.
        b->addAction(ControlEventTouchUpInside, [this, index](Control&) { clicked(index); });
        b->layer()->setBorderWidth(0.5);
        b->layer()->setBorderColor(Color::withWhite(0.8, 1));
        card_->addSubview(b);
        buttons_.push_back(b);
    }
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    return index >= 0 && index < numberOfButtons() ? titles_[static_cast<size_t>(index)] : std::string();
}

void AlertView::layoutSubviews() {
    double y = 20;
    // Going by tag puts the title above the message whatever the order of the subviews.
    for (int tag : {1, 2}) {
        for (auto& sub : card_->subviews()) {
            if (sub->tag() != tag || sub->className() != "Label") continue;
            Size s = sub->sizeThatFits({kCardWidth - 32, 0});
            sub->setFrame({16, y, kCardWidth - 32, s.height});
            y += s.height + 4;
        }
    }
    y += 12;
    size_t n = buttons_.size();
    if (n == 2) {
        // Side by side, cancel on the left.
        buttons_[0]->setFrame({0, y, kCardWidth / 2, kButtonHeight});
        buttons_[1]->setFrame({kCardWidth / 2, y, kCardWidth / 2, kButtonHeight});
        y += kButtonHeight;
    } else {
        // Stacked, the cancel button last.
        for (size_t i = 0; i < n; ++i) {
            // Maps an index to its row. For three buttons with cancel, indexes 0, 1, 2 go to rows
            // 2, 0, 1; without cancel, the row is the index.
            size_t row = hasCancel_ ? (i == 0 ? n - 1 : i - 1) : i;
            buttons_[i]->setFrame({0, y + row * kButtonHeight, kCardWidth, kButtonHeight});
        }
        y += n * kButtonHeight;
    }
    Rect b = bounds();
    // By now y is the full height of the card. Rounding keeps its origin on whole coordinates when
    // the space left over is odd.
    card_->setFrame({std::round((b.width() - kCardWidth) / 2), std::round((b.height() - y) / 2), kCardWidth, y});
}

void AlertView::show() {
    auto w = Window::keyWindow();
    // Without a key window nothing is shown, and the caller is not told.
    if (!w) return;
    setFrame(w->bounds());
    w->addSubview(shared_from_this());
    setNeedsLayout();
}

void alert::showNotice(const std::string& title, const std::string& message, const std::string& button) {
    // The empty delegate makes a tap just close the notice. After this function returns, only the
    // window that show() added the notice to can keep it alive.
    auto notice = std::make_shared<AlertView>(title, message, std::weak_ptr<AlertViewDelegate>(),
                                              std::optional<std::string>(button), std::vector<std::string>{});
    notice->show();
}

void AlertView::clicked(int index) {
    // The delegate may release the alert while handling the click, yet the dismissal below still
    // uses it.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->clickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
}

bool AlertView::accessibilityPerformEscape() {
    if (!hasCancel_ || !isVisible()) return false;
    // Goes through clicked() rather than straight to the dismissal, so the delegate hears of the
    // click as it would for a tap.
    clicked(cancelButtonIndex());
    return true;
}

void AlertView::dismissWithClickedButtonIndex(int index, bool) {
    // Removal may drop the last reference, while the delegate call below still passes *this.
    auto keep = shared_from_this();
    removeFromSuperview();
    // Told after the removal, so the alert has already left its superview when the delegate runs.
    // The delegate is locked afresh, as it may have gone away or been replaced during the click.
    if (auto d = delegate_.lock()) d->didDismissWithButtonIndex(*this, index);
}

}  // namespace qv
