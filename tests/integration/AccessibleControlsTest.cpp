// Guards that every control drawn as a picture alone says what it is: runs
// of the application walk the screens a person reaches with such controls
// (the shoot tab and its choosers, the recorder, the Find feed and the
// search, the login chooser and the phone login, then signed in the Mine
// page, the message centre, a video's page and the More page; and making a
// clip: the photo grid, the recorder, the editor and its pickers, the post
// screen), dumping each;
// every visible button that shows an image and no text must carry an
// accessibility label. The tour closes the choosers and the phone login by
// the label "关闭", as a screen reader user would.
#include <gtest/gtest.h>

#include <unistd.h>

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
    {"shoot tab", "wait-text 拍摄视频 5\n"},
    {"photo chooser", "tap-text 动感相册\nwait-text 请选择 4-6 张照片 10\n"},
    {"video chooser", "tap-text 关闭\nwait-no-text 请选择 4-6 张照片 5\nwait-still 10\ntap-text 本地视频\n"
                      "wait-text 关闭 5\n"},
    {"recorder", "tap-text 关闭\nwait-no-text 关闭 5\nwait-still 10\ntap-text 拍摄视频\n"
                 "wait-text 按住拍摄键，开始拍摄 5\n"},
    {"Find", "tap-text 关闭\nwait-no-text 按住拍摄键，开始拍摄 5\nwait-still 10\ntap-text 发现\nwait-text 播放 10\n"},
    {"search", "tap-text 搜索\nwait-text 取消 5\n"},
    // Signed out, the Mine page's message button asks for a login.
    {"login chooser", "tap-text 取消\nwait-no-text 取消 5\nwait-still 10\ntap-text 我的\nwait-text 还没登录哦 5\n"
                      "tap-text 消息\nwait-text 手机号 5\n"},
    {"phone login", "tap-text 手机号\nwait-text 获取短信密码 5\n"},
    {"Mine", "tap-text 关闭\nwait-no-text 获取短信密码 5\nwait-still 10\nlogin 13800000001\ntap-text 我的\n"
             "wait-text 更多 5\n"},
    {"message centre", "tap-text 消息\nwait-text 评论了我：拍得真好 5\n"},
    {"video page", "tap-text 评论了我：拍得真好\nwait-text 发表评论 5\n"},
    // Back buttons sit at the left end of the bar, the More button at the right.
    {"More", "tap 19 41\nwait-no-text 发表评论 5\nwait-still 10\ntap 19 41\nwait-no-text 评论了我：拍得真好 5\n"
             "wait-still 10\ntap 300 41\nwait-text 草稿箱 5\n"},
};

// Making a clip: the photo grid with a photo picked (its confirm button
// shows then), the recorder with a segment, the editor and its pickers, the
// post screen signed out on both its pages.
const LabelTourStop kMakingTour[] = {
    {"photo grid, a photo picked", "tap-text 动感相册\nwait-text 请选择 4-6 张照片 10\ntap-text Camera Roll(4)\n"
                                   "wait-count 4 选择 30\ntap 59 103\nwait-text (1/6) 5\n"},
    {"recorder, a segment shot", "tap-text 返回\nwait-no-text 选择 5\nwait-still 10\ntap-text 关闭\nwait-no-text 相册 5\n"
                                 "wait-still 10\ntap-text 拍摄视频\nwait-text 按住拍摄键，开始拍摄 5\nwait-camera 30\npress 159 494 3\n"},
    {"editor", "wait-camera 30\npress 159 494 12\nwait-enabled 阳光 60\n"},
    {"music picker", "tap-text 配乐\nwait-text 推荐音乐 5\n"},
    {"decorations", "tap-text 返回\nwait-no-text 推荐音乐 5\nwait-still 10\ntap-text 装饰\nwait-text 无装饰 5\n"},
    {"post screen", "tap-text 返回\nwait-no-text 无装饰 5\nwait-still 10\ntap-text 下一步\nwait-text 设置封面 120\n"},
    {"publish form", "tap-text 发布视频\nwait-enabled 发    布 5\n"},
};

std::string dumpName(const std::string& screen) {
    std::string out;
    for (char c : screen) out += c == ' ' ? '-' : c;
    return out;
}

bool shownOnScreen(const nlohmann::json& v) {
    auto area = [](const nlohmann::json& r) { return r.value("width", 0.0) > 0 && r.value("height", 0.0) > 0; };
    return area(v["frame"]) && area(v["clipFrame"]);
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

// Plays the stops in one run of the application, dumping each screen once
// it stands still; fails on every image-only button shown without a label.
template <size_t N>
void AccessibleControlsTest::tour(const LabelTourStop (&stops)[N], const std::vector<std::string>& extra) {
    {
        std::ofstream script(dir / "tour.txt");
        for (const auto& stop : stops)
            script << "# " << stop.screen << "\n"
                   << stop.steps << "wait-still 10\ndump " << (dir / dumpName(stop.screen)).string() << ".json\n";
    }
    std::vector<std::string> args = {"--headless", "--sandbox", (dir / "sb").string(), "--script",
                                     (dir / "tour.txt").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto run = qv::test::runQvideo(args, service.origin(), dir / "stderr.txt");
    EXPECT_EQ(run.status, 0) << run.err;
    int imageButtons = 0;
    for (const auto& stop : stops) {
        std::ifstream in(dir / (dumpName(stop.screen) + ".json"));
        const auto dump = nlohmann::json::parse(in, nullptr, false);
        if (!dump.is_array()) {
            ADD_FAILURE() << stop.screen << ": not reached";
            continue;
        }
        for (const auto& v : dump) {
            if (!v.value("image", false) || !shownOnScreen(v)) continue;
            if (v["text"].is_string() && !v["text"].get<std::string>().empty()) continue;
            ++imageButtons;
            if (v.value("accessibilityLabel", "").empty())
                ADD_FAILURE() << stop.screen << ": an image-only " << v.value("class", "") << " at "
                              << v["frame"].value("x", 0.0) << "," << v["frame"].value("y", 0.0) << " ("
                              << v["frame"].value("width", 0.0) << "x" << v["frame"].value("height", 0.0)
                              << ") has no accessibility label";
        }
    }
    EXPECT_GT(imageButtons, 0) << "the tour reached no image-only button";
}

TEST_F(AccessibleControlsTest, EveryImageOnlyButtonOnTheTourHasALabel) { tour(kLabelTour); }

TEST_F(AccessibleControlsTest, EveryImageOnlyButtonOfMakingAClipHasALabel) {
    const fs::path roll = dir / "LIB/Photos/Camera Roll";
    fs::create_directories(roll);
    qv::test::MediaBatch batch;
    for (int i = 0; i < 4; ++i) batch.solidPng("0x3080C0", 320, 320, (roll / ("p" + std::to_string(i) + ".png")).string());
    ASSERT_TRUE(batch.run());
    tour(kMakingTour, {"--library", (dir / "LIB").string()});
}

}  // namespace
