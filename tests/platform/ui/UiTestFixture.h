#pragma once
// A manual clock on the main run loop and a fresh key window with a screen
// of 320 x 568 points at scale 2; everything scheduled is dropped after.
#include <gtest/gtest.h>

#include <memory>

#include "platform/base/DeviceProfile.h"
#include "platform/base/ManualClock.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace qv {

class UiTestFixture : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().cancelAll();
        clock = std::make_shared<ManualClock>(1000.0);
        RunLoop::main().setClock(clock);
        DeviceProfile::reset();
        Keyboard::reset();
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        host = std::make_unique<HeadlessHost>(window);
    }
    void TearDown() override {
        ProgressHUD::dismiss();
        host.reset();
        window.reset();
        RunLoop::main().cancelAll();
        DeviceProfile::reset();
        Keyboard::reset();
    }
    void advance(double seconds) { RunLoop::main().advance(seconds); }

    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Window> window;
    std::unique_ptr<HeadlessHost> host;
};

}  // namespace qv
