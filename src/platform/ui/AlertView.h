#pragma once
// The system alert: a card in the middle of the key window over a dim layer
// that takes every touch, with a title, a message and buttons. The cancel
// button has index 0 when there is one; further buttons follow in order.
// The delegate is told the index of the tapped button, then the alert goes.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace qv {

class AlertView;
class Button;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView& /*alert*/, int /*index*/) {}
    virtual void didDismissWithButtonIndex(AlertView& /*alert*/, int /*index*/) {}
};

class AlertView : public View {
public:
    AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
              std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles);
    std::string className() const override { return "AlertView"; }

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    int cancelButtonIndex() const { return hasCancel_ ? 0 : -1; }
    int numberOfButtons() const { return static_cast<int>(titles_.size()); }
    std::string buttonTitleAtIndex(int index) const;
    void setDelegate(std::weak_ptr<AlertViewDelegate> d) { delegate_ = std::move(d); }
    bool isVisible() const { return superview() != nullptr; }

    void show();
    // As if the button at the index was tapped (without telling the delegate
    // that it was clicked).
    void dismissWithClickedButtonIndex(int index, bool animated);
    // As a tap on the cancel button, where there is one.
    bool accessibilityPerformEscape() override;
    // The card, for layout checks.
    std::shared_ptr<View> card() const { return card_; }

    void layoutSubviews() override;

private:
    void clicked(int index);
    std::string title_, message_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    std::vector<std::string> titles_;
    bool hasCancel_ = false;
    std::shared_ptr<View> card_;
    std::vector<std::shared_ptr<Button>> buttons_;
};

}  // namespace qv
