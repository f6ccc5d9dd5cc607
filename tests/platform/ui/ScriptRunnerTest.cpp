#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "UiTestFixture.h"
#include "support/CommandList.h"
#include "platform/base/ApplicationDelegate.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/FileManager.h"
#include "platform/base/Json.h"
#include "platform/base/SteadyClock.h"
#include "platform/ui/Button.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScriptRunner.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class ScriptRunnerTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        char pattern[] = "/tmp/qv-script-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;

        send = std::make_shared<Button>(Rect(20, 20, 100, 40));
        send->setTitle("发送", ControlStateNormal);
        send->addAction(ControlEventTouchUpInside, [this](Control&) { ++sendTaps; });
        window->addSubview(send);

        // Two buttons with the same title: the later one is drawn in front.
        for (int i = 0; i < 2; ++i) {
            auto b = std::make_shared<Button>(Rect(20, 80 + 50 * i, 100, 40));
            b->setTitle("确定", ControlStateNormal);
            b->addAction(ControlEventTouchUpInside, [this, i](Control&) { okTaps.push_back(i); });
            window->addSubview(b);
        }
        hiddenButton = std::make_shared<Button>(Rect(200, 20, 100, 40));
        hiddenButton->setTitle("隐藏", ControlStateNormal);
        hiddenButton->setHidden(true);
        window->addSubview(hiddenButton);

        status = std::make_shared<Label>(Rect(20, 200, 200, 20));
        status->setText("等待");
        window->addSubview(status);

        field = std::make_shared<TextField>(Rect(20, 240, 200, 30));
        window->addSubview(field);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
        UiTestFixture::TearDown();
    }
    bool run(const std::vector<std::string>& lines, std::string* error) {
        ScriptRunner runner(window);
        return runner.runLines(lines, error);
    }

    fs::path dir;
    std::shared_ptr<Button> send, hiddenButton;
    std::shared_ptr<Label> status;
    std::shared_ptr<TextField> field;
    int sendTaps = 0;
    std::vector<int> okTaps;
};

// Taps by point and by text reach the controls as a finger's would, the
// text one on the front-most view showing it.
TEST_F(ScriptRunnerTest, TapsByPointAndByText) {
    std::string error;
    ASSERT_TRUE(run({"tap 70 40", "tap-text 发送", "tap-text 确定"}, &error)) << error;
    EXPECT_EQ(sendTaps, 2);
    EXPECT_EQ(okTaps, std::vector<int>{1});

    // A hidden view's text is not on screen.
    EXPECT_FALSE(run({"tap-text 隐藏"}, &error));
    EXPECT_EQ(error, "line 1: tap-text 隐藏: no visible view shows this text");
}

// A picture labelled for accessibility is found by its label; where a name
// under it shows the same text, the picture that takes the touch is tapped,
// even though the name is drawn after it.
TEST_F(ScriptRunnerTest, TapTextPrefersTheFrontMostViewTakingTouches) {
    auto item = std::make_shared<View>(Rect(150, 300, 63, 90));
    auto picture = std::make_shared<Button>(Rect(2, 2, 59, 59));
    picture->setAccessibilityLabel("阳光");
    int pictureTaps = 0;
    picture->addAction(ControlEventTouchUpInside, [&](Control&) { ++pictureTaps; });
    item->addSubview(picture);
    auto name = std::make_shared<Label>(Rect(2, 70, 59, 14));
    name->setText("阳光");
    item->addSubview(name);
    window->addSubview(item);
    // A name that covers the picture takes no touch: the picture still wins.
    auto cover = std::make_shared<Label>(Rect(150, 300, 63, 63));
    cover->setText("阳光");
    window->addSubview(cover);
    std::string error;
    ASSERT_TRUE(run({"tap-text 阳光"}, &error)) << error;
    EXPECT_EQ(pictureTaps, 1);
    cover->removeFromSuperview();
    ASSERT_TRUE(run({"tap-text 阳光"}, &error)) << error;
    EXPECT_EQ(pictureTaps, 2);
}

// A caption beneath an image-only button takes no touch itself: tap-text
// taps the button it belongs to, and fails while that button is disabled
// instead of tapping the caption for nothing. A caption with no button
// above it is tapped where it lies, as before.
TEST_F(ScriptRunnerTest, TapTextOnACaptionTapsItsButtonOrFails) {
    auto sheet = std::make_shared<View>(Rect(0, 300, 320, 120));
    struct Entry {
        double x;
        const char* caption;
        double gap;  // from the button's lower edge down to the caption
    };
    const Entry entries[] = {{16, "手机号", 4}, {96, "新浪微博", 0}, {176, "QQ", 0}};
    std::vector<std::shared_ptr<Button>> buttons;
    std::vector<int> taps(3, 0);
    for (size_t i = 0; i < 3; ++i) {
        auto button = std::make_shared<Button>(Rect(entries[i].x + 8, 10, 48, 48));
        button->setBackgroundImage(Image::fromPixels(48, 48, std::vector<uint32_t>(48 * 48, 0xff5078c8u)),
                                   ControlStateNormal);
        button->addAction(ControlEventTouchUpInside, [&taps, i](Control&) { ++taps[i]; });
        sheet->addSubview(button);
        buttons.push_back(button);
        auto caption = std::make_shared<Label>(Rect(entries[i].x, 58 + entries[i].gap, 64, 22));
        caption->setText(entries[i].caption);
        sheet->addSubview(caption);
    }
    window->addSubview(sheet);
    std::string error;
    ASSERT_TRUE(run({"tap-text 手机号", "tap-text 新浪微博"}, &error)) << error;
    EXPECT_EQ(taps, (std::vector<int>{1, 1, 0}));

    buttons[2]->setEnabled(false);
    EXPECT_FALSE(run({"tap-text QQ"}, &error));
    EXPECT_EQ(error, "line 1: tap-text QQ: the control of this caption takes no touches");
    EXPECT_EQ(taps[2], 0);

    // The status line has no button above it: it is tapped where it lies.
    ASSERT_TRUE(run({"tap-text 等待"}, &error)) << error;
    EXPECT_EQ(taps, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(sendTaps, 0);
}

// A placeholder lying on a text input (a comment bar's, right under a row
// of image-only buttons) is the input's: tap-text gives the input the
// keyboard instead of pressing the button above, which took the tap and
// left nothing to type into.
TEST_F(ScriptRunnerTest, TapTextOnAPlaceholderFocusesItsInput) {
    auto praise = std::make_shared<Button>(Rect(90, 440, 60, 46));
    praise->setBackgroundImage(Image::fromPixels(8, 8, std::vector<uint32_t>(64, 0xff5078c8u)), ControlStateNormal);
    int praiseTaps = 0;
    praise->addAction(ControlEventTouchUpInside, [&praiseTaps](Control&) { ++praiseTaps; });
    window->addSubview(praise);
    auto input = std::make_shared<TextView>(Rect(11, 488, 249, 28));
    window->addSubview(input);
    auto placeholder = std::make_shared<Label>(Rect(21, 488, 239, 28));
    placeholder->setText("写点什么");
    placeholder->setUserInteractionEnabled(false);
    window->addSubview(placeholder);

    std::string error;
    ASSERT_TRUE(run({"tap-text 写点什么", "type 好看"}, &error)) << error;
    EXPECT_TRUE(input->isFirstResponder());
    EXPECT_EQ(input->text(), "好看");
    EXPECT_EQ(praiseTaps, 0);
}

// "key return" presses the return key of whatever has the keyboard.
TEST_F(ScriptRunnerTest, KeyReturnReachesTheFirstResponder) {
    struct Returns : TextFieldDelegate {
        int count = 0;
        bool textFieldShouldReturn(TextField&) override {
            ++count;
            return true;
        }
    };
    auto returns = std::make_shared<Returns>();
    field->setDelegate(returns);
    std::string error;
    EXPECT_FALSE(run({"key return"}, &error));
    EXPECT_EQ(error, "line 1: key return: nothing has the keyboard");
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(run({"type 猫", "key return"}, &error)) << error;
    EXPECT_EQ(returns->count, 1);
    EXPECT_EQ(field->text(), "猫");
}

// Typing goes to the first responder; with none the line fails.
TEST_F(ScriptRunnerTest, TypesIntoFirstResponder) {
    std::string error;
    EXPECT_FALSE(run({"type hello"}, &error));
    EXPECT_EQ(error, "line 1: type hello: nothing has the keyboard");

    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(run({"type hello world"}, &error)) << error;
    EXPECT_EQ(field->text(), "hello world");
}

// Waits move the loop's time: timers fire during "wait", and "wait-text"
// returns as soon as the text shows.
TEST_F(ScriptRunnerTest, WaitsRunTimersAndStopAtTheText) {
    auto label = status;
    dispatchAfter(2.0, [label] { label->setText("好了"); });
    double start = clock->now();
    std::string error;
    ASSERT_TRUE(run({"wait 1"}, &error)) << error;
    EXPECT_EQ(status->text(), "等待");
    ASSERT_TRUE(run({"wait-text 好了 5"}, &error)) << error;
    EXPECT_EQ(status->text(), "好了");
    EXPECT_NEAR(clock->now() - start, 2.0, 1.0 / 60 + 1e-9);

    // What tap-text taps, wait-text finds: a picture labelled for
    // accessibility (a tile's duration caption) too.
    auto tile = std::make_shared<View>(Rect(200, 200, 80, 80));
    int tileTaps = 0;
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++tileTaps; });
    tile->addGestureRecognizer(tap);
    dispatchAfter(1.0, [this, tile] {
        tile->setAccessibilityLabel("0:15");
        window->addSubview(tile);
    });
    ASSERT_TRUE(run({"wait-text 0:15 5", "tap-text 0:15"}, &error)) << error;
    EXPECT_EQ(tileTaps, 1);
}

// "wait-enabled" returns once the front-most view showing the text takes
// touches: a disabled button, or one covered by another view, keeps it
// waiting; a text never enabled fails its line after the time given.
TEST_F(ScriptRunnerTest, WaitEnabledStopsWhenTheTextTakesTouches) {
    send->setEnabled(false);
    auto cover = std::make_shared<View>(Rect(0, 0, 320, 70));
    window->addSubview(cover);
    auto button = send;
    dispatchAfter(1.0, [button] { button->setEnabled(true); });
    dispatchAfter(2.0, [cover] { cover->removeFromSuperview(); });
    double start = clock->now();
    std::string error;
    ASSERT_TRUE(run({"wait-enabled 发送 5"}, &error)) << error;
    EXPECT_NEAR(clock->now() - start, 2.0, 1.0 / 60 + 1e-9);
    ASSERT_TRUE(run({"tap-text 发送"}, &error)) << error;
    EXPECT_EQ(sendTaps, 1);

    send->setEnabled(false);
    start = clock->now();
    EXPECT_FALSE(run({"wait-enabled 发送 0.5"}, &error));
    EXPECT_EQ(error, "line 1: wait-enabled 发送 0.5: not taking touches after 0.5 s");
    EXPECT_NEAR(clock->now() - start, 0.5, 1e-9);
    EXPECT_FALSE(run({"wait-enabled 5"}, &error));
    EXPECT_EQ(error, "line 1: wait-enabled 5: expects a text and seconds");
}

// "wait-no-text" returns once no visible view shows the text (a hidden one
// counts as gone), "wait-still" once a flicked list has stopped; each fails
// its line when that does not come in the time given.
TEST_F(ScriptRunnerTest, WaitNoTextAndWaitStillStopWhenThatHolds) {
    auto label = status;
    dispatchAfter(1.5, [label] { label->setHidden(true); });
    double start = clock->now();
    std::string error;
    ASSERT_TRUE(run({"wait-no-text 等待 5"}, &error)) << error;
    EXPECT_NEAR(clock->now() - start, 1.5, 1.0 / 60 + 1e-9);

    auto scroll = std::make_shared<ScrollView>(Rect(0, 300, 320, 268));
    scroll->setContentSize({320, 30000});
    window->addSubview(scroll);
    ASSERT_TRUE(run({"drag 160 500 160 350 9000"}, &error)) << error;
    ASSERT_FALSE(scroll->isAtRest()) << "the flick glides on";
    EXPECT_FALSE(run({"wait-still 0.1"}, &error));
    EXPECT_EQ(error, "line 1: wait-still 0.1: still moving after 0.1 s");
    ASSERT_TRUE(run({"wait-still 20"}, &error)) << error;
    EXPECT_TRUE(scroll->isAtRest());

    EXPECT_FALSE(run({"wait-no-text 发送 0.5"}, &error));
    EXPECT_EQ(error, "line 1: wait-no-text 发送 0.5: still shown after 0.5 s");
    EXPECT_FALSE(run({"wait-still soon"}, &error));
    EXPECT_EQ(error, "line 1: wait-still soon: not a number: soon");
}

// "wait-count" returns once enough visible views show the text (a hidden
// one does not count, one labelled with it does) and fails its line when
// they do not come in the time given.
TEST_F(ScriptRunnerTest, WaitCountStopsOnceEnoughShowTheText) {
    auto third = std::make_shared<Button>(Rect(200, 80, 40, 40));
    third->setAccessibilityLabel("确定");
    third->setHidden(true);
    window->addSubview(third);
    dispatchAfter(1.5, [third] { third->setHidden(false); });
    std::string error;
    double start = clock->now();
    ASSERT_TRUE(run({"wait-count 2 确定 5"}, &error)) << error;
    EXPECT_NEAR(clock->now() - start, 0, 1.0 / 60 + 1e-9) << "two show from the start";
    ASSERT_TRUE(run({"wait-count 3 确定 5"}, &error)) << error;
    EXPECT_NEAR(clock->now() - start, 1.5, 1.0 / 60 + 1e-9);

    struct Case {
        std::string line;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"wait-count 4 确定 0.5", "fewer than 4 shown after 0.5 s"},
        {"wait-count 确定 5", "expects a count, a text and seconds"},
        {"wait-count 0 确定 5", "expects a count, a text and seconds"},
        {"wait-count 1.5 确定 5", "expects a count, a text and seconds"},
        {"wait-count 2 5", "expects a text and seconds"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(run({c.line}, &error)) << c.line;
        EXPECT_EQ(error, "line 1: " + c.line + ": " + c.reason);
    }
}

// "wait-file" returns once a file matches its pattern and "wait-no-file"
// once none does, each as soon as that holds; one that never holds fails
// its line after the time given.
TEST_F(ScriptRunnerTest, WaitFileStopsWhenTheFileComesOrGoes) {
    const fs::path folder = dir / "a record";
    dispatchAfter(1.0, [folder] {
        fs::create_directories(folder);
        std::ofstream(folder / "session.dat") << "x";
    });
    dispatchAfter(2.5, [folder] { fs::remove_all(folder); });
    const std::string pattern = (dir / "a rec*" / "*.dat").string();
    double start = clock->now();
    std::string error;
    ASSERT_TRUE(run({"wait-file " + pattern + " 5"}, &error)) << error;
    EXPECT_NEAR(clock->now() - start, 1.0, 1.0 / 60 + 1e-9);
    ASSERT_TRUE(run({"wait-no-file " + (dir / "a rec*").string() + " 5"}, &error)) << error;
    EXPECT_NEAR(clock->now() - start, 2.5, 1.0 / 60 + 1e-9);

    struct Case {
        std::string line;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"wait-file " + pattern + " 0.5", "no file matches after 0.5 s"},
        {"wait-no-file " + dir.string() + " 0.5", "a file still matches after 0.5 s"},
        {"wait-file 5", "expects a file pattern and seconds"},
        {"wait-no-file " + pattern + " 7200", "seconds must be at most 3600"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(run({c.line}, &error)) << c.line;
        EXPECT_EQ(error, "line 1: " + c.line + ": " + c.reason);
    }
}

// A text that never shows fails its line, named with its number, after the
// time given, and nothing after it runs.
TEST_F(ScriptRunnerTest, FailingWaitTextNamesItsLine) {
    double start = clock->now();
    std::string error;
    EXPECT_FALSE(run({"# a comment", "", "wait-text 不存在的文字 0.5", "tap 70 40"}, &error));
    EXPECT_EQ(error, "line 3: wait-text 不存在的文字 0.5: not shown after 0.5 s");
    EXPECT_NEAR(clock->now() - start, 0.5, 1e-9);
    EXPECT_EQ(sendTaps, 0);
}

// A drag moves a scroll view by its distance and releases it with the speed
// given: fast it glides on, at zero it stops.
TEST_F(ScriptRunnerTest, DragCarriesDistanceAndVelocity) {
    auto scroll = std::make_shared<ScrollView>(Rect(0, 300, 320, 268));
    scroll->setContentSize({320, 3000});
    window->addSubview(scroll);
    std::string error;
    ASSERT_TRUE(run({"drag 160 500 160 400 0"}, &error)) << error;
    EXPECT_NEAR(scroll->contentOffset().y, 100, 0.5);
    EXPECT_FALSE(scroll->isDecelerating());

    ASSERT_TRUE(run({"drag 160 500 160 400 1500"}, &error)) << error;
    EXPECT_NEAR(scroll->contentOffset().y, 200, 0.5);
    EXPECT_TRUE(scroll->isDecelerating());
    ASSERT_TRUE(run({"wait 5"}, &error)) << error;
    EXPECT_GT(scroll->contentOffset().y, 300);

    // The wheel scrolls it too, and fails where nothing can move.
    const double before = scroll->contentOffset().y;
    ASSERT_TRUE(run({"wheel 160 400 -2"}, &error)) << error;
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, before + 2 * HeadlessHost::kWheelScrollStep);
    EXPECT_FALSE(run({"wheel 160 100 1"}, &error));
    EXPECT_EQ(error, "line 1: wheel 160 100 1: nothing there pinches or scrolls that way");
}

// scroll-end pulls a list up to its end, a page loaded there included, and
// fails where nothing scrolls or when the list keeps growing past the bound.
TEST_F(ScriptRunnerTest, ScrollEndReachesTheEndOfAGrowingList) {
    struct Pager : ScrollViewDelegate {
        int pages = 1, last = 3;
        void scrollViewDidScroll(ScrollView& s) override {
            const double end = s.contentSize().height - s.bounds().height();
            if (s.contentOffset().y >= end - 0.5 && pages < last) {
                ++pages;
                // The next page arrives a moment later, as a reply would.
                dispatchAfter(0.1, [&s, this] { s.setContentSize({320, 1000.0 * pages}); });
            }
        }
    };
    auto pager = std::make_shared<Pager>();
    auto scroll = std::make_shared<ScrollView>(Rect(0, 300, 320, 268));
    scroll->setContentSize({320, 1000});
    scroll->setDelegate(pager);
    window->addSubview(scroll);
    std::string error;
    ASSERT_TRUE(run({"scroll-end 160 450 30"}, &error)) << error;
    EXPECT_EQ(pager->pages, 3);
    EXPECT_NEAR(scroll->contentOffset().y, 3000 - 268, 0.5);

    // Whole reaches (449 points from that point) leave less than a pan's
    // threshold to go, which a finger that short would not scroll.
    scroll->setContentSize({320, 268 + 2 * 449 + 5});
    scroll->setContentOffset({0, 0});
    ASSERT_TRUE(run({"scroll-end 160 450 30"}, &error)) << error;
    EXPECT_NEAR(scroll->contentOffset().y, 2 * 449 + 5, 0.5);

    EXPECT_FALSE(run({"scroll-end 160 150 5"}, &error));
    EXPECT_EQ(error, "line 1: scroll-end 160 150 5: nothing scrolls there");
    // A list that loads a page each time its end is reached never stays there.
    pager->last = 1000;
    pager->pages = 1;
    scroll->setContentSize({320, 1000});
    scroll->setContentOffset({0, 0});
    EXPECT_FALSE(run({"scroll-end 160 450 1"}, &error));
    EXPECT_EQ(error, "line 1: scroll-end 160 450 1: not at the end after 1 s");
}

// The snapshot is a PNG of the window at the screen's scale; the dump lists
// the visible views with their frames in screen points.
TEST_F(ScriptRunnerTest, SnapshotAndDumpDescribeTheScreen) {
    auto box = std::make_shared<View>(Rect(40, 300, 200, 100));
    auto inner = std::make_shared<Button>(Rect(10, 20, 60, 30));
    inner->setTitle("里面", ControlStateNormal);
    inner->setEnabled(false);
    inner->setSelected(true);
    box->addSubview(inner);
    // A caption switched off with its control says so too.
    auto caption = std::make_shared<Label>(Rect(80, 20, 60, 30));
    caption->setText("说明");
    caption->setEnabled(false);
    box->addSubview(caption);
    window->addSubview(box);

    auto png = (dir / "screen.png").string();
    auto json = (dir / "views.json").string();
    std::string error;
    ASSERT_TRUE(run({"snapshot " + png, "dump " + json}, &error)) << error;

    auto image = Image::fromFile(png);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 640);
    EXPECT_EQ(image->pixelHeight(), 1136);

    auto bytes = FileManager::readFile(json);
    ASSERT_TRUE(bytes);
    Json views = Json::parse(*bytes);
    ASSERT_TRUE(views.is_array());
    Json sendEntry, innerEntry, captionEntry, statusEntry;
    for (const auto& v : views) {
        EXPECT_NE(v["text"], "隐藏");
        if (v["class"] == "Button" && v["text"] == "发送") sendEntry = v;
        if (v["class"] == "Button" && v["text"] == "里面") innerEntry = v;
        if (v["class"] == "Label" && v["text"] == "说明") captionEntry = v;
        if (v["class"] == "Label" && v["text"] == "等待") statusEntry = v;
    }
    ASSERT_FALSE(captionEntry.is_null());
    EXPECT_EQ(captionEntry["enabled"], false);
    ASSERT_FALSE(statusEntry.is_null());
    EXPECT_EQ(statusEntry["enabled"], true);
    ASSERT_FALSE(sendEntry.is_null());
    EXPECT_EQ(sendEntry["frame"], (Json{{"x", 20}, {"y", 20}, {"width", 100}, {"height", 40}}));
    EXPECT_EQ(sendEntry["enabled"], true);
    EXPECT_EQ(sendEntry["selected"], false);
    ASSERT_FALSE(innerEntry.is_null());
    EXPECT_EQ(innerEntry["frame"], (Json{{"x", 50}, {"y", 320}, {"width", 60}, {"height", 30}}));
    EXPECT_EQ(innerEntry["enabled"], false);
    EXPECT_EQ(innerEntry["selected"], true);
    EXPECT_EQ(views[0]["class"], "Window");
}

// The dump marks what a touch acts on (controls, views that answer a tap)
// with the name a screen reader would say: the accessibility label, else
// the texts it shows, a labelled subview saying its label. A button whose
// picture is a view of its own, or whose title is only signs, shows no
// name; a view that takes no touches is not marked.
TEST_F(ScriptRunnerTest, DumpNamesWhatCanBePressed) {
    auto pictureOnly = std::make_shared<Button>(Rect(20, 300, 40, 40));
    pictureOnly->addSubview(std::make_shared<ImageView>(Rect(0, 0, 40, 40)));
    window->addSubview(pictureOnly);
    auto labelled = std::make_shared<Button>(Rect(70, 300, 40, 40));
    labelled->setAccessibilityLabel("关闭");
    window->addSubview(labelled);
    auto dots = std::make_shared<Button>(Rect(120, 300, 40, 40));
    dots->setTitle("•••", ControlStateNormal);
    window->addSubview(dots);
    auto tile = std::make_shared<View>(Rect(20, 360, 100, 60));
    tile->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([](GestureRecognizer&) {}));
    auto picture = std::make_shared<ImageView>(Rect(0, 0, 50, 60));
    picture->setAccessibilityLabel("水印");
    tile->addSubview(picture);
    auto caption = std::make_shared<Label>(Rect(50, 0, 50, 60));
    caption->setText("录制中");
    tile->addSubview(caption);
    window->addSubview(tile);
    auto still = std::make_shared<Button>(Rect(200, 300, 40, 40));
    still->setUserInteractionEnabled(false);
    window->addSubview(still);

    auto json = (dir / "views.json").string();
    std::string error;
    ASSERT_TRUE(run({"dump " + json}, &error)) << error;
    auto at = [&](double x, double y) {
        for (const auto& v : Json::parse(*FileManager::readFile(json)))
            if (v["frame"]["x"] == x && v["frame"]["y"] == y && v["class"] != "ImageView" && v["class"] != "Label")
                return v;
        return Json();
    };
    EXPECT_EQ(at(20, 300).value("pressable", false), true);
    EXPECT_EQ(at(20, 300).value("accessibleName", "?"), "");
    EXPECT_EQ(at(70, 300).value("accessibleName", ""), "关闭");
    EXPECT_EQ(at(120, 300).value("accessibleName", ""), "•••");
    EXPECT_EQ(at(20, 360).value("pressable", false), true);
    EXPECT_EQ(at(20, 360).value("accessibleName", ""), "水印 录制中");
    ASSERT_FALSE(at(200, 300).is_null());
    EXPECT_FALSE(at(200, 300).contains("pressable"));
}

// The dump tells where a text's characters lie and in which ink, as drawn:
// a right-aligned label in a half-transparent box that clips it, with a
// shadow; a text field's placeholder, then its typed text.
TEST_F(ScriptRunnerTest, DumpTellsWhereATextLiesAndItsInk) {
    auto box = std::make_shared<View>(Rect(40, 300, 200, 100));
    box->setAlpha(0.5);
    box->setClipsToBounds(true);
    box->setBackgroundColor(Color::rgb255(0, 0, 255));
    auto label = std::make_shared<Label>(Rect(-20, 10, 200, 40));
    label->setText("右边");
    label->setTextAlignment(TextAlignment::Right);
    label->setTextColor(Color::rgb255(255, 0, 0));
    label->layer()->setShadowColor(Color::blackColor());
    label->layer()->setShadowOpacity(0.5f);
    box->addSubview(label);
    window->addSubview(box);
    auto field = std::make_shared<TextField>(Rect(20, 450, 200, 30));
    field->setPlaceholder("搜索");
    field->setPlaceholderColor(Color::rgb255(0, 255, 0));
    window->addSubview(field);

    auto json = (dir / "views.json").string();
    auto entry = [&](const std::string& text) {
        std::string error;
        EXPECT_TRUE(run({"dump " + json}, &error)) << error;
        for (const auto& v : Json::parse(*FileManager::readFile(json)))
            if (v["text"] == text) return v;
        return Json();
    };
    auto colour = [](double r, double g, double b, double a) {
        return Json{{"red", r}, {"green", g}, {"blue", b}, {"alpha", a}};
    };
    const Json shown = entry("右边");
    ASSERT_FALSE(shown.is_null());
    const double width = label->sizeThatFits({0, 0}).width;
    const Rect lines = label->textRectForBounds(label->bounds());
    EXPECT_NEAR(shown["textFrame"]["x"].get<double>(), 20 + 200 - width, 0.01);
    EXPECT_NEAR(shown["textFrame"]["width"].get<double>(), width, 0.01);
    EXPECT_NEAR(shown["textFrame"]["y"].get<double>(), 310 + lines.y(), 0.01);
    EXPECT_NEAR(shown["textFrame"]["height"].get<double>(), lines.height(), 0.01);
    EXPECT_EQ(shown["clipFrame"], (Json{{"x", 40}, {"y", 300}, {"width", 200}, {"height", 100}}));
    EXPECT_EQ(shown["textColors"], Json::array({colour(1, 0, 0, 0.5)}));
    EXPECT_EQ(shown["textShadow"], colour(0, 0, 0, 0.5));
    Json boxEntry;
    for (const auto& v : Json::parse(*FileManager::readFile(json)))
        if (v["frame"] == Json{{"x", 40}, {"y", 300}, {"width", 200}, {"height", 100}}) boxEntry = v;
    EXPECT_EQ(boxEntry["backgroundColor"], colour(0, 0, 1, 0.5));

    Json placeholder = entry("搜索");
    ASSERT_FALSE(placeholder.is_null());
    EXPECT_EQ(placeholder["textColors"], Json::array({colour(0, 1, 0, 1)}));
    EXPECT_FALSE(placeholder.contains("textShadow"));
    field->setText("早起");
    const Json typed = entry("早起");
    ASSERT_FALSE(typed.is_null());
    EXPECT_EQ(typed["textColors"], Json::array({colour(0, 0, 0, 1)}));
    EXPECT_GT(typed["textFrame"]["width"].get<double>(), 0);
    EXPECT_LT(typed["textFrame"]["width"].get<double>(), 100);

    // A text view's lines lie inside its insets, scrolled with its content;
    // a shadow's spread and the font's size come along.
    auto notes = std::make_shared<TextView>(Rect(20, 500, 200, 40));
    notes->setFont(Font::systemFont(15));
    notes->setTextColor(Color::rgb255(0, 0, 255));
    notes->setText("第一行\n第二行\n第三行");
    notes->setContentOffset({0, 10});
    window->addSubview(notes);
    label->layer()->setShadowRadius(1.5);
    label->layer()->setShadowOffset({0, 1});
    const Json written = entry("第一行\n第二行\n第三行");
    ASSERT_FALSE(written.is_null());
    EXPECT_EQ(written["textColors"], Json::array({colour(0, 0, 1, 1)}));
    EXPECT_EQ(written["fontSize"], 15);
    EXPECT_NEAR(written["textFrame"]["x"].get<double>(), 20 + TextView::kPadding, 0.01);
    EXPECT_NEAR(written["textFrame"]["y"].get<double>(), 500 + TextView::kInsetVertical - 10, 0.01);
    EXPECT_GT(written["textFrame"]["height"].get<double>(), 2.5 * Font::systemFont(15).lineHeight());
    const Json shadowed = entry("右边");
    EXPECT_EQ(shadowed["textShadowRadius"], 1.5);
    EXPECT_EQ(shadowed["textShadowOffset"], (Json{{"width", 0}, {"height", 1}}));
}

// Lines that cannot run stop the script with the reason.
TEST_F(ScriptRunnerTest, ReportsBadLines) {
    struct Case {
        std::string line;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"jump 1 2", "unknown command"},
        {"tap 10", "expects 2 numbers"},
        {"tap ten 20", "not a number: ten"},
        {"tap 400 20", "point outside the window"},
        {"drag 10 10 20 20", "expects 5 numbers"},
        {"drag 10 10 20 20 -5", "velocity must not be negative"},
        {"drag 10 10 10 1e300 0", "point outside the window"},
        {"drag 10 10 10 20 1e12", "velocity too high for the distance (at most 60 times it)"},
        {"wait -1", "seconds must not be negative"},
        {"wait 1e300", "seconds must be at most 3600"},
        {"wait-text 好了 7200", "seconds must be at most 3600"},
        {"wait nan", "not a number: nan"},
        {"wait-text 5", "expects a text and seconds"},
        {"wait-text 好了 soon", "expects a text and seconds"},
        {"type", "expects a text"},
        {"snapshot", "expects a file"},
        {"dump /nonexistent-folder/views.json", "cannot write /nonexistent-folder/views.json"},
        {"press 10 10", "expects 3 numbers"},
        {"press 400 10 1", "point outside the window"},
        {"press 10 10 -1", "seconds must not be negative"},
        {"wheel 10 10", "expects 3 numbers"},
        {"wheel 10 1000 1", "point outside the window"},
        {"url", "expects one URL"},
        {"url a:// b://", "expects one URL"},
        {"key", "expects a key (return, escape)"},
        {"key tab", "unknown key: tab (return, escape)"},
        {"key escape", "nothing in front can be left"},
        {"tap-text", "expects a text"},
        {"dump", "expects a file"},
        {"scroll-end 10 10", "expects 3 numbers"},
        {"scroll-end 10 10 4000", "seconds must be at most 3600"},
        {"wait-still", "expects 1 number"},
        {"wait-still -2", "seconds must not be negative"},
        {"wait-no-text 好了", "expects a text and seconds"},
        {"wait-enabled 发送 x", "expects a text and seconds"},
        {"wait-count 2 好了", "expects a text and seconds"},
        {"wait-count 0 好了 1", "expects a count, a text and seconds"},
        {"wait-count 1.5 好了 1", "expects a count, a text and seconds"},
        {"wait-file 5", "expects a file pattern and seconds"},
        {"wait-no-file /tmp/* -1", "seconds must not be negative"},
        {"Tap 10 10", "unknown command"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(run({"wait 0", c.line}, &error)) << c.line;
        EXPECT_EQ(error, "line 2: " + c.line + ": " + c.reason);
    }
    std::string error;
    EXPECT_FALSE(run({"snapshot /nonexistent-folder/s.png"}, &error));
    EXPECT_EQ(error.rfind("line 1: snapshot /nonexistent-folder/s.png: ", 0), 0u) << error;
}

// The command list in ScriptRunner.h is the built-in table's help, word for
// word; the help puts each form's words on its line and wraps what it does
// under its own column.
TEST_F(ScriptRunnerTest, HeaderListsTheTableOfCommands) {
    const auto table = ScriptRunner::builtInCommands();
    EXPECT_EQ(commandListOf(std::string(qv::test::sourceDir()) + "/src/platform/ui/ScriptRunner.h"),
              ScriptRunner::help(table));
    std::vector<std::string> wordsSeen;
    for (const auto& command : table) {
        EXPECT_FALSE(command.forms.empty()) << command.word;
        EXPECT_TRUE(command.parse && command.run) << command.word;
        EXPECT_EQ(std::count(wordsSeen.begin(), wordsSeen.end(), command.word), 0) << command.word;
        wordsSeen.push_back(command.word);
    }

    ScriptCommand twoForms{
        "go",
        {{"A VERY LONG LIST OF ARGUMENTS", std::string(30, 'x') + " " + std::string(50, 'y')}, {"", "short"}},
        ScriptRunner::text("x"),
        nullptr};
    EXPECT_EQ(ScriptRunner::help({twoForms}), "  go A VERY LONG LIST OF ARGUMENTS " + std::string(30, 'x') + "\n" +
                                                  std::string(31, ' ') + std::string(50, 'y') + "\n" + "  go" +
                                                  std::string(27, ' ') + "short\n");
}

// The application's commands go into the same table: their parser stops a
// line before they run, one may be replaced, and a built-in word stays the
// built-in command.
TEST_F(ScriptRunnerTest, AddedCommandsParseAndRunLikeBuiltIns) {
    // The table outlives the test: what the commands record does too.
    auto ran = std::make_shared<std::vector<std::string>>();
    auto record = [ran](const char* tag) {
        return [ran, tag](const ScriptArguments& args, HeadlessHost&, std::string*) {
            ran->push_back(tag + (":" + args.text));
            return true;
        };
    };
    ScriptRunner::registerCommand(
        {"test-echo", {{"TEXT", "echoes"}}, ScriptRunner::text("expects an echo"), record("first")});
    ScriptRunner::registerCommand(
        {"test-echo", {{"TEXT", "echoes"}}, ScriptRunner::text("expects an echo"), record("second")});
    ScriptRunner::registerCommand({"tap", {{"", "taken"}}, ScriptRunner::text("x"), record("tap")});
    std::string error;
    ASSERT_TRUE(run({"test-echo  a  b ", "tap 70 40"}, &error)) << error;
    EXPECT_EQ(*ran, std::vector<std::string>{"second:a  b"});
    EXPECT_EQ(sendTaps, 1);
    EXPECT_FALSE(run({"test-echo"}, &error));
    EXPECT_EQ(error, "line 1: test-echo: expects an echo");
    EXPECT_EQ(ran->size(), 1u);
    const auto added = ScriptRunner::addedCommands();
    EXPECT_EQ(std::count_if(added.begin(), added.end(), [](const ScriptCommand& c) { return c.word == "test-echo"; }),
              1);
    EXPECT_TRUE(std::none_of(added.begin(), added.end(), [](const ScriptCommand& c) { return c.word == "tap"; }));
}

// A press holds the finger down for its time (the clock moves on while it
// is down) and lifts it where it went down; a URL reaches the application
// as an open-URL event from another application.
TEST_F(ScriptRunnerTest, PressHoldsTheTouchAndUrlOpensIt) {
    double downAt = -1, upAt = -1;
    send->addAction(ControlEventTouchDown, [&](Control&) { downAt = clock->now(); });
    send->addAction(ControlEventTouchUpInside, [&](Control&) { upAt = clock->now(); });
    std::string error;
    ASSERT_TRUE(run({"press 70 40 2.5"}, &error)) << error;
    EXPECT_DOUBLE_EQ(upAt - downAt, 2.5);
    EXPECT_EQ(sendTaps, 1);

    struct Opener : ApplicationDelegate {
        std::vector<std::string> urls;
        bool openURL(const std::string& url, const std::string&) override {
            urls.push_back(url);
            return false;  // declined: the script goes on all the same
        }
    };
    auto opener = std::make_shared<Opener>();
    ApplicationLifecycle::setDelegate(opener);
    ASSERT_TRUE(run({"url qvideoshare://?back#1", "wait 0"}, &error)) << error;
    EXPECT_EQ(opener->urls, std::vector<std::string>{"qvideoshare://?back#1"});
    ApplicationLifecycle::reset();
}

// A script file: comments, blank lines and Windows line ends are fine; a
// file that cannot be read fails before anything runs.
TEST_F(ScriptRunnerTest, RunsScriptFile) {
    auto path = (dir / "script.txt").string();
    {
        std::ofstream out(path, std::ios::binary);
        out << "# tap the send button twice\r\n\r\n  tap 70 40  \r\ntap-text 发送\r\n";
    }
    ScriptRunner runner(window);
    std::string error = "stale";
    ASSERT_TRUE(runner.runFile(path, &error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(sendTaps, 2);

    EXPECT_FALSE(runner.runFile((dir / "missing.txt").string(), &error));
    EXPECT_EQ(error.rfind("cannot read ", 0), 0u) << error;
}

// On the real clock a wait lets work posted from another thread arrive, as
// a network reply does.
TEST_F(ScriptRunnerTest, WaitTextOnRealClockSeesWorkFromOtherThreads) {
    RunLoop::main().setClock(std::make_shared<SteadyClock>());
    auto label = status;
    std::thread worker([label] { dispatchMainAsync([label] { label->setText("到了"); }); });
    std::string error;
    bool ok = run({"wait-text 到了 10"}, &error);
    worker.join();
    EXPECT_TRUE(ok) << error;
}

// Guards against a script that only SIGKILL ends: once the waits are ended
// (the program is asked to end), the wait under way returns and the script
// stops at its line, running nothing after it.
TEST_F(ScriptRunnerTest, EndedWaitsStopTheScriptAtTheLineUnderWay) {
    RunLoop::main().setClock(std::make_shared<SteadyClock>());
    struct Resume {
        ~Resume() { HeadlessHost::resumeWaits(); }
    } resume;
    for (const std::string wait : {"wait 60", "wait-text 不会出现 60"}) {
        SCOPED_TRACE(wait);
        sendTaps = 0;
        HeadlessHost::resumeWaits();
        // Ended from the loop's own work, as a signal's is: while the wait
        // runs, or (on a slow start) before it begins; either way the script
        // stops at it, long before its 60 s.
        const double start = RunLoop::main().now();
        dispatchAfter(0.05, [] { HeadlessHost::endWaits(); });
        std::string error;
        EXPECT_FALSE(run({wait, "tap-text 发送"}, &error));
        EXPECT_LT(RunLoop::main().now() - start, 30);
        EXPECT_EQ(error, "line 1: " + wait + ": " + ScriptRunner::kStoppedReason);
        EXPECT_EQ(sendTaps, 0);
        // Ended waits stay ended: the next script stops before its first line.
        EXPECT_FALSE(run({"tap-text 发送"}, &error));
        EXPECT_EQ(error, std::string("line 1: tap-text 发送: ") + ScriptRunner::kStoppedReason);
        EXPECT_EQ(sendTaps, 0);
    }
}

}  // namespace
}  // namespace qv
