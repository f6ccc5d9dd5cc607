// The library import's trim and crop screen and its range slider: label and
// geometry tables, the trim table probed with ffprobe, the crop of turned and
// landscape 1920x1080 clips probed pixel by pixel, the preview on the manual
// clock, the refusals (no picture to crop, no record folder) and the whole
// road of injected taps on "下一步" down to the editor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

#include "app/capture/CommonCameraTool.h"
#include "app/core/FileUtil.h"
#include "app/data/DBManager.h"
#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"
#include "app/editing/VideoPickerController.h"
#include "app/editing/VideoPlayerViewController.h"
#include "app/editing/VideoProcessViewController.h"
#include "app/editing/VideoRangeSlider.h"
#include "app/engine/LEAnimeEngine.h"
#include "platform/base/FileManager.h"
#include "platform/base/Sandbox.h"
#include "platform/media/AssetImageGenerator.h"
#include "platform/media/ExportSession.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UiTestFixture.h"
#include "support/GeneratedMedia.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A clip of a colour at a size and length, with a tone, in the saved photos.
std::string makeClip(const std::string& dir, const std::string& name, int w, int h, double seconds, int fps = 30,
                     const std::string& extra = "") {
    const std::string path = dir + "/" + name;
    const std::string d = std::to_string(seconds);
    if (!test::runFfmpeg(
            "-f lavfi -i 'testsrc2=s=" + std::to_string(w) + "x" + std::to_string(h) + ":r=" + std::to_string(fps) +
            ":d=" + d + "' -f lavfi -i 'sine=frequency=440:sample_rate=44100:d=" + d +
            "' -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest " + extra + " -y '" + path + "'"))
        return {};
    return path;
}

class VideoImportTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        Sandbox::useTemporaryRoot();
        PhotoLibrary::setMediaRoot("");
        roll = PhotoLibrary::savedPhotosPath();
        fs::create_directories(roll);
    }
    void TearDown() override {
        LEAnimeEngine::sharedInstance().engineCancel();
        RunLoop::main().drain();
        nav.reset();
        window->setRootViewController(nullptr);
        RunLoop::main().drain();
        LEAnimeEngine::sharedInstance().engineStop();
        UiTestFixture::TearDown();
    }
    std::shared_ptr<VideoPlayerViewController> openTrim(const std::string& file) {
        auto screen = std::make_shared<VideoPlayerViewController>();
        screen->videoAsset = PhotoLibrary::assetForFile(file);
        EXPECT_TRUE(screen->videoAsset) << file;
        push(screen);
        return screen;
    }
    std::shared_ptr<VideoPlayerViewController> openCrop(const std::string& file) {
        auto screen = std::make_shared<VideoPlayerViewController>();
        screen->trimdUrl = file;
        push(screen);
        return screen;
    }
    void push(const std::shared_ptr<ViewController>& screen) {
        if (!nav) {
            nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
            window->setRootViewController(nav);
        }
        nav->pushViewController(screen, false);
        advance(0.05);
    }
    bool waitUntil(const std::function<bool()>& cond, double seconds = 120) {
        return RunLoop::main().runUntil(cond, seconds);
    }
    // Runs an export of the screen to its end.
    std::shared_ptr<ExportSession> trim(VideoPlayerViewController& screen, const std::string& out) {
        std::shared_ptr<ExportSession> result;
        bool done = false;
        screen.convertVideoToLowQuailtyWithInputURL(
            screen.videoURL(), out, [&](std::shared_ptr<ExportSession> s) { recordResult(result, done, s); });
        EXPECT_TRUE(waitUntil([&] { return doneFlag(done); }));
        return result;
    }
    static void recordResult(std::shared_ptr<ExportSession>& result, bool& done, std::shared_ptr<ExportSession> s) {
        std::lock_guard lock(mutex());
        result = std::move(s);
        done = true;
    }
    static bool doneFlag(bool& done) {
        std::lock_guard lock(mutex());
        return done;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    std::string snapshotPath(const std::string& name) const {
        const char* out = std::getenv("QV_SNAPSHOT_DIR");
        return (out ? std::string(out) : Sandbox::tmpPath()) + "/" + name;
    }
    bool tapNext() {
        auto buttons = host->findViewsByText("下一步");
        if (buttons.empty()) return false;
        return host->tap(*buttons.back());
    }

    std::string roll;
    std::shared_ptr<NavigationController> nav;
};

TEST(VideoImportTexts, TimeLabels) {
    struct Case {
        double a, b;
        const char* text;
    };
    const Case single[] = {
        {0, 0, "00:00.0"}, {5, 0, "00:05.0"}, {9.96, 0, "00:10.0"}, {65.3, 0, "01:05.3"}, {600, 0, "10:00.0"}};
    for (const auto& c : single) EXPECT_EQ(VideoPlayerViewController::timeToStr(c.a), c.text) << c.a;
    const Case spans[] = {{1.23, 4.56, "00:03.3"}, {0, 10, "00:10.0"}, {2.5, 8, "00:05.5"}};
    for (const auto& c : spans) EXPECT_EQ(VideoPlayerViewController::timeToStr(c.a, c.b), c.text) << c.a << " " << c.b;
}

TEST_F(VideoImportTest, SliderGeometryByHeightAndDuration) {
    // Strip heights at the edge, cells and content width for 8, 15 and 60 s on a 320-point control.
    const std::string dir = Sandbox::tmpPath();
    struct Case {
        double seconds;
        double height;
        float strip;
        size_t cells;
        double content, lastCell;
    };
    const Case cases[] = {{8, 85, 50, 7, 267, 38}, {15, 86, 70, 11, 399, 19}, {60, 100, 70, 42, 1597, 38}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const std::string clip =
            makeClip(dir, "s" + std::to_string(static_cast<int>(c.seconds)) + ".mp4", 64, 64, c.seconds, 5);
        ASSERT_FALSE(clip.empty());
        auto slider = VideoRangeSlider::initWithFrame({0, 0, 320, c.height}, clip);
        EXPECT_DOUBLE_EQ(slider->slider_width(), 266);
        EXPECT_EQ(slider->scrollHeight(), c.strip);
        ASSERT_EQ(slider->cells().size(), c.cells);
        EXPECT_NEAR(slider->bgView()->contentSize().width, c.content, 1e-3);
        EXPECT_NEAR(slider->cells().back()->frame().width(), c.lastCell, 1e-3);
        slider->setMinGap(4);
        EXPECT_DOUBLE_EQ(slider->leftThumbPosition(), 2);
        EXPECT_DOUBLE_EQ(slider->rightThumbPosition(), 293);
        EXPECT_NEAR(slider->leftPosition(), 0, 1e-9);
        if (c.seconds == 15) {
            // Scrolled by x: both times grow by (x + 25) * duration / content width.
            slider->bgView()->setContentOffset({75, 0});
            EXPECT_NEAR(slider->offsetTime(), 100 * 15 / 399.0, 1e-6);
            EXPECT_NEAR(slider->leftPosition(), 100 * 15 / 399.0, 1e-6);
        }
        if (c.seconds == 60) {
            // The thumbnail worker stops with the control and never touches it once it is gone.
            slider.reset();
            advance(0.5);
            RunLoop::main().drain();
        } else {
            ASSERT_TRUE(waitUntil([&] { return slider->loadedThumbnails() == static_cast<int>(c.cells); }, 60));
            EXPECT_TRUE(slider->cells().front()->image());
        }
    }
}

TEST_F(VideoImportTest, ScreenHeightsSetSliderAndPreview) {
    const std::string clip = makeClip(roll, "h.mp4", 64, 64, 3);
    ASSERT_FALSE(clip.empty());
    for (auto [height, h, p] : {std::tuple{480.0, 80.0, 323.0}, std::tuple{568.0, 100.0, 381.0}}) {
        DeviceProfile profile;
        profile.screenHeight = height;
        DeviceProfile::setCurrent(profile);
        auto screen = std::make_shared<VideoPlayerViewController>();
        screen->videoAsset = PhotoLibrary::assetForFile(clip);
        screen->view();
        EXPECT_EQ(screen->videoRangeSliderHeight(), h);
        EXPECT_EQ(screen->videoPreviewHeight(), p);
    }
    DeviceProfile::reset();
}

TEST_F(VideoImportTest, TrimTableKeepsTheSourceEncoding) {
    // Untouched ranges and an end beyond the clip, copied without re-encoding.
    struct Case {
        double seconds;
        std::optional<std::pair<double, double>> range;  // the slider's end-of-gesture report
        double expected;
    };
    const Case cases[] = {
        {8, std::nullopt, 7.9}, {15, std::nullopt, 10}, {10.05, std::nullopt, 9.9}, {6, std::pair{1.0, 9.0}, 5.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const std::string clip =
            makeClip(roll, "t" + std::to_string(c.seconds) + ".mp4", 96, 64, c.seconds, 30, "-profile:v main -g 60");
        ASSERT_FALSE(clip.empty());
        auto screen = openTrim(clip);
        if (c.range) screen->videoRangeDidGestureStateEnded(*screen->rangeSlider(), c.range->first, c.range->second);
        const std::string out = Sandbox::tmpPath() + "/trim.mp4";
        auto session = trim(*screen, out);
        ASSERT_TRUE(session);
        ASSERT_EQ(session->status(), ExportSession::Status::Completed) << session->error();
        const auto source = test::probeFile(clip), cut = test::probeFile(out);
        const auto* sv = source.first("video");
        const auto* cv = cut.first("video");
        ASSERT_TRUE(sv && cv && cut.first("audio"));
        EXPECT_NEAR(cv->duration, c.expected, 1.0 / 30 + 1e-3);
        EXPECT_EQ(cv->codecName, sv->codecName);
        EXPECT_EQ(cv->profile, sv->profile);
        EXPECT_EQ(cv->width, sv->width);
        EXPECT_EQ(cv->height, sv->height);
        EXPECT_EQ(cut.first("audio")->sampleRate, source.first("audio")->sampleRate);
        nav->popViewController(false);
        advance(0.05);
    }
}

TEST_F(VideoImportTest, PreviewPlaysTheRangeOnceOnTheManualClock) {
    // Observer at 1/30 s: the preview stops past the range's end, stands at its start, and the
    // playhead follows; an exact seek shows the probed frame.
    const std::string clip = makeClip(roll, "p.mp4", 64, 64, 6);
    ASSERT_FALSE(clip.empty());
    auto screen = openTrim(clip);
    EXPECT_TRUE(screen->isPlaying()) << "the screen plays once loaded";
    EXPECT_TRUE(screen->playImage()->isHidden());
    screen->selfTap();
    EXPECT_FALSE(screen->isPlaying());
    screen->videoRangeDidGestureStateEnded(*screen->rangeSlider(), 1.0, 2.0);
    EXPECT_EQ(screen->startTimeLb()->text(), "00:01.0");
    EXPECT_EQ(screen->selectTimeLb()->text(), "00:01.0");
    EXPECT_EQ(screen->endTimeLb()->text(), "00:02.0");
    EXPECT_NEAR(screen->videoPlayer()->currentTime(), 1.0, 1e-9);
    screen->selfTap();
    EXPECT_TRUE(screen->isPlaying());
    advance(0.5);
    // Playhead: (t - 0) / 6 * (320 - 54) + 26.
    EXPECT_NEAR(screen->sliderView()->frame().origin.x, 1.5 / 6 * 266 + 26, 266.0 / 6 / 30 * 2);
    advance(0.6);
    EXPECT_FALSE(screen->isPlaying());
    EXPECT_NEAR(screen->videoPlayer()->currentTime(), 1.0, 1e-9);
    EXPECT_FALSE(screen->playImage()->isHidden());
    EXPECT_NEAR(screen->sliderView()->frame().origin.x, 1.0 / 6 * 266 + 26, 1e-6);
    // The frame on show after the exact seek is the file's frame at that time.
    auto shown = screen->videoPlayer()->currentImage();
    auto grabber = AssetImageGenerator::assetImageGeneratorWithPath(clip);
    grabber->setRequestedTimeToleranceBefore(0);
    grabber->setRequestedTimeToleranceAfter(0);
    auto probe = grabber->copyImageAtTime(1.0);
    ASSERT_TRUE(shown && probe);
    for (auto [x, y] : {std::pair{8, 8}, std::pair{32, 40}, std::pair{56, 20}}) {
        const Color a = shown->pixelAt(x, y), b = probe->pixelAt(x, y);
        EXPECT_NEAR(a.red, b.red, 0.1);
        EXPECT_NEAR(a.green, b.green, 0.1);
        EXPECT_NEAR(a.blue, b.blue, 0.1);
    }
    // Dragging a thumb: the start follows, the end waits for the gesture's end.
    screen->videoRangeDidChange(*screen->rangeSlider(), 0.5, 4.5);
    EXPECT_EQ(screen->startTime(), 0.5);
    EXPECT_EQ(screen->endTime(), 2.0);
}

TEST_F(VideoImportTest, ObserverNeverCallsAScreenThatLeftWithoutBack) {
    const std::string clip = makeClip(roll, "o.mp4", 64, 64, 3);
    ASSERT_FALSE(clip.empty());
    auto screen = openTrim(clip);
    std::shared_ptr<Player> player = screen->videoPlayer();
    ASSERT_TRUE(screen->hasTimeObserver());
    nav->popViewController(false);
    advance(0.05);
    screen.reset();
    player->play();
    advance(1.0);  // a removed observer; under the address sanitizer a call would be a use after free
    EXPECT_GT(player->currentTime(), 0.5);
}

TEST_F(VideoImportTest, CropWithoutPictureIsRefusedAndMissingFolderStays) {
    // A sound-only file in a crop step: a toast, the overlay gone, nothing pushed.
    const std::string song = Sandbox::tmpPath() + "/song.m4a";
    ASSERT_TRUE(test::runFfmpeg("-f lavfi -i 'sine=frequency=440:d=3' -c:a aac -y '" + song + "'"));
    auto crop = openCrop(song);
    EXPECT_EQ(crop->scaleFactor(), 0);
    ASSERT_TRUE(tapNext());
    EXPECT_EQ(nav->topViewController(), crop);
    ASSERT_TRUE(ProgressHUD::current());
    EXPECT_EQ(ProgressHUD::current()->labelText(), VideoPlayerViewController::kNoVideoTrackText);
    EXPECT_FALSE(ProgressHUD::current()->blocksTouches());
    // No record folder can be made: the overlay goes and the screen stays.
    const std::string clip = makeClip(roll, "f.mp4", 64, 64, 3);
    ASSERT_FALSE(clip.empty());
    auto screen = openTrim(clip);
    const std::string movies = FileUtil::getRecordMoviePath();
    fs::remove_all(movies);
    fs::create_directories(fs::path(movies).parent_path());
    std::ofstream(movies) << "a file where the folder should be";
    ASSERT_TRUE(tapNext());
    EXPECT_FALSE(ProgressHUD::isVisible());
    advance(1.0);
    EXPECT_EQ(nav->topViewController(), screen);
    fs::remove(movies);
}

// A clip that turns out to hold no picture when the trim step cuts it (its
// file was replaced since it was listed) is refused, and the refused import
// leaves no record folder behind.
TEST_F(VideoImportTest, RefusedImportLeavesNoRecordFolder) {
    // The drafts as the application's start leaves them: they can answer
    // that no draft lists the folder.
    DBManager::createDefaultTableList_2_2_0();
    test::ScratchDir scratch;
    const std::string sound = test::makeAudioOnlyMp4(scratch.path(), "sound.mp4", 4);
    const std::string frameless = test::makeFramelessMp4(scratch.path(), "frameless.mp4", 4);
    ASSERT_FALSE(sound.empty());
    ASSERT_FALSE(frameless.empty());
    const std::string movies = FileUtil::getRecordMoviePath();
    for (const std::string& bad : {sound, frameless}) {
        SCOPED_TRACE(bad);
        const std::string clip = makeClip(roll, "g.mp4", 64, 64, 4);
        ASSERT_FALSE(clip.empty());
        auto screen = openTrim(clip);
        fs::copy_file(bad, clip, fs::copy_options::overwrite_existing);
        // The refusal can come back within the tap itself under load, so the
        // overlay is not looked at here; only what the refusal leaves is.
        ASSERT_TRUE(tapNext());
        auto folders = [&] {
            std::error_code ec;
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(movies, ec)) names.push_back(entry.path().filename());
            return names;
        };
        // The trim made its record folder at the tap; the refusal takes it away.
        EXPECT_TRUE(waitUntil([&] { return folders().empty(); }, 30))
            << "left behind: " << testing::PrintToString(folders());
        advance(0.5);
        EXPECT_EQ(nav->topViewController(), screen);
        nav->popViewController(false);
        advance(0.5);
        fs::remove(clip);
    }
}

// Guards against a damaged library clip whose header still tells a length
// (so the grid lets it through) leaving "下一步" without a word, or going on
// with what a clip cut short still holds as if it were whole: each one is
// refused with "不支持的视频格式！" on the step that finds it unusable (the
// trim step, or the crop step when the copied range still looks whole),
// named in the log, and the editor never opens.
TEST_F(VideoImportTest, DamagedClipsAreRefusedWithAToastAndALogLine) {
    DBManager::createDefaultTableList_2_2_0();
    test::ScratchDir scratch;
    const std::string whole = makeClip(scratch.path(), "whole.mp4", 640, 360, 4, 30, "-movflags +faststart");
    ASSERT_FALSE(whole.empty());
    const std::string bytes = FileManager::readFile(whole).value_or("");
    const size_t mdat = bytes.find("mdat");
    ASSERT_NE(mdat, std::string::npos);
    ASSERT_LT(bytes.find("moov"), mdat) << "the index comes first, so the length reads";
    std::string undecodable = bytes;
    std::fill(undecodable.begin() + static_cast<std::ptrdiff_t>(mdat) + 4, undecodable.end(), '\0');
    const struct {
        const char* name;
        std::string clip;
    } cases[] = {
        {"samples that do not decode", undecodable},
        {"media cut short after the header", bytes.substr(0, mdat + (bytes.size() - mdat) / 3)},
    };
    auto toast = [] {
        return ProgressHUD::current() &&
               ProgressHUD::current()->labelText() == VideoPlayerViewController::kNoVideoTrackText;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = roll + "/damaged.mp4";
        ASSERT_TRUE(FileManager::writeFileAtomically(clip, c.clip));
        auto screen = openTrim(clip);
        ASSERT_GT(screen->allTime(), 2.0) << "the grid would have let it through";
        testing::internal::CaptureStderr();
        ASSERT_TRUE(tapNext());
        ASSERT_TRUE(waitUntil([&] { return nav->topViewController() != screen || toast(); }, 60));
        if (!toast()) {
            auto crop = std::dynamic_pointer_cast<VideoPlayerViewController>(nav->topViewController());
            ASSERT_TRUE(crop && crop->stepCrop()) << "only the crop step may follow";
            advance(0.5);
            ASSERT_TRUE(tapNext());
            EXPECT_TRUE(waitUntil(toast, 60));
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(toast());
        EXPECT_TRUE(std::dynamic_pointer_cast<VideoPlayerViewController>(nav->topViewController()))
            << "the editor does not open";
        EXPECT_NE(log.find(" is refused"), std::string::npos) << log;
        ProgressHUD::dismiss();
        nav->popToRootViewController(false);
        advance(0.5);
    }
}

TEST_F(VideoImportTest, SquareSourceGoesStraightToTheEditor) {
    const std::string clip = makeClip(roll, "square.mp4", 480, 480, 3);
    ASSERT_FALSE(clip.empty());
    auto screen = openTrim(clip);
    ASSERT_TRUE(host->snapshot(snapshotPath("import_trim_step.png")));
    ASSERT_TRUE(tapNext());
    EXPECT_TRUE(ProgressHUD::isVisible());
    EXPECT_EQ(ProgressHUD::current()->labelText(), "正在处理...");
    ASSERT_TRUE(waitUntil([&] { return nav->topViewController() != screen; }));
    auto editor = std::dynamic_pointer_cast<VideoProcessViewController>(nav->topViewController());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->needConvertWhenDefault);
    const fs::path out(editor->videoPath);
    EXPECT_EQ(out, fs::path(screen->trimdUrl));
    EXPECT_EQ(out.parent_path().parent_path(), fs::path(FileUtil::getRecordMoviePath()));
    EXPECT_EQ(out.stem(), out.parent_path().filename());
    EXPECT_NEAR(editor->postModel->videoModel->videoLength, 2.9, 1.0 / 30 + 1e-3);
    EXPECT_NEAR(editor->postModel->videoModel->videoLength, MediaAsset::open(out.string())->duration().seconds(), 1e-6);
}

// Guards against a trim that takes another range than the one on show: the
// strip of a long clip still glides when "下一步" is tapped, the labels
// already show where it stands, and the clip made is that range.
TEST_F(VideoImportTest, NextTakesTheRangeShownWhileTheStripGlides) {
    const std::string clip = makeClip(roll, "long.mp4", 64, 64, 40, 30, "-g 15");
    ASSERT_FALSE(clip.empty());
    auto screen = openTrim(clip);
    auto slider = screen->rangeSlider();
    auto strip = slider->bgView();
    ASSERT_GT(strip->contentSize().width, strip->bounds().width()) << "a clip of 40 s scrolls";
    const Rect r = strip->bounds();
    const Point from = strip->toWindow({r.midX() + 60, r.midY()});
    host->dragBy(from, {-120, 0}, {-1200, 0});
    advance(0.1);
    ASSERT_TRUE(strip->isDecelerating());
    // What the screen shows at the tap.
    const std::string shownStart = screen->startTimeLb()->text(), shownEnd = screen->endTimeLb()->text();
    const double left = slider->leftPosition(), right = slider->rightPosition();
    ASSERT_GT(left, 1.0) << "the strip has moved the range";
    EXPECT_EQ(shownStart, VideoPlayerViewController::timeToStr(left));
    EXPECT_EQ(shownEnd, VideoPlayerViewController::timeToStr(right));

    ASSERT_TRUE(tapNext());
    EXPECT_FALSE(strip->isDecelerating()) << "the glide stops at the tap";
    EXPECT_DOUBLE_EQ(screen->startTime(), left);
    EXPECT_DOUBLE_EQ(screen->endTime(), right);
    EXPECT_EQ(screen->startTimeLb()->text(), shownStart);
    EXPECT_EQ(screen->endTimeLb()->text(), shownEnd);
    advance(0.5);
    EXPECT_DOUBLE_EQ(slider->leftPosition(), left) << "nothing moves after the tap";

    ASSERT_TRUE(waitUntil([&] { return nav->topViewController() != screen; }));
    const auto cut = test::probeFile(screen->trimdUrl);
    const auto* video = cut.first("video");
    ASSERT_TRUE(video);
    EXPECT_NEAR(video->duration, right - left, 0.1 + 1.0 / 30);
}

// A 1920x1080 clip of four bands of 480 source pixels along x (red, lime,
// blue, yellow), silent.
std::string makeBands(const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name;
    if (!test::runFfmpeg("-f lavfi -i 'color=c=red:s=480x1080:r=30:d=2.5[a];color=c=lime:s=480x1080:r=30:d=2.5[b];"
                         "color=c=blue:s=480x1080:r=30:d=2.5[c];color=c=yellow:s=480x1080:r=30:d=2.5[d];"
                         "[a][b][c][d]hstack=inputs=4,format=yuv420p' -f lavfi -i 'anullsrc=r=44100:cl=stereo' "
                         "-t 2.5 -c:v libx264 -preset ultrafast -c:a aac -y '" +
                         path + "'"))
        return {};
    return path;
}

// A copy of `plain` turned by a display matrix.
std::string turnedCopy(const std::string& plain, const std::string& dir, const std::string& name, int rotate) {
    const std::string path = dir + "/" + name;
    if (!test::runFfmpeg("-i '" + plain + "' -c copy -metadata:s:v:0 rotate=" + std::to_string(rotate) + " -y '" +
                         path + "'"))
        return {};
    return path;
}

TEST_F(VideoImportTest, CropRoadFromTrimToEditorForTurnedAndLandscapeClips) {
    // Trim, crop step, scroll by 420 source pixels, "下一步": the editor gets a
    // 480x480 30 fps clip whose square starts 420 source pixels into the bands.
    struct Case {
        int rotate;
        bool vertical;
    };
    // The bands are encoded once; each case gets its own copy, turned or not.
    test::ScratchDir scratch;
    const std::string plain = makeBands(scratch.path(), "bands.mp4");
    ASSERT_FALSE(plain.empty());
    for (const Case& c : {Case{270, true}, Case{0, false}}) {
        SCOPED_TRACE(c.rotate);
        const std::string clip = turnedCopy(plain, roll, "bands" + std::to_string(c.rotate) + ".mp4", c.rotate);
        ASSERT_FALSE(clip.empty());
        auto screen = openTrim(clip);
        ASSERT_TRUE(tapNext());
        ASSERT_TRUE(waitUntil([&] { return nav->topViewController() != screen; }));
        auto crop = std::dynamic_pointer_cast<VideoPlayerViewController>(nav->topViewController());
        ASSERT_TRUE(crop);
        EXPECT_TRUE(crop->stepCrop());
        EXPECT_EQ(crop->trimdUrl, screen->trimdUrl);
        const double s = 320.0 / 1080;
        EXPECT_NEAR(crop->scaleFactor(), s, 1e-6);
        const Size content = crop->playViewScroller()->contentSize();
        EXPECT_NEAR(c.vertical ? content.height : content.width, 1920 * s, 1e-3);
        EXPECT_NEAR(c.vertical ? content.width : content.height, 320, 1e-9);
        crop->playViewScroller()->setContentOffset(c.vertical ? Point{0, 420 * s} : Point{420 * s, 0});
        advance(0.05);
        if (c.rotate == 270) {
            ASSERT_TRUE(host->snapshot(snapshotPath("import_crop_step.png")));
        }
        ASSERT_TRUE(tapNext());
        ASSERT_TRUE(waitUntil([&] { return nav->topViewController() != crop; }));
        auto editor = std::dynamic_pointer_cast<VideoProcessViewController>(nav->topViewController());
        ASSERT_TRUE(editor);
        EXPECT_TRUE(editor->needConvertWhenDefault);
        const auto probed = test::probeFile(editor->videoPath);
        const auto* video = probed.first("video");
        const auto* audio = probed.first("audio");
        ASSERT_TRUE(video && audio);
        EXPECT_EQ(video->codecName, "h264");
        EXPECT_EQ(video->width, 480);
        EXPECT_EQ(video->height, 480);
        EXPECT_EQ(audio->codecName, "aac");
        EXPECT_EQ(audio->sampleRate, 44100);
        EXPECT_EQ(audio->channels, 2);
        EXPECT_NEAR(MediaAsset::open(editor->videoPath)->nominalFrameRate(), 30, 1.5);
        EXPECT_NE(fs::path(editor->videoPath).parent_path(), fs::path(crop->trimdUrl).parent_path());
        EXPECT_TRUE(fs::exists(crop->trimdUrl)) << "the trimmed file stays";
        auto frame = AssetImageGenerator::assetImageGeneratorWithPath(editor->videoPath)->copyImageAtTime(1.0);
        ASSERT_TRUE(frame);
        const double scale = 480.0 / 1080;
        const struct {
            double sourceX;
            int hue;  // 0 red, 1 lime, 2 blue, 3 yellow
        } probes[] = {{450, 0}, {700, 1}, {1200, 2}, {1480, 3}};
        for (const auto& p : probes) {
            const int along = static_cast<int>((p.sourceX - 420) * scale);
            const Color px = c.vertical ? frame->pixelAt(240, along) : frame->pixelAt(along, 240);
            const bool r = px.red > 0.7, g = px.green > 0.7, b = px.blue > 0.7;
            const int hue = r && g ? 3 : r ? 0 : g ? 1 : b ? 2 : -1;
            EXPECT_EQ(hue, p.hue) << "source x " << p.sourceX;
        }
        nav->popToRootViewController(false);
        advance(0.05);
    }
}

// Guards against an import that is left keeping its record folders for
// ever: back from the editor the crop goes, back from the crop step the
// trimmed clip goes; a picker closed after the post was published or saved
// keeps only the clip that a draft lists, one closed without keeps nothing,
// and one closed while the drafts cannot be read keeps everything.
TEST_F(VideoImportTest, LeavingTheImportRoadDeletesWhatItMade) {
    DBManager::createDefaultTableList_2_2_0();
    const std::string clip = makeClip(roll, "wide.mp4", 320, 180, 3);
    ASSERT_FALSE(clip.empty());
    const std::string movies = FileUtil::getRecordMoviePath();
    auto folders = [&] {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(movies, ec)) names.insert(entry.path().string());
        return names;
    };
    // From the trim step on the top of `navigation` to the editor.
    auto toEditor = [&](NavigationController& navigation) -> std::shared_ptr<VideoProcessViewController> {
        auto trim = std::dynamic_pointer_cast<VideoPlayerViewController>(navigation.topViewController());
        EXPECT_TRUE(tapNext());
        EXPECT_TRUE(waitUntil([&] { return navigation.topViewController() != trim; }));
        auto crop = std::dynamic_pointer_cast<VideoPlayerViewController>(navigation.topViewController());
        if (!crop || !crop->stepCrop()) return nullptr;
        EXPECT_TRUE(waitUntil([&] { return !ProgressHUD::isVisible(); }, 10));
        EXPECT_TRUE(tapNext());
        EXPECT_TRUE(waitUntil([&] { return navigation.topViewController() != crop; }));
        advance(0.5);
        return std::dynamic_pointer_cast<VideoProcessViewController>(navigation.topViewController());
    };

    // Back, one step at a time.
    openTrim(clip);
    auto editor = toEditor(*nav);
    ASSERT_TRUE(editor);
    const std::string cropFolder = fs::path(editor->videoPath).parent_path().string();
    ASSERT_EQ(folders().size(), 2u);
    nav->popViewController(false);
    advance(0.5);
    EXPECT_EQ(folders().size(), 1u);
    EXPECT_FALSE(fs::exists(cropFolder));
    nav->popViewController(false);
    advance(0.5);
    EXPECT_TRUE(folders().empty());

    // Through the picker, closed once the road is over.
    enum class End { Published, Left, DraftsUnreadable };
    for (const End end : {End::Published, End::Left, End::DraftsUnreadable}) {
        const bool published = end == End::Published;
        SCOPED_TRACE(static_cast<int>(end));
        auto picker = std::make_shared<VideoPickerController>();
        nav->presentViewController(picker, false);
        advance(0.5);
        auto trim = std::make_shared<VideoPlayerViewController>();
        trim->videoAsset = PhotoLibrary::assetForFile(clip);
        picker->pushViewController(trim, false);
        advance(0.5);
        editor = toEditor(*picker);
        ASSERT_TRUE(editor);
        EXPECT_EQ(folders().size(), 2u);
        const std::string kept = fs::path(editor->videoPath).parent_path().string();
        const std::set<std::string> made = folders();
        if (published) {
            auto post = std::make_shared<PostModel>();
            post->videoModel->recordTime = 77;
            post->videoPathFolder = kept;
            post->localVideoPath = editor->videoPath;
            ASSERT_TRUE(DBManager::saveVideoDraft(*post));
        }
        if (end == End::DraftsUnreadable) {
            ASSERT_TRUE(DBManager::dropVideoDraftTable());
        }
        picker->dismissViewController(false);
        advance(0.5);
        const std::set<std::string> expected = end == End::Published ? std::set<std::string>{kept}
                                               : end == End::Left    ? std::set<std::string>{}
                                                                     : made;
        EXPECT_EQ(folders(), expected);
        DBManager::createDefaultTable();
        for (const auto& folder : made) fs::remove_all(folder);
        LEAnimeEngine::sharedInstance().engineCancel();
        RunLoop::main().drain();
    }
}

// Guards against an import that the end of the process cuts off on the
// editor coming back as two drafts: the record folders exactly as the road
// leaves them (the trimmed clip of the source's shape, the cropped 480x480
// clip) give one draft at the next start, of the cropped clip, and the
// trimmed one goes.
TEST_F(VideoImportTest, AnImportEndedOnTheEditorComesBackAsOneDraft) {
    DBManager::createDefaultTableList_2_2_0();
    const std::string clip = makeClip(roll, "wide.mp4", 640, 360, 3);
    ASSERT_FALSE(clip.empty());
    const std::string movies = FileUtil::getRecordMoviePath();
    auto trim = openTrim(clip);
    ASSERT_TRUE(tapNext());
    ASSERT_TRUE(waitUntil([&] { return nav->topViewController() != trim; }));
    auto crop = std::dynamic_pointer_cast<VideoPlayerViewController>(nav->topViewController());
    ASSERT_TRUE(crop && crop->stepCrop());
    ASSERT_TRUE(waitUntil([&] { return !ProgressHUD::isVisible(); }, 10));
    ASSERT_TRUE(tapNext());
    ASSERT_TRUE(waitUntil([&] { return nav->topViewController() != crop; }));
    auto editor = std::dynamic_pointer_cast<VideoProcessViewController>(nav->topViewController());
    ASSERT_TRUE(editor);
    advance(0.5);
    const fs::path trimmed = fs::path(crop->trimdUrl), cropped = fs::path(editor->videoPath);
    // What the process leaves when it ends here: a copy of the record
    // folders as they are now, put back after the screens have gone.
    test::ScratchDir left;
    fs::copy(movies, left.path() + "/recordMovie", fs::copy_options::recursive);
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(left.path() + "/recordMovie"))
        names.insert(fs::relative(entry.path(), left.path() + "/recordMovie").string());
    SCOPED_TRACE(::testing::PrintToString(names));
    nav->popToRootViewController(false);
    advance(0.5);
    LEAnimeEngine::sharedInstance().engineCancel();
    RunLoop::main().drain();
    fs::remove_all(movies);
    fs::copy(left.path() + "/recordMovie", movies, fs::copy_options::recursive);
    ASSERT_TRUE(fs::exists(trimmed));
    ASSERT_TRUE(fs::exists(cropped));

    EXPECT_EQ(DBManager::tidyRecordFolders(), 1u);
    std::vector<std::shared_ptr<PostModel>> drafts;
    DBManager::readVideoDraftTo(drafts);
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0]->localVideoPath, cropped.string());
    EXPECT_FALSE(drafts[0]->videoModel->isPartVideos);
    auto asset = MediaAsset::open(drafts[0]->localVideoPath);
    EXPECT_EQ(asset->naturalWidth(), 480);
    EXPECT_EQ(asset->naturalHeight(), 480);
    EXPECT_FALSE(fs::exists(trimmed.parent_path()));
    EXPECT_EQ(DBManager::tidyRecordFolders(), 0u) << "listed once";
}

}  // namespace
}  // namespace qv
