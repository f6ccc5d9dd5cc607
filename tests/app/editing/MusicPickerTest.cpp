// The music picker and its parts: the range slider's arithmetic, the preview
// player on the manual clock, the rows and their downloads, and the cut of a
// device song probed with ffprobe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "app/capture/QVDownloadObject.h"
#include "app/core/FileUtil.h"
#include "app/data/ServerConnection.h"
#include "app/editing/AudioRangeSlider.h"
#include "app/editing/IncidentalMusicCell.h"
#include "app/editing/IncidentalMusicViewController.h"
#include "app/editing/QVAudioPlayer.h"
#include "app/editing/ResourcePackageInstall.h"
#include "app/engine/VPModelManager.h"
#include "app/engine/ZipFixture.h"
#include "app/toolkit/CircProgressBar.h"
#include "platform/base/Json.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Timer.h"
#include "platform/media/AudioFileReader.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UiTestFixture.h"
#include "support/GeneratedMedia.h"
#include "support/MediaFixtures.h"
#include "support/ServiceProcess.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string snapshotPath(const std::string& name) {
    const char* out = std::getenv("QV_SNAPSHOT_DIR");
    return (out ? std::string(out) : Sandbox::tmpPath()) + "/" + name;
}

// A song of `seconds` of a tone (AAC in M4A) with title and artist tags.
std::string makeSong(const std::string& path, double seconds, const std::string& title, const std::string& artist) {
    const bool ok = test::runFfmpeg(
        "-loglevel error -f lavfi -i sine=frequency=523:sample_rate=44100:d=" + std::to_string(seconds) +
        " -c:a aac -metadata title='" + title + "' -metadata artist='" + artist + "' -y '" + path + "'");
    return ok ? path : std::string();
}

float loudest(const std::string& path) {
    DecodedAudio audio = AudioFileReader::read(path, 44100 * 30);
    float peak = 0;
    for (float s : audio.left) peak = std::max(peak, std::abs(s));
    return peak;
}

// The labels: rounded seconds as mm:ss.
TEST(AudioRangeSlider, TimeLabels) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{0, "00:00"},   {9.4, "00:09"}, {59.5, "01:00"}, {65.5, "01:06"},
                 {599, "09:59"}, {600, "10:00"}, {3599, "59:59"}};
    for (const auto& c : cases) EXPECT_EQ(AudioRangeSlider::timeToStr(c.seconds), c.text) << c.seconds;
}

class SliderTest : public UiTestFixture {};

// Points and seconds, the handles' limits, the strict minimum gap, the range
// bar that stops at the edges, and the progress line's steps.
TEST_F(SliderTest, RangeArithmeticAndLimits) {
    auto slider = AudioRangeSlider::initWithFrame({0, 0, 320, 63}, "song.m4a");
    const double e = AudioRangeSlider::kInset;
    EXPECT_NEAR(slider->slider_width(), 249.1333, 1e-3);
    slider->setDurationSeconds(60);
    slider->setMinGap(4);
    slider->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(slider->leftPoints(), e);
    EXPECT_NEAR(slider->rightPoints(), 320 - e - 25, 1e-9);
    EXPECT_NEAR(slider->leftPosition(), 0, 1e-9);
    EXPECT_NEAR(slider->rightPosition(), 60, 1e-9);
    EXPECT_NEAR(slider->centerView()->frame().minX(), e + 25, 1e-9);
    // Past the edges the handles stop at the song's ends.
    EXPECT_TRUE(slider->moveBy(AudioRangeSlider::Part::Left, -50));
    EXPECT_DOUBLE_EQ(slider->leftPoints(), e);
    EXPECT_TRUE(slider->moveBy(AudioRangeSlider::Part::Right, 80));
    EXPECT_NEAR(slider->rightPosition(), 60, 1e-9);
    // The range bar cannot push a handle over an edge.
    EXPECT_FALSE(slider->moveBy(AudioRangeSlider::Part::Range, 5));
    // A range of exactly 4 s is refused, a little more is taken.
    const double pointsPerSecond = slider->slider_width() / 60;
    const double toFour = (slider->rightPosition() - slider->leftPosition() - 4) * pointsPerSecond;
    EXPECT_FALSE(slider->moveBy(AudioRangeSlider::Part::Left, toFour));
    EXPECT_NEAR(slider->leftPosition(), 0, 1e-9);
    EXPECT_TRUE(slider->moveBy(AudioRangeSlider::Part::Left, toFour - 0.5 * pointsPerSecond));
    EXPECT_NEAR(slider->rightPosition() - slider->leftPosition(), 4.5, 1e-6);
    EXPECT_FALSE(slider->moveBy(AudioRangeSlider::Part::Right, -0.5 * pointsPerSecond));
    // The range bar moves both handles.
    EXPECT_TRUE(slider->moveBy(AudioRangeSlider::Part::Range, -10 * pointsPerSecond));
    slider->layoutIfNeeded();
    EXPECT_NEAR(slider->leftPosition(), 45.5, 1e-6);
    EXPECT_NEAR(slider->rightPosition(), 50, 1e-6);
    EXPECT_NEAR(slider->centerView()->frame().minX(), slider->leftThumb()->frame().maxX(), 1e-9);
    EXPECT_NEAR(slider->centerView()->frame().maxX(), slider->rightThumb()->frame().minX(), 1e-9);
    // Each progress step is 0.1 s of song; the reset goes back to 0.
    slider->setProgress(1);
    slider->setProgress(2);
    EXPECT_NEAR(slider->progressLine()->frame().minX(), 2 * pointsPerSecond / 10, 1e-9);
    EXPECT_NEAR(slider->progressBg()->frame().width(), 2 * pointsPerSecond / 10, 1e-9);
    slider->defaultInitProgressView();
    EXPECT_EQ(slider->progressLine()->frame().minX(), 0);
    slider->setStartTime(65.5);
    EXPECT_EQ(slider->startTimeLb()->text(), "01:06");
}

// A preview's file is decoded on a queue; its sound joins on the main loop
// (the manual clock stands meanwhile).
bool decodedWithin(const QVAudioPlayer& player) {
    return player.audioPlayer() && RunLoop::main().runUntil([&] { return player.audioPlayer()->isPrepared(); }, 10);
}

struct Positions : QVAudioPlayerDelegate {
    void qvAudioPlayAtTime(double t) override { times.push_back(t); }
    std::vector<double> times;
};

class PreviewPlayerTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        song = makeSong(dir.path() + "/song.m4a", 30, "歌", "人");
        ASSERT_FALSE(song.empty());
    }
    test::ScratchDir dir;
    std::string song;
    std::shared_ptr<Positions> heard = std::make_shared<Positions>();
};

// 12 for 10: 12 at once, then every 0.1 s, back to 12 at the first tick at
// or after 22; after stopAndRelease nothing is reported and nothing sounds.
TEST_F(PreviewPlayerTest, LoopsTheRangeOnTheClock) {
    auto player = QVAudioPlayer::initWithUrl(song, heard);
    ASSERT_TRUE(player->audioPlayer());
    player->playAtCurrentTime(12, 10);
    ASSERT_TRUE(decodedWithin(*player));
    ASSERT_FALSE(heard->times.empty());
    EXPECT_NEAR(heard->times.front(), 12, 1e-9);
    EXPECT_TRUE(player->isPlaying());
    advance(1.0);
    ASSERT_GE(heard->times.size(), 10u);
    EXPECT_NEAR(heard->times.back(), 13, 0.11);
    for (size_t i = 2; i < heard->times.size(); ++i)
        EXPECT_NEAR(heard->times[i] - heard->times[i - 1], QVAudioPlayer::kInterval, 1e-6);
    heard->times.clear();
    advance(9.05);  // to 22.05 of the song: the tick at or after 22 loops
    ASSERT_FALSE(heard->times.empty());
    double maxSeen = 0;
    for (double t : heard->times) maxSeen = std::max(maxSeen, t);
    EXPECT_GE(maxSeen, 21.9);
    EXPECT_LT(maxSeen, 22.0);
    EXPECT_NEAR(heard->times.back(), 12, 0.11);
    EXPECT_TRUE(player->audioPlayer()->isSounding());

    auto audio = player->audioPlayer();
    auto timer = player->timer();
    player->stopAndRelease();
    heard->times.clear();
    advance(2);
    EXPECT_TRUE(heard->times.empty());
    EXPECT_FALSE(audio->isSounding());
    EXPECT_FALSE(timer->isValid());
    EXPECT_FALSE(player->isPlaying());
}

// pause / play continues where it paused; stop / play starts at 0; the whole
// file (2147483647 s) starts again at 0 when the file ends.
TEST_F(PreviewPlayerTest, PauseStopAndTheWholeFile) {
    auto player = QVAudioPlayer::initWithUrl(song, heard);
    player->playAtCurrentTime(0, IncidentalMusicView::kWholeFile);
    ASSERT_TRUE(decodedWithin(*player));
    advance(5);
    player->pause();
    advance(3);
    EXPECT_NEAR(player->audioPlayer()->currentTime(), 5, 0.11);
    heard->times.clear();
    advance(1);
    EXPECT_TRUE(heard->times.empty()) << "a paused timer reports nothing";
    player->play();
    advance(1);
    EXPECT_NEAR(player->audioPlayer()->currentTime(), 6, 0.11);
    player->stop();
    player->play();
    advance(0.5);
    EXPECT_NEAR(player->audioPlayer()->currentTime(), 0.5, 0.11);
    advance(30);  // past the file's end: from the start again
    EXPECT_TRUE(player->isPlaying());
    EXPECT_NEAR(player->audioPlayer()->currentTime(), 0.5, 0.2);
    player->stopAndRelease();
}

// A file that does not open: nothing plays, nothing is reported, no call fails.
TEST_F(PreviewPlayerTest, AFileThatDoesNotOpenDoesNothing) {
    auto player = QVAudioPlayer::initWithUrl(test::makeGarbageFile(dir.path(), "x.m4a"), heard);
    EXPECT_FALSE(player->audioPlayer());
    player->playAtCurrentTime(0, 10);
    player->pause();
    player->play();
    player->stop();
    advance(1);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(heard->times.empty());
    player->stopAndRelease();
}

struct Hands : IncidentalMusicDelegate {
    void selectedLocalMusicUrl(const std::optional<std::string>& url, bool none) override {
        results.push_back({url, none});
    }
    std::vector<std::pair<std::optional<std::string>, bool>> results;
};

class MusicPickerTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        Sandbox::useTemporaryRoot();
        PhotoLibrary::setMediaRoot(media.path());
        fs::create_directories(media.path() + "/Music");
    }
    void TearDown() override {
        nav.reset();
        picker.reset();
        window->setRootViewController(nullptr);
        RunLoop::main().drain();
        PhotoLibrary::setMediaRoot("");
        UiTestFixture::TearDown();
    }
    std::string addSong(const std::string& file, double seconds, const std::string& title) {
        return makeSong(media.path() + "/Music/" + file, seconds, title, "歌手");
    }
    void open() {
        picker = std::make_shared<IncidentalMusicViewController>();
        picker->setDelegate(hands);
        opener = std::make_shared<ViewController>();
        nav = std::make_shared<NavigationController>(opener);
        nav->setNavigationBarHidden(true, false);
        window->setRootViewController(nav);
        nav->pushViewController(picker, false);
        advance(0.1);
        view()->tableView()->layoutIfNeeded();
    }
    const std::shared_ptr<IncidentalMusicView>& view() const { return picker->incidentalMusicView(); }
    std::shared_ptr<IncidentalMusicCell> cellAt(int row) {
        view()->tableView()->layoutIfNeeded();
        return std::dynamic_pointer_cast<IncidentalMusicCell>(
            view()->tableView()->cellForRowAtIndexPath(IndexPath::forRow(row, 0)));
    }
    void chooseRow(int row) { view()->didSelectRowAtIndexPath(*view()->tableView(), IndexPath::forRow(row, 0)); }
    bool closed() const { return nav->topViewController() == opener; }

    test::ScratchDir media;
    std::shared_ptr<Hands> hands = std::make_shared<Hands>();
    std::shared_ptr<IncidentalMusicViewController> picker;
    std::shared_ptr<ViewController> opener;
    std::shared_ptr<NavigationController> nav;
};

// "无配乐" hands (none, YES) at once and closes; a suggested song plays on
// choice, toggles pause on a second tap and is handed whole on "完成".
TEST_F(MusicPickerTest, SuggestedSongs) {
    open();
    auto catalogue = VPModelManager::sharedVPModelManager();
    const Json songs = catalogue->GetResourceListByName(103);
    ASSERT_FALSE(songs.empty());
    EXPECT_EQ(view()->tableView()->numberOfRowsInSection(0), static_cast<int>(songs.size()) + 1);
    EXPECT_EQ(cellAt(0)->nameLabel()->text(), "无配乐");
    EXPECT_FALSE(view()->completeBtn()->isEnabled());
    chooseRow(1);
    ASSERT_TRUE(view()->player());
    EXPECT_TRUE(view()->player()->isPlaying());
    EXPECT_EQ(view()->musicCellStatus(), 2);
    EXPECT_EQ(cellAt(1)->musicImageState(), 2);
    EXPECT_TRUE(view()->completeBtn()->isEnabled());
    chooseRow(1);
    EXPECT_EQ(view()->musicCellStatus(), 1);
    EXPECT_FALSE(view()->player()->isPlaying());
    chooseRow(1);
    EXPECT_EQ(view()->musicCellStatus(), 2);
    auto player = view()->player();
    view()->completeAction();
    advance(0.5);
    ASSERT_EQ(hands->results.size(), 1u);
    EXPECT_EQ(hands->results[0].first, catalogue->GetMusicUrl(songs[0]));
    EXPECT_FALSE(hands->results[0].second);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(closed());

    hands->results.clear();
    open();
    chooseRow(1);
    chooseRow(0);
    ASSERT_EQ(hands->results.size(), 1u);
    EXPECT_FALSE(hands->results[0].first);
    EXPECT_TRUE(hands->results[0].second);
    advance(0.5);
    EXPECT_TRUE(closed());
    EXPECT_TRUE(picker->isNeedPopViewControllerActive());
}

// A theme package's song joins the suggested list, shown without its extension.
TEST_F(MusicPickerTest, AThemePackagesSongIsListedWithoutItsExtension) {
    VPModelManager::sharedVPModelManager()->addMusic(Json{{"index", 880},
                                                          {"id", 88},
                                                          {"name", "海边"},
                                                          {"resourceName", "theme_sea.zip"},
                                                          {"musicName", "waves.m4a"}},
                                                     101);
    open();
    bool found = false;
    for (int r = 1; r < view()->tableView()->numberOfRowsInSection(0); ++r) {
        view()->tableView()->scrollToRowAtIndexPath(IndexPath::forRow(r, 0), TableViewScrollPosition::None, false);
        if (auto cell = cellAt(r); cell && cell->nameLabel()->text() == "waves") found = true;
    }
    EXPECT_TRUE(found);
}

// The device tab lists songs longer than 4 s; none: "暂无音乐". A chosen song
// gets the slider in the lower half of its row; a tab change takes it away.
TEST_F(MusicPickerTest, DeviceSongsAndTheSlider) {
    open();
    view()->localMusicPressed();
    EXPECT_FALSE(view()->emptyView()->isHidden());
    EXPECT_EQ(view()->tableView()->numberOfRowsInSection(0), 0);
    view()->suggestMusicPressed();
    ASSERT_FALSE(addSong("a_short.m4a", 4, "短").empty());
    ASSERT_FALSE(addSong("b_song.m4a", 12, "长歌").empty());
    view()->localMusicPressed();
    EXPECT_TRUE(view()->emptyView()->isHidden());
    ASSERT_EQ(view()->localMusicNameArray().size(), 1u);
    EXPECT_EQ(cellAt(0)->timeLabel()->text(), "00:12");
    EXPECT_FALSE(cellAt(0)->timeLabel()->isHidden());
    chooseRow(0);
    ASSERT_TRUE(view()->slider());
    EXPECT_EQ(view()->cutView()->frame().minY(), 63);
    EXPECT_EQ(view()->heightForRowAtIndexPath(*view()->tableView(), IndexPath::forRow(0, 0)), 126);
    EXPECT_NEAR(view()->slider()->rightPosition(), 12, 0.05);
    EXPECT_EQ(view()->slider()->endTimeLb()->text(), "00:12");
    ASSERT_TRUE(decodedWithin(*view()->player()));
    advance(1);
    EXPECT_GT(view()->slider()->progressLine()->frame().minX(), 0);
    std::string error;
    EXPECT_TRUE(host->snapshot(snapshotPath("music-picker-local.png"), &error)) << error;
    view()->suggestMusicPressed();
    EXPECT_FALSE(view()->cutView());
    EXPECT_FALSE(view()->player());
    EXPECT_FALSE(view()->completeBtn()->isEnabled());
    EXPECT_TRUE(host->snapshot(snapshotPath("music-picker-suggested.png"), &error)) << error;
}

// A device song's row reads its title and, on a second line, "<artist>"; a
// song without an artist shows its title alone, never an empty "<>".
TEST_F(MusicPickerTest, DeviceSongRowsNameTheArtistOnlyWhenThereIsOne) {
    ASSERT_FALSE(makeSong(media.path() + "/Music/a.m4a", 6, "有歌手", "歌手").empty());
    ASSERT_FALSE(makeSong(media.path() + "/Music/b.m4a", 6, "无歌手", "").empty());
    open();
    view()->localMusicPressed();
    ASSERT_EQ(view()->localMusicNameArray().size(), 2u);
    std::set<std::string> rows;
    for (int r = 0; r < 2; ++r) rows.insert(cellAt(r)->nameLabel()->text());
    EXPECT_EQ(rows, (std::set<std::string>{"有歌手\n<歌手>", "无歌手"}));
}

// A song tapped while the one tapped before is still decoding is the one
// heard: the earlier one never sounds, even once its decode is in.
TEST_F(MusicPickerTest, TheSongTappedLastIsTheOneHeard) {
    ASSERT_FALSE(addSong("a.m4a", 20, "甲").empty());
    ASSERT_FALSE(addSong("b.m4a", 20, "乙").empty());
    open();
    view()->localMusicPressed();
    ASSERT_EQ(view()->localMusicNameArray().size(), 2u);
    chooseRow(0);
    ASSERT_TRUE(view()->player() && view()->player()->audioPlayer());
    const auto first = view()->player()->audioPlayer();
    chooseRow(1);
    ASSERT_TRUE(view()->player() && view()->player()->audioPlayer());
    const auto second = view()->player()->audioPlayer();
    ASSERT_NE(first, second);
    EXPECT_EQ(second->url(), view()->localMusicNameArray()[1].assetURL);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return first->isPrepared() && second->isPrepared(); }, 10));
    EXPECT_FALSE(first->isSounding());
    EXPECT_TRUE(second->isSounding());
    advance(1);
    EXPECT_FALSE(first->isSounding());
    EXPECT_NEAR(second->currentTime(), 1, 0.11);
    EXPECT_TRUE(view()->player()->isPlaying());
}

// A look at the other tab loses no choice: back on a tab, its song is chosen
// again (a device song with the range it had) and "完成" takes it.
TEST_F(MusicPickerTest, EachTabKeepsItsChoiceAcrossASwitch) {
    ASSERT_FALSE(addSong("b40.m4a", 40, "四十").empty());
    open();
    auto catalogue = VPModelManager::sharedVPModelManager();
    const Json songs = catalogue->GetResourceListByName(103);
    ASSERT_FALSE(songs.empty());
    chooseRow(1);
    const std::string suggested = view()->selectedMusicUrl();
    ASSERT_FALSE(suggested.empty());

    view()->localMusicPressed();
    EXPECT_FALSE(view()->completeBtn()->isEnabled()) << "nothing chosen on the device tab yet";
    EXPECT_FALSE(view()->player());
    chooseRow(0);
    ASSERT_TRUE(view()->slider());
    const double pointsPerSecond = view()->slider()->slider_width() / 40;
    ASSERT_TRUE(view()->slider()->moveBy(AudioRangeSlider::Part::Left, 10 * pointsPerSecond));
    ASSERT_TRUE(view()->slider()->moveBy(AudioRangeSlider::Part::Right, -15 * pointsPerSecond));
    view()->videoRangeDidGestureStateEnded(*view()->slider(), view()->slider()->leftPosition(),
                                           view()->slider()->rightPosition());
    const double start = view()->slider()->startTime(), end = view()->slider()->endTime();
    ASSERT_NEAR(start, 10, 0.05);
    ASSERT_NEAR(end, 25, 0.05);

    view()->suggestMusicPressed();
    EXPECT_EQ(view()->selectedRowIndex(), 1);
    EXPECT_EQ(view()->selectedMusicUrl(), suggested);
    EXPECT_TRUE(view()->completeBtn()->isEnabled());
    EXPECT_FALSE(view()->cutView());
    ASSERT_TRUE(view()->player());
    EXPECT_TRUE(view()->player()->isPlaying());
    EXPECT_EQ(cellAt(1)->musicImageState(), 2);

    view()->localMusicPressed();
    EXPECT_EQ(view()->selectedRowIndex(), 0);
    EXPECT_TRUE(view()->completeBtn()->isEnabled());
    ASSERT_TRUE(view()->slider());
    EXPECT_NEAR(view()->slider()->startTime(), start, 1e-9);
    EXPECT_NEAR(view()->slider()->endTime(), end, 1e-9);
    EXPECT_NEAR(view()->slider()->leftPosition(), start, 1e-9);
    EXPECT_NEAR(view()->slider()->rightPosition(), end, 1e-9);
    ASSERT_TRUE(view()->player());
    EXPECT_NEAR(view()->player()->beginTime(), start, 1e-9);

    view()->suggestMusicPressed();
    view()->completeAction();
    advance(0.5);
    ASSERT_EQ(hands->results.size(), 1u);
    EXPECT_EQ(hands->results[0].first, suggested);
    EXPECT_FALSE(hands->results[0].second);
}

// The cut, probed: AAC in an M4A file of the whole-second length, not silent,
// named im<seconds>.m4a in Caches/IncidentalMusic.
TEST_F(MusicPickerTest, CutsTheRangeInWholeSeconds) {
    ASSERT_FALSE(addSong("a10.m4a", 10, "十秒").empty());
    ASSERT_FALSE(addSong("b180.m4a", 180, "三分").empty());
    ASSERT_FALSE(addSong("c40.m4a", 40, "四十").empty());
    struct Case {
        const char* what;
        int row;
        std::optional<std::pair<double, double>> range;
        double length;
    } cases[] = {
        {"10 s untouched", 0, std::nullopt, 10},
        {"3 minutes untouched", 1, std::nullopt, 15},
        {"12.4 to 40", 2, std::pair{12.4, 40.0}, 15},
        {"20.6 to 30.2", 2, std::pair{20.6, 30.2}, 10},
    };
    std::set<std::string> names;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hands->results.clear();
        open();
        view()->localMusicPressed();
        ASSERT_EQ(view()->localMusicNameArray().size(), 3u);
        chooseRow(c.row);
        if (c.range) view()->videoRangeDidGestureStateEnded(*view()->slider(), c.range->first, c.range->second);
        view()->completeAction();
        EXPECT_TRUE(ProgressHUD::isVisible());
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !hands->results.empty(); }, 60));
        const auto& url = hands->results[0].first;
        ASSERT_TRUE(url);
        EXPECT_FALSE(hands->results[0].second);
        EXPECT_TRUE(std::regex_match(fs::path(*url).filename().string(), std::regex("im[0-9]+\\.m4a")));
        EXPECT_EQ(fs::path(*url).parent_path(), fs::path(FileUtil::getCacheIncidentalMusicPath()));
        EXPECT_TRUE(names.insert(*url).second) << "every cut has a name of its own";
        auto probe = test::probeFile(*url);
        ASSERT_TRUE(probe.ok);
        ASSERT_TRUE(probe.first("audio"));
        EXPECT_EQ(probe.first("audio")->codecName, "aac");
        EXPECT_FALSE(probe.first("video"));
        EXPECT_NEAR(probe.duration, c.length, 0.1);
        EXPECT_GT(loudest(*url), 0.1f);
        advance(0.5);
        EXPECT_TRUE(closed());
    }
}

// A song whose file cannot be read: the overlay goes, an error toast shows,
// nothing is handed, the picker stays.
TEST_F(MusicPickerTest, AFailedCutHandsNothing) {
    std::string path = addSong("gone.m4a", 8, "没了");
    ASSERT_FALSE(path.empty());
    open();
    view()->localMusicPressed();
    chooseRow(0);
    fs::remove(path);
    view()->completeAction();
    RunLoop::main().runUntil(
        [&] {
            return ProgressHUD::current() && ProgressHUD::current()->displayedText() ==
                                                 std::optional<std::string>(IncidentalMusicView::kCutFailedText);
        },
        30);
    advance(0.5);
    EXPECT_TRUE(hands->results.empty());
    EXPECT_FALSE(closed());
    EXPECT_EQ(ProgressHUD::current() ? ProgressHUD::current()->displayedText() : std::nullopt,
              std::optional<std::string>(IncidentalMusicView::kCutFailedText));
}

// A song whose header is sound but whose data turns to garbage after 4 KB
// decodes to a fraction of a second: such a cut is not what was chosen. It
// fails as any cut does, leaves no file behind and hands nothing.
TEST_F(MusicPickerTest, ACutShorterThanItsRangeFails) {
    const std::string path = media.path() + "/Music/damaged.mp3";
    ASSERT_TRUE(
        test::runFfmpeg("-loglevel error -f lavfi -i sine=frequency=523:sample_rate=44100:d=20 "
                        "-c:a libmp3lame -metadata title='坏歌' -y '" +
                        path + "'"));
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4096);
        uint32_t state = 12345;
        for (auto size = fs::file_size(path); size > 4096; --size) {
            state = state * 1664525u + 1013904223u;
            file.put(static_cast<char>(state >> 24));
        }
    }
    open();
    view()->localMusicPressed();
    ASSERT_EQ(view()->localMusicNameArray().size(), 1u);
    chooseRow(0);
    ASSERT_TRUE(view()->slider());
    view()->completeAction();
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            return ProgressHUD::current() && ProgressHUD::current()->displayedText() ==
                                                 std::optional<std::string>(IncidentalMusicView::kCutFailedText);
        },
        60));
    advance(0.5);
    EXPECT_TRUE(hands->results.empty());
    EXPECT_FALSE(closed());
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(FileUtil::getCacheIncidentalMusicPath(), ec))
        ADD_FAILURE() << "left behind: " << entry.path();
}

// A song whose index declares 20 s while its data ends about half-way (a
// copy cut short): "完成" on a range past the data fails with the cut's
// failure toast, hands nothing and leaves no file.
TEST_F(MusicPickerTest, ACutOfASongWhoseDataEndsEarlyFails) {
    const std::string path = media.path() + "/Music/cut-short.m4a";
    ASSERT_TRUE(
        test::runFfmpeg("-loglevel error -f lavfi -i sine=frequency=440:sample_rate=44100:d=20 "
                        "-c:a aac -movflags +faststart -metadata title='半首' -y '" +
                        path + "'"));
    fs::resize_file(path, fs::file_size(path) / 2);
    open();
    view()->localMusicPressed();
    ASSERT_EQ(view()->localMusicNameArray().size(), 1u);
    chooseRow(0);
    ASSERT_TRUE(view()->slider());
    view()->completeAction();
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            return ProgressHUD::current() && ProgressHUD::current()->displayedText() ==
                                                 std::optional<std::string>(IncidentalMusicView::kCutFailedText);
        },
        60));
    advance(0.5);
    EXPECT_TRUE(hands->results.empty());
    EXPECT_FALSE(closed());
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(FileUtil::getCacheIncidentalMusicPath(), ec))
        ADD_FAILURE() << "left behind: " << entry.path();
}

// Two cuts in the same second: the second takes the next free second.
TEST(IncidentalMusicFile, TheNextFreeSecond) {
    Sandbox::useTemporaryRoot();
    std::string first = IncidentalMusicView::newIncidentalMusicFile();
    std::string second = IncidentalMusicView::newIncidentalMusicFile();
    EXPECT_NE(first, second);
    auto seconds = [](const std::string& p) { return std::stoll(fs::path(p).stem().string().substr(2)); };
    EXPECT_GE(seconds(second), seconds(first) + 1);
}

class MusicRowDownloadTest : public MusicPickerTest {
protected:
    void SetUp() override {
        MusicPickerTest::SetUp();
        service = std::make_unique<test::ServiceProcess>();
        setVideoServerBaseURL(service->baseUrl());
    }
    void TearDown() override {
        service.reset();
        setVideoServerBaseURL("");
        MusicPickerTest::TearDown();
    }
    Json item(int id) {
        return {{"index", 800 + id},
                {"id", id},
                {"name", "曲" + std::to_string(id)},
                {"resourceName", "music_" + std::to_string(id) + ".zip"},
                {"musicName", "tune.m4a"}};
    }
    std::unique_ptr<test::ServiceProcess> service;
};

// A row reused for another item shows that item's own state; the download
// stays with its item and installs it even when no row shows it.
TEST_F(MusicRowDownloadTest, DownloadsStayWithTheirItems) {
    fs::path zip = service->dataDir() / "resources" / "71.zip";
    ASSERT_TRUE(test::writeZip(zip.string(), {{"tune.m4a", std::string(300000, 't')}}));
    auto cell = IncidentalMusicCell::initWithStyle(TableViewCellStyle::Default, IncidentalMusicCell::kReuseIdentifier);
    cell->setMusicObj(item(71));
    ASSERT_TRUE(cell->needDownload());
    EXPECT_FALSE(cell->downloadBtn()->isHidden());
    cell->downloadMusicAction();
    auto job = cell->zipDownloadObj();
    ASSERT_TRUE(job);
    EXPECT_FALSE(cell->progressBar()->isHidden());
    cell->downloadMusicAction();
    EXPECT_EQ(cell->zipDownloadObj(), job);
    // Reused for another missing item: its control, no ring, no job.
    cell->setMusicObj(item(72));
    EXPECT_FALSE(cell->downloadBtn()->isHidden());
    EXPECT_TRUE(cell->progressBar()->isHidden());
    EXPECT_FALSE(cell->zipDownloadObj());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return job->isFinished(); }, 20));
    RunLoop::main().drain();
    EXPECT_TRUE(fs::is_regular_file(FileUtil::getVideoProcessResourcePathFolder() + "/871/music_71/tune.m4a"));
    EXPECT_FALSE(cell->downloadBtn()->isHidden()) << "the other item is still missing";
    // Back to the first item: present now.
    cell->setMusicObj(item(71));
    EXPECT_FALSE(cell->needDownload());
    EXPECT_TRUE(cell->downloadBtn()->isHidden());
    EXPECT_TRUE(cell->progressBar()->isHidden());
    // An item with "showName" never needs a download; state 3 changes nothing.
    cell->setMusicObj(Json{{"showName", "自带"}, {"name", "x.mp3"}});
    EXPECT_EQ(cell->nameLabel()->text(), "自带");
    EXPECT_TRUE(cell->downloadBtn()->isHidden());
    cell->switchMusicImage(2);
    cell->switchMusicImage(3);
    EXPECT_EQ(cell->musicImageState(), 2);
}

// A row showing a download when it ends: the ring and the control go on
// success; on failure the control comes back and the failure is said.
TEST_F(MusicRowDownloadTest, TheRowShowingTheItemFollowsItsDownload) {
    fs::path zip = service->dataDir() / "resources" / "73.zip";
    ASSERT_TRUE(test::writeZip(zip.string(), {{"tune.m4a", std::string(1000, 't')}}));
    auto cell = IncidentalMusicCell::initWithStyle(TableViewCellStyle::Default, IncidentalMusicCell::kReuseIdentifier);
    for (int id : {73, 74}) {  // 74 is not served
        cell->setMusicObj(item(id));
        cell->downloadMusicAction();
        auto job = cell->zipDownloadObj();
        ASSERT_TRUE(job);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return job->isFinished(); }, 20));
        RunLoop::main().drain();
        EXPECT_TRUE(cell->progressBar()->isHidden());
        EXPECT_EQ(ProgressHUD::isVisible(), id == 74);
        if (id == 74 && ProgressHUD::current()) {
            EXPECT_EQ(ProgressHUD::current()->displayedText(),
                      std::optional<std::string>(ResourcePackageInstall::kNotInstalledText));
        }
        EXPECT_EQ(cell->needDownload(), id == 74);
        EXPECT_EQ(cell->downloadBtn()->isHidden(), id == 73);
        EXPECT_FALSE(cell->zipDownloadObj());
    }
}

}  // namespace
}  // namespace qv
