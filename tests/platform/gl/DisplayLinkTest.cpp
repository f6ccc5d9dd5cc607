#include <gtest/gtest.h>

#include "platform/base/ManualClock.h"
#include "platform/base/RunLoop.h"
#include "platform/gl/DisplayLink.h"

namespace qv {
namespace {

class DisplayLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().cancelAll();
        RunLoop::main().setClock(clock);
    }
    void TearDown() override { RunLoop::main().cancelAll(); }
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(100.0);
};

// Guards against a link that drifts by adding up 1/30 s and so loses or
// gains a tick over a second, or that ticks while paused.
TEST_F(DisplayLinkTest, ThirtyTicksASecondAtIntervalTwo) {
    std::vector<double> stamps;
    auto link = DisplayLink::create([&](DisplayLink& l) { stamps.push_back(l.timestamp()); });
    link->setFrameInterval(2);
    link->setPaused(true);
    RunLoop::main().advance(1.0);
    EXPECT_TRUE(stamps.empty());

    link->setPaused(false);
    RunLoop::main().advance(1.0);
    ASSERT_EQ(stamps.size(), 30u);
    EXPECT_DOUBLE_EQ(stamps.front(), 101.0 + 1.0 / 30);
    EXPECT_DOUBLE_EQ(stamps.back(), 102.0);
    RunLoop::main().advance(10.0);
    EXPECT_EQ(stamps.size(), 330u);

    link->setPaused(true);
    RunLoop::main().advance(1.0);
    EXPECT_EQ(stamps.size(), 330u);
    link->invalidate();
    link->setPaused(false);
    RunLoop::main().advance(1.0);
    EXPECT_EQ(stamps.size(), 330u);
}

// Guards against a callback run on a link that its owner has already
// dropped (the timer outlives it on the loop).
TEST_F(DisplayLinkTest, DroppedLinkStopsTicking) {
    int ticks = 0;
    auto link = DisplayLink::create([&](DisplayLink&) { ++ticks; });
    RunLoop::main().advance(0.5);
    EXPECT_EQ(ticks, 30);
    link.reset();
    RunLoop::main().advance(0.5);
    EXPECT_EQ(ticks, 30);
}

}  // namespace
}  // namespace qv
