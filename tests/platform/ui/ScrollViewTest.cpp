#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "UiTestFixture.h"

namespace qv {
namespace {

// Records the delegate callbacks; runs of didScroll count as one entry.
class Recorder : public ScrollViewDelegate {
public:
    std::vector<std::string> events;
    std::vector<double> offsetsWhileDragging;
    std::function<void(ScrollView&)> onEndDragging;
    std::shared_ptr<View> zoomView;
    Point releaseVelocity;

    void add(const std::string& e) {
        if (e == "didScroll" && !events.empty() && events.back() == e) return;
        events.push_back(e);
    }
    double farthestY = -1e9;  // the largest vertical offset any didScroll saw
    void scrollViewDidScroll(ScrollView& s) override {
        add("didScroll");
        farthestY = std::max(farthestY, s.contentOffset().y);
        if (s.isDragging()) offsetsWhileDragging.push_back(s.contentOffset().y);
    }
    void scrollViewWillBeginDragging(ScrollView&) override { add("willBeginDragging"); }
    void scrollViewWillEndDragging(ScrollView&, Point velocity, Point*) override {
        add("willEndDragging");
        releaseVelocity = velocity;
    }
    void scrollViewDidEndDragging(ScrollView& s, bool decelerate) override {
        add(decelerate ? "didEndDragging(YES)" : "didEndDragging(NO)");
        if (onEndDragging) onEndDragging(s);
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override { add("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { add("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { add("didEndScrollingAnimation"); }
    void scrollViewDidScrollToTop(ScrollView&) override { add("didScrollToTop"); }
    std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) override { return zoomView; }
    void scrollViewDidZoom(ScrollView&) override { add("didZoom"); }
    void scrollViewDidEndZooming(ScrollView&, View*, double) override { add("didEndZooming"); }
};

class ScrollViewTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        scroll = View::make<ScrollView>(Rect{0, 0, 320, 568});
        scroll->setContentSize({320, 3000});
        recorder = std::make_shared<Recorder>();
        scroll->setDelegate(recorder);
        window->addSubview(scroll);
    }
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<Recorder> recorder;
};

using Events = std::vector<std::string>;

// Guards the order of callbacks that auto-play decisions depend on.
TEST_F(ScrollViewTest, CallbackOrderOfDragsAndGlides) {
    struct Case {
        const char* name;
        double releaseVelocity;  // finger, points per second (negative: upwards)
        bool catchGlide;
        Events expected;
    };
    const std::vector<Case> cases = {
        {"drag, finger stops before lifting",
         0,
         false,
         {"willBeginDragging", "didScroll", "willEndDragging", "didEndDragging(NO)"}},
        {"drag released moving",
         -1500,
         false,
         {"willBeginDragging", "didScroll", "willEndDragging", "didEndDragging(YES)", "willBeginDecelerating",
          "didScroll", "didEndDecelerating"}},
        {"glide caught by a drag released still",
         -1500,
         true,
         {"willBeginDragging", "didScroll", "willEndDragging", "didEndDragging(YES)", "willBeginDecelerating",
          "didScroll", "willBeginDragging", "didScroll", "willEndDragging", "didEndDragging(NO)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentOffset({0, 500});
        recorder->events.clear();
        host->dragBy({160, 400}, {0, -200}, {0, c.releaseVelocity});
        if (c.catchGlide) {
            advance(0.1);
            ASSERT_TRUE(scroll->isDecelerating());
            host->dragBy({160, 400}, {0, -100}, {0, 0});
            EXPECT_FALSE(scroll->isDecelerating());
        }
        EXPECT_TRUE(host->runUntilAtRest());
        EXPECT_EQ(recorder->events, c.expected);
    }
}

// Guards the drag model: the content follows the finger exactly inside its
// range, and a glide goes on in the release direction and stops in range.
TEST_F(ScrollViewTest, DragFollowsTheFingerAndGlideCarriesOn) {
    scroll->setContentOffset({0, 500});
    host->dragBy({160, 400}, {0, -200}, {0, 0});
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 700);
    EXPECT_FALSE(scroll->isDragging());
    EXPECT_FALSE(scroll->isDecelerating());

    host->dragBy({160, 400}, {0, -200}, {0, -1000});
    EXPECT_TRUE(scroll->isDecelerating());
    double atRelease = scroll->contentOffset().y;
    EXPECT_TRUE(host->runUntilAtRest());
    // About half a second of the release speed at the normal rate.
    EXPECT_NEAR(scroll->contentOffset().y - atRelease, 500, 30);

    // A strong fling toward the end stops at the end, after a bounce.
    host->dragBy({160, 400}, {0, -100}, {0, -20000});
    EXPECT_TRUE(host->runUntilAtRest());
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 3000 - 568);
}

// Guards what the pull-to-refresh header relies on: the offset goes negative
// at half the finger's distance while dragging, the release reports
// willDecelerate, and an inset set at release holds the content there.
TEST_F(ScrollViewTest, PullPastThresholdAndRelease) {
    const double base = 64;
    scroll->setContentInset({base, 0, 0, 0});
    scroll->setContentOffset({0, -base});
    recorder->events.clear();
    bool triggered = false;
    recorder->onEndDragging = [&](ScrollView& s) {
        if (s.contentOffset().y <= -65 - base) {
            triggered = true;
            View::animate(0.2, [&] { s.setContentInset({base + 60, 0, 0, 0}); });
        }
    };
    host->touchDown({160, 100});
    for (int i = 1; i <= 10; ++i) {
        advance(1.0 / 60);
        host->touchMove({160, 100 + 15.0 * i});
    }
    EXPECT_TRUE(scroll->isDragging());
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, -base - 75);
    for (double y : recorder->offsetsWhileDragging) EXPECT_LT(y, -base);
    advance(1.0 / 60);
    host->touchMove({160, 250});  // the finger stops
    host->touchUp({160, 250});
    EXPECT_TRUE(triggered);
    EXPECT_EQ(recorder->events, (Events{"willBeginDragging", "didScroll", "willEndDragging", "didEndDragging(YES)",
                                        "willBeginDecelerating"}));
    EXPECT_TRUE(host->runUntilAtRest());
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, -base - 60);
    EXPECT_EQ(recorder->events.back(), "didEndDecelerating");

    // The end of loading: the inset goes back and the content follows at once.
    View::animate(0.3, [&] { scroll->setContentInset({base, 0, 0, 0}); });
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, -base);

    // A short pull that stays above the threshold springs back to rest.
    triggered = false;
    host->dragBy({160, 100}, {0, 100}, {0, 0});
    EXPECT_FALSE(triggered);
    EXPECT_TRUE(host->runUntilAtRest());
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, -base);
}

// A page's automatic refresh pulls its list down by an animation and starts
// the refresh where the animation ends. A tap meanwhile (a person touching
// the page as it opens) leaves the list where it is: it does not spring back
// under the animation and cost the page its refresh. A tap that catches a
// bounce still lets it settle.
TEST_F(ScrollViewTest, ATapLeavesAListPulledByAnAnimationWhereItIs) {
    const double base = 64;
    scroll->setContentInset({base, 0, 0, 0});
    scroll->setContentOffset({0, -base});
    std::optional<double> endedAt;
    View::animate(
        0.3,
        [&] {
            scroll->setContentOffset({0, -base - 65});
        },
        [&](bool) { endedAt = scroll->contentOffset().y; });
    advance(0.15);
    host->tap({160, 300});
    advance(0.3);
    ASSERT_TRUE(endedAt);
    EXPECT_DOUBLE_EQ(*endedAt, -base - 65) << "sprang back under the pull";
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, -base - 65);

    // A pull let go springs back; a tap in the middle of that lets it settle.
    host->dragBy({160, 100}, {0, 40}, {0, 0});
    advance(0.1);
    const double caught = scroll->contentOffset().y;
    EXPECT_GT(caught, -base - 65);
    EXPECT_LT(caught, -base);
    host->tap({160, 300});
    EXPECT_TRUE(host->runUntilAtRest());
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, -base);
}

// Guards against a list left pulled down: an inset that changes while the
// content springs back or glides moves the place it comes to rest.
TEST_F(ScrollViewTest, InsetChangedWhileMovingRetargetsTheRest) {
    struct Case {
        const char* name;
        double releaseSpeed;  // points per second, upwards
        double changeAfter;   // seconds after the release
    };
    for (const Case& c : {Case{"springing back", 0, 0.05}, Case{"springing, late", 0, 0.3},
                          Case{"flicked back into the content", 1500, 0.1}}) {
        SCOPED_TRACE(c.name);
        scroll->setContentInset({});
        scroll->setContentOffset({0, 0});
        // A refresh band of 60 points held while loading.
        recorder->onEndDragging = [](ScrollView& s) { View::animate(0.2, [&] { s.setContentInset({60, 0, 0, 0}); }); };
        host->dragBy({160, 100}, {0, 200}, {0, -c.releaseSpeed});
        recorder->onEndDragging = nullptr;
        ASSERT_TRUE(scroll->isDecelerating());
        advance(c.changeAfter);
        ASSERT_TRUE(scroll->isDecelerating());
        // Loading ends while the content still moves.
        View::animate(0.3, [&] { scroll->setContentInset({}); });
        for (int i = 0; i < 600 && !scroll->isAtRest(); ++i) advance(1.0 / 60);
        EXPECT_TRUE(scroll->isAtRest());
        if (c.releaseSpeed == 0) {
            EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
        }
        EXPECT_GE(scroll->contentOffset().y, 0) << "at rest inside the range";
        EXPECT_LE(scroll->contentOffset().y, scroll->maximumContentOffset().y);
    }
    // A still axis left outside a range that shrank during a glide on the
    // other axis springs back too.
    scroll->setContentSize({640, 3000});
    scroll->setContentInset({});
    scroll->setContentOffset({0, 0});
    host->dragBy({300, 300}, {-100, 0}, {-1500, 0});
    advance(3.0 / 60);
    ASSERT_TRUE(scroll->isDecelerating());
    scroll->setContentOffset({scroll->contentOffset().x, -40});
    scroll->setContentInset({0, 0, 0, 1});
    for (int i = 0; i < 600 && !scroll->isAtRest(); ++i) advance(1.0 / 60);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
}

// Guards edges that do not bounce and content that does not scroll.
TEST_F(ScrollViewTest, EdgesWithoutBounceAndShortContent) {
    scroll->setBounces(false);
    host->dragBy({160, 100}, {0, 200}, {0, 0});
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);

    scroll->setContentSize({320, 300});
    recorder->events.clear();
    host->dragBy({160, 300}, {0, -200}, {0, -500});
    EXPECT_TRUE(recorder->events.empty());
    scroll->setAlwaysBounceVertical(true);
    scroll->setBounces(true);
    host->dragBy({160, 300}, {0, -200}, {0, 0});
    EXPECT_EQ(recorder->events.front(), "willBeginDragging");
    EXPECT_TRUE(host->runUntilAtRest());
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
}

// Guards the animated offset: frames of didScroll, then the end callback,
// and a touch that interrupts it sends no end.
TEST_F(ScrollViewTest, AnimatedContentOffset) {
    scroll->setContentOffset({0, 400}, true);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
    advance(0.15);
    EXPECT_GT(scroll->contentOffset().y, 0);
    EXPECT_LT(scroll->contentOffset().y, 400);
    advance(0.2);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 400);
    EXPECT_EQ(recorder->events, (Events{"didScroll", "didEndScrollingAnimation"}));

    recorder->events.clear();
    scroll->setContentOffset({0, 0}, true);
    advance(0.1);
    host->tap({160, 300});
    advance(1);
    EXPECT_EQ(recorder->events, (Events{"didScroll"}));
    EXPECT_GT(scroll->contentOffset().y, 0);

    // The status bar tap scrolls to the top.
    recorder->events.clear();
    EXPECT_TRUE(host->tapStatusBar());
    advance(0.4);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
    EXPECT_EQ(recorder->events, (Events{"didScroll", "didScrollToTop"}));
}

// Guards paging: a flick moves one page and rests on its edge.
TEST_F(ScrollViewTest, PagingSnapsToPages) {
    scroll->setContentSize({320 * 4, 568});
    scroll->setPagingEnabled(true);
    host->dragBy({300, 300}, {-60, 0}, {-300, 0});
    EXPECT_TRUE(host->runUntilAtRest());
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, 320);
    host->dragBy({300, 300}, {-100, 0}, {0, 0});
    EXPECT_TRUE(host->runUntilAtRest());
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, 320);
    host->dragBy({100, 300}, {200, 0}, {0, 0});
    EXPECT_TRUE(host->runUntilAtRest());
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, 0);
}

// The motion after a release as a window shows it at `fps` frames a second:
// the clock moves a frame at a time and the frame timer fires once a frame
// (a busy window skips the firings it missed). The offset along one axis
// every 0.1 s for `seconds`, and when it came to rest (-1: still moving).
struct Motion {
    std::vector<double> samples;
    double restAfter = -1;
};

Motion stepAtFrameRate(ManualClock& clock, ScrollView& scroll, int fps, bool horizontal, double seconds = 3) {
    Motion m;
    const double start = clock.now();
    const int perSample = fps / 10;
    for (int frame = 1; frame <= static_cast<int>(std::lround(seconds * fps)); ++frame) {
        // Just past the frame's time, so that the timer due then fires.
        clock.set(start + double(frame) / fps + 1e-9);
        RunLoop::main().drain();
        if (m.restAfter < 0 && scroll.isAtRest()) m.restAfter = double(frame) / fps;
        if (frame % perSample == 0)
            m.samples.push_back(horizontal ? scroll.contentOffset().x : scroll.contentOffset().y);
    }
    return m;
}

// A release the way a finger makes it, with what the motion must show.
struct Release {
    const char* name;
    double decelerationRate;
    bool paging;
    Point startOffset;
    Point from, distance, velocity;  // the finger's drag
};

const Release kReleases[] = {
    {"a flick in the middle", ScrollView::kDecelerationRateNormal, false, {0, 1000}, {160, 400}, {0, -100}, {0, -1000}},
    {"a fast-rate flick", ScrollView::kDecelerationRateFast, false, {0, 1000}, {160, 400}, {0, -100}, {0, -1000}},
    {"a flick into the end", ScrollView::kDecelerationRateNormal, false, {0, 2200}, {160, 400}, {0, -100}, {0, -3000}},
    {"pulled down and let go", ScrollView::kDecelerationRateNormal, false, {0, 0}, {160, 100}, {0, 200}, {0, 0}},
    {"half a page", ScrollView::kDecelerationRateNormal, true, {0, 0}, {300, 300}, {-160, 0}, {0, 0}},
    {"a flick to the next page", ScrollView::kDecelerationRateNormal, true, {0, 0}, {300, 300}, {-60, 0}, {-600, 0}},
};

// Guards motion on the clock: a window that draws 30 or 10 frames a second
// shows the same glide, bounce and settle as one at 60, only in fewer steps.
TEST_F(ScrollViewTest, SameMotionAtEveryFrameRate) {
    for (const Release& r : kReleases) {
        SCOPED_TRACE(r.name);
        const bool horizontal = r.paging;
        std::vector<Motion> byRate;
        for (int fps : {60, 30, 10}) {
            SCOPED_TRACE(fps);
            scroll->setContentSize(r.paging ? Size{320 * 4, 568} : Size{320, 3000});
            scroll->setPagingEnabled(r.paging);
            scroll->setDecelerationRate(r.decelerationRate);
            scroll->setContentOffset(r.startOffset, false);
            host->dragBy(r.from, r.distance, r.velocity);
            ASSERT_TRUE(scroll->isDecelerating());
            byRate.push_back(stepAtFrameRate(*clock, *scroll, fps, horizontal));
            ASSERT_TRUE(scroll->isAtRest());
        }
        for (size_t i = 1; i < byRate.size(); ++i) {
            ASSERT_EQ(byRate[i].samples.size(), byRate[0].samples.size());
            for (size_t k = 0; k < byRate[0].samples.size(); ++k)
                EXPECT_NEAR(byRate[i].samples[k], byRate[0].samples[k], 0.5) << "at " << (k + 1) * 0.1 << " s";
            // At rest by the first frame after the 60-frame run rested.
            EXPECT_LE(byRate[i].restAfter, byRate[0].restAfter + 0.1 + 1e-9);
        }
    }
}

// Guards what a list's paging rests on: a flick into the end shows the
// delegate the content pulled past its end, also when one long frame (a busy
// machine) holds the whole bounce, and it rests at the end all the same.
TEST_F(ScrollViewTest, ABounceHeldInOneLongFrameStillShowsHowFarItWent) {
    const double end = 3000 - 568;
    for (double fps : {60.0, 4.0, 1.0}) {
        SCOPED_TRACE(fps);
        scroll->setContentOffset({0, end - 300}, false);
        recorder->farthestY = -1e9;
        host->dragBy({160, 400}, {0, -100}, {0, -3000});
        ASSERT_TRUE(scroll->isDecelerating());
        const double start = clock->now();
        for (int frame = 1; frame <= 3 * fps && !scroll->isAtRest(); ++frame) {
            clock->set(start + frame / fps + 1e-9);
            RunLoop::main().drain();
        }
        EXPECT_TRUE(scroll->isAtRest());
        EXPECT_GT(recorder->farthestY, end + 5) << "the bounce went past the end";
        EXPECT_DOUBLE_EQ(scroll->contentOffset().y, end);
    }
}

// Guards the rates themselves, at 10 frames a second: a flick's speed decays
// by the deceleration rate per millisecond and it stops below the minimum
// speed; a bounce is back within about half a second; a page settles in
// about 0.3 s.
TEST_F(ScrollViewTest, GlideBounceAndSettleFollowTheClock) {
    for (double rate : {ScrollView::kDecelerationRateNormal, ScrollView::kDecelerationRateFast}) {
        SCOPED_TRACE(rate);
        scroll->setDecelerationRate(rate);
        scroll->setContentOffset({0, 1000}, false);
        host->dragBy({160, 400}, {0, -100}, {0, -1000});
        const double released = scroll->contentOffset().y;
        const double v = recorder->releaseVelocity.y;
        ASSERT_NEAR(v, 1000, 1);
        Motion m = stepAtFrameRate(*clock, *scroll, 10, false);
        const double k = -1000 * std::log(rate);
        const double stopsAfter = std::log(v / ScrollView::kMinimumVelocity) / k;
        for (size_t i = 0; i < m.samples.size(); ++i) {
            const double t = std::min((i + 1) * 0.1, stopsAfter);
            EXPECT_NEAR(m.samples[i] - released, v * (1 - std::exp(-k * t)) / k, 0.01)
                << "at " << (i + 1) * 0.1 << " s";
        }
        EXPECT_NEAR(m.restAfter, stopsAfter, 0.1);
    }

    // Pulled 100 points past the top: back within about half a second.
    scroll->setDecelerationRate(ScrollView::kDecelerationRateNormal);
    scroll->setContentOffset({0, 0}, false);
    host->dragBy({160, 100}, {0, 200}, {0, 0});
    ASSERT_DOUBLE_EQ(scroll->contentOffset().y, -100);
    Motion bounce = stepAtFrameRate(*clock, *scroll, 10, false, 1);
    EXPECT_GT(bounce.restAfter, 0.3);
    EXPECT_LE(bounce.restAfter, 0.5 + 1e-9);
    EXPECT_DOUBLE_EQ(bounce.samples.back(), 0);
    EXPECT_GT(bounce.samples[2], -10) << "nine tenths back after 0.3 s";

    // Let go half a page along: on the page in about 0.3 s.
    scroll->setContentSize({320 * 4, 568});
    scroll->setPagingEnabled(true);
    host->dragBy({300, 300}, {-160, 0}, {0, 0});
    ASSERT_DOUBLE_EQ(scroll->contentOffset().x, 160);
    Motion page = stepAtFrameRate(*clock, *scroll, 10, true, 1);
    EXPECT_LE(page.restAfter, 0.4 + 1e-9);
    EXPECT_NEAR(page.samples[2], 320, 1) << "on the page after 0.3 s";
    EXPECT_DOUBLE_EQ(page.samples.back(), 320);
}

// Guards zooming: scales clamp to the limits and zooming to a rectangle
// shows that rectangle.
TEST_F(ScrollViewTest, ZoomScaleAndZoomToRect) {
    auto image = View::make<View>(Rect{0, 0, 320, 320});
    scroll->addSubview(image);
    recorder->zoomView = image;
    scroll->setMinimumZoomScale(1);
    scroll->setMaximumZoomScale(3);
    scroll->setZoomScale(5);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 3);
    EXPECT_EQ(scroll->contentSize(), (Size{960, 960}));
    scroll->zoomToRect({160, 160, 160, 160}, true);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 2);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, 320);
    EXPECT_TRUE(scroll->isZooming());
    advance(0.3);
    EXPECT_FALSE(scroll->isZooming());
    EXPECT_EQ(recorder->events.back(), "didEndZooming");
    scroll->setZoomScale(std::nan(""));
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 2);
}

// Guards touches in content: a drag that starts on a button scrolls and the
// button's tap action does not run; a plain tap still reaches it.
TEST_F(ScrollViewTest, DragOnAButtonCancelsItsTouch) {
    auto button = View::make<Button>(Rect{60, 200, 200, 100});
    int taps = 0;
    button->addAction(ControlEventTouchUpInside, [&](Control&) { ++taps; });
    scroll->addSubview(button);
    host->dragBy({160, 250}, {0, -40}, {0, 0});
    EXPECT_EQ(taps, 0);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 40);
    host->tap({160, 220});
    EXPECT_EQ(taps, 1);
}

// Guards the wheel over a row that only goes sideways (inside a list that
// goes down): a plain turn moves the row (towards the person: onwards), a
// sideways turn too; at the row's end the list around it takes the turn.
TEST_F(ScrollViewTest, APlainWheelTurnsARowThatOnlyGoesSideways) {
    auto row = View::make<ScrollView>(Rect{0, 100, 320, 80});
    row->setContentSize({400, 80});
    scroll->addSubview(row);
    const double step = HeadlessHost::kWheelScrollStep;
    struct Turn {
        const char* name;
        Point notches;
        Point rowOffset;
        double listOffset;
    };
    for (const Turn& t : {Turn{"towards the person", {0, -1}, {step, 0}, 0}, Turn{"away again", {0, 1}, {0, 0}, 0},
                          Turn{"sideways", {1, 0}, {step, 0}, 0}, Turn{"to the row's end", {0, -2}, {80, 0}, 0},
                          Turn{"past it: the list", {0, -1}, {80, 0}, step}}) {
        SCOPED_TRACE(t.name);
        EXPECT_TRUE(host->wheel({160, 140}, t.notches));
        EXPECT_EQ(row->contentOffset(), t.rowOffset);
        EXPECT_DOUBLE_EQ(scroll->contentOffset().y, t.listOffset);
    }
}

// Guards the wheel at the end of the content: where nothing can move, a
// notch onwards pulls a view that bounces past its end as a drag does (so
// that a list asking for more there hears it), never farther than a quarter
// of the view, and the content goes back once the wheel rests; a view that
// does not bounce, or pages, is not pulled, nor is any view at its start.
TEST_F(ScrollViewTest, TheWheelPullsPastTheEndAndTheContentGoesBack) {
    const double end = 3000 - 568;
    scroll->setContentOffset({0, end});
    recorder->events.clear();
    EXPECT_TRUE(host->wheel({160, 300}, {0, -1}));
    EXPECT_GT(scroll->contentOffset().y, end);
    EXPECT_TRUE(scroll->isDragging());
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(host->wheel({160, 300}, {0, -1}));
    EXPECT_LE(scroll->contentOffset().y, end + 568 / 4.0 + 1e-9);
    EXPECT_GT(recorder->farthestY, end + 10);
    advance(ScrollView::kWheelRestInterval);
    EXPECT_TRUE(host->runUntilAtRest());
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, end);
    EXPECT_EQ(recorder->events, (Events{"willBeginDragging", "didScroll", "willEndDragging", "didEndDragging(YES)",
                                        "willBeginDecelerating", "didScroll", "didEndDecelerating"}));

    struct Case {
        const char* name;
        std::function<void()> set;
        Point notches;
    };
    for (const Case& c : {Case{"not bouncing", [&] { scroll->setBounces(false); }, {0, -1}},
                          Case{"paging", [&] { scroll->setPagingEnabled(true); }, {0, -1}},
                          Case{"at the start, backwards",
                               [&] {
                                   scroll->setContentOffset({0, 0});
                               },
                               {0, 1}}}) {
        SCOPED_TRACE(c.name);
        scroll->setBounces(true);
        scroll->setPagingEnabled(false);
        scroll->setContentOffset({0, end});
        c.set();
        const Point before = scroll->contentOffset();
        EXPECT_FALSE(host->wheel({160, 300}, c.notches));
        EXPECT_EQ(scroll->contentOffset(), before);
        advance(ScrollView::kWheelRestInterval);
    }
}

}  // namespace
}  // namespace qv
