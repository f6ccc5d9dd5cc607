#include <gtest/gtest.h>

#include "UiTestFixture.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace qv {
namespace {

class GestureTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        target = View::make(Rect(0, 100, 320, 300));
        window->addSubview(target);
    }
    std::shared_ptr<View> target;
};

// A single tap that waits for a double tap must fire only once the double tap failed,
// and never for a double tap.
TEST_F(GestureTest, SingleTapWaitsForDoubleTapToFail) {
    int singles = 0, doubles = 0;
    auto single = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++singles; });
    auto dbl = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++doubles; });
    dbl->numberOfTapsRequired = 2;
    single->requireGestureRecognizerToFail(dbl);
    target->addGestureRecognizer(single);
    target->addGestureRecognizer(dbl);

    host->tap({100, 200});
    EXPECT_EQ(singles, 0);
    advance(0.2);
    EXPECT_EQ(singles, 0);
    advance(0.2);
    EXPECT_EQ(singles, 1);
    EXPECT_EQ(doubles, 0);

    advance(1);
    host->doubleTap({100, 200});
    advance(1);
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(singles, 1);

    // And again after both reset.
    host->tap({100, 200});
    advance(0.5);
    EXPECT_EQ(singles, 2);
}

// A recognized gesture must cancel the view's own touches; with cancelling off the view keeps them.
TEST_F(GestureTest, RawTouchesAndCancellation) {
    struct Recording : View {
        using View::View;
        std::vector<std::string> log;
        void touchesBegan(const TouchSet&, const Event&) override { log.push_back("began"); }
        void touchesMoved(const TouchSet&, const Event&) override { log.push_back("moved"); }
        void touchesEnded(const TouchSet&, const Event&) override { log.push_back("ended"); }
        void touchesCancelled(const TouchSet&, const Event&) override { log.push_back("cancelled"); }
    };
    auto view = std::make_shared<Recording>(Rect(0, 0, 320, 300));
    target->addSubview(view);
    host->drag({10, 150}, {10, 160}, 0.1, 2);
    EXPECT_EQ(view->log, (std::vector<std::string>{"began", "moved", "moved", "ended"}));
    view->log.clear();
    int pans = 0;
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& g) {
        if (g.state() == GestureRecognizerState::Ended) ++pans;
    });
    target->addGestureRecognizer(pan);
    host->drag({10, 150}, {110, 150}, 0.2, 4);
    EXPECT_EQ(pans, 1);
    EXPECT_EQ(view->log.front(), "began");
    EXPECT_EQ(view->log.back(), "cancelled");
    EXPECT_EQ(pan->translationInView(target.get()).x, 100);
    view->log.clear();
    pan->setCancelsTouchesInView(false);
    host->drag({10, 150}, {110, 150}, 0.2, 4);
    EXPECT_EQ(view->log.back(), "ended");
}

// Long press, swipe and pinch must recognize from what the finger does, and fail otherwise.
TEST_F(GestureTest, ContinuousGestures) {
    std::vector<GestureRecognizerState> presses;
    auto press = std::make_shared<LongPressGestureRecognizer>(
        [&](GestureRecognizer& g) { presses.push_back(g.state()); });
    target->addGestureRecognizer(press);
    host->longPress({50, 200}, 0.3);
    EXPECT_TRUE(presses.empty());
    host->longPress({50, 200}, 0.8);
    EXPECT_EQ(presses, (std::vector<GestureRecognizerState>{GestureRecognizerState::Began,
                                                             GestureRecognizerState::Ended}));
    target->removeGestureRecognizer(press.get());

    int swipes = 0;
    auto swipe = std::make_shared<SwipeGestureRecognizer>([&](GestureRecognizer&) { ++swipes; });
    swipe->direction = SwipeDirectionRight;
    target->addGestureRecognizer(swipe);
    host->drag({20, 200}, {200, 210}, 0.2);
    EXPECT_EQ(swipes, 1);
    host->drag({200, 200}, {20, 200}, 0.2);
    host->drag({20, 200}, {200, 200}, 2.0);
    EXPECT_EQ(swipes, 1);
    target->removeGestureRecognizer(swipe.get());

    double scale = 0;
    auto pinch = std::make_shared<PinchGestureRecognizer>([&](GestureRecognizer& g) {
        scale = static_cast<PinchGestureRecognizer&>(g).scale;
    });
    target->addGestureRecognizer(pinch);
    host->pinch({160, 250}, 50, 150);
    EXPECT_NEAR(scale, 3.0, 0.01);
}

// A recognizer subclass that sets its own state must have its actions run and block the view's touches.
TEST_F(GestureTest, CustomRecognizerSetsItsOwnState) {
    struct TwoMoves : GestureRecognizer {
        using GestureRecognizer::GestureRecognizer;
        int moves = 0;
        void touchesMoved(const TouchSet&, const Event&) override {
            if (++moves == 2) setState(GestureRecognizerState::Ended);
        }
        void reset() override {
            GestureRecognizer::reset();
            moves = 0;
        }
    };
    int fired = 0;
    auto r = std::make_shared<TwoMoves>([&](GestureRecognizer&) { ++fired; });
    target->addGestureRecognizer(r);
    host->drag({10, 150}, {12, 150}, 0.1, 1);
    EXPECT_EQ(fired, 0);
    host->drag({10, 150}, {12, 150}, 0.1, 3);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(r->state(), GestureRecognizerState::Possible);
}

}  // namespace
}  // namespace qv
