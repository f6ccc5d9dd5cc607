// Guards that every control a person can press says what it is: runs of
// the application walk the screens a person reaches (the shoot tab and its
// choosers, the recorder, the Find feed, an activity and the past ones, the
// search and a diary's page, the login chooser and the phone login, then
// signed in the Mine page, the message centre, a video's page and the More
// page; and making a clip: the photo grid, the recorder, the editor and its
// pickers, the post screen, the labels and the cover chooser), dumping
// each; every visible control, selectable row and view that answers a tap
// must be named, by its accessibility label or by a text it shows with a
// letter in it. What counts is what the control
// shows, not its class: a button whose picture is a separate view, or whose
// title is "•••", names nothing. The tour closes the choosers and the phone
// login by the label "关闭", as a screen reader user would.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "integration/AppProcess.h"
#include "support/MediaFixtures.h"
#include "support/ServiceProcess.h"

namespace fs = std::filesystem;

namespace {

struct LabelTourStop {
    const char* screen;
    const char* steps;  // the lines that lead to the screen from the one before
};

// Each stop waits for the screen before it to go and for its own to show;
// every dump waits for the screen to stand still.
const LabelTourStop kLabelTour[] = {
    {"shoot tab", "wait-text 拍摄视频 60\n"},
    {"photo chooser", "tap-text 动感相册\nwait-text 请选择 4-6 张照片 60\n"},
    {"video chooser",
     "tap-text 关闭\nwait-no-text 请选择 4-6 张照片 60\nwait-still 60\ntap-text 本地视频\n"
     "wait-text 关闭 60\n"},
    {"recorder",
     "tap-text 关闭\nwait-no-text 关闭 60\nwait-still 60\ntap-text 拍摄视频\n"
     "wait-text 按住拍摄键，开始拍摄 60\n"},
    {"Find", "tap-text 关闭\nwait-no-text 按住拍摄键，开始拍摄 60\nwait-still 60\ntap-text 发现\nwait-text 播放 60\n"},
    // The banner over the hot list: a running activity's picture.
    {"activity", "tap 160 150\nwait-text 参与 60\n"},
    {"past activities", "tap-text 往期活动\nwait-no-text 参与 60\n"},
    {"search",
     "tap-text 返回\nwait-text 参与 60\nwait-still 60\ntap-text 返回\nwait-text 最新 60\nwait-still 60\n"
     "tap-text 搜索\nwait-text 取消 60\n"},
    {"diary page",
     "tap-text 搜索\ntype 早餐\nkey return\nwait-text 早餐21天 60\ntap-text 早餐21天\n"
     "wait-text 已完成  2  天 60\n"},
    // Signed out, the Mine page's message button asks for a login.
    {"login chooser",
     "tap-text 返回\nwait-text 早餐21天 60\nwait-still 60\ntap-text 取消\nwait-no-text 取消 60\n"
     "wait-still 60\ntap-text 我的\nwait-text 还没登录哦 60\n"
     "tap-text 消息\nwait-text 手机号 60\n"},
    {"phone login", "tap-text 手机号\nwait-text 获取短信密码 60\n"},
    {"Mine",
     "tap-text 关闭\nwait-no-text 获取短信密码 60\nwait-still 60\nlogin 13800000001\ntap-text 我的\n"
     "wait-text 更多 60\n"},
    {"message centre", "tap-text 消息\nwait-text 评论了我：拍得真好 60\n"},
    {"video page", "tap-text 评论了我：拍得真好\nwait-text 发表评论 60\n"},
    // Back buttons sit at the left end of the bar, the More button at the right.
    {"More",
     "tap 19 41\nwait-no-text 发表评论 60\nwait-still 60\ntap 19 41\nwait-no-text 评论了我：拍得真好 60\n"
     "wait-still 60\ntap 300 41\nwait-text 草稿箱 60\n"},
};

// Making a clip: the photo grid with a photo picked (its confirm button
// shows then), the recorder with a segment, the editor and its pickers, the
// post screen signed out on both its pages, the labels and the cover
// chooser.
const LabelTourStop kMakingTour[] = {
    {"photo grid, a photo picked",
     "tap-text 动感相册\nwait-text 请选择 4-6 张照片 60\ntap-text Camera Roll(4)\n"
     "wait-count 4 选择 60\ntap 59 103\nwait-text (1/6) 60\n"},
    {"recorder, a segment shot",
     "tap-text 返回\nwait-no-text 选择 60\nwait-still 60\ntap-text 关闭\nwait-no-text 相册 60\n"
     "wait-still 60\ntap-text 拍摄视频\nwait-text 按住拍摄键，开始拍摄 60\nwait-camera 60\npress 159 494 3\n"},
    {"editor", "wait-camera 60\npress 159 494 12\nwait-enabled 阳光 60\n"},
    {"music picker", "tap-text 配乐\nwait-text 推荐音乐 60\n"},
    {"decorations", "tap-text 返回\nwait-no-text 推荐音乐 60\nwait-still 60\ntap-text 装饰\nwait-text 无装饰 60\n"},
    {"post screen", "tap-text 返回\nwait-no-text 无装饰 60\nwait-still 60\ntap-text 下一步\nwait-text 设置封面 120\n"},
    {"publish form", "tap-text 发布视频\nwait-enabled 发    布 60\n"},
    {"add label", "tap-text 标签\nwait-text 活动 60\n"},
    {"cover chooser", "tap-text 返回\nwait-no-text 活动 60\nwait-still 60\ntap-text 设置封面\nwait-text 选择封面 60\n"},
};

std::string dumpName(const std::string& screen) {
    std::string out;
    for (char c : screen) out += c == ' ' ? '-' : c;
    return out;
}

// Whether some of the view lies on the window, inside what its clipping
// ancestors let it draw on (a banner's pictures beside the one shown and
// rows below the screen's edge are not shown).
bool shownOnScreen(const nlohmann::json& v, const nlohmann::json& window) {
    auto lo = [](const nlohmann::json& r, const char* at) { return r.value(at, 0.0); };
    auto hi = [](const nlohmann::json& r, const char* at, const char* size) {
        return r.value(at, 0.0) + r.value(size, 0.0);
    };
    const nlohmann::json* rects[] = {&v["frame"], &v["clipFrame"], &window};
    double x0 = -1e9, y0 = -1e9, x1 = 1e9, y1 = 1e9;
    for (const auto* r : rects) {
        x0 = std::max(x0, lo(*r, "x"));
        y0 = std::max(y0, lo(*r, "y"));
        x1 = std::min(x1, hi(*r, "x", "width"));
        y1 = std::min(y1, hi(*r, "y", "height"));
    }
    return x1 - x0 >= 1 && y1 - y0 >= 1;
}

class AccessibleControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qvideo-labels-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!std::getenv("QV_KEEP_TOUR")) fs::remove_all(dir);
    }
    template <size_t N>
    void tour(const LabelTourStop (&stops)[N], const std::vector<std::string>& extra = {});

    fs::path dir;
    qv::test::ServiceProcess service{true};
};

// Whether a name says something: a letter or a digit of any script, where
// "•••", "+" or "×" say nothing.
bool namesSomething(const std::string& name) {
    for (size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? c : c & (0x3F >> (length - 1));
        for (int k = 1; k < length && i + k < name.size(); ++k) code = (code << 6) | (name[i + k] & 0x3F);
        i += length;
        if (code < 0x80 ? std::isalnum(static_cast<int>(code)) != 0
                        : (code >= 0xC0 && code <= 0x24F && code != 0xD7 && code != 0xF7) ||
                              (code >= 0x3040 && code <= 0x30FF) || (code >= 0x3400 && code <= 0x9FFF) ||
                              (code >= 0xAC00 && code <= 0xD7AF) || (code >= 0xFF10 && code <= 0xFF19) ||
                              (code >= 0xFF21 && code <= 0xFF5A))
            return true;
    }
    return false;
}

// Plays the stops in one run of the application, dumping each screen once
// it stands still; fails on every control shown that names nothing.
template <size_t N>
void AccessibleControlsTest::tour(const LabelTourStop (&stops)[N], const std::vector<std::string>& extra) {
    {
        std::ofstream script(dir / "tour.txt");
        for (const auto& stop : stops)
            script << "# " << stop.screen << "\n"
                   << stop.steps << "wait-still 60\ndump " << (dir / dumpName(stop.screen)).string() << ".json\n";
    }
    std::vector<std::string> args = {"--headless", "--sandbox", (dir / "sb").string(), "--script",
                                     (dir / "tour.txt").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto run = qv::test::runQvideo(args, service.origin(), dir / "stderr.txt");
    EXPECT_EQ(run.status, 0) << run.err;
    int unnamedByText = 0;
    for (const auto& stop : stops) {
        std::ifstream in(dir / (dumpName(stop.screen) + ".json"));
        const auto dump = nlohmann::json::parse(in, nullptr, false);
        if (!dump.is_array()) {
            ADD_FAILURE() << stop.screen << ": not reached";
            continue;
        }
        nlohmann::json window;
        for (const auto& v : dump)
            if (v.value("class", "") == "Window") window = v["frame"];
        for (const auto& v : dump) {
            if (!v.value("pressable", false) || !shownOnScreen(v, window)) continue;
            const std::string shown = v["text"].is_string() ? v["text"].get<std::string>() : "";
            if (namesSomething(shown)) continue;
            ++unnamedByText;
            if (!namesSomething(v.value("accessibleName", "")))
                ADD_FAILURE() << stop.screen << ": a " << v.value("class", "") << " at " << v["frame"].value("x", 0.0)
                              << "," << v["frame"].value("y", 0.0) << " (" << v["frame"].value("width", 0.0) << "x"
                              << v["frame"].value("height", 0.0) << ") showing \"" << shown << "\" has no name (\""
                              << v.value("accessibleName", "") << "\")";
        }
    }
    EXPECT_GT(unnamedByText, 0) << "the tour reached no control without a title of its own";
}

TEST_F(AccessibleControlsTest, EveryControlOnTheTourHasAName) { tour(kLabelTour); }

TEST_F(AccessibleControlsTest, EveryControlOfMakingAClipHasAName) {
    const fs::path roll = dir / "LIB/Photos/Camera Roll";
    fs::create_directories(roll);
    qv::test::MediaBatch batch;
    for (int i = 0; i < 4; ++i)
        batch.solidPng("0x3080C0", 320, 320, (roll / ("p" + std::to_string(i) + ".png")).string());
    ASSERT_TRUE(batch.run());
    tour(kMakingTour, {"--library", (dir / "LIB").string()});
}

}  // namespace
