#include <gtest/gtest.h>

#include "UiTestFixture.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/ScrollView.h"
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
    auto press =
        std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& g) { presses.push_back(g.state()); });
    target->addGestureRecognizer(press);
    host->longPress({50, 200}, 0.3);
    EXPECT_TRUE(presses.empty());
    host->longPress({50, 200}, 0.8);
    EXPECT_EQ(presses,
              (std::vector<GestureRecognizerState>{GestureRecognizerState::Began, GestureRecognizerState::Ended}));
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
    auto pinch = std::make_shared<PinchGestureRecognizer>(
        [&](GestureRecognizer& g) { scale = static_cast<PinchGestureRecognizer&>(g).scale; });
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

// What a pinch recognizer saw: its states, scale and where it pinched.
struct PinchLog {
    std::vector<GestureRecognizerState> states;
    double scale = 0;
    Point location;
    std::shared_ptr<PinchGestureRecognizer> attach(View& view) {
        auto pinch = std::make_shared<PinchGestureRecognizer>([this](GestureRecognizer& g) {
            if (states.empty() || states.back() != g.state()) states.push_back(g.state());
            scale = static_cast<PinchGestureRecognizer&>(g).scale;
            location = g.locationInView(nullptr);
        });
        view.addGestureRecognizer(pinch);
        return pinch;
    }
};

class ZoomDelegate : public ScrollViewDelegate {
public:
    std::shared_ptr<View> zoomed;
    std::vector<std::string> events;
    std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) override { return zoomed; }
    void scrollViewWillBeginDragging(ScrollView&) override { events.push_back("willBeginDragging"); }
    void scrollViewDidEndDragging(ScrollView&, bool d) override {
        events.push_back(d ? "didEndDragging(YES)" : "didEndDragging(NO)");
    }
    void scrollViewDidEndDecelerating(ScrollView&) override { events.push_back("didEndDecelerating"); }
    void scrollViewWillBeginZooming(ScrollView&, View*) override { events.push_back("willBeginZooming"); }
    void scrollViewDidEndZooming(ScrollView&, View*, double) override { events.push_back("didEndZooming"); }
};

using States = std::vector<GestureRecognizerState>;
constexpr auto kBegan = GestureRecognizerState::Began;
constexpr auto kChanged = GestureRecognizerState::Changed;
constexpr auto kEnded = GestureRecognizerState::Ended;

// The wheel over a pinch recognizer is one pinch about the pointer, through
// the same hit testing and recognizers as two fingers: turns zoom by a step
// each, in when turned away, and the fingers lift after a pause or a click.
TEST_F(GestureTest, WheelPinchesWhereAPinchCanBegin) {
    PinchLog log;
    auto inner = View::make(Rect(20, 20, 100, 100));
    target->addSubview(inner);
    log.attach(*target);
    const double step = HeadlessHost::kWheelZoomStep;

    struct Case {
        const char* name;
        std::vector<double> turns;
        double scale;
        States states;
    };
    const States once{kBegan, kEnded}, more{kBegan, kChanged, kEnded};
    for (const Case& c :
         {Case{"one notch away", {1}, step, once}, Case{"three notches away", {1, 1, 1}, step * step * step, more},
          Case{"two towards", {-1, -1}, 1 / (step * step), more},
          // Half a notch spreads the fingers too little to begin.
          Case{"two half notches", {0.5, 0.5}, step, once}, Case{"away and back", {1, 1, -1}, step, more}}) {
        SCOPED_TRACE(c.name);
        log.states.clear();
        log.scale = 0;
        // Over a subview without recognizers: the pinch is its superview's.
        for (double t : c.turns) {
            EXPECT_TRUE(host->wheel({70, 170}, {0, t}));
            advance(0.05);
        }
        EXPECT_TRUE(host->isMousePinching());
        EXPECT_NEAR(log.scale, c.scale, 1e-9);
        EXPECT_EQ(log.location, (Point{70, 170}));
        advance(HeadlessHost::kWheelPinchPause);
        EXPECT_FALSE(host->isMousePinching());
        EXPECT_EQ(log.states, c.states);
    }

    // A click lifts the wheel's fingers at once; a turn elsewhere starts a new pinch.
    log.states.clear();
    host->wheel({70, 170}, {0, 1});
    host->tap({70, 170});
    EXPECT_FALSE(host->isMousePinching());
    EXPECT_EQ(log.states, (States{kBegan, kEnded}));
    log.states.clear();
    host->wheel({70, 170}, {0, 1});
    host->wheel({200, 300}, {0, 1});
    EXPECT_EQ(log.states, (States{kBegan, kEnded, kBegan}));
    EXPECT_EQ(log.location, (Point{200, 300}));
    advance(HeadlessHost::kWheelPinchPause);

    // Nothing pinches or scrolls outside the target.
    log.states.clear();
    EXPECT_FALSE(host->wheel({160, 50}, {0, 1}));
    EXPECT_FALSE(host->mousePinchBegin({160, 50}));
    EXPECT_FALSE(host->isMousePinching());
    EXPECT_TRUE(log.states.empty());

    // A drag's pinch (the right button) follows the scale it is given.
    ASSERT_TRUE(host->mousePinchBegin({160, 250}));
    host->mousePinchTo(2);
    EXPECT_NEAR(log.scale, 2, 1e-9);
    host->mousePinchTo(0.5);
    EXPECT_NEAR(log.scale, 0.5, 1e-9);
    host->mousePinchEnd();
    EXPECT_EQ(log.states, (States{kBegan, kChanged, kEnded}));
    EXPECT_EQ(log.location, (Point{160, 250}));

    // A host gone before its wheel's pause ends: the pause touches nothing.
    EXPECT_TRUE(host->wheel({70, 170}, {0, 1}));
    host.reset();
    advance(HeadlessHost::kWheelPinchPause);
}

// Where no pinch can begin, the wheel scrolls the innermost scroll view under
// the pointer that can move that way, as a short drag its delegate hears of;
// a scroll view that zooms is pinched instead.
TEST_F(GestureTest, WheelScrollsWhereNothingPinches) {
    auto outer = View::make<ScrollView>(Rect(0, 0, 320, 568));
    outer->setContentSize({320, 2000});
    auto list = View::make<ScrollView>(Rect(0, 100, 320, 200));
    list->setContentSize({320, 1000});
    outer->addSubview(list);
    window->addSubview(outer);
    auto delegate = std::make_shared<ZoomDelegate>();
    list->setDelegate(delegate);

    EXPECT_TRUE(host->wheel({160, 200}, {0, -2}));
    EXPECT_DOUBLE_EQ(list->contentOffset().y, 2 * HeadlessHost::kWheelScrollStep);
    EXPECT_DOUBLE_EQ(outer->contentOffset().y, 0);
    // Notches that follow each other are one drag, which ends once the
    // wheel rested.
    advance(ScrollView::kWheelRestInterval / 2);
    EXPECT_TRUE(host->wheel({160, 200}, {0, -1}));
    EXPECT_DOUBLE_EQ(list->contentOffset().y, 3 * HeadlessHost::kWheelScrollStep);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"willBeginDragging"}));
    EXPECT_TRUE(list->isDragging());
    EXPECT_TRUE(list->isDraggedByWheel());
    advance(ScrollView::kWheelRestInterval);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"willBeginDragging", "didEndDragging(NO)"}));
    EXPECT_TRUE(list->isAtRest());
    // A finger that comes down while the wheel turns ends the wheel's drag
    // before its own begins.
    delegate->events.clear();
    EXPECT_TRUE(host->wheel({160, 200}, {0, 1}));
    host->drag({160, 250}, {160, 200});
    EXPECT_TRUE(host->runUntilAtRest());
    ASSERT_GE(delegate->events.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(delegate->events.begin(), delegate->events.begin() + 3),
              (std::vector<std::string>{"willBeginDragging", "didEndDragging(NO)", "willBeginDragging"}));
    EXPECT_FALSE(list->isDraggedByWheel());
    list->setContentOffset({0, 2 * HeadlessHost::kWheelScrollStep});
    EXPECT_FALSE(host->isMousePinching()) << "a scroll view that does not zoom has no pinch to begin";
    // Back up past the top: it stops at the top, and then the outer one (at
    // its own top) cannot move either.
    EXPECT_TRUE(host->wheel({160, 200}, {0, 5}));
    EXPECT_DOUBLE_EQ(list->contentOffset().y, 0);
    EXPECT_FALSE(host->wheel({160, 200}, {0, 1}));
    // Sideways neither can move; outside the list the outer one scrolls.
    EXPECT_FALSE(host->wheel({160, 200}, {1, 0}));
    EXPECT_TRUE(host->wheel({160, 400}, {0, -1}));
    EXPECT_DOUBLE_EQ(outer->contentOffset().y, HeadlessHost::kWheelScrollStep);

    // Paging: a notch goes to the next page, gliding there.
    advance(ScrollView::kWheelRestInterval);
    list->setPagingEnabled(true);
    list->setContentOffset({0, 0});
    delegate->events.clear();
    EXPECT_TRUE(host->wheel({160, 200 - outer->contentOffset().y}, {0, -1}));
    EXPECT_TRUE(host->runUntilAtRest());
    EXPECT_DOUBLE_EQ(list->contentOffset().y, 200);
    EXPECT_EQ(delegate->events,
              (std::vector<std::string>{"willBeginDragging", "didEndDragging(YES)", "didEndDecelerating"}));

    // Zooming: the wheel pinches the list instead of scrolling it.
    list->setPagingEnabled(false);
    list->setContentOffset({0, 0});
    auto content = View::make(Rect(0, 0, 320, 200));
    list->addSubview(content);
    delegate->zoomed = content;
    list->setMaximumZoomScale(3);
    delegate->events.clear();
    const double before = list->contentOffset().y;
    EXPECT_TRUE(host->wheel({160, 200 - outer->contentOffset().y}, {0, 2}));
    EXPECT_NEAR(list->zoomScale(), HeadlessHost::kWheelZoomStep * HeadlessHost::kWheelZoomStep, 1e-9);
    EXPECT_DOUBLE_EQ(list->contentOffset().y, before);
    advance(HeadlessHost::kWheelPinchPause);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"willBeginZooming", "didEndZooming"}));
}

}  // namespace
}  // namespace qv
