#pragma once
// The service fixture with a navigation stack on the key window and the
// outside hosts pointed at the stand-in, for the screens of the personal
// pages.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/data/ServiceTestFixture.h"
#include "app/toolkit/NavigationBarLook.h"
#include "app/toolkit/QVTableView.h"
#include "platform/base/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace qv {

// The button with the title somewhere under the view.
inline std::shared_ptr<Button> buttonTitled(const std::shared_ptr<View>& view, const std::string& title) {
    if (auto button = std::dynamic_pointer_cast<Button>(view)) {
        if (button->titleForState(ControlStateNormal) == title) return button;
    }
    for (const auto& sub : view->subviews()) {
        if (auto found = buttonTitled(sub, title)) return found;
    }
    return nullptr;
}

class PersonalScreenTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        ::setenv("QVIDEO_SERVICE", service.origin().c_str(), 1);
        root = std::make_shared<ViewController>();
        navigation = std::make_shared<NavigationController>(root);
        customNavigationBar(*navigation->navigationBar());
        window->setRootViewController(navigation);
        host = std::make_unique<HeadlessHost>(window);
    }
    void TearDown() override {
        host.reset();
        window->setRootViewController(nullptr);
        ::unsetenv("QVIDEO_SERVICE");
        ServiceTest::TearDown();
    }
    void push(const std::shared_ptr<ViewController>& screen) {
        navigation->pushViewController(screen, false);
        HeadlessHost::runFor(0.5);
        window->layoutIfNeeded();
    }
    static std::string localized(const char* key) { return Bundle::main().localizedString(key); }
    // One slow drag up over a paged list, a finger on a fast network: every
    // reply is in before the next move. Ends with the list at rest.
    void dragUp(QVTableView& table) {
        auto idle = [&] { RunLoop::main().runUntil([&] { return !table.isLoadingMore(); }, 20); };
        const Rect frame = table.convertRectTo(table.bounds(), nullptr);
        Point at{frame.midX(), std::min(frame.maxY(), window->bounds().maxY()) - 40};
        host->touchDown(at);
        for (int i = 0; i < 12; ++i) {
            at.y -= 25;
            host->touchMove(at);
            HeadlessHost::runFor(ScrollView::kFrameInterval);
            idle();
        }
        host->touchUp(at);
        host->runUntilAtRest(5);
        idle();
    }

    std::shared_ptr<ViewController> root;
    std::shared_ptr<NavigationController> navigation;
    std::unique_ptr<HeadlessHost> host;
};

}  // namespace qv
