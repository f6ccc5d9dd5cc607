// The inline movie view against the service stand-in: it downloads a clip
// into the movie folder with a percentage, plays it by itself, fetches a
// too-small copy again, offers a retry after a failure (toasting only
// without network) and never calls a view that is gone.
#include <gtest/gtest.h>

#include "ClipDownloads.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/capture/CommonCameraTool.h"
#include "app/core/AppSetting.h"
#include "app/core/FileUtil.h"
#include "app/feeds/QVMovieView.h"
#include "app/toolkit/CircProgressBar.h"
#include "platform/base/Bundle.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UiTestFixture.h"
#include "support/MediaFixtures.h"
#include "support/ServiceProcess.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A movie view that notes every percentage its ring showed.
class RecordingMovieView : public QVMovieView {
public:
    using QVMovieView::QVMovieView;
    void undateDownloadProgress(double progress) override {
        QVMovieView::undateDownloadProgress(progress);
        shown.push_back(progressBar()->label()->text());
    }
    std::vector<std::string> shown;
};

struct Owner : QVMovieViewDelegate {
    void qvMovieViewPlayAgainAddCount(QVMovieView&) override { ++plays; }
    void qvMovieViewTouchToPlaying(bool playing) override { taps.push_back(playing); }
    int plays = 0;
    std::vector<bool> taps;
};

class QVMovieViewTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        Sandbox::useTemporaryRoot();
        fs::create_directories(FileUtil::getMoviePath());
        AppSetting::saveCurrentNetStatus(2);
        clip = test::makeColourClip(scratch.path(), "clip.mp4", 2);
        ASSERT_FALSE(clip.empty());
        fs::create_directories(service.dataDir() / "files");
        fs::copy_file(clip, service.dataDir() / "files" / "clip-a.mp4");
        url = service.baseUrl() + "files/clip-a.mp4";
        QVPlayer::sharedPlayer()->resetPlayer();
        view = View::make<RecordingMovieView>(Rect(0, 0, 320, 320));
        window->addSubview(view);
        owner = std::make_shared<Owner>();
        view->setDelegate(owner);
    }
    void TearDown() override {
        view.reset();
        test::cancelClipDownloads();
        QVPlayer::sharedPlayer()->resetPlayer();
        UiTestFixture::TearDown();
    }
    bool until(const std::function<bool()>& cond) { return RunLoop::main().runUntil(cond, 15); }
    std::string local() const { return FileUtil::getMoviePath() + "/clip-a.mp4"; }
    std::string toastText() const {
        auto hud = ProgressHUD::current();
        return hud && ProgressHUD::isVisible() ? hud->labelText() : std::string();
    }

    test::ScratchDir scratch;
    test::ServiceProcess service;
    std::string clip;
    std::string url;
    std::shared_ptr<RecordingMovieView> view;
    std::shared_ptr<Owner> owner;
};

TEST_F(QVMovieViewTest, DownloadsWithAPercentageIntoTheMovieFolderAndPlaysByItself) {
    service.script({{"path", "files/clip-a.mp4"}, {"delay", 0.3}});
    view->setPlayerURL(url);
    EXPECT_FALSE(view->pauseIcon()->isHidden());
    view->play();
    EXPECT_TRUE(view->isDownloading());
    EXPECT_FALSE(view->progressBar()->isHidden());
    EXPECT_TRUE(view->pauseIcon()->isHidden());
    view->play();  // a second request while downloading does nothing
    ASSERT_TRUE(until([&] { return !view->isDownloading(); }));
    EXPECT_EQ(service.requests("files/clip-a.mp4").size(), 1u);

    ASSERT_FALSE(view->shown.empty());
    EXPECT_EQ(view->shown.back(), "100%");
    EXPECT_EQ(readAll(local()), readAll(clip)) << "the clip lands byte for byte";
    EXPECT_EQ(view->movieURL(), "file://" + local());
    EXPECT_EQ(view->downloadURL(), url);
    EXPECT_TRUE(view->progressBar()->isHidden());
    EXPECT_TRUE(view->retryIcon()->isHidden());

    RunLoop::main().drain();
    auto player = QVPlayer::sharedPlayer();
    EXPECT_EQ(player->url(), view->movieURL());
    EXPECT_TRUE(view->isPlaying());
    EXPECT_EQ(player->layer()->superlayer(), view->imageView()->layer());
    EXPECT_EQ(player->layer()->frame(), view->imageView()->bounds());
    EXPECT_EQ(owner->plays, 1);
    advance(player->currentItem()->duration());
    EXPECT_EQ(owner->plays, 2) << "each loop counts";

    // The same clip, remote or local, keeps its state.
    view->setPlayerURL(url);
    view->setPlayerURL(view->movieURL());
    EXPECT_TRUE(view->isPlaying());
    EXPECT_TRUE(view->pauseIcon()->isHidden());
}

TEST_F(QVMovieViewTest, LocalCopyOfAHundredBytesOrLessIsFetchedAgain) {
    struct Case {
        size_t bytes;
        bool fetched;
    };
    const std::string whole = readAll(clip);
    for (const Case c : {Case{0, true}, Case{100, true}, Case{whole.size(), false}}) {
        service.clearLog();
        writeFile(local(), whole.substr(0, c.bytes));
        view->setPlayerURL(url + "?case=" + std::to_string(c.bytes));
        view->play();
        EXPECT_EQ(view->isDownloading(), c.fetched) << c.bytes;
        ASSERT_TRUE(until([&] { return !view->isDownloading(); }));
        RunLoop::main().drain();
        EXPECT_EQ(service.requests("files/clip-a.mp4").size(), c.fetched ? 1u : 0u) << c.bytes;
        EXPECT_TRUE(view->isPlaying()) << c.bytes;
        view->stop();
        EXPECT_FALSE(QVPlayer::sharedPlayer()->url());
    }
}

// Guards against the retry word drawn over its arrow: the arrow's ink ends
// 26 points down the badge, and the word sits whole beneath it, inside
// the 49-point circle.
TEST_F(QVMovieViewTest, TheRetryWordSitsUnderItsArrow) {
    std::shared_ptr<Label> word;
    for (const auto& sub : view->retryIcon()->subviews()) {
        if (auto label = std::dynamic_pointer_cast<Label>(sub)) word = label;
    }
    ASSERT_TRUE(word);
    EXPECT_EQ(word->text(), QVMovieView::kRetryText);
    EXPECT_GE(word->frame().minY(), 26);
    EXPECT_LE(word->frame().maxY(), QVMovieView::kBadgeSize);
    EXPECT_LE(word->sizeThatFits({0, 0}).height, word->frame().height()) << "the word is not cut";
    EXPECT_LE(word->sizeThatFits({0, 0}).width, 40) << "the word fits the circle's width there";
}

TEST_F(QVMovieViewTest, CorruptClipShowsRetryAndATapDownloadsAgainAndPlays) {
    auto before = QVPlayer::sharedPlayer();
    writeFile(local(), std::string(4096, 'x'));
    view->setPlayerURL(url);
    view->play();
    RunLoop::main().drain();
    auto after = QVPlayer::sharedPlayer();
    EXPECT_NE(after, before);
    EXPECT_FALSE(after->url());
    EXPECT_FALSE(after->layer()->superlayer());
    EXPECT_FALSE(fs::exists(local())) << "the broken copy is deleted";
    EXPECT_FALSE(view->retryIcon()->isHidden());
    EXPECT_TRUE(view->pauseIcon()->isHidden());
    EXPECT_TRUE(host->tap(*view->retryIcon()));
    EXPECT_EQ(owner->taps, std::vector<bool>{false}) << "downloading is not playing yet";
    ASSERT_TRUE(until([&] { return !view->isDownloading(); }));
    RunLoop::main().drain();
    EXPECT_EQ(service.requests("files/clip-a.mp4").size(), 1u);
    EXPECT_TRUE(view->isPlaying());
    EXPECT_TRUE(view->retryIcon()->isHidden());

    EXPECT_TRUE(host->tap(*view));
    EXPECT_FALSE(view->isPlaying());
    EXPECT_FALSE(view->pauseIcon()->isHidden());
    EXPECT_EQ(owner->taps.back(), false);
    EXPECT_TRUE(host->tap(*view));
    EXPECT_TRUE(view->isPlaying());
    EXPECT_EQ(owner->taps.back(), true);
}

TEST_F(QVMovieViewTest, FailedDownloadToastsOnlyWithoutNetwork) {
    struct Case {
        int64_t net;
        bool toast;
    };
    const std::string toast = Bundle::main().localizedString("NetErrorTryLater");
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, false}}) {
        ProgressHUD::dismiss();
        AppSetting::saveCurrentNetStatus(c.net);
        view->setPlayerURL(service.baseUrl() + "files/missing-" + std::to_string(c.net) + ".mp4");
        view->play();
        ASSERT_TRUE(until([&] { return !view->isDownloading(); }));
        EXPECT_EQ(toastText() == toast, c.toast) << c.net;
        EXPECT_FALSE(view->retryIcon()->isHidden());
        EXPECT_TRUE(view->progressBar()->isHidden());
        EXPECT_FALSE(fs::exists(FileUtil::getMoviePath() + "/missing-" + std::to_string(c.net) + ".mp4"));
    }
}

// Guards against a clip without an address spinning at "0%" for ever: it
// offers the retry at once, and each tap on it fails the same way.
TEST_F(QVMovieViewTest, ClipWithoutAnAddressOffersTheRetryAtOnce) {
    view->setPlayerURL(url);
    view->setPlayerURL("");
    for (int tap = 0; tap < 2; ++tap) {
        SCOPED_TRACE(tap);
        if (tap == 0) {
            view->play();
        } else {
            EXPECT_TRUE(host->tap(*view->retryIcon()));
        }
        ASSERT_TRUE(until([&] { return !view->isDownloading(); }));
        EXPECT_FALSE(view->retryIcon()->isHidden());
        EXPECT_TRUE(view->progressBar()->isHidden());
        EXPECT_FALSE(view->isPlaying());
    }
    EXPECT_TRUE(service.requests().empty());
}

// Guards against a paused (scrolled-away) clip's download running on and
// filling the disk, and against its bytes being thrown away: the transfer
// stops, and playing again continues it and plays the copy.
TEST_F(QVMovieViewTest, PauseDuringADownloadStopsItAndPlayContinuesIt) {
    service.script({{"path", "files/clip-a.mp4"}, {"delay", 0.3}});
    view->setPlayerURL(url);
    view->play();
    view->pause();
    EXPECT_FALSE(view->isDownloading());
    EXPECT_TRUE(view->progressBar()->isHidden());
    EXPECT_FALSE(view->pauseIcon()->isHidden());
    const auto& held = QVDownloadManager::shareInstance()->opeationArray();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_TRUE(held.front()->isPaused());
    RunLoop::main().drain();
    EXPECT_FALSE(QVPlayer::sharedPlayer()->url()) << "nothing played while nobody watched";
    view->play();
    ASSERT_TRUE(until([&] { return view->isPlaying(); }));
    EXPECT_TRUE(CommonCameraTool::videoFileValid(local()));
    EXPECT_TRUE(until([&] { return QVDownloadManager::shareInstance()->opeationArray().empty(); }));
}

// Guards against a view that went away being called by a download it
// once followed: a paused one stays paused with nobody to tell; one the
// view still followed is cancelled with it.
TEST_F(QVMovieViewTest, ViewGoneDuringADownloadIsNeverCalled) {
    service.script({{"path", "files/clip-a.mp4"}, {"delay", 0.3}});
    view->setPlayerURL(url);
    view->play();
    view->pause();
    view->removeFromSuperview();
    view.reset();
    RunLoop::main().drain();
    ASSERT_EQ(QVDownloadManager::shareInstance()->opeationArray().size(), 1u);
    EXPECT_TRUE(QVDownloadManager::shareInstance()->opeationArray().front()->isPaused());
    EXPECT_FALSE(QVPlayer::sharedPlayer()->url());

    // Gone while it was the download's delegate: the download is cancelled.
    auto second = View::make<QVMovieView>(Rect(0, 0, 100, 100));
    second->setPlayerURL(service.baseUrl() + "files/clip-a.mp4?again");
    second->play();
    ASSERT_EQ(QVDownloadManager::shareInstance()->opeationArray().size(), 2u);
    second.reset();
    EXPECT_EQ(QVDownloadManager::shareInstance()->opeationArray().size(), 1u);
    RunLoop::main().drain();
    EXPECT_FALSE(QVPlayer::sharedPlayer()->url());
}

TEST_F(QVMovieViewTest, AnotherClipReturnsTheViewToIdleAndALateCompletionIsIgnored) {
    service.script({{"path", "files/clip-a.mp4"}, {"delay", 0.3}});
    view->setPlayerURL(url);
    view->play();
    view->setPlayerURL(service.baseUrl() + "files/clip-b.mp4");
    EXPECT_FALSE(view->isDownloading());
    EXPECT_FALSE(view->pauseIcon()->isHidden());
    EXPECT_TRUE(view->progressBar()->isHidden());
    // The clip left stops downloading, its bytes kept; it completes when
    // it goes on, and the view that left it hears nothing of it.
    const auto& held = QVDownloadManager::shareInstance()->opeationArray();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_TRUE(held.front()->isPaused()) << "the clip left went on downloading";
    held.front()->ResumeDownload();
    ASSERT_TRUE(until([&] { return QVDownloadManager::shareInstance()->opeationArray().empty(); }));
    RunLoop::main().drain();
    EXPECT_FALSE(QVPlayer::sharedPlayer()->url());
    EXPECT_FALSE(view->pauseIcon()->isHidden());
}

// Guards against a row given another clip as the list scrolls leaving its
// clip downloading with nobody watching (an endless or slow clip went on
// to its limit), and against that stopping the same clip's download that
// another view now follows.
TEST_F(QVMovieViewTest, AnotherClipStopsTheDownloadLeftUnlessAnotherViewFollowsIt) {
    service.script({{"path", "files/clip-a.mp4"}, {"hold", true}, {"times", 3}});
    struct Case {
        const char* name;
        bool anotherFollows;
        bool paused;
    };
    const Case cases[] = {{"left alone", false, true}, {"followed by another view", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = View::make<QVMovieView>(Rect(0, 0, 100, 100));
        window->addSubview(row);
        row->setPlayerURL(url);
        row->play();
        ASSERT_TRUE(row->isDownloading());
        std::shared_ptr<QVMovieView> other;
        if (c.anotherFollows) {
            other = View::make<QVMovieView>(Rect(0, 100, 100, 100));
            window->addSubview(other);
            other->setPlayerURL(url);
            other->play();
        }
        row->setPlayerURL(service.baseUrl() + "files/clip-b.mp4");
        EXPECT_FALSE(row->isDownloading());
        const auto& held = QVDownloadManager::shareInstance()->opeationArray();
        ASSERT_EQ(held.size(), 1u) << "one download of the clip, shared";
        EXPECT_EQ(held.front()->isPaused(), c.paused);
        if (other) {
            EXPECT_TRUE(other->isDownloading());
        }
        // Cancelled, paused or not, the download ends and lets its object go.
        std::weak_ptr<QVDownloadObject> job = held.front();
        QVDownloadManager::shareInstance()->CancelDownloadWithUrl(url);
        ASSERT_TRUE(until([&] { return QVDownloadManager::shareInstance()->opeationArray().empty(); }));
        ASSERT_TRUE(until([&] { return job.expired(); }));
        row->removeFromSuperview();
        if (other) other->removeFromSuperview();
    }
    service.release("files/clip-a.mp4");
}

}  // namespace
}  // namespace qv
