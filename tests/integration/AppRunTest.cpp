// Guards the application binary end to end: it starts against the service
// stand-in, draws the Shoot tab, plays a script of taps through its own touch
// path, and reports a script line that fails by its number.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "integration/AppProcess.h"
#include "platform/ui/ScriptRunner.h"
#include "support/ServiceProcess.h"

namespace fs = std::filesystem;

namespace {

using Run = qv::test::AppExit;

// Runs the application headless with the arguments, its stderr captured.
Run runApp(const std::vector<std::string>& args, const std::string& service, const fs::path& dir) {
    return qv::test::runQvideo(args, service, dir / "stderr.txt");
}

nlohmann::json readJson(const fs::path& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in, nullptr, false);
}

// The index of the selected tab: the tab bar's selected button, counted
// from the left by its place in the bar.
int selectedTab(const nlohmann::json& dump) {
    double barWidth = 0;
    for (const auto& v : dump)
        if (v.value("class", "") == "TabBar") barWidth = v["frame"]["width"].get<double>();
    for (const auto& v : dump)
        if (v.value("class", "") == "Button" && v.value("selected", false) && barWidth > 0 &&
            v["frame"]["y"].get<double>() >= 500)
            return static_cast<int>(v["frame"]["x"].get<double>() / (barWidth / 3) + 0.5);
    return -1;
}

// Every text the dump shows.
std::vector<std::string> texts(const nlohmann::json& dump) {
    std::vector<std::string> out;
    for (const auto& v : dump)
        if (v.contains("text") && v["text"].is_string()) out.push_back(v["text"]);
    return out;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Tests that neither show the demo content nor sign in as a demo user: their
// stand-in starts plain, which comes up sooner than one seeding the demo.
bool runsOnAPlainStandIn() {
    static const std::set<std::string> plain = {
        "StartsOnTheShootTabWithItsStateInTheSandbox",      "ScriptRecordsTwoSegmentsIntoADraft",
        "ScriptImportsALibraryVideoThroughThePicker",       "ARecordingGivenUpLeavesNoFile",
        "ASecondCopyOnASandboxInUseStopsAndTouchesNothing", "ATermOrIntSignalEndsAScriptedRun"};
    return plain.count(::testing::UnitTest::GetInstance()->current_test_info()->name()) > 0;
}

class AppRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qvideo-run-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    qv::test::ServiceProcess service{!runsOnAPlainStandIn()};
};

TEST_F(AppRunTest, StartsOnTheShootTabWithItsStateInTheSandbox) {
    // The application runs until the Shoot tab shows at rest and start-up
    // has asked the store for the version and sent the run counter; stopped
    // as a person would stop it, it draws the screen as it quits.
    const fs::path shot = dir / "shot.png";
    std::ofstream(dir / "shown.txt") << "wait-text 拍摄视频 60\nwait-still 60\n";
    const pid_t app = qv::test::startQvideo({"--headless", "--script", (dir / "shown.txt").string(), "--run-for", "600",
                                             "--snapshot", shot.string(), "--sandbox", (dir / "sb").string()},
                                            service.origin(), dir / "stderr.txt");
    ASSERT_GT(app, 0);
    const bool lookup = service.waitForRequests("/lookup", 1, 60);
    const bool counted = service.waitForRequests("api/v2/common/runcounter", 1, 60);
    kill(app, SIGTERM);
    const auto run = qv::test::waitQvideo(app, dir / "stderr.txt");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(lookup);
    EXPECT_TRUE(counted);
    ASSERT_TRUE(fs::exists(shot));
    EXPECT_GT(fs::file_size(shot), 10000u);
    EXPECT_TRUE(fs::exists(dir / "sb/Documents/qvideo_db.sqlite"));
    EXPECT_TRUE(fs::exists(dir / "sb/Library/Preferences"));
}

TEST_F(AppRunTest, ScriptSwitchesTabsAndNamesAFailingLine) {
    std::ofstream(dir / "tabs.txt") << "# Find, then Mine\n"
                                       "wait-text 拍摄视频 60\n"
                                       "dump "
                                    << (dir / "shoot.json").string()
                                    << "\n"
                                       "tap-text 发现\n"
                                       "wait-no-text 拍摄视频 60\n"
                                       "dump "
                                    << (dir / "find.json").string()
                                    << "\n"
                                       "snapshot "
                                    << (dir / "find.png").string()
                                    << "\n"
                                       "tap-text 我的\n"
                                       "wait-text 点击登录 60\n"
                                       "dump "
                                    << (dir / "mine.json").string() << "\n";
    auto run = runApp({"--headless", "--sandbox", (dir / "sb").string(), "--script", (dir / "tabs.txt").string()},
                      service.origin(), dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto shoot = readJson(dir / "shoot.json");
    const auto find = readJson(dir / "find.json");
    const auto mine = readJson(dir / "mine.json");
    EXPECT_EQ(selectedTab(shoot), 1);
    EXPECT_TRUE(contains(texts(shoot), "拍摄视频"));
    EXPECT_EQ(selectedTab(find), 2);
    EXPECT_FALSE(contains(texts(find), "拍摄视频"));
    EXPECT_EQ(selectedTab(mine), 0);
    EXPECT_TRUE(fs::exists(dir / "find.png"));

    std::ofstream(dir / "bad.txt") << "wait 0.1\n\nwait-text 没有这段文字 0.5\ntap-text 发现\n";
    run = runApp({"--headless", "--sandbox", (dir / "sb").string(), "--script", (dir / "bad.txt").string()},
                 service.origin(), dir);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("line 3"), std::string::npos) << run.err;
}

// Guards the phone login end to end: the script opens the login chooser,
// picks the phone way, asks for a code and signs in, and the stand-in's log
// holds both requests with their fields; a number the service refuses
// fails the line with the toast shown, and the options are checked.
TEST_F(AppRunTest, ScriptLogsInByPhone) {
    std::ofstream(dir / "login.txt") << "wait-text 拍摄视频 60\n"
                                        "login 13800000001\n"
                                        "snapshot "
                                     << (dir / "after.png").string() << "\n";
    auto run = runApp({"--headless", "--sandbox", (dir / "sb").string(), "--script", (dir / "login.txt").string()},
                      service.origin(), dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto sent = service.requests("api/smspwd/send");
    const auto verified = service.requests("api/smspwd/verify");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(verified.size(), 1u);
    EXPECT_EQ(sent[0]["params"]["mobile"], "13800000001");
    EXPECT_EQ(sent[0]["params"]["clienttype"], "16");
    EXPECT_EQ(verified[0]["params"]["mobile"], "13800000001");
    EXPECT_EQ(verified[0]["params"]["smspwd"], "123456");
    EXPECT_EQ(verified[0]["params"]["channel"], "0");
    EXPECT_TRUE(verified[0]["params"].contains("deviceid"));

    std::ofstream(dir / "refused.txt") << "login 17000000001\n";
    run = runApp({"--headless", "--sandbox", (dir / "sb2").string(), "--script", (dir / "refused.txt").string()},
                 service.origin(), dir);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("该手机号未注册Quelmo"), std::string::npos) << run.err;

    std::ofstream(dir / "wechat.txt") << "login wechat\n";
    run = runApp({"--headless", "--apps", "none", "--sandbox", (dir / "sb3").string(), "--script",
                  (dir / "wechat.txt").string()},
                 service.origin(), dir);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("no WeChat entry"), std::string::npos) << run.err;

    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--apps", "telegraph"}, std::vector<std::string>{"--app-answer", "maybe"}}) {
        std::vector<std::string> args = {"--headless", "--run-for", "0"};
        args.insert(args.end(), bad.begin(), bad.end());
        run = runApp(args, service.origin(), dir);
        EXPECT_EQ(run.status, 2) << bad[0];
    }
}

// The command line's probe of one stream of a clip: "codec width height
// duration" (width and height 0 for sound), or empty.
std::string probe(const fs::path& clip, const char* stream) {
    const std::string command = std::string("ffprobe -v error -select_streams ") + stream +
                                " -show_entries stream=codec_name,width,height,duration -of csv=p=0 '" + clip.string() +
                                "' 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

double probedDuration(const fs::path& clip) {
    const std::string line = probe(clip, "v:0");
    const size_t comma = line.find_last_of(',');
    return comma == std::string::npos ? -1 : std::atof(line.c_str() + comma + 1);
}

// The recorded length the session file gives ("Duration"), or -1.
double sessionDuration(const std::string& plist) {
    const std::string key = "<key>Duration</key>";
    const size_t at = plist.find(key);
    if (at == std::string::npos) return -1;
    const size_t open = plist.find('>', plist.find('<', at + key.size()));
    return open == std::string::npos ? -1 : std::atof(plist.c_str() + open + 1);
}

// How long each press line of a script run with QV_SCRIPT_TIMES took, from
// the end of the line before to its own end (the touch, the hold and the
// release), in seconds, from the run's stderr.
std::vector<double> pressesHeld(const std::string& err) {
    std::vector<double> held;
    double last = -1;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        double at = 0;
        if (std::sscanf(line.c_str(), "script: %lf", &at) != 1) continue;
        if (line.find(" done: press ") != std::string::npos && last >= 0) held.push_back(at - last);
        last = at;
    }
    return held;
}

// Guards the recording screen from outside: two held segments and a draft
// leave a record folder with both segments (H.264 480x480 with AAC), the
// thumbnail, the session file and a draft row, and a fresh folder for the
// next clip; a denied camera shows its alert and opens nothing; bad capture
// options are refused.
TEST_F(AppRunTest, ScriptRecordsTwoSegmentsIntoADraft) {
    // Two held segments, together well past the 4 s a draft needs, each
    // pressed once the camera's pictures reach the recorder; the draft is
    // done once its thumbnail is written and the recorder is ready for the
    // next clip (its folder is opened in the step that lists the draft,
    // after the thumbnail is made on a queue).
    const fs::path sandbox = dir / "sb";
    std::ofstream(dir / "record.txt") << "tap-text 拍摄视频\nwait-camera 60\npress 159 494 3.5\nwait-camera 60\n"
                                      << "press 159 494 2.5\nwait-enabled 存草稿 60\ntap-text 存草稿\nwait-file "
                                      << (sandbox / "Documents/recordMovie/*/*.jpg").string()
                                      << " 60\nwait-camera 60\n";
    // The script's times give how long each press was really held.
    auto run =
        qv::test::runQvideo({"--headless", "--sandbox", sandbox.string(), "--script", (dir / "record.txt").string()},
                            service.origin(), dir / "stderr.txt", "", {{"QV_SCRIPT_TIMES", "1"}});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto held = pressesHeld(run.err);
    ASSERT_EQ(held.size(), 2u) << run.err;
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(dir / "sb/Documents/recordMovie")) folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    ASSERT_EQ(folders.size(), 2u);
    const std::string stamp = folders[0].filename().string();
    EXPECT_EQ(stamp.size(), 17u);
    // The next clip's folder: only its session file, naming the user.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(folders[1]), fs::directory_iterator()),
              std::vector<fs::path>{folders[1] / "sessionConfig.dat"});
    std::ifstream in(folders[0] / "sessionConfig.dat");
    std::stringstream plist;
    plist << in.rdbuf();
    for (const char* key : {"RecordSegments", "OutputUrl", "Duration", "Identifier", "Date", "UserID"})
        EXPECT_NE(plist.str().find(std::string("<key>") + key + "</key>"), std::string::npos) << key;
    // A press is held by the wall clock, which a busy machine may serve
    // late or stretch: the segments hold what the recorder says it
    // recorded, each at most as long as its press was really held.
    const double recorded = sessionDuration(plist.str());
    EXPECT_GT(recorded, 4.0);
    struct Case {
        const char* file;
        double held;
    } cases[] = {{".0.mp4", held[0]}, {".1.mp4", held[1]}};
    double total = 0;
    for (const auto& c : cases) {
        const fs::path clip = folders[0] / (stamp + c.file);
        ASSERT_TRUE(fs::exists(clip)) << c.file;
        EXPECT_EQ(probe(clip, "v:0").rfind("h264,480,480,", 0), 0u) << probe(clip, "v:0");
        EXPECT_EQ(probe(clip, "a:0").rfind("aac", 0), 0u) << probe(clip, "a:0");
        const double seconds = probedDuration(clip);
        EXPECT_GT(seconds, 0.5) << c.file;
        EXPECT_LT(seconds, c.held + 0.1) << c.file;
        total += seconds;
    }
    EXPECT_NEAR(total, recorded, 0.1);
    EXPECT_TRUE(fs::exists(folders[0] / (stamp + ".jpg")));

    std::ofstream(dir / "deny.txt") << "tap-text 拍摄视频\nwait-text 请在设置中允许访问相机 60\n";
    run = runApp({"--headless", "--deny", "camera", "--sandbox", (dir / "sb2").string(), "--script",
                  (dir / "deny.txt").string()},
                 service.origin(), dir);
    EXPECT_EQ(run.status, 0) << run.err;

    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--deny", "sky"}, std::vector<std::string>{"--camera", "/no/such/clip.mp4"},
          std::vector<std::string>{"--microphone"}}) {
        std::vector<std::string> args = {"--headless", "--run-for", "0"};
        args.insert(args.end(), bad.begin(), bad.end());
        run = runApp(args, service.origin(), dir);
        EXPECT_EQ(run.status, 2) << bad[0];
    }
}

// Guards the library-video import from outside: the create page's import
// entry lists the library's albums (camera roll first), the grid refuses a
// clip under 2 s with its toast and opens the trim step on the one tapped
// by its caption, and "下一步" twice leaves the trimmed clip and its
// 480x480 crop, each in a new record folder.
TEST_F(AppRunTest, ScriptImportsALibraryVideoThroughThePicker) {
    const fs::path roll = dir / "LIB/Photos/Camera Roll";
    fs::create_directories(roll);
    fs::create_directories(dir / "LIB/Photos/Trip");
    const std::string make = "ffmpeg -loglevel error -y -f lavfi -i ";
    ASSERT_EQ(std::system((make +
                           "'testsrc2=s=640x360:r=30:d=9.9' -f lavfi -i 'sine=frequency=440:d=9.9' "
                           "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest '" +
                           (roll / "a.mp4").string() + "'")
                              .c_str()),
              0);
    ASSERT_EQ(std::system((make + "'testsrc2=s=320x320:r=30:d=1.5' -c:v libx264 -preset ultrafast -pix_fmt yuv420p '" +
                           (roll / "b.mp4").string() + "'")
                              .c_str()),
              0);
    ASSERT_EQ(
        std::system((make + "'color=c=orange:s=64x64:r=30:d=3' -c:v libx264 -preset ultrafast -pix_fmt yuv420p '" +
                     (dir / "LIB/Photos/Trip/t.mp4").string() + "'")
                        .c_str()),
        0);
    // Each step is waited for by what it shows: the second album listed,
    // the grid's captions, the refused clip's toast gone from over the grid,
    // the trim step with the clip's length read, the crop step, and the
    // editor once the crop is written.
    std::ofstream(dir / "import.txt")
        << "tap-text 本地视频\nwait-text Trip 60\nsnapshot " << (dir / "albums.png").string() << "\ndump "
        << (dir / "albums.json").string()
        << "\ntap-text Camera Roll\nwait-text 0:01 60\ntap-text 0:01\n"
           "wait-text 视频不能短于2秒 60\nwait-enabled 0:09 60\ntap-text 0:09\n"
           "wait-text 选择片段 60\nwait-text 00:09.9 60\ntap-text 下一步\n"
           "wait-text 选择画面 60\nwait-enabled 下一步 60\ntap-text 下一步\nwait-text 编辑 60\n";
    auto run = runApp({"--headless", "--sandbox", (dir / "sb").string(), "--library", (dir / "LIB").string(),
                       "--script", (dir / "import.txt").string()},
                      service.origin(), dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto albums = readJson(dir / "albums.json");
    auto topOf = [&](const std::string& text) {
        for (const auto& v : albums)
            if (v.contains("text") && v["text"].is_string() && v["text"] == text) return v["frame"]["y"].get<double>();
        return -1.0;
    };
    ASSERT_GE(topOf("Camera Roll"), 0);
    EXPECT_LT(topOf("Camera Roll"), topOf("Trip")) << "the camera roll first";
    EXPECT_TRUE(contains(texts(albums), "2")) << "two videos in the camera roll";

    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(dir / "sb/Documents/recordMovie")) folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    ASSERT_EQ(folders.size(), 2u);
    const fs::path trimmed = folders[0] / (folders[0].filename().string() + ".mp4");
    const fs::path cropped = folders[1] / (folders[1].filename().string() + ".mp4");
    EXPECT_EQ(probe(trimmed, "v:0").rfind("h264,640,360,", 0), 0u) << probe(trimmed, "v:0");
    EXPECT_EQ(probe(cropped, "v:0").rfind("h264,480,480,", 0), 0u) << probe(cropped, "v:0");
    EXPECT_EQ(probe(cropped, "a:0").rfind("aac", 0), 0u) << probe(cropped, "a:0");
    EXPECT_NEAR(probedDuration(cropped), 9.9, 0.3);
}

}  // namespace

// Guards the exit after a login asked from the Mine tab: the login gate
// holds the Mine page to the end of the process, and nothing the page
// reaches may be gone when it is let go; the run ends cleanly under the
// sanitizers.
TEST_F(AppRunTest, ExitsCleanlyAfterALoginAskedFromTheMineTab) {
    // The Mine page shows its login offer, then the demo user's name once
    // signed in; the run ends with what that brings still under way.
    std::ofstream(dir / "mine-login.txt")
        << "wait-text 拍摄视频 60\ntap 53 540\nwait-text 点击登录 60\nlogin 13800000001\nwait-text 小鹿 60\n";
    auto run = runApp({"--headless", "--sandbox", (dir / "sb").string(), "--script", (dir / "mine-login.txt").string()},
                      service.origin(), dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("AddressSanitizer"), std::string::npos) << run.err;
    EXPECT_EQ(service.requests("api/smspwd/verify").size(), 1u);
}

// Guards against a second copy started on a sandbox in use tidying away
// what the first one is writing: it says so and ends with an error, and a
// record folder that the start-up tidying removes survives it; once the
// first copy has ended, the next one starts and tidies as usual.
TEST_F(AppRunTest, ASecondCopyOnASandboxInUseStopsAndTouchesNothing) {
    const fs::path sandbox = dir / "sb";
    const fs::path ready = dir / "ready.png";
    std::ofstream(dir / "first.txt") << "wait-text 拍摄视频 60\nsnapshot " << ready.string() << "\n";
    const pid_t first = qv::test::startQvideo(
        {"--headless", "--sandbox", sandbox.string(), "--script", (dir / "first.txt").string(), "--run-for", "600"},
        service.origin(), dir / "first-stderr.txt");
    ASSERT_GT(first, 0);
    int firstStatus = 0;
    bool running = true;
    // However the test ends, the first copy does not outlive it.
    struct Reaper {
        pid_t pid;
        bool& running;
        ~Reaper() {
            if (!running) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reaper{first, running};
    // Started, its start-up tidying done.
    for (int i = 0; i < 1200 && running && !fs::exists(ready); ++i) {
        usleep(50 * 1000);
        running = waitpid(first, &firstStatus, WNOHANG) == 0;
    }
    ASSERT_TRUE(fs::exists(ready)) << "the first copy did not start within 60 s";
    // Looked at again: it may have ended while it wrote the picture.
    auto firstState = [&] {
        if (!running) return "the first copy had ended (status " + std::to_string(firstStatus) + ")";
        const pid_t ended = waitpid(first, &firstStatus, WNOHANG);
        running = ended == 0;
        return running ? std::string("the first copy runs")
                       : "the first copy has ended (status " + std::to_string(firstStatus) + ")";
    };
    const std::string beforeSecond = firstState();
    ASSERT_TRUE(running) << beforeSecond;

    // What the tidying would remove: a folder with nothing that plays.
    const fs::path planted = sandbox / "Documents/recordMovie/20150101010101001";
    fs::create_directories(planted);
    std::ofstream(planted / "20150101010101001.mp4") << "being written";
    auto second = runApp({"--headless", "--sandbox", sandbox.string(), "--run-for", "0"}, service.origin(), dir);
    EXPECT_EQ(second.status, 1) << second.err << "\nafter the second copy: " << firstState();
    EXPECT_NE(second.err.find("in use by another copy"), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("process " + std::to_string(first)), std::string::npos) << second.err;
    EXPECT_TRUE(fs::exists(planted / "20150101010101001.mp4"));

    ASSERT_TRUE(running) << firstState();
    kill(first, SIGTERM);
    const auto firstExit = qv::test::waitQvideo(first, dir / "first-stderr.txt");
    running = false;
    EXPECT_EQ(firstExit.status, 0) << firstExit.err;
    auto third = runApp({"--headless", "--sandbox", sandbox.string(), "--run-for", "0"}, service.origin(), dir);
    EXPECT_EQ(third.status, 0) << third.err;
    EXPECT_FALSE(fs::exists(planted)) << "the next copy's start-up tidied it";
}

// Guards against a scripted run that only SIGKILL ends: SIGTERM and SIGINT
// stop the script at the line it is waiting on, and the run ends as one
// without a script would, its state written, with status 0 and a word on
// where the script stood.
TEST_F(AppRunTest, ATermOrIntSignalEndsAScriptedRun) {
    for (const int signal : {SIGTERM, SIGINT}) {
        const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
        SCOPED_TRACE(name);
        const fs::path sandbox = dir / name;
        const fs::path ready = dir / (name + ".png");
        std::ofstream(dir / "waits.txt") << "wait-text 拍摄视频 30\nsnapshot " << ready.string()
                                         << "\nwait-text 不会出现的字 600\n";
        const pid_t app = qv::test::startQvideo(
            {"--headless", "--sandbox", sandbox.string(), "--script", (dir / "waits.txt").string()}, service.origin(),
            dir / "stderr.txt");
        ASSERT_GT(app, 0);
        for (int i = 0; i < 1200 && !fs::exists(ready) && waitpid(app, nullptr, WNOHANG) == 0; ++i) usleep(50 * 1000);
        ASSERT_TRUE(fs::exists(ready)) << "the script did not reach its long wait within 60 s";
        kill(app, signal);
        // Far below the wait's 600 s: only the signal ends it this soon.
        const auto run = qv::test::waitQvideo(app, dir / "stderr.txt", 120);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("qvideo: " + name + ": " + (dir / "waits.txt").string() +
                               ": line 3: wait-text 不会出现的字 600: " + qv::ScriptRunner::kStoppedReason),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(fs::exists(sandbox / "Documents/qvideo_db.sqlite"));
        EXPECT_TRUE(fs::exists(sandbox / "Library/Preferences"));
    }
}

// Guards the discard from outside: a segment recorded and given up with
// the close button and "确定" leaves no clip and no record folder.
TEST_F(AppRunTest, ARecordingGivenUpLeavesNoFile) {
    // The screen asks first once the segment is written and listed, which
    // the second wait-camera waits for; the close button shows again once
    // the bars have faded back in after the release.
    std::ofstream(dir / "discard.txt") << "tap-text 拍摄视频\nwait-camera 60\npress 159 494 1\nwait-camera 60\n"
                                       << "wait-enabled 关闭 60\ntap-text 关闭\nwait-text 确定放弃拍摄的内容吗？ 60\n"
                                          "tap-text 确定\nwait-no-file "
                                       << (dir / "sb/Documents/recordMovie/*").string() << " 60\n";
    auto run = runApp({"--headless", "--sandbox", (dir / "sb").string(), "--script", (dir / "discard.txt").string()},
                      service.origin(), dir);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "sb/Documents/recordMovie"))
        left.push_back(entry.path().lexically_relative(dir / "sb/Documents/recordMovie").string());
    EXPECT_TRUE(left.empty()) << left.front();
}

// Guards the check from outside with the demo user: the script signs in,
// cuts the network and brings it back, dumps the screen and draws it; the
// stand-in's log holds the login. A network word the command does not know
// fails its line by number.
TEST_F(AppRunTest, DemoUserScriptDumpsAndSwitchesTheNetwork) {
    std::ofstream(dir / "demo.txt") << "wait-text 拍摄视频 60\n"
                                       "login 13800000001\n"
                                       "network none\n"
                                       "network mobile\n"
                                       "network wifi\n"
                                       "dump "
                                    << (dir / "screen.json").string()
                                    << "\n"
                                       "snapshot "
                                    << (dir / "screen.png").string() << "\n";
    auto run = runApp({"--headless", "--sandbox", (dir / "sb").string(), "--script", (dir / "demo.txt").string()},
                      service.origin(), dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto verified = service.requests("api/smspwd/verify");
    ASSERT_EQ(verified.size(), 1u);
    EXPECT_EQ(verified[0]["params"]["mobile"], "13800000001");
    const auto dump = readJson(dir / "screen.json");
    ASSERT_TRUE(dump.is_array());
    EXPECT_FALSE(dump.empty());
    EXPECT_GT(fs::file_size(dir / "screen.png"), 1000u);

    std::ofstream(dir / "bad-net.txt") << "network wifi\nnetwork carrier-pigeon\n";
    run = runApp({"--headless", "--sandbox", (dir / "sb2").string(), "--script", (dir / "bad-net.txt").string()},
                 service.origin(), dir);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("line 2: network carrier-pigeon"), std::string::npos) << run.err;
}

// Guards the Find tab from outside with the demo content: the first
// appearance asks the hot feed's page 0 and the running activities, upward
// drags page on by 6, the played clip lands in the movie folder and is
// counted, "最新" asks its feed once and switching back asks nothing; on
// mobile data no clip is fetched.
TEST_F(AppRunTest, FindTabScriptPagesPlaysAndSwitchesFeeds) {
    {
        std::ofstream script(dir / "find.txt");
        // A row's play count shows once the first page is in. Each brisk
        // flick glides to the end of what is loaded and asks the next page,
        // whose reply ends the footer's "正在加载…"; two would do, the others
        // are spare. The first row plays, and its clip is kept once fetched.
        script << "network wifi\ntap-text 发现\nwait-text 播放 60\n"
               << "snapshot " << (dir / "find.png").string() << "\n";
        for (int i = 0; i < 4; ++i) script << "drag 160 450 160 100 10000\nwait-still 60\nwait-no-text 正在加载… 60\n";
        script << "wait-file " << (dir / "sb/Library/Caches/movie/*.mp4").string() << " 60\n";
        // The hot list hides at once, so the play count shown is the newest
        // feed's. Switching back asks nothing: the tap decides at once, and
        // the second after it, once the list is at rest, is where an ask
        // would show in the log (a late one is missed, never a failure).
        script << "tap-text 最新\nwait-text 播放 60\ntap-text 热门\nwait-still 60\nwait 1\n";
    }
    auto run = runApp({"--headless", "--sandbox", (dir / "sb").string(), "--script", (dir / "find.txt").string()},
                      service.origin(), dir);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> pages;
    for (const auto& r : service.requests("api/v2/common/plist")) {
        pages.push_back(r["params"].value("pagenum", ""));
        EXPECT_EQ(r["params"].value("pagesize", ""), "6");
        EXPECT_EQ(r["params"].value("category", ""), "r");
    }
    ASSERT_GE(pages.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(pages.begin(), pages.begin() + 3), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(service.requests("api/activity/getunderway").size(), 1u);
    EXPECT_EQ(service.requests("api/new/plist").size(), 1u);
    EXPECT_GT(fs::file_size(dir / "find.png"), 1000u);
    size_t clips = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "sb")) {
        if (entry.path().extension() == ".mp4" && entry.path().parent_path().filename() == "movie") ++clips;
    }
    EXPECT_GT(clips, 0u) << "a played clip lies in the movie folder";
    EXPECT_TRUE(fs::exists(dir / "sb" / "Documents" / "qvideo_db.sqlite"));

    service.clearLog();
    // Each row that comes to rest would start loading its clip then: the
    // first once the rows show at rest, the next once the drag's glide has
    // ended. The second after each is where a fetch would show in the log
    // (a late one is missed, never a failure).
    std::ofstream(dir / "mobile.txt") << "network mobile\ntap-text 发现\nwait-text 播放 60\nwait-still 60\nwait 1\n"
                                         "drag 160 450 160 100 3000\nwait-still 60\nwait 1\n";
    run = runApp({"--headless", "--sandbox", (dir / "sb2").string(), "--script", (dir / "mobile.txt").string()},
                 service.origin(), dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(service.requests("api/v2/common/plist").empty());
    for (const auto& r : service.requests()) {
        EXPECT_FALSE(r.value("path", "").ends_with(".mp4")) << "fetched on mobile data: " << r.value("path", "");
    }
}

// Guards the pending row from outside: a recorded clip whose create the
// service refuses shows "发布失败，已存草稿" on the Mine page; its "重试"
// sends the create alone, with the description exact, and the row turns to
// continue sharing.
TEST_F(AppRunTest, ScriptRetriesAFailedPostFromThePendingRow) {
    const std::string description = "海边 \"好天气\" 100% 周末";
    // A press past the 10 s a clip may last: the recorder ends it and opens
    // the editor by itself.
    std::ofstream(dir / "post.txt") << "login 13800000021\ntap-text 拍摄视频\nwait-camera 60\n"
                                    << "press 159 494 12\nwait-enabled 阳光 60\ntap-text 阳光\nwait-enabled 下一步 60\n"
                                       "tap-text 下一步\nwait-enabled 说点什么吧… 60\ntap 160 250\n"
                                       "type "
                                    << description
                                    << "\nwait-enabled 发    布 120\ntap-text 发    布\n"
                                       "wait-text 发布失败，已存草稿 60\nsnapshot "
                                    << (dir / "failed.png").string()
                                    << "\n"
                                       "tap-text 重试\nwait-text 继续分享: 60\nsnapshot "
                                    << (dir / "done.png").string() << "\n";
    service.script({{"path", "api/v3/video/create"}, {"resultcode", 500}});
    auto run = runApp({"--headless", "--sandbox", (dir / "sb").string(), "--script", (dir / "post.txt").string()},
                      service.origin(), dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir / "failed.png"));
    EXPECT_TRUE(fs::exists(dir / "done.png"));
    EXPECT_EQ(service.requests("api/v3/video/fileupload").size(), 1u);
    const auto creates = service.requests("api/v3/video/create");
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(creates[1]["params"]["description"], description);
    EXPECT_EQ(creates[1]["params"]["video_path"], creates[0]["params"]["video_path"]);
}

// Guards the recording of a publish while the database goes bad under the
// running program (overwritten, as a failing disk leaves it) and uploads
// are answered 500 after 4 s: the publish stops with "草稿保存失败，请重试"
// and sends nothing (the connection kept open writes nothing into its log
// over the file, nor the log back into it), the recording stays, and the
// next start sets the database aside and lists the recording in the draft
// box.
TEST_F(AppRunTest, APublishWhileTheDatabaseGoesBadKeepsTheRecording) {
    service.script({{"path", "api/v3/video/fileupload"}, {"status", 500}, {"delay", 4}});
    const fs::path ready = dir / "ready.png", damaged = dir / "damaged";
    std::ofstream(dir / "post.txt") << "login 13800000021\ntap-text 拍摄视频\nwait-camera 60\n"
                                       "press 159 494 12\nwait-enabled 阳光 60\ntap-text 阳光\nwait-enabled 下一步 60\n"
                                       "tap-text 下一步\nwait-enabled 说点什么吧… 60\ntap 160 250\ntype 海边\n"
                                       "wait-enabled 发    布 120\nsnapshot "
                                    << ready.string() << "\n"
                                    << "wait-file " << damaged.string()
                                    << " 120\ntap-text 发    布\n"
                                       "wait-text 草稿保存失败，请重试 60\nwait 5\n";
    const pid_t app = qv::test::startQvideo(
        {"--headless", "--sandbox", (dir / "sb").string(), "--script", (dir / "post.txt").string()}, service.origin(),
        dir / "stderr.txt");
    ASSERT_GT(app, 0);
    for (int i = 0; i < 3000 && !fs::exists(ready) && waitpid(app, nullptr, WNOHANG) == 0; ++i) usleep(100000);
    const fs::path database = dir / "sb/Documents/qvideo_db.sqlite";
    if (fs::exists(ready)) {
        std::ofstream(database, std::ios::trunc) << "no longer a database: a failing disk wrote over it........";
        std::ofstream(damaged) << "";
    }
    auto run = qv::test::waitQvideo(app, dir / "stderr.txt");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(service.requests("api/v3/video/fileupload").empty());
    std::vector<fs::path> clips;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "sb/Documents/recordMovie"))
        if (entry.path().extension() == ".mp4") clips.push_back(entry.path());
    EXPECT_FALSE(clips.empty()) << "the recording stays";

    std::ofstream(dir / "box.txt") << "tap-text 我的\nwait-text 更多 60\ntap-text 更多\nwait-text 草稿箱 60\n"
                                      "wait-still 60\ntap-text 草稿箱\nwait-text Quelmo视频 60\n";
    run = runApp({"--headless", "--sandbox", (dir / "sb").string(), "--script", (dir / "box.txt").string()},
                 service.origin(), dir);
    ASSERT_EQ(run.status, 0) << run.err;
    size_t aside = 0;
    for (const auto& entry : fs::directory_iterator(dir / "sb/Documents"))
        if (const std::string name = entry.path().filename().string();
            name.starts_with("qvideo_db.sqlite.damaged-") && !name.ends_with("-wal") && !name.ends_with("-shm"))
            ++aside;
    EXPECT_EQ(aside, 1u) << "the file, its log beside it";
}
