// Guards the picture at the scales windows take by default (1.25 on a
// 1366x768 display, 1.75 on 1920x1080, 3.75 on 3840x2160): the stretched
// images of bars, buttons, fields and the tab bar are drawn from parts
// whose edges fall inside device pixels there, and a part's edge shared
// with its neighbour shows as a light or dark line one pixel thin. Runs of
// the application draw a few screens (a feed row, the phone login, the
// settings, the publish form) at the whole scales 1 and 2 and at the
// fractional ones, find every line one device pixel thin across at least
// 24 points, and fail on each that a fractional scale shows where the
// whole scales show none.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "integration/AppProcess.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "support/ServiceProcess.h"

namespace fs = std::filesystem;

namespace {

// A line one pixel thin: horizontal at `at` from `from` to `to`, or
// vertical at `at` from `from` to `to`; in points.
struct Line {
    bool horizontal = true;
    double at = 0, from = 0, to = 0;
};

// The screens of a tour: the lines that lead from the previous screen to this one.
struct Stop {
    const char* screen;
    const char* steps;
};

const std::vector<Stop> kBrowsing = {
    {"feed row", "tap-text 发现\nwait-text 播放 60\n"},
    {"phone login",
     "tap-text 我的\nwait-text 还没登录哦 60\ntap-text 点击登录\nwait-text 手机号 60\ntap-text 手机号\n"
     "wait-text 获取短信密码 60\n"},
    {"settings",
     "key escape\nwait-no-text 获取短信密码 60\nwait-still 60\n"
     "login 13800000001\ntap-text 我的\nwait-text 更多 60\ntap-text 更多\nwait-text 草稿箱 60\nwait-still 60\n"
     "tap-text 设置\nwait-text 退出登录 60\nwait-no-text 登录成功 60\n"},
};

// A clip recorded, taken on to the editor and to the post screen; the
// publish form with its two buttons.
const std::vector<Stop> kPublishing = {
    {"publish form",
     "tap-text 拍摄视频\nwait-camera 60\npress 159 494 5\nwait-enabled 完成 60\ntap-text 完成\n"
     "wait-enabled 阳光 60\ntap-text 下一步\nwait-text 设置封面 120\ntap-text 发布视频\n"
     "wait-enabled 发    布 120\n"},
};

const double kWholeScales[] = {1, 2};
const double kFractionalScales[] = {1.25, 1.5, 1.75};

// The colour channels of a pixel as given (the window is opaque).
int channel(uint32_t p, int i) { return int((p >> (8 * i)) & 0xFF); }

// Whether pixel `b` stands out from its two neighbours `a` and `c` across
// the line, which agree with each other: lighter or darker than both.
bool standsOut(uint32_t a, uint32_t b, uint32_t c) {
    bool lighter = true, darker = true, apart = false;
    for (int i = 0; i < 3; ++i) {
        const int ca = channel(a, i), cb = channel(b, i), cc = channel(c, i);
        if (std::abs(ca - cc) > 6) return false;
        lighter = lighter && cb >= std::max(ca, cc);
        darker = darker && cb <= std::min(ca, cc);
        apart = apart || std::min(std::abs(cb - ca), std::abs(cb - cc)) >= 8;
    }
    return apart && (lighter || darker);
}

// Whether pixel `b` differs from a neighbour across the line: an edge of
// something drawn there.
bool edge(uint32_t a, uint32_t b, uint32_t c) {
    for (int i = 0; i < 3; ++i)
        if (std::max(std::abs(channel(b, i) - channel(a, i)), std::abs(channel(b, i) - channel(c, i))) >= 8)
            return true;
    return false;
}

// Every line one pixel thin (or, with `edges`, every edge) at least `least`
// points long.
std::vector<Line> thinLines(const qv::Image& shot, double scale, double least, bool edges = false) {
    std::vector<Line> out;
    const int w = shot.pixelWidth(), h = shot.pixelHeight();
    const auto& px = shot.pixels();
    auto at = [&](int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; };
    const int shortest = std::max(24, int(std::ceil(least * scale)));
    for (int horizontal = 0; horizontal < 2; ++horizontal) {
        const int across = horizontal ? h : w, along = horizontal ? w : h;
        for (int i = 1; i + 1 < across; ++i) {
            int run = 0;
            for (int j = 0; j <= along; ++j) {
                bool thin = false;
                if (j < along) {
                    const uint32_t a = horizontal ? at(j, i - 1) : at(i - 1, j), b = horizontal ? at(j, i) : at(i, j),
                                   c = horizontal ? at(j, i + 1) : at(i + 1, j);
                    thin = edges ? edge(a, b, c) : standsOut(a, b, c);
                }
                if (thin) {
                    ++run;
                    continue;
                }
                if (run >= shortest) out.push_back({horizontal == 1, (i + 0.5) / scale, (j - run) / scale, j / scale});
                run = 0;
            }
        }
    }
    return out;
}

// Whether an edge of a whole scale lies where this line does (within a
// point across it, overlapping along): the line is part of what is drawn
// (a field's outline, a separator), not a seam between parts.
bool known(const Line& line, const std::vector<Line>& whole) {
    for (const auto& other : whole)
        if (other.horizontal == line.horizontal && std::fabs(other.at - line.at) <= 1.0 && other.from < line.to &&
            line.from < other.to)
            return true;
    return false;
}

// The pictures a screen shows (a feed's clips and banner, a cover): views
// of 100 by 100 points or more showing an image, whose content differs
// from run to run.
std::vector<qv::Rect> pictures(const fs::path& dump) {
    std::ifstream in(dump);
    const auto views = nlohmann::json::parse(in, nullptr, false);
    std::vector<qv::Rect> out;
    if (!views.is_array()) return out;
    for (const auto& v : views) {
        const std::string kind = v.value("class", "");
        if (kind != "ImageView" && kind != "QVMovieView") continue;
        const auto& f = v["frame"];
        const qv::Rect r{f.value("x", 0.0), f.value("y", 0.0), f.value("width", 0.0), f.value("height", 0.0)};
        if (r.width() >= 100 && r.height() >= 100) out.push_back(r);
    }
    return out;
}

bool inPicture(const Line& line, const std::vector<qv::Rect>& pictures) {
    const qv::Point middle =
        line.horizontal ? qv::Point{(line.from + line.to) / 2, line.at} : qv::Point{line.at, (line.from + line.to) / 2};
    for (const auto& r : pictures)
        if (r.insetBy(-1, -1).contains(middle)) return true;
    return false;
}

std::string fileName(const std::string& screen, double scale) {
    std::string out;
    for (char c : screen) out += c == ' ' ? '-' : c;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "@%g.png", scale);
    return out + suffix;
}

class ScreenSeamTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qvideo-seams-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!std::getenv("QV_KEEP_TOUR")) fs::remove_all(dir);
    }

    // Plays the tour at the scale in a run of its own, snapshotting each stop.
    void play(const std::vector<Stop>& stops, double scale) {
        char name[32];
        std::snprintf(name, sizeof name, "%g", scale);
        const fs::path run = dir / name;
        fs::create_directories(run);
        {
            std::ofstream script(run / "tour.txt");
            for (const auto& stop : stops)
                script << steps(stop.steps, scale) << "wait-still 60\nsnapshot "
                       << (dir / fileName(stop.screen, scale)).string() << "\ndump "
                       << (dir / fileName(stop.screen, scale)).string() << ".json\n";
        }
        const auto exit = qv::test::runQvideo({"--headless", "--sandbox", (run / "sb").string(), "--script",
                                               (run / "tour.txt").string(), "--scale", name},
                                              service.origin(), run / "stderr.txt");
        EXPECT_EQ(exit.status, 0) << "at scale " << scale << ": " << exit.err;
    }

    // The stand-in sends a number at most three codes a day: each run
    // signs in with a number of its own.
    static std::string steps(std::string text, double scale) {
        const std::string demo = "login 13800000001";
        if (const auto at = text.find(demo); at != std::string::npos)
            text.replace(at, demo.size(), "login 13900000" + std::to_string(100 + int(std::lround(scale * 100)) % 900));
        return text;
    }

    std::shared_ptr<qv::Image> shot(const std::string& screen, double scale) {
        std::ifstream png(dir / fileName(screen, scale), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
        return bytes.empty() ? nullptr : qv::Image::decode(std::string_view(bytes), scale);
    }

    // Each tour at every scale, then each screen's lines compared.
    void check(const std::vector<Stop>& stops) {
        for (double scale : kWholeScales) play(stops, scale);
        for (double scale : kFractionalScales) play(stops, scale);
        constexpr double kLeast = 24;  // points: longer than any stroke of a glyph
        for (const auto& stop : stops) {
            SCOPED_TRACE(stop.screen);
            std::vector<Line> whole;
            for (double scale : kWholeScales) {
                auto image = shot(stop.screen, scale);
                ASSERT_TRUE(image) << "not reached at scale " << scale;
                for (const auto& line : thinLines(*image, scale, kLeast, true)) whole.push_back(line);
            }
            for (double scale : kFractionalScales) {
                auto image = shot(stop.screen, scale);
                ASSERT_TRUE(image) << "not reached at scale " << scale;
                const auto shown = pictures(dir / (fileName(stop.screen, scale) + ".json"));
                int found = 0;
                for (const auto& line : thinLines(*image, scale, kLeast)) {
                    if (known(line, whole) || inPicture(line, shown)) continue;
                    if (++found > 8) continue;  // the first few tell enough
                    ADD_FAILURE() << "at scale " << scale << " a line one pixel thin "
                                  << (line.horizontal ? "across at y " : "down at x ") << line.at << " from "
                                  << line.from << " to " << line.to << " (points) that scales 1 and 2 do not show";
                }
            }
        }
    }

    fs::path dir;
    qv::test::ServiceProcess service{true};
};

TEST_F(ScreenSeamTest, FeedLoginAndSettingsShowNoSeamAtFractionalScales) { check(kBrowsing); }

TEST_F(ScreenSeamTest, PublishFormShowsNoSeamAtFractionalScales) { check(kPublishing); }

}  // namespace
