#pragma once
// The application's own modal alert: a 270-point card in the middle of the
// screen with an optional title and message, a cancel button and further
// buttons, over a dim layer that swallows touches. Every button reports its
// index to one callback and closes the alert: 1000 for cancel, 1, 2, ... for
// the further buttons in the order given. The card stays within the screen:
// when its rows do not fit, the further buttons scroll above a cancel row
// that stays in reach.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace qv {

class Button;
class Control;
class ImageView;
class ScrollView;
class Window;

class RCSUIAlertView : public View {
public:
    using CallBack = std::function<void(int index)>;
    static constexpr int kCancelIndex = 1000;
    static constexpr double kWidth = 270;
    // The least room left above and below the card.
    static constexpr double kScreenMargin = 20;
    static constexpr const char* kPopupAnimationKey = "kLPAnimationKeyPopup";

    // Builds the alert, centres it on the main screen and adds it to the key
    // window (without the dim layer; show() brings that).
    static std::shared_ptr<RCSUIAlertView> initWithTitle(std::optional<std::string> title,
                                                         std::optional<std::string> message, CallBack callBack,
                                                         const std::string& cancelButtonTitle,
                                                         const std::vector<std::string>& otherButtonTitles = {});

    RCSUIAlertView(std::optional<std::string> title, std::optional<std::string> message, CallBack callBack,
                   std::string cancelButtonTitle, const std::vector<std::string>& otherButtonTitles);
    std::string className() const override { return "RCSUIAlertView"; }

    // Ends editing in the top-most presented screen, puts the dim layer and
    // the alert on the key window and plays the pop-up.
    void show();
    void showInWindows(const std::shared_ptr<Window>& window);
    // The action of every button.
    void dismiss(Control& button);
    // Closes at once without calling the callback.
    void dismissWithAnimate();

    static std::shared_ptr<Button> getButtonWithBgNormalColor(const Color& color, std::function<void(Control&)> action,
                                                              View& supview);
    static Color c14Color();
    static Color btnFontColor();
    static Color sevenStyleColor();

    const std::optional<std::string>& title() const { return title_; }
    const std::optional<std::string>& message() const { return message_; }
    const std::string& cancelButtonTitle() const { return cancelButtonTitle_; }
    const std::optional<std::string>& otherOneButtonTitle() const { return otherOneButtonTitle_; }
    const std::vector<std::string>& argsArray() const { return argsArray_; }
    Rect mainScreenBounds() const { return mainScreenBounds_; }
    int btnMarginY() const { return btnMarginY_; }
    int indexRow() const { return indexRow_; }
    const Color& lineColor() const { return lineColor_; }
    const std::shared_ptr<ImageView>& toastBgUIView() const { return toastBgUIView_; }
    // The scrolling list of further buttons when the rows do not fit, else none.
    const std::shared_ptr<ScrollView>& buttonList() const { return buttonList_; }

private:
    void addText();
    void addButton();
    void addLine(const Rect& frame, View& parent);
    std::shared_ptr<Button> makeButton(const std::string& title, int tag, const Rect& frame, View& parent);
    double maxHeight() const;
    void present(const std::shared_ptr<Window>& window);

    std::optional<std::string> title_;
    std::optional<std::string> message_;
    std::string cancelButtonTitle_;
    std::optional<std::string> otherOneButtonTitle_;
    std::vector<std::string> argsArray_;
    CallBack callBack_;
    Rect mainScreenBounds_;
    int btnMarginY_ = 0;
    int indexRow_ = 0;
    Color lineColor_;
    std::shared_ptr<ImageView> toastBgUIView_;
    std::shared_ptr<ScrollView> buttonList_;
};

}  // namespace qv
