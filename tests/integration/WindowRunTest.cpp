// Guards the application in a real window, as people run it: on a virtual X
// display, the window host shows the screens while the effects engine draws
// the editor's preview with its own GL context on the same thread. A clip is
// recorded, dressed with a theme, rendered and published; the run fails on
// any GL context error in the application's log or on a dark preview.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <vector>

#include "integration/AppProcess.h"
#include "platform/ui/Image.h"
#include "support/ServiceProcess.h"
#include "support/VirtualDisplay.h"

namespace fs = std::filesystem;

namespace {

// The mean luma (0 to 255) of a rectangle of a snapshot of the 320-point
// wide screen, in points.
double meanLuma(const qv::Image& image, double x, double y, double w, double h) {
    const double s = image.pixelWidth() / 320.0;
    const int x0 = static_cast<int>(x * s), y0 = static_cast<int>(y * s);
    const int x1 = std::min(image.pixelWidth(), static_cast<int>((x + w) * s));
    const int y1 = std::min(image.pixelHeight(), static_cast<int>((y + h) * s));
    double sum = 0;
    long n = 0;
    for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px) {
            const uint32_t p = image.pixels()[static_cast<size_t>(py) * image.pixelWidth() + px];
            sum += 0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF);
            ++n;
        }
    return n ? sum / n : 0;
}

std::vector<std::string> glErrors(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find("GLContext") != std::string::npos || line.find("eglMakeCurrent") != std::string::npos)
            out.push_back(line);
    return out;
}

class WindowRunTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qvideo-window-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    qv::test::ServiceProcess service;
};

// Record, ✓, the editor with a theme, "下一步", a description, publish: in
// a window whose surface SDL shows its default way, and through SDL's own
// GL renderer (as where the video driver has no surface of its own).
TEST_P(WindowRunTest, RecordsDressesAndPublishesInAWindow) {
    qv::test::VirtualDisplay x;
    ASSERT_TRUE(x.error().empty()) << x.error();

    // Each step waits for what it needs: the camera's pictures reaching the
    // recorder before the press (held well past the 4 s that ✓ needs), ✓
    // taking touches, the editor's themes, the post screen's description
    // field; the theme's play, its first picture shown, before the editor's
    // picture is taken.
    const fs::path editor = dir / "editor.png", post = dir / "post.png";
    std::ofstream(dir / "publish.txt")
        << "login 13800000031\ntap-text 拍摄视频\nwait-camera 60\n"
        << "press 159 494 5.5\nwait-enabled 完成 60\ntap-text 完成\nwait-enabled 阳光 60\ntap-text 阳光\n"
           "wait-preview 60\nwait-enabled 下一步 60\nsnapshot "
        << editor.string() << "\ntap-text 下一步\nwait-enabled 说点什么吧… 60\ntap 160 250\ntype 窗口里的第一条\n"
        << "wait-enabled 发    布 120\nsnapshot " << post.string() << "\ntap-text 发    布\nwait-text 继续分享: 120\n";
    std::vector<std::pair<std::string, std::string>> env;
    if (std::string(GetParam()) == "renderer") env = {{"SDL_FRAMEBUFFER_ACCELERATION", "1"}};
    auto run = qv::test::runQvideo({"--sandbox", (dir / "sb").string(), "--script", (dir / "publish.txt").string()},
                                   service.origin(), dir / "stderr.txt", x.display(), env);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto errors = glErrors(run.err);
    EXPECT_TRUE(errors.empty()) << errors.size() << " GL context errors, the first: " << errors.front();

    auto shot = qv::Image::fromFile(editor.string());
    ASSERT_TRUE(shot) << editor;
    // The preview fills the editor's width under its bar.
    EXPECT_GT(meanLuma(*shot, 20, 84, 280, 280), 40) << "the editor's preview is dark";

    ASSERT_EQ(service.requests("api/v3/video/fileupload").size(), 1u);
    EXPECT_EQ(service.requests("api/v3/video/create").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, WindowRunTest, ::testing::Values("default", "renderer"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
