// The window on the displays people have: the scale it opens at, taps that
// land where the person points at any scale, a resized window that keeps
// the phone's shape, the person's own keyboard, and Escape.
#include <gtest/gtest.h>

#include <SDL.h>

#include <any>
#include <cstring>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/SdlHost.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "SdlTestSupport.h"
#include "UiTestFixture.h"

namespace qv {
namespace {

// Guards the choice of scale: the phone's 320 x 568 points, the window's
// frame included, fit the usable area of the commonest displays at the
// largest quarter step, never more.
TEST(SdlWindowScale, TheLargestQuarterThatFitsTheDisplay) {
    const Size phone{320, 568};
    struct Case {
        Size usable, frame;
        double scale;
    } cases[] = {
        {{1366, 768}, {}, 1.25},        // most laptops
        {{1366, 741}, {0, 37}, 1},      // with a panel and a title bar
        {{1920, 1080}, {}, 1.75},       //
        {{1920, 1050}, {2, 37}, 1.75},  //
        {{1920, 1200}, {}, 2},          //
        {{2560, 1440}, {}, 2.5},        //
        {{3840, 2160}, {}, 3.75},       //
        {{3840, 2100}, {0, 60}, 3.5},   //
        {{1024, 600}, {}, 1},           // a small netbook
        {{800, 480}, {}, 0.75},         // below one pixel a point
        {{100, 100}, {}, 0.25},         // nothing fits: the least
        {{1920, 1053}, {0, 37}, 1.75},  // a panel at the top, framed
        {{768, 1366}, {}, 2.25},        // a portrait screen
        {{768, 1318}, {10, 48}, 2},     // the same with a panel and a frame
        {{1280, 1280}, {}, 2.25},       // square: 720 x 1278
        {{3840, 2160}, {4, 74}, 3.5},   // a dense screen, framed
    };
    for (const auto& c : cases) {
        const double s = SdlHost::fittingScale(c.usable, c.frame, phone);
        EXPECT_EQ(s, c.scale) << c.usable.width << "x" << c.usable.height;
        if (s > 0.25) {
            const auto [w, h] = GraphicsContext::pixelSize(phone, s);
            EXPECT_LE(w + c.frame.width, c.usable.width);
            EXPECT_LE(h + c.frame.height, c.usable.height);
            // A quarter more would not fit.
            const auto [w2, h2] = GraphicsContext::pixelSize(phone, s + 0.25);
            EXPECT_TRUE(w2 + c.frame.width > c.usable.width || h2 + c.frame.height > c.usable.height);
        }
    }
    for (const char* bad : {"", "0", "0.1", "9", "x", "1.5x", "-2", "nan"})
        EXPECT_EQ(SdlHost::parseScale(bad), 0) << bad;
    EXPECT_EQ(SdlHost::parseScale("1.5"), 1.5);
    EXPECT_EQ(SdlHost::parseScale("3"), 3);
}

// Guards a window opened aware of density: where the compositor gives the
// window twice its size in pixels (a 3840 x 2160 Wayland output at scale
// 2, whose usable area SDL gives as 1920 x 1080), the scale is chosen from
// the pixels and the window asked for in its own units, so it fits the
// output and the compositor does not enlarge it; a click in the window's
// units lands on the point under it; where the two sizes agree (X11)
// nothing changes.
TEST(SdlWindowScale, ADenseWindowIsChosenAndTappedInItsPixels) {
    const Size phone{320, 568};
    struct Case {
        Size window, drawable, usable;  // window and usable area in the window's units
        double ratio, scale;
        Size units;  // the window's size at the scale
    } cases[] = {
        {{560, 994}, {1120, 1988}, {1920, 1080}, 2, 3.75, {600, 1065}},  // Wayland, output scale 2
        {{560, 994}, {560, 994}, {1920, 1080}, 1, 1.75, {560, 994}},     // X11, or scale 1
        {{400, 710}, {1200, 2130}, {1280, 720}, 3, 3.75, {400, 710}},    // output scale 3
        {{0, 0}, {0, 0}, {1366, 768}, 1, 1.25, {400, 710}},              // nothing known yet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.usable.width) + "x" + std::to_string(c.usable.height) + " at " +
                     std::to_string(c.ratio));
        const double ratio = SdlHost::pixelRatio(c.window, c.drawable);
        EXPECT_EQ(ratio, c.ratio);
        const double scale = SdlHost::fittingScale({c.usable.width * ratio, c.usable.height * ratio}, {}, phone);
        EXPECT_EQ(scale, c.scale);
        const auto [pw, ph] = GraphicsContext::pixelSize(phone, scale);
        const Size units = SdlHost::windowSizeForPixels({double(pw), double(ph)}, ratio);
        EXPECT_EQ(units, c.units);
        // It fits the output, and its drawable holds the whole picture.
        EXPECT_LE(units.width, c.usable.width);
        EXPECT_LE(units.height, c.usable.height);
        EXPECT_GE(units.width * ratio, pw);
        EXPECT_GE(units.height * ratio, ph);
        // The phone's bottom right corner, and a point in a band beside a
        // picture 100 pixels in.
        EXPECT_EQ(SdlHost::pointsForWindowPlace({units.width, units.height}, ratio, {}, scale),
                  (Point{pw / scale, ph / scale}));
        EXPECT_EQ(SdlHost::pointsForWindowPlace({50 / ratio, 20}, ratio, {100, 0}, scale),
                  (Point{-50 / scale, 20 * ratio / scale}));
    }
    // On Wayland no panel or frame is told: room is left for them, and the
    // window fits below a panel of the output at scale 2.
    const Size room = SdlHost::kUnknownWaylandFrame;
    EXPECT_EQ(SdlHost::fittingScale({3840, 2160}, {room.width * 2, room.height * 2}, phone), 3.5);
    // Asked for 3.5 on the dense output: 1120 x 1988 pixels, 560 x 994 of
    // the window's units, well inside its 1920 x 1080.
    const auto [pw, ph] = GraphicsContext::pixelSize(phone, 3.5);
    EXPECT_EQ(SdlHost::windowSizeForPixels({double(pw), double(ph)}, 2), (Size{560, 994}));
    // A size in pixels the ratio does not divide takes the unit that holds it.
    EXPECT_EQ(SdlHost::windowSizeForPixels({401, 710}, 2), (Size{201, 355}));
    EXPECT_EQ(SdlHost::pixelRatio({560, 994}, {}), 1);
}

class SdlWindowScaleTest : public UiTestFixture {
protected:
    void SetUp() override {
        prepareOffscreenSdl();
        UiTestFixture::SetUp();
        window->setBackgroundColor(Color::whiteColor());
        button = View::make<Button>(Rect{230, 20, 80, 30});
        button->setTitle("确定", ControlStateNormal);
        button->setTitleColor(Color::blueColor(), ControlStateNormal);
        button->addAction(ControlEventTouchUpInside, [this](Control&) { ++taps; });
        window->addSubview(button);
        low = View::make<Button>(Rect{20, 520, 100, 40});
        low->setTitle("底部", ControlStateNormal);
        low->setTitleColor(Color::blackColor(), ControlStateNormal);
        low->addAction(ControlEventTouchUpInside, [this](Control&) { ++lowTaps; });
        window->addSubview(low);
    }
    void TearDown() override {
        sdl.reset();
        UiTestFixture::TearDown();
    }
    static void click(int x, int y) {
        for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event e{};
            e.type = type;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
            SDL_PushEvent(&e);
        }
    }
    static void press(SDL_Keycode key) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = key;
        SDL_PushEvent(&e);
    }
    void open(double scale) {
        sdl = std::make_unique<SdlHost>(window);
        sdl->setScale(scale);
        std::string error;
        ASSERT_TRUE(sdl->open("scale", &error)) << error;
        ASSERT_TRUE(sdl->pumpOnce());
    }
    // A click on the centre of a view (points), where the window shows it.
    void clickOn(const View& v) {
        const Rect at = sdl->pictureRect();
        const Rect f = v.frame();
        click(static_cast<int>(at.x() + f.midX() * sdl->scale()), static_cast<int>(at.y() + f.midY() * sdl->scale()));
        sdl->pumpOnce();
    }
    // Whether the window shows, inside its picture, what the renderer draws
    // at the window's scale, and dark bands around it.
    void expectShowsTheWindow(const char* when) {
        auto shown = sdl->readWindowPixels();
        auto drawn = Renderer::render(*window, sdl->scale());
        ASSERT_TRUE(shown && drawn) << when;
        const Rect at = sdl->pictureRect();
        ASSERT_EQ(drawn->pixelWidth(), static_cast<int>(at.width())) << when;
        ASSERT_EQ(drawn->pixelHeight(), static_cast<int>(at.height())) << when;
        for (int y = 0; y < shown->pixelHeight(); y += 7)
            for (int x = 0; x < shown->pixelWidth(); x += 11) {
                const int px = x - static_cast<int>(at.x()), py = y - static_cast<int>(at.y());
                const Color c = shown->pixelAt(x, y);
                if (px < 0 || py < 0 || px >= drawn->pixelWidth() || py >= drawn->pixelHeight()) {
                    ASSERT_LT(c.red + c.green + c.blue, 0.01) << when << ": band at " << x << "," << y;
                    continue;
                }
                const Color d = drawn->pixelAt(px, py);
                ASSERT_LT(std::fabs(c.red - d.red) + std::fabs(c.green - d.green) + std::fabs(c.blue - d.blue), 0.02)
                    << when << ": " << x << "," << y;
            }
    }

    std::unique_ptr<SdlHost> sdl;
    std::shared_ptr<Button> button, low;
    int taps = 0, lowTaps = 0;
};

// Guards taps and drawing at other scales: the window is the picture's size
// at the scale, shows what the renderer draws at it, and a click at a
// control's place on the screen reaches that control, the bottom of the
// screen included.
TEST_F(SdlWindowScaleTest, ClicksLandOnTheirControlAtEachScale) {
    for (double scale : {1.0, 1.25, 1.5, 1.75, 2.0, 3.0}) {
        SCOPED_TRACE(scale);
        taps = lowTaps = 0;
        open(scale);
        const auto [w, h] = GraphicsContext::pixelSize({320, 568}, scale);
        EXPECT_EQ(sdl->pixelSize(), (Size{double(w), double(h)}));
        EXPECT_EQ(sdl->pictureRect(), (Rect{0, 0, double(w), double(h)}));
        expectShowsTheWindow("opened");
        clickOn(*button);
        clickOn(*low);
        EXPECT_EQ(taps, 1);
        EXPECT_EQ(lowTaps, 1);
        // A change is drawn at the scale too.
        button->setTitle("好", ControlStateNormal);
        sdl->pumpOnce();
        expectShowsTheWindow("after a change");
        sdl.reset();
    }
}

// Guards a window the person resizes: the picture keeps the phone's shape,
// fills the window at the scale that fits it, centred between dark bands,
// and clicks still land on their controls.
TEST_F(SdlWindowScaleTest, AResizedWindowKeepsThePhoneShape) {
    open(2);
    struct Case {
        int width, height;
        double scale;
        Rect picture;
    } cases[] = {
        {900, 1136, 2, {130, 0, 640, 1136}},  // wider: bands left and right
        {480, 1000, 1.5, {0, 74, 480, 852}},  // narrower: bands above and below
        {400, 710, 1.25, {0, 0, 400, 710}},   // the shape kept: no band
        {1280, 2272, 4, {0, 0, 1280, 2272}},  // larger
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        taps = lowTaps = 0;
        sdl->resize(c.width, c.height);
        sdl->pumpOnce();
        EXPECT_EQ(sdl->scale(), c.scale);
        EXPECT_EQ(sdl->pictureRect(), c.picture);
        expectShowsTheWindow("resized");
        clickOn(*button);
        clickOn(*low);
        EXPECT_EQ(taps, 1);
        EXPECT_EQ(lowTaps, 1);
        // A click in a band reaches nothing.
        if (c.picture.x() > 0) {
            click(static_cast<int>(c.picture.x()) / 2, static_cast<int>(button->frame().midY() * c.scale));
            sdl->pumpOnce();
            EXPECT_EQ(taps, 1);
        }
        // A partial redraw lands in the picture, not over a band.
        low->setTitle(low->currentTitle().value_or("") + "+", ControlStateNormal);
        sdl->pumpOnce();
        expectShowsTheWindow("after a change");
    }
}

// Guards the person's own keyboard: while the window is open the keyboard
// stand-in takes no room, so a screen that lifts its input above it leaves
// it at the bottom; a field asked to take the keyboard while its screen was
// being built takes typing as soon as it shows.
TEST_F(SdlWindowScaleTest, TheKeyboardIsThePersonsOwn) {
    std::vector<Rect> ends;
    auto token =
        NotificationCenter::defaultCenter().addObserver(kKeyboardWillShowNotification, [&](const Notification& n) {
            ends.push_back(std::any_cast<Rect>(n.userInfo.at(kKeyboardFrameEndUserInfoKey)));
        });
    auto box = View::make<View>(Rect{0, 100, 320, 200});
    auto text = View::make<TextView>(Rect{10, 10, 300, 100});
    box->addSubview(text);
    EXPECT_FALSE(text->becomeFirstResponder());  // not in a window yet
    open(1.5);
    window->addSubview(box);
    EXPECT_TRUE(text->isFirstResponder());
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], (Rect{0, 568, 320, 0}));
    EXPECT_EQ(Keyboard::frame().height(), 0);
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    std::strcpy(typed.text.text, "意见");
    SDL_PushEvent(&typed);
    sdl->pumpOnce();
    EXPECT_EQ(text->text(), "意见");
    // A field that resigned before it showed does not take it later.
    auto field = View::make<TextField>(Rect{10, 300, 300, 30});
    field->becomeFirstResponder();
    field->resignFirstResponder();
    window->addSubview(field);
    EXPECT_FALSE(field->isFirstResponder());
    sdl.reset();
    EXPECT_EQ(Keyboard::height(), Keyboard::kHeight);  // the phone's again without the window
}

class Page : public ViewController {
public:
    explicit Page(std::string title) : title_(std::move(title)) {}
    std::string className() const override { return "Screen " + title_; }

private:
    std::string title_;
};

class CancelCounter : public AlertViewDelegate {
public:
    void clickedButtonAtIndex(AlertView&, int index) override { clicked.push_back(index); }
    std::vector<int> clicked;
};

// Guards Escape: an alert in front is cancelled as its cancel button would
// (its delegate told), then a screen's own back button is pressed rather
// than the stack popped behind its back, then the stack pops; at the root
// nothing happens and nothing breaks.
TEST_F(SdlWindowScaleTest, EscapeLeavesWhatIsInFront) {
    auto first = std::make_shared<Page>("first");
    auto nav = std::make_shared<NavigationController>(first);
    window->setRootViewController(nav);
    open(1.25);
    auto second = std::make_shared<Page>("second");
    nav->pushViewController(second, false);
    auto third = std::make_shared<Page>("third");
    nav->pushViewController(third, false);
    int backs = 0;
    auto back = View::make<Button>(Rect{0, 100, 44, 44});
    back->setAccessibilityLabel("返回");
    back->addAction(ControlEventTouchUpInside, [&](Control&) {
        ++backs;
        nav->popViewController(false);
    });
    third->view()->addSubview(back);
    sdl->pumpOnce();

    auto counter = std::make_shared<CancelCounter>();
    auto alert =
        std::make_shared<AlertView>("确定放弃吗？", "", counter, std::string("取消"), std::vector<std::string>{"确定"});
    alert->show();
    sdl->pumpOnce();
    press(SDLK_ESCAPE);
    sdl->pumpOnce();
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(counter->clicked, std::vector<int>{0});
    EXPECT_EQ(nav->viewControllers().size(), 3u);  // the alert alone went

    press(SDLK_ESCAPE);
    sdl->pumpOnce();
    EXPECT_EQ(backs, 1);
    ASSERT_EQ(nav->topViewController(), second);

    press(SDLK_ESCAPE);
    sdl->pumpOnce();
    advance(1);
    sdl->pumpOnce();
    EXPECT_EQ(nav->topViewController(), first);

    // At the root Escape does nothing.
    EXPECT_FALSE(host->pressEscape());
    EXPECT_EQ(nav->topViewController(), first);

    // An alert without a cancel button stays, and keeps the screen behind.
    nav->pushViewController(second, false);
    auto only = std::make_shared<AlertView>("已保存", "", counter, std::nullopt, std::vector<std::string>{"知道了"});
    only->show();
    sdl->pumpOnce();
    host->pressEscape();
    EXPECT_TRUE(only->isVisible());
    EXPECT_EQ(nav->topViewController(), second);
}

// Guards the damage check on frames without damage: a change that marked
// nothing is found within the check's interval, on a frame that draws
// nothing and on a window with nothing else to do, at a fractional scale.
class Unmarked : public View {
public:
    using View::View;
    void drawRect(GraphicsContext& context, const Rect&) override {
        context.setFillColor(red ? Color::redColor() : Color::greenColor());
        context.fillRect(bounds());
    }
    bool drawsContent() const override { return true; }
    bool red = false;
};

TEST_F(SdlWindowScaleTest, TheDamageCheckFindsAChangeThatMarkedNothing) {
    setEnvironment("QV_CHECK_DAMAGE", "1");
    auto view = View::make<Unmarked>(Rect{40, 200, 100, 100});
    window->addSubview(view);
    open(1.5);
    const long before = SdlHost::damageMismatches();
    view->red = true;  // marks nothing
    advance(SdlHost::kUnmarkedCheckInterval);
    sdl->pumpOnce();
    EXPECT_EQ(SdlHost::damageMismatches(), before + 1);
    // The true picture is shown from then on, and nothing else is found.
    expectShowsTheWindow("after the check");
    advance(SdlHost::kUnmarkedCheckInterval);
    sdl->pumpOnce();
    EXPECT_EQ(SdlHost::damageMismatches(), before + 1);
    setEnvironment("QV_CHECK_DAMAGE", nullptr);
}

}  // namespace
}  // namespace qv
