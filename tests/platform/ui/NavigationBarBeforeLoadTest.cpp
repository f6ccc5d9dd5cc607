#include <gtest/gtest.h>

#include "UiTestFixture.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"

namespace qv {
namespace {

using NavigationBarBeforeLoadTest = UiTestFixture;

// Guards against a bar styled right after the stack is made (before its
// view loads) being replaced by a plain one when the stack goes on screen.
TEST_F(NavigationBarBeforeLoadTest, StyledBarIsTheOneShown) {
    auto stack = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    auto bar = stack->navigationBar();
    bar->setBarTintColor(Color::rgb255(246, 246, 246));
    bar->setTranslucent(false);
    window->setRootViewController(stack);
    advance(0.5);
    EXPECT_EQ(stack->navigationBar(), bar);
    EXPECT_EQ(bar->superview(), stack->view());
    EXPECT_EQ(bar->barTintColor(), Color::rgb255(246, 246, 246));
    // An opaque bar pushes the content below it.
    EXPECT_EQ(stack->topViewController()->view()->frame().y(),
              NavigationBar::kStatusBarHeight + NavigationBar::kHeight);
}

}  // namespace
}  // namespace qv
