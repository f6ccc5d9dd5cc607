// Guards how every screen reads: one run of the application walks the
// screens a person reaches (the tabs, the Find feeds, a user's page, the
// search, the login prompt, then signed in the Mine page, the message
// centre, a video's page, the More page and its lists, the settings, and
// the recorder, editor and post screen of a new clip), drawing and dumping
// each; every label and text field the dump shows whole and uncovered must
// stand out from what is drawn under it by 3:1 (the WCAG contrast ratio),
// but for the titles of controls that are switched off.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/Image.h"
#include "integration/AppProcess.h"
#include "support/Contrast.h"
#include "support/ServiceProcess.h"

namespace fs = std::filesystem;

namespace {

// The screens in the order the run reaches them: the lines that lead from
// the previous screen to this one (and wait for it to show).
struct TourStop {
    const char* screen;
    const char* steps;
};

// Back buttons sit at the left end of the bar.
const TourStop kTour[] = {
    {"shoot tab", "wait-text 拍摄视频 5\n"},
    {"Find, hot", "tap-text 发现\nwait-text 播放 10\nwait 1\n"},
    {"Find, newest", "tap-text 最新\nwait-text 播放 10\nwait 1\n"},
    {"user page", "tap-text 热门\nwait 1\ntap-text 阿杰\nwait-text + 关注 5\nwait 1\n"},
    {"search", "tap 19 41\nwait 1\ntap 300 41\nwait-text 取消 3\nwait 1\ntype 早起\nwait 0.5\n"},
    {"Mine, signed out", "tap-text 取消\nwait 1\ntap-text 我的\nwait-text 还没登录哦 3\n"},
    {"Mine", "login 13800000001\ntap-text 我的\nwait 2\n"},
    {"message centre, comments", "tap 19 41\nwait-text 评论了我：拍得真好 5\nwait 0.5\n"},
    {"message centre, notices", "tap-text 通知\nwait-text 关注了你 5\nwait 0.5\n"},
    {"video page", "tap-text 评论\nwait 0.5\ntap-text 评论了我：拍得真好\nwait-text 发表评论 5\nwait 1\n"},
    {"More", "tap 19 41\nwait 1\ntap 19 41\nwait 1\ntap 300 41\nwait-text 草稿箱 3\n"},
    {"follows", "tap-text 关注\nwait-text 已关注 5\nwait 0.5\n"},
    {"followed user's page", "tap 100 93\nwait-text 已关注 5\nwait 1\n"},
    {"fans", "tap 19 41\nwait 1\ntap 19 41\nwait 1\ntap-text 粉丝\nwait-text 相互关注 5\nwait 0.5\n"},
    {"draft box", "tap 19 41\nwait 1\ntap-text 草稿箱\nwait 1\n"},
    {"diary settings", "tap 19 41\nwait 1\ntap-text 日记设置\nwait 1\n"},
    {"settings", "tap 19 41\nwait 1\ntap-text 设置\nwait-text 退出登录 3\n"},
    {"recorder", "tap 19 41\nwait 1\ntap 19 41\nwait 1\ntap 160 540\nwait 1\ntap-text 拍摄视频\nwait 1\npress 159 494 10.5\nwait 0.5\n"},
    {"editor", "wait-enabled 阳光 10\ntap-text 阳光\nwait 1\n"},
    {"post screen", "tap-text 下一步\nwait-enabled 发    布 120\nwait 0.5\n"},
};

// The application, its stderr captured; the exit status.
int runQvideo(const std::vector<std::string>& args, const std::string& service, const fs::path& errPath,
              std::string* err) {
    auto exit = qv::test::runQvideo(args, service, errPath);
    *err = exit.err;
    return exit.status;
}

qv::Rect rectOf(const nlohmann::json& r) {
    return {r.value("x", 0.0), r.value("y", 0.0), r.value("width", 0.0), r.value("height", 0.0)};
}

qv::Color colourOf(const nlohmann::json& c) {
    return qv::Color::rgba(c.value("red", 0.0), c.value("green", 0.0), c.value("blue", 0.0), c.value("alpha", 1.0));
}

bool holds(const qv::Rect& outer, const qv::Rect& inner) {
    const double e = 0.5;
    return inner.minX() >= outer.minX() - e && inner.minY() >= outer.minY() - e && inner.maxX() <= outer.maxX() + e &&
           inner.maxY() <= outer.maxY() + e;
}

// Whether a view drawn after entry `index` covers the middle of its text
// with a background of its own (an alert's dimming, a sheet, a page above).
bool covered(const nlohmann::json& dump, size_t index, const qv::Rect& text) {
    const qv::Point middle{text.midX(), text.midY()};
    for (size_t i = index + 1; i < dump.size(); ++i) {
        const auto& v = dump[i];
        if (!v.contains("backgroundColor") || colourOf(v["backgroundColor"]).alpha < 0.5) continue;
        if (rectOf(v["frame"]).intersection(rectOf(v["clipFrame"])).contains(middle)) return true;
    }
    return false;
}

// Whether the text belongs to a control that is switched off (the nearest
// control drawn before it that holds it): an inactive control's title need
// not stand out.
bool inactive(const nlohmann::json& dump, size_t index, const qv::Rect& text) {
    for (size_t i = index; i-- > 0;) {
        const auto& v = dump[i];
        const std::string kind = v.value("class", "");
        if (kind != "Button" && kind != "Control" && kind != "TextField") continue;
        if (holds(rectOf(v["frame"]), text)) return !v.value("enabled", true);
    }
    return false;
}

// The labels of one screen that read under 3:1, one line each.
std::vector<std::string> unreadable(const std::string& screen, const nlohmann::json& dump, const qv::Image& shot) {
    std::vector<std::string> out;
    for (size_t i = 0; i < dump.size(); ++i) {
        const auto& v = dump[i];
        if (!v.contains("textFrame") || !v["text"].is_string()) continue;
        const std::string text = v["text"];
        if (text.find_first_not_of(" \n\t") == std::string::npos) continue;
        const qv::Rect box = rectOf(v["textFrame"]), clip = rectOf(v["clipFrame"]);
        // Text scrolled partly out of sight, or under another view, is not
        // what the screen shows to be read.
        if (box.width() <= 0 || box.height() <= 0 || !holds(clip, box) || covered(dump, i, box)) continue;
        if (!v.value("enabled", true) || inactive(dump, i, box)) continue;
        std::vector<qv::Color> inks;
        for (const auto& c : v["textColors"]) inks.push_back(colourOf(c));
        std::optional<qv::Color> shadow;
        if (v.contains("textShadow")) shadow = colourOf(v["textShadow"]);
        const auto ratio = qv::test::textContrast(shot, box, clip, inks, shadow);
        if (!ratio || *ratio >= 3) continue;
        char line[512];
        std::snprintf(line, sizeof line, "%s: \"%s\" (%s at %.0f,%.0f) reads %.2f:1", screen.c_str(), text.c_str(),
                      v.value("class", "").c_str(), box.x(), box.y(), *ratio);
        out.push_back(line);
    }
    return out;
}

std::string fileName(const std::string& screen) {
    std::string out;
    for (char c : screen) out += (c == ' ' || c == ',' || c == '\'') ? '-' : c;
    return out;
}

class ScreenContrastTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qvideo-contrast-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!std::getenv("QV_KEEP_TOUR")) fs::remove_all(dir);
    }
    fs::path dir;
    qv::test::ServiceProcess service{true};
};

TEST_F(ScreenContrastTest, EveryLabelOnEveryScreenReadsAtThreeToOne) {
    {
        std::ofstream script(dir / "tour.txt");
        for (const auto& stop : kTour) {
            const std::string base = (dir / fileName(stop.screen)).string();
            script << "# " << stop.screen << "\n"
                   << stop.steps << "snapshot " << base << ".png\ndump " << base << ".json\n";
        }
    }
    std::string err;
    const int status = runQvideo({"--headless", "--sandbox", (dir / "sb").string(), "--script", (dir / "tour.txt").string()},
                                 service.origin(), dir / "stderr.txt", &err);
    EXPECT_EQ(status, 0) << err;
    for (const auto& stop : kTour) {
        const std::string base = (dir / fileName(stop.screen)).string();
        std::ifstream in(base + ".json");
        const auto dump = nlohmann::json::parse(in, nullptr, false);
        std::ifstream png(base + ".png", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
        if (!dump.is_array() || bytes.empty()) {
            ADD_FAILURE() << stop.screen << ": not reached";
            continue;
        }
        double width = 0;
        for (const auto& v : dump)
            if (v.value("class", "") == "Window") width = rectOf(v["frame"]).width();
        auto probe = qv::Image::decode(std::string_view(bytes));
        ASSERT_TRUE(probe && width > 0) << stop.screen;
        auto shot = qv::Image::decode(std::string_view(bytes), probe->pixelWidth() / width);
        for (const auto& line : unreadable(stop.screen, dump, *shot)) ADD_FAILURE() << line;
    }
}

}  // namespace
