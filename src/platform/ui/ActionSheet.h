#pragma once
// The system action sheet: buttons rising from the bottom of a view over a
// dim layer. Indexes: the destructive button first, then the others, the
// cancel button last.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace qv {

class ActionSheet;
class Button;

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(ActionSheet& /*sheet*/, int /*index*/) {}
};

class ActionSheet : public View {
public:
    ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
                std::vector<std::string> otherButtonTitles);
    std::string className() const override { return "ActionSheet"; }

    int numberOfButtons() const { return static_cast<int>(titles_.size()); }
    int cancelButtonIndex() const { return cancel_; }
    int destructiveButtonIndex() const { return destructive_; }
    std::string buttonTitleAtIndex(int index) const;
    const std::string& title() const { return title_; }
    bool isVisible() const { return superview() != nullptr; }
    // Over the whole window of the view.
    void showInView(const std::shared_ptr<View>& view);
    void dismissWithClickedButtonIndex(int index, bool animated);
    // As a tap on the cancel button, where there is one.
    bool accessibilityPerformEscape() override;
    void layoutSubviews() override;

private:
    std::string title_;
    std::weak_ptr<ActionSheetDelegate> delegate_;
    std::vector<std::string> titles_;
    int cancel_ = -1, destructive_ = -1;
    std::shared_ptr<View> panel_;
    std::vector<std::shared_ptr<Button>> buttons_;
};

}  // namespace qv
