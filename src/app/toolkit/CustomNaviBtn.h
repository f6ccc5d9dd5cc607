#pragma once
// Factories of the navigation-bar buttons: custom buttons with exclusive
// touch, from two images or from a title, and the back button of the screens
// that draw a top bar of their own.
#include <functional>
#include <memory>
#include <string>

namespace qv {

class Button;
class Image;

class CustomNaviBtn {
public:
    // What every back button reads for accessibility (and for scripts).
    static constexpr const char* kBackLabel = "返回";

    // 23 x 23 (40 wide below system version 7.0); the first image for the
    // normal state and, when given, the second for the highlighted state.
    static std::shared_ptr<Button> customNaviBtnWithImage(std::shared_ptr<const Image> normal,
                                                          std::shared_ptr<const Image> highlighted);
    // As wide as its bold 18-point title on one line, 31 high, pink title.
    static std::shared_ptr<Button> customNaviBtnNONRectWithTitle(const std::string& title);
    // 60 x 31, orange title in the 17-point system font.
    static std::shared_ptr<Button> customNaviBtnWithTitle(const std::string& title);
    // The back button of a screen that draws its own 44-point top bar: 40 x 44
    // at (x, 0) in the bar, the navigation back arrow (normal and
    // highlighted), exclusive touch, read as "返回"; touch-up-inside runs the
    // action.
    static std::shared_ptr<Button> topBarBackBtn(std::function<void()> action, double x = 2);
};

}  // namespace qv
