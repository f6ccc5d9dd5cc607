/*
 * Dresses navigation bars with a stretched background image, tint and title style chosen by system
 * version, and handles the right swipe that pops a screen. The show, hide and reset functions swap
 * the background set by customNavigationBar and leave the title style alone. The swipe handler
 * shares one process-wide flag that limits how often a swipe is acted on.
 */
#include "app/toolkit/NavigationBarLook.h"

#include "app/toolkit/StackViewController.h"
#include "app/toolkit/SystemVersion.h"
#include "platform/base/MainQueue.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/SwipeGestureRecognizer.h"

namespace qv {

namespace {

std::shared_ptr<const Image> barBackground() {
    auto image = Image::named("navigation_bar_bg.png");
    if (!image) return nullptr;
    const double h = image->size().height;
    // The caps leave a strip 2 points high in the middle to stretch: a 44-point image keeps 21
    // points above and 21 below it unchanged.
    return image->resizable({h / 2 - 1, 0.2, h / 2 - 1, 0.2}, ImageResizingMode::Stretch);
}

TitleTextAttributes titleAttributes() {
    TitleTextAttributes a;
    a.font = Font::boldSystemFont(18);
    a.textColor = Color::whiteColor();
    a.shadowColor = Color::clearColor();
    a.shadowOffset = Size{0, 0};
    return a;
}

// One flag for the whole process, so a swipe in one navigation controller also holds off swipes in
// the others.
bool& swipeGuard() {
    static bool isSelected = false;
    return isSelected;
}

}  // namespace

void customNavigationBar(NavigationBar& bar) {
    const float version = systemVersionNumber();
    if (version >= 7.0f) {
        bar.setBarStyle(BarStyle::Default);
        bar.setTranslucent(false);
        bar.setBarTintColor(Color::rgb255(246, 246, 246));
        bar.setBackgroundImage(barBackground());
        bar.setTitleTextAttributes(titleAttributes());
    } else if (version >= 5.0f) {
        bar.setBackgroundImage(barBackground());
        bar.setClipsToBounds(true);
        bar.setTitleTextAttributes(titleAttributes());
        bar.setTitleVerticalPositionAdjustment(2.0);
    } else {
        bar.setNeedsDisplay();
    }
}

void showNavigationBar(NavigationBar& bar) { bar.setBackgroundImage(barBackground()); }

void hideNavigationBar(NavigationBar& bar) { bar.setBackgroundImage(Image::named("clear.png")); }

void resetNavigationBar(NavigationBar& bar) {
    bar.setBackgroundImage(nullptr);
    bar.setBarTintColor(Color::blackColor().withAlpha(0.8));
    bar.setTranslucent(true);
}

void drawRoundCornerAndShadow(NavigationBar& bar) {
    Rect frame = bar.bounds();
    // A 44-point bar gets a 54-point shape, while the shadow path below keeps to the bar's own
    // bounds.
    frame.size.height += 10;
    auto corners = std::make_shared<ShapeLayer>();
    corners->setFrame(frame);
    corners->setPath(BezierPath::roundedRect(corners->bounds(), RectCornerTopLeft | RectCornerTopRight, {5, 5}));
    bar.layer()->addSublayer(corners);
    bar.layer()->setMask(corners);
    bar.layer()->setShadowOffset({3, 0});
    bar.layer()->setShadowOpacity(0.6);
    bar.layer()->setShadowPath(std::make_shared<BezierPath>(BezierPath::rect(bar.bounds())));
}

void addSwipeRightGesture(NavigationController&) {}

void swipeRightGestureOfNaviVCToPop(NavigationController& navigation, const SwipeGestureRecognizer& recognizer) {
    if (swipeGuard()) return;
    // Taken before the checks below, so a swipe that pops nothing also starts the 1 s pause. The
    // timer captures nothing and so does not depend on the navigation controller still existing.
    swipeGuard() = true;
    dispatchAfter(1.0, [] { swipeGuard() = false; });
    if (navigation.viewControllers().size() < 2 || recognizer.direction != SwipeDirectionRight) return;
    auto top = navigation.topViewController();
    // Null for a top screen of another class, which then gets the plain animated pop.
    auto stack = std::dynamic_pointer_cast<StackViewController>(top);
    if (stack && stack->isNeedPopViewControllerActive()) {
        stack->popViewControllerActive();
        return;
    }
    navigation.popViewController(true);
}

}  // namespace qv
