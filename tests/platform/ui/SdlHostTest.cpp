#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/ApplicationDelegate.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/SteadyClock.h"
#include "platform/base/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/SdlHost.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TypedLetters.h"
#include "SdlTestSupport.h"
#include "UiTestFixture.h"
#include "support/VirtualDisplay.h"
#include "XDisplayProbe.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

class Fruits : public TableViewDataSource {
public:
    int numberOfRowsInSection(TableView&, int) override { return 30; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        auto cell = t.dequeueReusableCellWithIdentifier("c");
        if (!cell) cell = View::make<TableViewCell>(TableViewCellStyle::Default, "c");
        cell->textLabel()->setText("水果 " + std::to_string(ip.row));
        return cell;
    }
};

class SdlHostTest : public UiTestFixture {
protected:
    void SetUp() override {
        prepareOffscreenSdl();
        UiTestFixture::SetUp();
    }
    static void push(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        SDL_PushEvent(&e);
    }
};

// What SDL's clipboard holds.
std::string takeSdlClipboard() {
    char* text = SDL_GetClipboardText();
    std::string held = text ? text : "";
    SDL_free(text);
    return held;
}

double difference(const Color& a, const Color& b) {
    return std::fabs(a.red - b.red) + std::fabs(a.green - b.green) + std::fabs(a.blue - b.blue);
}

// Guards the window host: it opens without a display, shows exactly what
// the renderer draws, and turns the mouse and typed text into touches and
// keyboard input.
TEST_F(SdlHostTest, OpensOffscreenAndShowsTheRenderedWindow) {
    auto source = std::make_shared<Fruits>();
    auto table = View::make<TableView>(Rect{0, 64, 320, 504});
    table->setDataSource(source);
    window->addSubview(table);
    auto field = View::make<TextField>(Rect{10, 20, 200, 30});
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    window->addSubview(field);
    int taps = 0;
    auto button = View::make<Button>(Rect{230, 20, 80, 30});
    button->setTitle("确定", ControlStateNormal);
    button->setTitleColor(Color::blueColor(), ControlStateNormal);
    button->addAction(ControlEventTouchUpInside, [&](Control&) { ++taps; });
    window->addSubview(button);

    SdlHost sdl(window);
    std::string error;
    ASSERT_TRUE(sdl.open("test", &error)) << error;
    EXPECT_EQ(sdl.pixelSize(), (Size{640, 1136}));
    ASSERT_TRUE(sdl.pumpOnce());

    auto shown = sdl.readWindowPixels();
    auto drawn = Renderer::render(*window);
    ASSERT_TRUE(shown && drawn);
    ASSERT_EQ(shown->pixelWidth(), drawn->pixelWidth());
    for (int y = 0; y < 1136; y += 37)
        for (int x = 0; x < 640; x += 41)
            ASSERT_LT(difference(shown->pixelAt(x, y), drawn->pixelAt(x, y)), 0.02) << x << "," << y;
    auto png = shown->pngData();
    std::ofstream(std::string(qv::test::buildDir()) + "/sdl_window.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));

    // A click is a tap; the mouse dragging up scrolls the table.
    push(SDL_MOUSEBUTTONDOWN, 540, 70);
    push(SDL_MOUSEBUTTONUP, 540, 70);
    sdl.pumpOnce();
    EXPECT_EQ(taps, 1);
    push(SDL_MOUSEBUTTONDOWN, 300, 900);
    for (int i = 1; i <= 10; ++i) push(SDL_MOUSEMOTION, 300, 900 - 30 * i);
    push(SDL_MOUSEBUTTONUP, 300, 600);
    sdl.pumpOnce();
    EXPECT_NEAR(table->contentOffset().y, 150, 1);

    // Clicking the field gives it the keyboard; text and backspace go in.
    push(SDL_MOUSEBUTTONDOWN, 100, 70);
    push(SDL_MOUSEBUTTONUP, 100, 70);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "你好a");
    SDL_PushEvent(&text);
    SDL_Event back{};
    back.type = SDL_KEYDOWN;
    back.key.keysym.sym = SDLK_BACKSPACE;
    SDL_PushEvent(&back);
    sdl.pumpOnce();
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->text(), "你好");

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_FALSE(sdl.pumpOnce());
    EXPECT_FALSE(sdl.isOpen());
}

// Guards the program's word of a close the person asked for (the window
// manager's close button, a quit), which ends a script being played: told
// once, after the window is gone; a close of the program's own is not the
// person's.
TEST_F(SdlHostTest, TellsOfACloseThePersonAskedFor) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_Event closeButton{};
    closeButton.type = SDL_WINDOWEVENT;
    closeButton.window.event = SDL_WINDOWEVENT_CLOSE;
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;  // none: the program closes the window itself
        int told;
    };
    const Case cases[] = {
        {"quit", {quit}, 1},
        {"close button", {closeButton}, 1},
        {"close button, then quit", {closeButton, quit}, 1},
        {"the program's own close", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SdlHost sdl(window);
        std::string error;
        ASSERT_TRUE(sdl.open("test", &error)) << error;
        int told = 0;
        bool openWhenTold = false;
        sdl.setOnClosedByPerson([&] {
            ++told;
            openWhenTold = sdl.isOpen();
        });
        sdl.pumpOnce();
        if (c.events.empty()) {
            sdl.close();
        } else {
            for (auto e : c.events) SDL_PushEvent(&e);
            EXPECT_FALSE(sdl.pumpOnce());
        }
        EXPECT_FALSE(sdl.isOpen());
        EXPECT_EQ(told, c.told);
        EXPECT_FALSE(openWhenTold) << "told before the window was gone";
    }
}

// Takes its drawing's cost of the manual clock's time, and notes when it
// was drawn.
class CostlyView : public View {
public:
    using View::View;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& context, const Rect& rect) override {
        View::drawRect(context, rect);
        drawnAt.push_back(RunLoop::main().now());
        clock->advance(cost);
    }
    std::shared_ptr<ManualClock> clock;
    double cost = 0;
    std::vector<double> drawnAt;
};

// Guards the frames' beat: a frame is due an interval after the one before
// was due, so that the drawing's time does not lengthen the interval (a
// frame of 8 ms still comes every interval), and a frame too slow for its
// turn waits for the next turn instead of taking the display's beat with
// it.
TEST_F(SdlHostTest, FramesKeepTheDisplaysBeatWhateverTheirDrawingTakes) {
    struct Case {
        double cost;
        int turns;  // intervals from one frame to the next
    };
    for (const Case c : {Case{0.008, 1}, Case{0.025, 2}, Case{0.040, 3}}) {
        SCOPED_TRACE("drawing takes " + std::to_string(c.cost));
        auto view = View::make<CostlyView>(Rect{20, 100, 200, 200});
        view->clock = clock;
        view->cost = c.cost;
        window->addSubview(view);
        SdlHost sdl(window);
        std::string error;
        ASSERT_TRUE(sdl.open("beat", &error)) << error;
        const double interval = sdl.frameInterval();
        ASSERT_GT(interval, 0.001);
        ASSERT_LT(interval, 0.05);
        // Something changes every few milliseconds, as under a drag.
        auto changes = Timer::scheduled(0.003, true, [&](Timer&) { view->setNeedsDisplay(); });
        advance(0.2);
        view->drawnAt.clear();
        advance(1.0);
        changes->invalidate();
        ASSERT_GE(view->drawnAt.size(), 60u / c.turns - 2);
        for (size_t i = 1; i < view->drawnAt.size(); ++i)
            ASSERT_NEAR(view->drawnAt[i] - view->drawnAt[i - 1], c.turns * interval, 1e-6) << "frame " << i;
        sdl.close();
        view->removeFromSuperview();
    }
}

class LifecycleRecorder : public ApplicationDelegate {
public:
    void didBecomeActive() override { events.push_back("active"); }
    void willResignActive() override { events.push_back("resign"); }
    void didEnterBackground() override { events.push_back("background"); }
    void willEnterForeground() override { events.push_back("foreground"); }
    std::vector<std::string> events;
};

// Guards the window that leaves the screen: the application hears a focus
// lost, a minimised window and its return as a phone's application hears
// leaving the screen and coming back, in the phone's order; a hidden window
// draws nothing however much changes, and is drawn again when shown.
TEST_F(SdlHostTest, AHiddenWindowDrawsNothingAndTheApplicationLeavesTheScreen) {
    auto app = std::make_shared<LifecycleRecorder>();
    ApplicationLifecycle::reset();
    ApplicationLifecycle::setDelegate(app);
    ApplicationLifecycle::launch();
    ApplicationLifecycle::becomeActive();
    auto view = View::make<CostlyView>(Rect{20, 100, 200, 200});
    view->clock = clock;
    window->addSubview(view);
    SdlHost sdl(window);
    std::string error;
    ASSERT_TRUE(sdl.open("hidden", &error)) << error;
    auto changes = Timer::scheduled(0.01, true, [&](Timer&) { view->setNeedsDisplay(); });
    advance(0.2);
    auto windowEvent = [](Uint8 event) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        SDL_PushEvent(&e);
    };
    using State = ApplicationLifecycle::State;
    struct Step {
        const char* name;
        std::vector<Uint8> events;
        std::vector<std::string> heard;
        State state;
        bool hidden;
    };
    const Step steps[] = {
        {"focus lost", {SDL_WINDOWEVENT_FOCUS_LOST}, {"resign"}, State::Inactive, false},
        {"minimised", {SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_HIDDEN}, {"background"}, State::Background, true},
        {"restored", {SDL_WINDOWEVENT_SHOWN, SDL_WINDOWEVENT_RESTORED}, {"foreground"}, State::Inactive, false},
        {"focus back", {SDL_WINDOWEVENT_FOCUS_GAINED}, {"active"}, State::Active, false},
        {"minimised with the focus", {SDL_WINDOWEVENT_MINIMIZED}, {"resign", "background"}, State::Background, true},
        {"shown with it", {SDL_WINDOWEVENT_SHOWN}, {"foreground", "active"}, State::Active, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        app->events.clear();
        for (Uint8 e : step.events) windowEvent(e);
        advance(0.5);
        EXPECT_EQ(app->events, step.heard);
        EXPECT_EQ(ApplicationLifecycle::state(), step.state);
        EXPECT_EQ(sdl.isHidden(), step.hidden);
        view->drawnAt.clear();
        const long drawn = sdl.framesDrawn();
        advance(1);
        if (step.hidden) {
            EXPECT_EQ(sdl.framesDrawn(), drawn);
            EXPECT_TRUE(view->drawnAt.empty());
        } else {
            EXPECT_GT(sdl.framesDrawn(), drawn + 30);
        }
    }
    changes->invalidate();
    sdl.close();
    ApplicationLifecycle::reset();
}

TEST(SdlHostFrameClock, IntervalsAndDueTimes) {
    EXPECT_DOUBLE_EQ(SdlHost::frameIntervalFor(60), 1.0 / 60);
    EXPECT_DOUBLE_EQ(SdlHost::frameIntervalFor(144), 1.0 / 144);
    EXPECT_DOUBLE_EQ(SdlHost::frameIntervalFor(30), 1.0 / 30);
    for (int unknown : {0, -1, 5, 100000})
        EXPECT_DOUBLE_EQ(SdlHost::frameIntervalFor(unknown), SdlHost::kFrameInterval);
    struct Due {
        double now, due;
    };
    // The frame before was due at 10, the beat is 0.01.
    for (const Due d : {Due{10.002, 10.01}, Due{10.01, 10.01}, Due{10.0101, 10.02}, Due{10.035, 10.04}, Due{10.5, 10.5},
                        Due{10.50001, 10.51}, Due{9.0, 10.01}})
        EXPECT_NEAR(SdlHost::frameDueAfter(10, 0.01, d.now), d.due, 1e-9) << "at " << d.now;
}

// Guards the window at rest on a real X display: with nothing to show the
// host neither draws nor polls SDL every frame, and still answers at once
// to work that changes the picture, to an animation, to a click sent
// through the X server and to an event SDL queued by itself.
class SdlWindowAtRestTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        ASSERT_TRUE(display.error().empty()) << display.error();
        showOnDisplay(display.display());
        label = View::make<Label>(Rect{20, 100, 280, 40});
        label->setText("一");
        window->addSubview(label);
    }
    void TearDown() override {
        sdl.reset();
        leaveDisplay();
        UiTestFixture::TearDown();
    }
    // A bound that only stops a hang: a busy machine is slow, not stuck.
    static bool until(const std::function<bool()>& cond, double seconds = 60) {
        return RunLoop::main().runUntil(cond, seconds);
    }
    void expectAtRest(const char* after) { expectWindowAtRest(*sdl, after, 60); }
    // Whether the window shows what the renderer draws, at a few points.
    bool showsTheWindow() {
        auto shown = sdl->lastFrame();
        auto drawn = Renderer::render(*window);
        if (!shown || !drawn || shown->pixelWidth() != drawn->pixelWidth()) return false;
        for (int y = 0; y < 1136; y += 23)
            for (int x = 0; x < 640; x += 29)
                if (difference(shown->pixelAt(x, y), drawn->pixelAt(x, y)) > 0.02) return false;
        return true;
    }

    // The window sits in the middle of the display's 1024 x 1200 pixels.
    std::string clickAt(int x, int y, const char* then) const {
        return "xdotool mousemove " + std::to_string(x + (1024 - 640) / 2) + " " +
               std::to_string(y + (1200 - 1136) / 2) + then;
    }

    test::VirtualDisplay display;
    std::shared_ptr<Label> label;
    std::unique_ptr<SdlHost> sdl;
};

TEST_F(SdlWindowAtRestTest, RestsAndWakesForWorkAnimationsAndInput) {
    int taps = 0;
    auto button = View::make<Button>(Rect{200, 20, 100, 40});
    button->setTitle("确定", ControlStateNormal);
    button->addAction(ControlEventTouchUpInside, [&](Control&) { ++taps; });
    window->addSubview(button);
    sdl = std::make_unique<SdlHost>(window);
    std::string error;
    ASSERT_TRUE(sdl->open("at rest", &error)) << error;
    expectAtRest("after opening");

    // Work posted at rest that changes the picture is shown.
    const long drawn = sdl->framesDrawn();
    RunLoop::main().post([&] { label->setText("二二二二"); });
    ASSERT_TRUE(until([&] { return sdl->framesDrawn() > drawn && !window->hasDamage(); }));
    EXPECT_TRUE(showsTheWindow());
    expectAtRest("after the change");

    // An animation started at rest is drawn frame by frame while it runs:
    // one longer than any wait here keeps the host drawing, frame after
    // frame, whatever the machine's pace; taken away, it leaves the host at
    // rest showing the label where it was sent.
    const long beforeLong = sdl->framesDrawn();
    RunLoop::main().post([&] { View::animate(600, [&] { label->setFrame(Rect{20, 500, 280, 40}); }); });
    ASSERT_TRUE(until([&] { return sdl->framesDrawn() > beforeLong + 3; }));
    EXPECT_TRUE(Layer::anyLayerMovesInAWindow());
    EXPECT_FALSE(sdl->isResting());
    label->layer()->removeAllAnimations();
    expectAtRest("after the long animation was taken away");
    EXPECT_TRUE(showsTheWindow());

    // An animation started at rest runs to its end.
    bool finished = false;
    RunLoop::main().post([&] {
        View::animate(
            0.3,
            [&] {
                label->setFrame(Rect{20, 300, 280, 40});
            },
            [&](bool done) { finished = done; });
    });
    ASSERT_TRUE(until([&] { return finished && !Layer::anyLayerMovesInAWindow(); }));
    ASSERT_TRUE(until([&] { return sdl->isResting(); }));
    EXPECT_TRUE(showsTheWindow());
    expectAtRest("after the animation");

    // A click through the X server is taken and answered.
    ASSERT_EQ(std::system(clickAt(500, 80, " click 1").c_str()), 0);
    ASSERT_TRUE(until([&] { return taps == 1; }));
    expectAtRest("after the click");

    // An event SDL queued without the X server (as on a signal) is taken.
    std::thread([] {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }).join();
    ASSERT_TRUE(until([&] { return !sdl->isOpen(); }));
}

// Pixels where two pictures differ in colour (what a window shows has no
// alpha); -1 when their sizes differ.
long differingColours(const Image& a, const Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return -1;
    long n = 0;
    for (size_t i = 0; i < a.pixels().size(); ++i) n += ((a.pixels()[i] ^ b.pixels()[i]) & 0xFFFFFFu) != 0;
    return n;
}

// Guards what the X server shows, read back through a connection of the
// test's own: a window at rest shows the renderer's picture exactly, a
// change made at rest is shown exactly, and a part uncovered by another
// window (which X leaves to the window to paint again) is painted again.
TEST_F(SdlWindowAtRestTest, TheServerShowsTheWindowExactlyAfterAChangeAndAnExposure) {
    window->setBackgroundColor(Color::rgb255(250, 246, 238));
    auto card = View::make<View>(Rect{40, 180, 240, 160});
    card->setBackgroundColor(Color::rgba(0.2, 0.4, 0.9, 0.7));
    card->layer()->setCornerRadius(12);
    window->addSubview(card);
    test::XDisplayProbe probe(display.display());
    ASSERT_TRUE(probe.isOpen());
    sdl = std::make_unique<SdlHost>(window);
    std::string error;
    ASSERT_TRUE(sdl->open("damage on x", &error)) << error;
    const unsigned long shown = probe.findWindow("damage on x");
    ASSERT_NE(shown, 0u);
    // What the server shows equals a full render (the renderer's own picture
    // of the window, not the host's), within a bound.
    long last = -1;
    auto showsExactly = [&](const char* after) {
        const bool same = until([&] {
            auto onScreen = probe.capture(shown);
            auto full = Renderer::render(*window, 2);
            last = onScreen && full ? differingColours(*onScreen, *full) : -1;
            return last == 0;
        });
        EXPECT_TRUE(same) << after << ": " << last << " pixels differ";
    };
    expectAtRest("after opening");
    showsExactly("after opening");

    // A change made at rest wakes the host, which shows it and rests again.
    const long drawn = sdl->framesDrawn();
    RunLoop::main().post([&] {
        label->setText("二二二二");
        card->setFrame({60, 200, 220, 150});
    });
    ASSERT_TRUE(until([&] { return sdl->framesDrawn() > drawn && !window->hasDamage(); }));
    showsExactly("after the change");
    expectAtRest("after the change");

    // Another window laid over ours and taken away: X leaves what it
    // covered to us. The host paints it again, and then rests.
    const long beforeExposure = sdl->framesDrawn();
    const int left = (1024 - 640) / 2, top = (1200 - 1136) / 2;
    const unsigned long over = probe.cover(left + 100, top + 300, 400, 500, 0xFF00FF);
    ASSERT_NE(over, 0u);
    probe.uncover(over);
    showsExactly("after an exposure");
    EXPECT_GT(sdl->framesDrawn(), beforeExposure) << "the uncovered part was painted by the host";
    expectAtRest("after an exposure");
}

// Counts its layouts and the window frame each came in.
class LayoutRecorder : public View {
public:
    using View::View;
    void layoutSubviews() override {
        frames.push_back(host ? host->framesDrawn() : -1);
        if (then) then();
    }
    const SdlHost* host = nullptr;
    std::vector<long> frames;
    std::function<void()> then;
};

// A view that asks another, already laid out, for a layout while the
// window's pass runs has it in that same frame; once at rest, a change that
// only redraws lays nothing out.
TEST_F(SdlWindowAtRestTest, ALayoutAskedDuringAPassComesInThatFrame) {
    auto first = View::make<LayoutRecorder>(Rect{0, 200, 100, 40});
    auto second = View::make<LayoutRecorder>(Rect{0, 260, 100, 40});
    window->addSubview(first);
    window->addSubview(second);
    second->then = [&] { first->setNeedsLayout(); };
    sdl = std::make_unique<SdlHost>(window);
    first->host = second->host = sdl.get();
    std::string error;
    ASSERT_TRUE(sdl->open("layout", &error)) << error;
    ASSERT_TRUE(until([&] { return sdl->isResting(); }));
    ASSERT_EQ(second->frames.size(), 1u);
    ASSERT_EQ(first->frames.size(), 2u);
    EXPECT_EQ(first->frames[1], second->frames[0]) << "the layout asked during the pass waited for a later frame";

    const long drawn = sdl->framesDrawn();
    RunLoop::main().post([&] { label->setText("二"); });
    ASSERT_TRUE(until([&] { return sdl->framesDrawn() > drawn && sdl->isResting(); }));
    EXPECT_EQ(first->frames.size(), 2u);
    EXPECT_EQ(second->frames.size(), 1u);
}

// Guards the input method's road through the window: SDL takes text input
// only while a text input has the keyboard; the input method's rectangle
// stands at the caret and follows it; a composition shows in the field
// (also one too long for SDL's event, which comes as SDL_TEXTEDITING_EXT)
// and the committed text takes its place; several text events that come in
// one frame all land. A focused field's blinking caret leaves the window at
// rest between blinks.
TEST_F(SdlWindowAtRestTest, TheInputMethodComposesAndCommitsInTheFocusedField) {
    auto field = View::make<TextField>(Rect{20, 200, 280, 30});
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    window->addSubview(field);
    sdl = std::make_unique<SdlHost>(window);
    std::string error;
    ASSERT_TRUE(sdl->open("input method", &error)) << error;
    ASSERT_TRUE(until([&] { return sdl->isResting(); }));
    EXPECT_FALSE(sdl->takesTextInput()) << "no text input has the keyboard";

    RunLoop::main().post([&] { field->becomeFirstResponder(); });
    ASSERT_TRUE(until([&] { return sdl->takesTextInput(); }));
    // The rectangle in window pixels, at the caret.
    auto atCaret = [&] {
        const Rect c = field->caretRectInWindow();
        const Rect picture = sdl->pictureRect();
        const Rect r = sdl->textInputRect();
        return c.height() > 0 && std::fabs(r.x() - (picture.x() + c.x() * sdl->scale())) <= 1 &&
               std::fabs(r.y() - (picture.y() + c.y() * sdl->scale())) <= 1 &&
               std::fabs(r.height() - c.height() * sdl->scale()) <= 1;
    };
    ASSERT_TRUE(until(atCaret));
    const double emptyAt = sdl->textInputRect().x();

    // The blinking caret: a blink wakes the window, which rests again.
    ASSERT_TRUE(until([&] { return sdl->isResting(); }));
    const long drawn = sdl->framesDrawn();
    ASSERT_TRUE(until([&] { return sdl->framesDrawn() > drawn; }));
    ASSERT_TRUE(until([&] { return sdl->isResting(); }));

    auto pushEditing = [](const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTEDITING;
        std::strncpy(e.edit.text, text, sizeof e.edit.text - 1);
        SDL_PushEvent(&e);
    };
    auto pushText = [](const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::strncpy(e.text.text, text, sizeof e.text.text - 1);
        SDL_PushEvent(&e);
    };
    pushEditing("zhong");
    ASSERT_TRUE(until([&] { return field->markedText() == "zhong"; }));
    EXPECT_EQ(field->text(), "");
    ASSERT_TRUE(until([&] { return atCaret() && sdl->textInputRect().x() > emptyAt + 20; }))
        << "the rectangle stays where the composition began";

    // A composition longer than SDL's event holds.
    const std::string longer = "zhongwen shurufa de houxuan ci hen chang";
    SDL_Event ext{};
    ext.type = SDL_TEXTEDITING_EXT;
    ext.editExt.text = SDL_strdup(longer.c_str());
    ext.editExt.length = static_cast<Sint32>(longer.size());
    SDL_PushEvent(&ext);
    ASSERT_TRUE(until([&] { return field->markedText() == longer; }));

    // The commit, in two events that come together, and a third after.
    pushEditing("");
    pushText("中");
    pushText("文");
    ASSERT_TRUE(until([&] { return field->text() == "中文"; })) << field->text();
    EXPECT_EQ(field->markedText(), "");
    pushText("输入法");
    ASSERT_TRUE(until([&] { return field->text() == "中文输入法"; })) << field->text();
    ASSERT_TRUE(until(atCaret));

    RunLoop::main().post([&] { field->resignFirstResponder(); });
    ASSERT_TRUE(until([&] { return !sdl->takesTextInput(); }));
    expectAtRest("after the field let go of the keyboard");
}

// Closing while the input watch waits ends it; a wake still queued then
// finds no window.
TEST_F(SdlWindowAtRestTest, ClosesWithTheInputWatchWaiting) {
    sdl = std::make_unique<SdlHost>(window);
    std::string error;
    ASSERT_TRUE(sdl->open("closing", &error)) << error;
    ASSERT_TRUE(until([&] { return sdl->isResting(); }));
    ASSERT_EQ(std::system(clickAt(100, 100, "").c_str()), 0);
    sdl->close();
    EXPECT_FALSE(sdl->isOpen());
    RunLoop::main().drain();
    sdl.reset();
    // Open again: a fresh watch on a fresh connection.
    sdl = std::make_unique<SdlHost>(window);
    ASSERT_TRUE(sdl->open("closing", &error)) << error;
    ASSERT_TRUE(until([&] { return sdl->isResting(); }));
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

class SdlKeysTest : public UiTestFixture {
protected:
    void SetUp() override {
        prepareOffscreenSdl();
        UiTestFixture::SetUp();
        field = View::make<TextField>(Rect{10, 20, 280, 30});
        window->addSubview(field);
        sdl = std::make_unique<SdlHost>(window);
        std::string error;
        ASSERT_TRUE(sdl->open("keys", &error)) << error;
        sdl->pumpOnce();
        ASSERT_TRUE(field->becomeFirstResponder());
        // Whatever the environment says, no input method is about until a
        // test's composition shows one.
        sdl->pumpOnce();
    }
    void TearDown() override {
        sdl.reset();
        UiTestFixture::TearDown();
    }
    static void key(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    static void text(const char* typed) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::strncpy(e.text.text, typed, sizeof e.text.text - 1);
        SDL_PushEvent(&e);
    }
    static void composing(const char* shown) {
        SDL_Event e{};
        e.type = SDL_TEXTEDITING;
        std::strncpy(e.edit.text, shown, sizeof e.edit.text - 1);
        SDL_PushEvent(&e);
    }
    // A key that types its letter, as SDL sends one the input method let by.
    static void letter(char c) {
        key(static_cast<SDL_Keycode>(c));
        const char typed[2] = {c, 0};
        text(typed);
    }
    std::shared_ptr<TextField> field;
    std::unique_ptr<SdlHost> sdl;
};

// Guards the desktop keys through SDL: arrows, Home and End with Shift,
// Ctrl+A/C/X/V and Shift+Insert with the clipboard, Delete and Tab.
TEST_F(SdlKeysTest, EditingKeysAndTheClipboard) {
    text("13800138000");
    key(SDLK_HOME);
    text("9");
    sdl->pumpOnce();
    EXPECT_EQ(field->text(), "913800138000");
    key(SDLK_BACKSPACE);
    key(SDLK_END);
    key(SDLK_LEFT, KMOD_LSHIFT);
    key(SDLK_LEFT, KMOD_LSHIFT);
    key(SDLK_c, KMOD_LCTRL);
    sdl->pumpOnce();
    EXPECT_EQ(field->text(), "13800138000");
    EXPECT_EQ(takeSdlClipboard(), "00");
    key(SDLK_a, KMOD_LCTRL);
    key(SDLK_x, KMOD_LCTRL);
    sdl->pumpOnce();
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(takeSdlClipboard(), "13800138000");
    SDL_SetClipboardText("138 0013 8000");
    field->setKeyboardType(KeyboardType::NumberPad);
    key(SDLK_v, KMOD_LCTRL);
    key(SDLK_INSERT, KMOD_LSHIFT);
    sdl->pumpOnce();
    EXPECT_EQ(field->text(), "1380013800013800138000");
    // Tab goes to the next field, Shift+Tab back.
    auto code = View::make<TextField>(Rect{10, 80, 280, 30});
    window->addSubview(code);
    key(SDLK_TAB);
    sdl->pumpOnce();
    EXPECT_TRUE(code->isFirstResponder());
    key(SDLK_TAB, KMOD_LSHIFT);
    sdl->pumpOnce();
    EXPECT_TRUE(field->isFirstResponder());
}

// Guards the input method's keys on a busy machine: SDL waits a bounded
// time for the input method's answer to a key, so a key it took for a
// composition can also come as its typed letter, the composition showing
// the letter after it (in the same frame, or a frame later). The letter is
// held back and dropped; letters no composition takes still go in, in the
// order typed; one the composition comes too late for is taken back.
TEST_F(SdlKeysTest, AKeyTheInputMethodTookIsNotTypedToo) {
    composing("wo");
    composing("");
    text("我");
    sdl->pumpOnce();
    ASSERT_EQ(field->text(), "我");
    // "women" then space: the first key came as a letter too; the
    // composition shows in the same frame.
    letter('x');
    composing("x");
    composing("xi");
    composing("xi'huan");
    composing("");
    text("喜欢");
    sdl->pumpOnce();
    EXPECT_EQ(field->text(), "我喜欢");
    // The composition a frame later.
    letter('p');
    sdl->pumpOnce();
    EXPECT_EQ(field->text(), "我喜欢") << "held";
    composing("p");
    composing("pao");
    sdl->pumpOnce();
    composing("");
    text("跑");
    sdl->pumpOnce();
    EXPECT_EQ(field->text(), "我喜欢跑");
    // Plain letters (the input method passes them by) go in, in order.
    letter('o');
    letter('k');
    text(",");
    sdl->pumpOnce();
    EXPECT_EQ(field->text(), "我喜欢跑ok,");
    letter('a');
    sdl->pumpOnce();
    advance(TypedLetters::kHold);
    sdl->pumpOnce();
    EXPECT_EQ(field->text(), "我喜欢跑ok,a") << "the hold ran out";
    // The composition came after the hold: the letter is taken back.
    composing("a");
    composing("ai");
    composing("");
    text("爱");
    sdl->pumpOnce();
    EXPECT_EQ(field->text(), "我喜欢跑ok,爱");
    // A key of another kind lets a held letter in before it does its work.
    letter('b');
    key(SDLK_BACKSPACE);
    sdl->pumpOnce();
    EXPECT_EQ(field->text(), "我喜欢跑ok,爱");
    // An input method that shows the words, not the letters, as it
    // composes (libpinyin: "新" for "x"), in the frame or after the hold.
    letter('x');
    composing("新");
    composing("西");
    composing("喜欢");
    composing("");
    text("喜欢");
    sdl->pumpOnce();
    EXPECT_EQ(field->text(), "我喜欢跑ok,爱喜欢");
    letter('p');
    sdl->pumpOnce();
    advance(TypedLetters::kHold);
    sdl->pumpOnce();
    ASSERT_EQ(field->text(), "我喜欢跑ok,爱喜欢p");
    composing("平");
    composing("跑步");
    composing("");
    text("跑步");
    sdl->pumpOnce();
    EXPECT_EQ(field->text(), "我喜欢跑ok,爱喜欢跑步");
    // A composition that did not change after the key leaves the letter
    // to the hold.
    composing("我");
    letter('q');
    composing("我");
    sdl->pumpOnce();
    advance(TypedLetters::kHold);
    sdl->pumpOnce();
    EXPECT_EQ(field->text(), "我喜欢跑ok,爱喜欢跑步q");
}

}  // namespace
}  // namespace qv
