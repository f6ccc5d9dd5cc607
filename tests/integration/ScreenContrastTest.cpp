// Guards how every screen reads: runs of the application walk the screens
// a person reaches (signed out and in, making a clip, the recorder counting
// down, the photo and video choosers), each list at its top and scrolled
// to its end (the newest feed a few pages down), drawing and dumping each; every label, text field and text
// view the dump shows must stand out from the picture under it (or from its
// own opaque background) by 3:1 (the WCAG contrast ratio) on the part of it
// that shows, but for texts under another view and the titles of controls
// that are switched off. Each screen's lowest ratio is
// printed, so a run's log lists how every screen reads. Every wait of a tour
// is bounded only to stop a hang: a busy machine takes longer, not fails.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "platform/ui/NavigationBar.h"
#include "integration/AppProcess.h"
#include "support/Contrast.h"
#include "support/MediaFixtures.h"
#include "support/ServiceProcess.h"

namespace fs = std::filesystem;

namespace {

// The screens in the order a run reaches them: the lines that lead from
// the previous screen to this one and wait for it to show.
struct TourStop {
    const char* screen;
    const char* steps;
};

// Signed out, each road in a run of its own: the tabs and the Find feeds,
// a user's page and an activity's; the search, what it finds and a diary's
// page; the Mine page, the login chooser and the phone login.
const std::vector<TourStop> kBrowsingFeeds = {
    {"shoot tab", "wait-text 拍摄视频 60\n"},
    {"Find, hot", "tap-text 发现\nwait-text 播放 60\n"},
    // The banner over the hot list: a running activity's picture.
    {"activity, running", "tap 160 150\nwait-text 参与 60\n"},
    {"activity, running, at its end", "scroll-end 160 300 240\n"},
    {"past activities", "tap-text 往期活动\nwait-no-text 参与 60\n"},
    {"past activities, at their end", "scroll-end 160 300 240\n"},
    {"Find, hot, again",
     "tap-text 返回\nwait-text 参与 60\nwait-still 60\ntap-text 返回\nwait-text 最新 60\nwait-still 60\n"},
    {"user page", "tap-text 阿杰\nwait-text 老街记忆 60\n"},
    {"user page, at its end", "scroll-end 160 400 240\n"},
    {"Find, hot, at its end", "tap-text 返回\nwait-text 最新 60\nwait-still 60\nscroll-end 160 300 240\n"},
    {"Find, newest", "tap-text 最新\nwait-text 往期活动11 60\n"},
    {"activity, finished", "tap-text 标签\nwait-text 往期活动11的回顾 60\n"},
    {"activity, finished, at its end", "scroll-end 160 300 240\n"},
    // The newest list holds a clip for each day of every diary: a few
    // pages down read as its end would, without loading every page.
    {"Find, newest, pages down",
     "tap-text 返回\nwait-text 最新 60\nwait-still 60\ndrag 160 500 160 100 0\nwait-still 60\n"
     "drag 160 500 160 100 0\nwait-still 60\ndrag 160 500 160 100 0\n"},
};

const std::vector<TourStop> kBrowsingSearch = {
    {"search", "tap-text 发现\nwait-text 播放 60\ntap 300 41\nwait-text 取消 60\n"},
    {"search, diaries found", "tap-text 搜索\ntype 早餐\nkey return\nwait-text 早餐21天 60\n"},
    {"search, diaries found, at their end", "scroll-end 160 300 240\n"},
    {"diary page", "tap-text 早餐21天\nwait-text 已完成  2  天 60\n"},
    {"diary page, at its end", "scroll-end 160 300 240\n"},
    {"search, users found",
     "tap-text 返回\nwait-text 早餐21天 60\nwait-still 60\ntap-text 取消\nwait-text 最新 60\ntap 300 41\n"
     "wait-text 取消 60\ntap-text 搜索\ntype 小\ntap-text 用户\nwait-text 小鹿 60\n"},
    {"search, users found, at their end", "scroll-end 160 300 240\n"},
    {"search, nothing found", "tap-text 小\ntype 无此人\nkey return\nwait-text 没有找到相关结果 60\n"},
    // The search opened again lists what was looked for.
    {"search history", "tap-text 取消\nwait-text 最新 60\nwait-still 60\ntap 300 41\nwait-text 清空历史记录 60\n"},
};

const std::vector<TourStop> kBrowsingSignIn = {
    {"Mine, signed out", "tap-text 我的\nwait-text 还没登录哦 60\n"},
    {"login chooser", "tap-text 点击登录\nwait-text 手机号 60\n"},
    {"phone login", "tap-text 手机号\nwait-text 获取短信密码 60\n"},
    {"phone login, number typed",
     "tap-text 请输入手机号（暂仅支持Quelmo用户）\ntype 13800000009\nwait-enabled 获取短信密码 60\n"},
};

// Signed in as the demo user, each road in a run of its own: the Mine
// page, the message centre, a video's page and its comment bar; the More
// page, its lists, the diary settings and their forms, the settings and
// theirs; another user's page, a clip's actions, the report form and the
// share sheet; an own diary's page.
const std::vector<TourStop> kSignedInMine = {
    {"Mine", "login 13800000001\ntap-text 我的\nwait-text 二十一天早起 60\nwait-no-text 登录成功 60\n"},
    {"Mine, at its end", "scroll-end 160 400 240\n"},
    {"Mine, followed", "tap-text 我关注的\nwait-text 晨跑日记 60\n"},
    {"message centre, comments", "tap-text 消息\nwait-text 评论了我：拍得真好 60\n"},
    {"message centre, comments, at their end", "scroll-end 160 300 240\n"},
    {"message centre, notices", "tap-text 通知\nwait-text 关注了你 60\n"},
    {"message centre, notices, at their end", "scroll-end 160 300 240\n"},
    {"video page",
     "tap-text 评论\nwait-text 评论了我：拍得真好 60\ntap-text 评论了我：拍得真好\nwait-text 发表评论 60\n"},
    {"video page, at its end", "scroll-end 160 300 240\n"},
    {"video page, comment typed", "tap-text 发表评论\ntype 好看\nwait-enabled 发送 60\n"},
};

const std::vector<TourStop> kSignedInMore = {
    {"More", "login 13800000001\ntap-text 我的\nwait-text 更多 60\ntap-text 更多\nwait-text 草稿箱 60\n"},
    // The login's toast gone: it would cover the list's end line.
    {"follows", "tap-text 关注\nwait-text 已关注 60\nwait-no-text 登录成功 60\n"},
    // A fan this user does not follow: only the fans list shows it.
    {"fans", "tap-text 返回\nwait-text 草稿箱 60\ntap-text 粉丝\nwait-text 阿宁 60\n"},
    {"draft box", "tap-text 返回\nwait-text 草稿箱 60\nwait-still 60\ntap-text 草稿箱\nwait-text 暂无草稿 60\n"},
    {"diary settings",
     "tap-text 返回\nwait-text 日记设置 60\nwait-still 60\ntap-text 日记设置\nwait-text 二十一天早起 60\n"},
    {"diary settings, a diary", "tap-text 二十一天早起\nwait-text 日记修改 60\n"},
    {"diary settings, renaming", "tap-text 二十一天早起\nwait-text 修改日记名称 60\n"},
    {"diary settings, a new diary",
     "tap-text 返回\nwait-text 日记修改 60\nwait-still 60\ntap-text 返回\nwait-text 创建 60\n"
     "wait-still 60\ntap-text 创建\nwait-text 创建新日记 60\n"},
    {"settings",
     "tap-text 返回\nwait-text 创建 60\nwait-still 60\ntap-text 返回\nwait-text 设置 60\nwait-still 60\ntap-text 设置\n"
     "wait-text 退出登录 60\n"},
    {"logging out", "tap-text 退出登录\nwait-text 取消 60\n"},
    {"feedback",
     "tap-text 取消\nwait-no-text 取消 60\ntap-text 意见反馈\nwait-text 请写下您的意见和建议，我们会认真对待 60\n"},
    {"about", "tap-text 返回\nwait-text 关于 60\nwait-still 60\ntap-text 关于\nwait-text video.example.com 60\n"},
};

const std::vector<TourStop> kSignedInOthers = {
    {"user page, signed in",
     "login 13800000001\ntap-text 发现\nwait-text 播放 60\ntap-text 阿杰\nwait-text 老街记忆 60\n"
     "wait-no-text 登录成功 60\n"},
    {"user page, signed in, at its end", "scroll-end 160 400 240\n"},
    {"clip actions", "tap-text 更多\nwait-text 举报该视频 60\n"},
    {"report", "tap-text 举报该视频\nwait-text 请填写举报理由 60\n"},
    {"share sheet", "tap-text 返回\nwait-text 已关注 60\nwait-still 60\ntap-text 分享\nwait-text 分享到 60\n"},
};

const std::vector<TourStop> kSignedInDiary = {
    {"own diary page",
     "login 13800000001\ntap-text 发现\nwait-text 播放 60\ntap 300 41\nwait-text 取消 60\n"
     "tap-text 搜索\ntype 早起\nkey return\nwait-text 二十一天早起 60\ntap-text 二十一天早起\n"
     "wait-text 已完成  21  天 60\n"},
    {"own diary page, at its end", "scroll-end 160 300 240\n"},
};

// A new clip: the recorder, the editor's rows (each at its start and
// dragged to its end), the music picker's two tabs and the decorations,
// each list at its top and its end.
const std::vector<TourStop> kMakingAll = {
    {"recorder, first shot", "tap-text 拍摄视频\nwait-text 按住拍摄键，开始拍摄 60\n"},
    {"recorder, a segment shot", "wait-camera 60\npress 159 494 3\n"},
    {"editor, themes", "wait-camera 60\npress 159 494 12\nwait-enabled 阳光 60\ntap-text 阳光\n"},
    {"editor, themes at their end", "drag 300 488 20 488 400\nwait-still 60\ndrag 300 488 20 488 400\n"},
    {"editor, filters", "tap-text 滤镜\nwait-text 无滤镜 60\n"},
    {"editor, filters at their end", "drag 300 488 20 488 400\nwait-still 60\ndrag 300 488 20 488 400\n"},
    {"music picker", "tap-text 配乐\nwait-text 推荐音乐 60\n"},
    {"music picker, at its end", "scroll-end 160 300 240\n"},
    {"music picker, device songs", "tap-text 本地音乐\nwait-text song 60\n"},
    {"music picker, device songs at their end", "scroll-end 160 300 240\n"},
    {"decorations", "tap-text 返回\nwait-text 滤镜 60\nwait-still 60\ntap-text 装饰\nwait-text 无装饰 60\n"},
    {"decorations, at their end", "scroll-end 160 300 240\n"},
};

// The recorder counting down before it records by itself, the camera on a
// white wall: the digit shows between one second's fading and the next.
const std::vector<TourStop> kCountdownAll = {
    {"recorder, counting down on a bright picture",
     "tap-text 拍摄视频\nwait-text 按住拍摄键，开始拍摄 60\n"
     "wait-camera 60\ntap-text 倒计时\nwait-text 2 60\n"},
};

// A clip posted: the post screen signed out while the clip renders and
// once it is made (the send-to-friends page, where a signed-out form
// starts; its publish button shows on the publish page only), the publish
// form signed out and in, each at its end; the clip saved as a draft and
// the draft box; the draft published from there, the posted row and the
// share sheet of the clip.
const std::vector<TourStop> kPostingAll = {
    {"post screen, signed out",
     "tap-text 拍摄视频\nwait-text 按住拍摄键，开始拍摄 60\n"
     "wait-camera 60\npress 159 494 3\nwait-camera 60\npress 159 494 12\n"
     "wait-enabled 阳光 60\ntap-text 下一步\nwait-text 发布视频 60\n"},
    {"post screen, made, signed out", "wait-text 设置封面 120\nwait-enabled 保存到手机 60\n"},
    {"publish form, signed out", "tap-text 发布视频\nwait-enabled 发    布 60\n"},
    {"publish form, signed out, at its end", "scroll-end 160 300 240\n"},
    {"publish form", "login 13800000001\nwait-enabled 发    布 60\nwait-no-text 登录成功 60\n"},
    {"publish form, at its end", "scroll-end 160 300 240\n"},
    // The running activity heads the labels.
    {"add label", "tap-text 标签\nwait-text 活动 60\n"},
    // The diaries a clip may still join today.
    {"diary chooser",
     "tap-text 返回\nwait-no-text 活动 60\nwait-still 60\ntap-text 添加到个人日记\n"
     "wait-text 天空日记 60\n"},
    {"cover chooser",
     "tap-text 返回\nwait-no-text 天空日记 60\nwait-still 60\ntap-text 设置封面\n"
     "wait-text 选择封面 60\n"},
    {"send to friends, signed in",
     "tap-text 返回\nwait-no-text 选择封面 60\nwait-still 60\n"
     "tap-text 发给好友\nwait-enabled 保存到手机 60\n"},
    {"draft box",
     "tap-text 发布视频\nwait-enabled 存  草  稿 60\ntap-text 存  草  稿\nwait-text 更多 60\nwait-still 60\n"
     "tap-text 更多\nwait-text 草稿箱 60\ntap-text 草稿箱\nwait-text Quelmo视频 60\nwait-no-text 已保存到草稿箱 60\n"},
    {"post screen, from the draft box",
     "tap-text Quelmo视频\nwait-enabled 阳光 60\ntap-text 下一步\n"
     "wait-enabled 发    布 120\n"},
    {"posted row", "tap-text 发    布\nwait-text 继续分享: 120\nwait-no-text 上传成功 60\n"},
    {"share sheet", "drag 160 450 160 150 300\nwait-still 60\ntap-text 分享\nwait-text 分享到 60\n"},
};

// The device's library: the video chooser's albums and grid, the photo
// chooser (photos of light and strong colours under its captions), four
// photos picked, previewed and one cropped, and the clip made of them with
// its themes.
const std::vector<TourStop> kChoosingAll = {
    {"video chooser", "tap-text 本地视频\nwait-text Trip 60\n"},
    {"video chooser, an album", "tap-text Camera Roll\nwait-text 0:03 60\n"},
    {"photo chooser",
     "tap-text 返回\nwait-no-text 0:03 60\nwait-still 60\ntap-text 关闭\nwait-no-text Trip 60\nwait-still 60\n"
     "tap-text 动感相册\nwait-text 请选择 4-6 张照片 60\n"},
    // A photo's mark shows once its thumbnail is in.
    {"photo chooser, an album", "tap-text Camera Roll(6)\nwait-count 6 选择 60\n"},
    {"photo chooser, four picked",
     "tap 59 103\nwait-text (1/6) 60\ntap 138 103\nwait-text (2/6) 60\ntap 217 103\n"
     "wait-text (3/6) 60\ntap 296 103\nwait-text (4/6) 60\n"},
    {"photo preview", "tap-text 预览\nwait-text 裁剪 60\n"},
    {"photo preview, cropping", "tap-text 裁剪\nwait-text 完成 60\n"},
    {"photo preview, cropped", "tap-text 完成\nwait-text 裁剪 60\n"},
    {"photo clip", "tap-text 完成\nwait-text 表情相册 60\n"},
    // A short flick that glides: each step of a finger on this screen is
    // slow, as the clip's preview is drawn anew.
    {"photo clip, themes at their end", "drag 300 430 260 430 2400\nwait-still 60\ndrag 300 430 260 430 2400\n"},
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

// Whether the view is a dimming of the whole window: black at any strength,
// as wide and high as the window.
bool dimsTheWindow(const nlohmann::json& dump, const nlohmann::json& v) {
    const auto colour = colourOf(v["backgroundColor"]);
    if (colour.alpha <= 0 || colour.red != 0 || colour.green != 0 || colour.blue != 0) return false;
    for (const auto& w : dump)
        if (w.value("class", "") == "Window") return holds(rectOf(v["frame"]), rectOf(w["frame"]));
    return false;
}

// Whether a view drawn after entry `index` covers the middle of its text
// with a background of its own (a sheet, a page above, a navigation bar,
// whose bar lies under the status bar too, the dimming of an alert or an
// action sheet, under which the page waits for the answer).
bool covered(const nlohmann::json& dump, size_t index, const qv::Rect& text) {
    const qv::Point middle{text.midX(), text.midY()};
    for (size_t i = index + 1; i < dump.size(); ++i) {
        const auto& v = dump[i];
        qv::Rect area = rectOf(v["frame"]);
        const std::string kind = v.value("class", "");
        if (kind == "AlertView" || kind == "ActionSheet") {
            if (!v.contains("backgroundColor")) continue;
        } else if (v.contains("backgroundColor") && dimsTheWindow(dump, v)) {
            // The dimming under a sheet of another kind (the share sheet).
        } else if (kind == "NavigationBar") {
            const double status = qv::NavigationBar::kStatusBarHeight;
            area = {area.x(), area.y() - status, area.width(), area.height() + status};
        } else if (!v.contains("backgroundColor") || colourOf(v["backgroundColor"]).alpha < 0.5) {
            continue;
        }
        if (area.intersection(rectOf(v["clipFrame"])).contains(middle)) return true;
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

// How one screen reads: each text's ratio, the lowest one, and the lines of
// those under 3:1.
struct Reading {
    double lowest = 21;
    std::string lowestText;
    int measured = 0;
    std::vector<std::string> unreadable;
};

// Every text the dump shows, measured on its visible part (a text scrolled
// partly out of sight is read where it shows) or on its own opaque
// background, but for texts under another view and the titles of controls
// that are switched off.
Reading readScreen(const std::string& screen, const nlohmann::json& dump, const qv::Image& shot) {
    Reading out;
    for (size_t i = 0; i < dump.size(); ++i) {
        const auto& v = dump[i];
        if (!v.contains("textFrame") || !v["text"].is_string()) continue;
        const std::string text = v["text"];
        if (text.find_first_not_of(" \n\t") == std::string::npos) continue;
        const qv::Rect clip = rectOf(v["clipFrame"]);
        const qv::Rect box = rectOf(v["textFrame"]).intersection(clip);
        // A sliver at the edge of a list is no text to read yet.
        if (box.width() < 4 || box.height() < 4 || covered(dump, i, box)) continue;
        if (!v.value("enabled", true) || inactive(dump, i, box)) continue;
        std::vector<qv::Color> inks;
        for (const auto& c : v["textColors"]) inks.push_back(colourOf(c));
        std::optional<qv::test::TextShadow> shadow;
        if (v.contains("textShadow")) {
            const auto offset = v.value("textShadowOffset", nlohmann::json::object());
            shadow = qv::test::TextShadow{colourOf(v["textShadow"]),
                                          v.value("textShadowRadius", 0.0),
                                          {offset.value("width", 0.0), offset.value("height", 0.0)}};
        }
        // A text on an opaque background of its own (a badge, a tag) is
        // read on that colour: its box may fill its view, so a ring around
        // the box would read the page around the badge instead.
        std::optional<double> ratio;
        if (v.contains("backgroundColor") && colourOf(v["backgroundColor"]).alpha >= 0.95) {
            const qv::Color own = colourOf(v["backgroundColor"]).withAlpha(1);
            ratio = 21;
            for (const auto& ink : inks)
                ratio = std::min(*ratio, qv::test::contrastRatio(qv::test::over(ink, own), own));
        } else {
            ratio = qv::test::textContrast(shot, box, clip, inks, shadow, v.value("fontSize", 12.0));
        }
        if (!ratio) continue;
        ++out.measured;
        if (*ratio < out.lowest) {
            out.lowest = *ratio;
            out.lowestText = text;
        }
        if (*ratio >= 3) continue;
        char line[512];
        std::snprintf(line, sizeof line, "%s: \"%s\" (%s at %.0f,%.0f) reads %.2f:1", screen.c_str(), text.c_str(),
                      v.value("class", "").c_str(), box.x(), box.y(), *ratio);
        out.unreadable.push_back(line);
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

    // Plays the stops in one run of the application, then reads each
    // screen; prints each one's lowest ratio and fails on every text under
    // 3:1.
    void tour(const std::vector<TourStop>& stops, const std::vector<std::string>& extra = {}) {
        {
            std::ofstream script(dir / "tour.txt");
            for (const auto& stop : stops) {
                const std::string base = (dir / fileName(stop.screen)).string();
                script << "# " << stop.screen << "\n"
                       << stop.steps << "wait-still 60\nsnapshot " << base << ".png\ndump " << base << ".json\n";
            }
        }
        std::vector<std::string> args = {"--headless", "--sandbox", (dir / "sb").string(), "--script",
                                         (dir / "tour.txt").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string err;
        const int status = runQvideo(args, service.origin(), dir / "stderr.txt", &err);
        EXPECT_EQ(status, 0) << err;
        std::string table;
        for (const auto& stop : stops) {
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
            const Reading reading = readScreen(stop.screen, dump, *shot);
            char line[512];
            std::snprintf(line, sizeof line, "  %-40s %5.2f:1  \"%s\" (%d texts)\n", stop.screen, reading.lowest,
                          reading.lowestText.c_str(), reading.measured);
            table += line;
            for (const auto& bad : reading.unreadable) ADD_FAILURE() << bad;
        }
        std::printf("The lowest contrast on each screen:\n%s", table.c_str());
    }

    // A library of photos and clips in dir/LIB: "Camera Roll" with six
    // photos and a clip, "Trip" with one clip, and a song.
    std::vector<std::string> library() {
        const fs::path roll = dir / "LIB/Photos/Camera Roll", trip = dir / "LIB/Photos/Trip", music = dir / "LIB/Music";
        for (const auto& d : {roll, trip, music}) fs::create_directories(d);
        qv::test::MediaBatch batch;
        const char* colours[] = {"white", "yellow", "cyan", "0xF0F0F0", "0xFF4EAA", "black"};
        for (int i = 0; i < 6; ++i)
            batch.solidPng(colours[i], 640, 640, (roll / ("p" + std::to_string(i) + ".png")).string());
        batch.colourClip(3, (roll / "c.mp4").string()).colourClip(3, (trip / "t.mp4").string());
        EXPECT_TRUE(batch.run());
        EXPECT_FALSE(qv::test::makeToneWav(music.string(), "song.wav", 44100, 6, 2).empty());
        return {"--library", (dir / "LIB").string()};
    }

    fs::path dir;
    qv::test::ServiceProcess service{true};
};

TEST_F(ScreenContrastTest, SignedOutFeedsReadAtThreeToOne) { tour(kBrowsingFeeds); }

TEST_F(ScreenContrastTest, SignedOutSearchReadsAtThreeToOne) { tour(kBrowsingSearch); }

TEST_F(ScreenContrastTest, SignedOutMineAndLoginReadAtThreeToOne) { tour(kBrowsingSignIn); }

TEST_F(ScreenContrastTest, SignedInMineReadsAtThreeToOne) { tour(kSignedInMine); }

TEST_F(ScreenContrastTest, SignedInMorePagesReadAtThreeToOne) { tour(kSignedInMore); }

TEST_F(ScreenContrastTest, SignedInDiaryReadsAtThreeToOne) { tour(kSignedInDiary); }

TEST_F(ScreenContrastTest, SignedInOthersPagesReadAtThreeToOne) { tour(kSignedInOthers); }

TEST_F(ScreenContrastTest, MakingAClipReadsAtThreeToOne) { tour(kMakingAll, library()); }

TEST_F(ScreenContrastTest, PostingAClipReadsAtThreeToOne) { tour(kPostingAll); }

TEST_F(ScreenContrastTest, CountdownOnABrightPictureReadsAtThreeToOne) {
    const std::string wall = (dir / "white.mp4").string();
    qv::test::MediaBatch batch;
    batch.lavfi("color=c=white:s=320x320:r=30:d=20", "-c:v libx264 -pix_fmt yuv420p", wall);
    ASSERT_TRUE(batch.run());
    tour(kCountdownAll, {"--camera", wall});
    // The digit itself was read, not only the screen around it.
    std::ifstream in(dir / (fileName(kCountdownAll[0].screen) + ".json"));
    const auto dump = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(dump.is_array());
    EXPECT_TRUE(std::any_of(dump.begin(), dump.end(), [](const auto& v) {
        return v["text"].is_string() && v["text"] == "2" && v.contains("textFrame");
    }));
}

TEST_F(ScreenContrastTest, ChoosingFromTheLibraryReadsAtThreeToOne) { tour(kChoosingAll, library()); }

}  // namespace
