#include <gtest/gtest.h>

#include <filesystem>

#include "app/toolkit/CustomCellBackgroundView.h"
#include "app/toolkit/CustomNaviBtn.h"
#include "app/toolkit/NavigationBarLook.h"
#include "app/toolkit/QVPreview.h"
#include "app/toolkit/StackViewController.h"
#include "app/toolkit/UIViewAddition.h"
#include "platform/base/DeviceProfile.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/UiTestFixture.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

class ClosingScreen : public StackViewController {
public:
    void closeButtonPress(Control&) override { stackBackAction(); }
};

class NavigationHelpersTest : public UiTestFixture {
protected:
    std::shared_ptr<NavigationController> showStack(int depth) {
        auto nav = std::make_shared<NavigationController>(std::make_shared<StackViewController>());
        window->setRootViewController(nav);
        for (int i = 1; i < depth; ++i) nav->pushViewController(std::make_shared<StackViewController>(), false);
        advance(1);
        return nav;
    }
    static std::shared_ptr<View> leftButton(ViewController& vc) {
        auto item = vc.navigationItem().leftBarButtonItem();
        return item ? item->customView() : nullptr;
    }
};

// The back button must pop a pushed screen, the close button dismiss a presented one, and tag 0 do nothing.
TEST_F(NavigationHelpersTest, BackActionFollowsTheRootViewTag) {
    auto nav = showStack(1);
    auto pushed = std::make_shared<StackViewController>();
    nav->pushViewController(pushed, false);
    advance(1);
    pushed->addBackBtn();
    EXPECT_EQ(pushed->view()->tag(), StackViewController::kTagPop);
    auto back = std::dynamic_pointer_cast<Button>(leftButton(*pushed));
    ASSERT_TRUE(back);
    // Read as every other back button is, so scripts and readers find it.
    EXPECT_EQ(back->accessibilityLabel(), "返回");
    back->sendActionsForControlEvents(ControlEventTouchUpInside);
    advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    auto presented = std::make_shared<ClosingScreen>();
    nav->topViewController()->presentViewController(presented, false);
    advance(1);
    presented->addCloseBtn();
    EXPECT_EQ(presented->view()->tag(), StackViewController::kTagDismiss);
    std::dynamic_pointer_cast<Button>(leftButton(*presented))->sendActionsForControlEvents(ControlEventTouchUpInside);
    advance(1);
    EXPECT_EQ(nav->topViewController()->presentedViewController(), nullptr);

    auto plain = std::make_shared<StackViewController>();
    nav->pushViewController(plain, false);
    advance(1);
    plain->stackBackAction();
    advance(1);
    EXPECT_EQ(nav->topViewController(), plain);
}

// Image buttons are 40 wide on systems before 7.0 and 23 after; a missing highlight image is not set.
TEST_F(NavigationHelpersTest, ImageButtonWidthFollowsSystemVersion) {
    auto image = Image::fromPixels(2, 2, std::vector<uint32_t>(4, 0xFF00FF00u));
    auto modern = CustomNaviBtn::customNaviBtnWithImage(image, nullptr);
    EXPECT_EQ(modern->frame(), (Rect{0, 0, 23, 23}));
    EXPECT_TRUE(modern->isExclusiveTouch());
    EXPECT_EQ(modern->imageForState(ControlStateNormal), image);
    EXPECT_EQ(modern->imageForState(ControlStateHighlighted), nullptr);
    DeviceProfile old;
    old.systemVersion = "6.1";
    DeviceProfile::setCurrent(old);
    EXPECT_EQ(CustomNaviBtn::customNaviBtnWithImage(image, image)->frame(), (Rect{0, 0, 40, 23}));
}

// A title button must be exactly as wide as its bold 18-point title on one line and 31 high.
TEST_F(NavigationHelpersTest, TitleButtonFitsItsTitle) {
    for (std::string title : {"确定", "创建", "A much longer title"}) {
        auto button = CustomNaviBtn::customNaviBtnNONRectWithTitle(title);
        EXPECT_DOUBLE_EQ(button->frame().width(), TextLayout::sizeOfLine(title, Font::boldSystemFont(18)).width);
        EXPECT_EQ(button->frame().height(), 31);
        EXPECT_EQ(button->titleColorForState(ControlStateNormal), Color::rgb255(251, 91, 166));
    }
    auto screen = std::make_shared<StackViewController>();
    screen->addConfirmBtn();
    auto right = std::dynamic_pointer_cast<Button>(screen->navigationItem().rightBarButtonItem()->customView());
    EXPECT_EQ(right->currentTitle(), "确定");
}

// The back button of a screen with a top bar of its own: the arrow images of
// the bundle, read as "返回", standing where the screen puts it; a tap on it
// runs the action once, a tap beside it on the bar does not.
TEST_F(NavigationHelpersTest, TopBarBackButtonRunsItsActionWhereItStands) {
    for (double x : {2.0, -1.0}) {
        SCOPED_TRACE(x);
        auto bar = std::make_shared<View>(Rect{0, 0, 320, 44});
        window->addSubview(bar);
        int runs = 0;
        auto back = CustomNaviBtn::topBarBackBtn([&runs] { ++runs; }, x);
        bar->addSubview(back);
        EXPECT_EQ(back->frame(), (Rect{x, 0, 40, 44}));
        ASSERT_TRUE(back->imageForState(ControlStateNormal));
        ASSERT_TRUE(back->imageForState(ControlStateHighlighted));
        EXPECT_NE(back->imageForState(ControlStateNormal), back->imageForState(ControlStateHighlighted));
        EXPECT_TRUE(back->isExclusiveTouch());
        EXPECT_EQ(back->accessibilityLabel(), "返回");
        host->tap(Point{x + 38, 22});
        EXPECT_EQ(runs, 1);
        host->tap(Point{x + 45, 22});
        EXPECT_EQ(runs, 1);
        bar->removeFromSuperview();
    }
}

// A radius of 0 must still clip; the tag lookup looks only at direct subviews.
TEST_F(NavigationHelpersTest, RadiusClipsAndTagLookupIsShallow) {
    View view({0, 0, 10, 10});
    setRadius(view, 0);
    EXPECT_TRUE(view.clipsToBounds());
    setRadius(view, 5);
    EXPECT_EQ(radius(view), 5);
    auto child = std::make_shared<View>();
    auto grandchild = std::make_shared<View>();
    grandchild->setTag(7);
    child->addSubview(grandchild);
    view.addSubview(child);
    EXPECT_EQ(subViewWithTag(view, 7), nullptr);
    child->setTag(7);
    EXPECT_EQ(subViewWithTag(view, 7), child);
}

// Two right swipes within a second must pop one screen; a single screen is never popped.
TEST_F(NavigationHelpersTest, SwipeGuardDropsASecondSwipeWithinOneSecond) {
    auto nav = showStack(3);
    SwipeGestureRecognizer swipe;
    swipeRightGestureOfNaviVCToPop(*nav, swipe);
    advance(0.5);
    swipeRightGestureOfNaviVCToPop(*nav, swipe);
    advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    swipeRightGestureOfNaviVCToPop(*nav, swipe);
    advance(1.5);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    swipeRightGestureOfNaviVCToPop(*nav, swipe);
    advance(1.5);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// The bar look must be opaque and tinted on current systems, and hiding must swap the background.
TEST_F(NavigationHelpersTest, BarLook) {
    auto nav = showStack(1);
    auto bar = nav->navigationBar();
    customNavigationBar(*bar);
    EXPECT_FALSE(bar->isTranslucent());
    EXPECT_EQ(bar->barTintColor(), Color::rgb255(246, 246, 246));
    EXPECT_EQ(bar->titleTextAttributes().textColor, Color::whiteColor());
    ASSERT_TRUE(bar->backgroundImage());
    EXPECT_TRUE(bar->backgroundImage()->isResizable());
    hideNavigationBar(*bar);
    ASSERT_TRUE(bar->backgroundImage());
    EXPECT_EQ(bar->backgroundImage()->pixelAt(0, 0).alpha, 0.0);
    resetNavigationBar(*bar);
    EXPECT_EQ(bar->backgroundImage(), nullptr);
    EXPECT_TRUE(bar->isTranslucent());
}

// Rounded top corners: the bar is masked by a shape 10 points taller than
// itself, so its corners show what lies beneath, and its shadow shows only
// in the 10 points below it.
TEST_F(NavigationHelpersTest, RoundCornerAndShadow) {
    window->setBackgroundColor(Color::whiteColor());
    auto bar = std::make_shared<NavigationBar>();
    bar->setFrame({0, 100, 320, 44});
    bar->setTranslucent(false);
    bar->setBarTintColor(Color::rgb255(30, 120, 200));
    window->addSubview(bar);
    drawRoundCornerAndShadow(*bar);
    ASSERT_TRUE(bar->layer()->mask());
    EXPECT_EQ(bar->layer()->mask()->frame(), (Rect{0, 0, 320, 54}));
    EXPECT_EQ(bar->layer()->shadowOffset(), (Size{3, 0}));
    EXPECT_FLOAT_EQ(bar->layer()->shadowOpacity(), 0.6f);
    ASSERT_TRUE(bar->layer()->shadowPath());
    EXPECT_EQ(bar->layer()->shadowPath()->bounds(), (Rect{0, 0, 320, 44}));
    EXPECT_TRUE(bar->layer()->sublayers().empty()) << "the mask shapes the bar, it is not drawn on it";

    auto image = Renderer::render(*window);
    auto at = [&](double x, double y) { return image->pixelAt(int(x * 2), int(y * 2)); };
    EXPECT_EQ(at(0.5, 100.5), Color::whiteColor());  // the rounded corner
    EXPECT_EQ(at(319.5, 100.5), Color::whiteColor());
    EXPECT_EQ(at(160, 120), Color::rgb255(30, 120, 200));
    EXPECT_EQ(at(2, 120), Color::rgb255(30, 120, 200));  // straight sides below the corners
    EXPECT_LT(at(160, 144.5).red, 0.95);                 // the shadow just below the bar
    EXPECT_EQ(at(160, 156), Color::whiteColor());        // below the mask: no shadow
    auto dir = std::filesystem::path(qv::test::buildDir()) / "snapshots";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(Renderer::writePng(*window, (dir / "toolkit_bar_round_corners_shadow.png").string()));
}

struct PreviewWatcher : QVPreviewDelegate {
    void drawView(QVPreview&) override { ++draws; }
    void didLayoutSubviews(QVPreview&) override { ++layouts; }
    int draws = 0, layouts = 0;
};

// The preview hands drawing and layout to its delegate; a gone delegate is skipped.
TEST_F(NavigationHelpersTest, PreviewHandsDrawingToItsDelegate) {
    auto preview = std::make_shared<QVPreview>(Rect{0, 0, 40, 30});
    EXPECT_EQ(preview->contentView()->backgroundColor(), Color::blackColor());
    auto watcher = std::make_shared<PreviewWatcher>();
    preview->setDelegate(watcher);
    Renderer::render(*preview, 1);
    EXPECT_EQ(watcher->draws, 1);
    const int layouts = watcher->layouts;
    preview->setNeedsLayout();
    preview->layoutIfNeeded();
    EXPECT_EQ(watcher->layouts, layouts + 1);
    watcher.reset();
    Renderer::render(*preview, 1);
    preview->setNeedsLayout();
    preview->layoutIfNeeded();
}

// Grouped cell backgrounds round only the outer corners of their position.
TEST_F(NavigationHelpersTest, CellBackgroundRoundsOuterCorners) {
    for (int position : {CellPositionTop, CellPositionMiddle, CellPositionBottom, CellPositionSingle}) {
        CustomCellBackgroundView cell({0, 0, 100, 44});
        cell.setBackgroundColor(std::nullopt);
        cell.position = position;
        cell.fillColor = Color::redColor();
        auto image = Renderer::render(cell, 1);
        ASSERT_TRUE(image);
        const bool top = position == CellPositionTop || position == CellPositionSingle;
        const bool bottom = position == CellPositionBottom || position == CellPositionSingle;
        EXPECT_EQ(image->pixelAt(2, 2).alpha == 0, top) << position;
        EXPECT_EQ(image->pixelAt(2, 41).alpha == 0, bottom) << position;
        EXPECT_EQ(image->pixelAt(50, 22), Color::redColor());
    }
}

}  // namespace
}  // namespace qv
