// Guards the window's partial redraws over the application's roads: with
// QV_CHECK_DAMAGE=1 the window host compares every partial redraw with a
// full render and logs each difference (a change that marked no damage and
// so would stay stale on screen). The run walks tabs, a pushed and popped
// screen, a scrolled list with a clip playing, the recorder with its camera
// picture and an alert, a clip recorded and taken on by ✓ to the editor,
// whose preview plays while a theme and a filter are picked and their rows
// turned by the wheel, in a window of SDL's offscreen driver, and fails on
// any such line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "integration/AppProcess.h"
#include "support/ServiceProcess.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> staleRedraws(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find("damage check:") != std::string::npos) out.push_back(line);
    return out;
}

class WindowDamageTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qvideo-damage-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    qv::test::ServiceProcess service{true};  // the demo: clips to play on the Find tab
};

// At a fractional scale (a 1920x1080 display's is 1.75), where damage is
// rounded out to whole pixels and a clip's rows fall between them.
TEST_F(WindowDamageTest, PartialRedrawsMatchAFullRenderAlongTheRoads) {
    // Each step waits for what it leads to; the few plain waits only let a
    // clip or a preview play for a while, which the check watches.
    std::ofstream(dir / "roads.txt")
        // A pushed screen and typing (the login), then the tabs.
        << "login 13800000051\nwait-text 拍摄视频 60\n"
           "tap-text 我的\nwait-no-text 拍摄视频 60\nwait-still 60\n"
           // The Find tab: a clip plays, the list scrolls under it.
           "network wifi\ntap-text 发现\nwait-text 播放 60\nwait-file "
        << (dir / "sb/Library/Caches/movie/*.mp4").string()
        << " 60\nwait 2\n"
           "drag 160 450 160 250 3000\nwait-still 60\n"
           "tap 160 536\nwait-text 拍摄视频 60\n"
           // The recorder: a segment, the close button's alert, back.
           "tap-text 拍摄视频\nwait-camera 60\npress 159 494 1\nwait-still 60\ntap 19 22\n"
           "wait-text 确定放弃拍摄的内容吗？ 60\ntap-text 确定\nwait-text 拍摄视频 60\nwait-still 60\n"
           // Once the recorder has slid away, again: a clip held past the
           // 4 s that ✓ (完成) needs, ✓, the editor:
           // its preview plays to the end (the play button shows again), then
           // a theme and a filter are picked, each row turned by the wheel
           // while the preview plays, which again plays to the end.
           "tap-text 拍摄视频\nwait-still 60\nwait-camera 60\npress 159 494 6\nwait-enabled 完成 60\ntap-text 完成\n"
           "wait-enabled 阳光 60\nwait-text 播放 60\n"
           "tap-text 阳光\nwheel 160 490 -3\nwait-still 60\nwait-text 播放 60\n"
           "tap-text 滤镜\nwait-enabled 午后 60\ntap-text 午后\nwheel 160 490 -3\nwait-still 60\nwait-text 播放 60\n";
    auto run = qv::test::runQvideo(
        {"--sandbox", (dir / "sb").string(), "--script", (dir / "roads.txt").string()}, service.origin(),
        dir / "stderr.txt", "", {{"SDL_VIDEODRIVER", "offscreen"}, {"QV_CHECK_DAMAGE", "1"}, {"QVIDEO_SCALE", "1.5"}});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto stale = staleRedraws(run.err);
    EXPECT_TRUE(stale.empty()) << stale.size() << " redraws left stale pixels, the first: " << stale.front();
}

// At 1.75 (a 1920x1080 display's), where the playing clips of a feed
// start between device pixels: each frame redraws the
// clip's rectangle, rounded out, while the picture covers the pixels it
// falls on whole; what lies beneath it must come out as a full render has it.
TEST_F(WindowDamageTest, PlayingClipsLeaveNoStalePixelsAtAFractionalScale) {
    std::ofstream(dir / "clips.txt") << "network wifi\ntap-text 发现\nwait-text 播放 60\nwait-file "
                                     << (dir / "sb/Library/Caches/movie/*.mp4").string()
                                     << " 60\nwait 3\n"
                                        // The list moved by less than a row: the clip plays on between pixels.
                                        "drag 160 450 160 421 0\nwait-still 60\nwait 3\n"
                                        "drag 160 450 160 250 3000\nwait-still 60\nwait 3\n";
    auto run = qv::test::runQvideo(
        {"--sandbox", (dir / "sb").string(), "--script", (dir / "clips.txt").string()}, service.origin(),
        dir / "stderr.txt", "", {{"SDL_VIDEODRIVER", "offscreen"}, {"QV_CHECK_DAMAGE", "1"}, {"QVIDEO_SCALE", "1.75"}});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto stale = staleRedraws(run.err);
    EXPECT_TRUE(stale.empty()) << stale.size() << " redraws left stale pixels, the first: " << stale.front();
}

}  // namespace
