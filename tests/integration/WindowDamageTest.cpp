// Guards the window's partial redraws over the application's roads: with
// QV_CHECK_DAMAGE=1 the window host compares every partial redraw with a
// full render and logs each difference (a change that marked no damage and
// so would stay stale on screen). The run walks tabs, a pushed and popped
// screen, typing, a scrolled list with a clip playing, the recorder, an
// alert, a toast and the editor's preview, in a window of SDL's offscreen
// driver, and fails on any such line.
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
    qv::test::ServiceProcess service;
};

TEST_F(WindowDamageTest, PartialRedrawsMatchAFullRenderAlongTheRoads) {
    std::ofstream(dir / "roads.txt")
        // A pushed screen and typing (the login), then the tabs.
        << "login 13800000051\nwait 1\n"
           "tap-text 我的\nwait 1\n"
           // The Find tab: a clip plays, the list scrolls under it.
           "network wifi\ntap-text 发现\nwait-text 播放 10\nwait 3\n"
           "drag 160 450 160 250 3000\nwait 2\n"
           "tap-text 拍摄\nwait 1\n"
           // The recorder: a segment, the close button's alert, back.
           "tap-text 拍摄视频\nwait 1\npress 159 494 1\nwait 1\ntap 19 22\n"
           "wait-text 确定放弃拍摄的内容吗？ 3\ntap-text 确定\nwait 1\n"
           // A toast: a segment too short to go on with.
           "tap-text 拍摄视频\nwait 1\npress 159 494 0.5\nwait 0.5\ntap 280 494\nwait 2\n"
           // The editor's preview with a theme, the next screen, typing.
           "press 159 494 2.5\nwait 1\ntap 280 494\nwait-enabled 阳光 30\ntap-text 阳光\nwait 3\n"
           "tap-text 下一步\nwait 1\ntap 160 250\ntype 窗口\nwait 1\n";
    auto run = qv::test::runQvideo({"--sandbox", (dir / "sb").string(), "--script", (dir / "roads.txt").string()},
                                   service.origin(), dir / "stderr.txt", "",
                                   {{"SDL_VIDEODRIVER", "offscreen"}, {"QV_CHECK_DAMAGE", "1"}});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto stale = staleRedraws(run.err);
    EXPECT_TRUE(stale.empty()) << stale.size() << " redraws left stale pixels, the first: " << stale.front();
}

}  // namespace
