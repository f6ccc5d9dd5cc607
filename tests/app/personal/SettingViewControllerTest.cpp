// The settings screen against the service stand-in: the auto-play marks,
// the cache size and its clearing, the login button, the logout of every
// login kind (one that never answers included) and the about screen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>

#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/core/FileUtil.h"
#include "app/data/QuelmoTokenModel.h"
#include "app/messenger/ProtoEngine.h"
#include "app/feeds/QVPlayer.h"
#include "app/personal/AboutViewController.h"
#include "app/personal/FeedBackViewController.h"
#include "app/personal/SettingViewController.h"
#include "app/publishing/QVDownloadManager.h"
#include "app/toolkit/SettingCell.h"
#include "PersonalScreenFixture.h"
#include "support/MediaFixtures.h"
#include "platform/base/FileManager.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Sandbox.h"
#include "platform/base/URLSchemeRegistry.h"
#include "platform/ui/Image.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

namespace qv {
namespace {

void writeFile(const std::string& path, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    out << std::string(bytes, 'x');
}

class SettingTest : public PersonalScreenTest {
protected:
    void SetUp() override {
        Sandbox::useTemporaryRoot();
        PersonalScreenTest::SetUp();
        // The messenger platform is this test's stand-in, not one of a test
        // before it (the engine keeps the address it was made with).
        ProtoEngine::resetSharedInstance();
        URLSchemeRegistry::shared().clear();
        AppSetting::removeLoginType();
        AppSetting::removeQuelmoToken();
        // The interface root's part of a logout: the account ends.
        rootObserver = NotificationCenter::defaultCenter().addObserver(NotificationLogoutTokenSucceed,
                                                                       [this](const Notification&) {
                                                                           ++succeeded;
                                                                           logOut();
                                                                           ProgressHUD::showText("注销成功");
                                                                       });
        failedObserver = NotificationCenter::defaultCenter().addObserver(NotificationLogoutTokenFailed,
                                                                         [this](const Notification&) { ++failed; });
    }
    void TearDown() override {
        rootObserver.reset();
        failedObserver.reset();
        URLSchemeRegistry::shared().clear();
        PersonalScreenTest::TearDown();
    }
    std::shared_ptr<SettingViewController> open() {
        auto screen = std::make_shared<SettingViewController>();
        push(screen);
        return screen;
    }
    static std::shared_ptr<SettingCell> cell(SettingViewController& screen, int section, int row) {
        return std::dynamic_pointer_cast<SettingCell>(
            screen.settingTableView()->cellForRowAtIndexPath(IndexPath::forRow(row, section)));
    }
    void chooseInSheet(const std::string& title) {
        auto sheets = host->findViewsOfClass<ActionSheet>();
        ASSERT_EQ(sheets.size(), 1u);
        auto button = buttonTitled(sheets[0], title);
        ASSERT_TRUE(button) << title;
        ASSERT_TRUE(host->tap(*button));
    }
    void logoutThroughTheSheet(SettingViewController& screen) {
        ASSERT_TRUE(host->tap(*screen.logoutBtn()));
        chooseInSheet(SettingViewController::kLogoutTitle);
    }

    ObserverToken rootObserver, failedObserver;
    int succeeded = 0;
    int failed = 0;
};

// Guards against a logout button whose picture is stretched whole: both
// backgrounds stretch their middle only, so the corners keep their shape.
TEST_F(SettingTest, TheLogoutButtonStretchesItsMiddleOnly) {
    auto screen = open();
    for (const unsigned state : {ControlStateNormal, ControlStateHighlighted}) {
        SCOPED_TRACE(state);
        auto image = screen->logoutBtn()->backgroundImageForState(state);
        ASSERT_TRUE(image);
        ASSERT_TRUE(image->isResizable());
        const EdgeInsets caps = image->capInsets();
        EXPECT_GT(caps.left, 0);
        EXPECT_GT(caps.top, 0);
        EXPECT_LT(caps.left + caps.right, image->size().width);
        EXPECT_LT(caps.top + caps.bottom, image->size().height);
    }
}

// Guards against no row or two rows marked, and a tap that stores another
// choice than its row.
TEST_F(SettingTest, AutoPlayRowsMarkTheStoredChoice) {
    auto screen = open();
    auto marked = [&] {
        std::vector<int> rows;
        for (int r = 0; r < 3; ++r) {
            auto c = cell(*screen, 0, r);
            EXPECT_TRUE(c);
            if (c && !c->selectedImageView()->isHidden()) rows.push_back(r);
        }
        return rows;
    };
    EXPECT_EQ(marked(), std::vector<int>{0});
    EXPECT_EQ(cell(*screen, 0, 0)->nameLab()->text(), "仅在WIFI下自动播放");
    for (int row : {2, 1, 0, 2}) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(host->tap(*cell(*screen, 0, row)));
        EXPECT_EQ(AppSetting::getAutoPlaySettingNum(), row);
        EXPECT_EQ(marked(), std::vector<int>{row});
        EXPECT_EQ(cell(*screen, 0, row)->nameLab()->textColor(), Color::rgb255(222, 52, 135));
    }
}

// Guards against a size counted in the wrong unit, a cache folder left
// out, and a clearing that leaves files or the search history behind.
TEST_F(SettingTest, CacheSizeAndClearing) {
    auto screen = open();
    auto sizeText = [&] { return cell(*screen, 1, 1)->detailLab()->text(); };
    EXPECT_EQ(sizeText(), "0.0M");
    EXPECT_FALSE(cell(*screen, 1, 1)->detailLab()->isHidden());

    writeFile(FileUtil::getMoviePath() + "/a.mp4", 1024 * 1024);
    FileManager::createDirectory(FileUtil::getCachePicPath() + "/thumbs");
    writeFile(FileUtil::getCachePicPath() + "/thumbs/b.jpg", 512 * 1024);
    writeFile(FileUtil::getCacheIncidentalMusicPath() + "/c.m4a", 300 * 1024);
    writeFile(FileUtil::getMovieCachePath() + "/d.tmp", 10);
    AppSetting::saveSearchArray({"猫", "狗"});
    screen->viewWillAppear(false);
    EXPECT_EQ(sizeText(), "1.8M");  // 1 MiB + 0.5 MiB + 0.3 MiB, the picture cache counted once

    ASSERT_TRUE(host->tap(*cell(*screen, 1, 1)));
    chooseInSheet("清理缓存");
    for (const auto& folder : {FileUtil::getMoviePath(), FileUtil::getCachePicPath(),
                               FileUtil::getCacheIncidentalMusicPath(), FileUtil::getMovieCachePath()}) {
        EXPECT_TRUE(FileManager::contentsOfDirectory(folder).empty()) << folder;
        EXPECT_TRUE(FileManager::isDirectory(folder)) << folder;
    }
    EXPECT_TRUE(AppSetting::getSearchArray().empty());
    EXPECT_EQ(toast(), localized("ClearCacheSucceed"));
    EXPECT_EQ(sizeText(), "0.0M");
}

// Guards against clip downloads writing into the movie folder while it is
// emptied (and their partial files surviving the clearing).
TEST_F(SettingTest, ClearingStopsClipDownloadsFirst) {
    auto downloads = QVDownloadManager::shareInstance();
    const std::string url = service.origin() + "/files/slow-clip.mp4";
    // Held until the clearing is done, so the download is surely under way.
    service.script({{"path", "/files/slow-clip.mp4"}, {"hold", true}});
    downloads->DownloadMovie(url, std::weak_ptr<QVDownloadDelegate>());
    ASSERT_TRUE(service.waitForRequests("/files/slow-clip.mp4", 1, 20));
    ASSERT_EQ(downloads->opeationArray().size(), 1u);
    auto screen = open();
    screen->clearCaches();
    service.release("/files/slow-clip.mp4");
    EXPECT_TRUE(downloads->opeationArray().empty());
    EXPECT_FALSE(downloads->currentDownloadObject());
    EXPECT_TRUE(FileManager::contentsOfDirectory(FileUtil::getMoviePath()).empty());
    EXPECT_EQ(toast(), localized("ClearCacheSucceed"));
    // The cancelled transfer winds down before the test ends.
    RunLoop::main().runUntil([] { return false; }, 1.5);
    EXPECT_TRUE(FileManager::contentsOfDirectory(FileUtil::getMoviePath()).empty());
}

// Guards against the shared player holding the clip whose file is being
// deleted: it lets go before anything is removed.
TEST_F(SettingTest, ClearingStopsTheSharedPlayerFirst) {
    const std::string clip = test::makeColourClip(FileUtil::getMoviePath(), "playing.mp4");
    ASSERT_FALSE(clip.empty());
    auto player = QVPlayer::sharedPlayer();
    player->setURL(clip);
    HeadlessHost::runFor(0.5);
    ASSERT_EQ(QVPlayer::sharedPlayer(), player);
    ASSERT_TRUE(player->url());
    bool stoppedBeforeRemoval = false;
    ObserverToken watch =
        NotificationCenter::defaultCenter().addObserver(NotificationReleaseVCWhenClearCache, [&](const Notification&) {
            // Observers run in order of registration: the player's came first.
            stoppedBeforeRemoval = !QVPlayer::sharedPlayer()->url() && FileManager::fileExists(clip);
        });
    auto screen = open();
    screen->clearCaches();
    EXPECT_TRUE(stoppedBeforeRemoval);
    EXPECT_FALSE(QVPlayer::sharedPlayer()->url());
    EXPECT_FALSE(QVPlayer::sharedPlayer()->isPlaying());
    EXPECT_FALSE(FileManager::fileExists(clip));
}

// Guards against a clearing that leaves a file behind and still reports
// success.
TEST_F(SettingTest, FileLeftBehindGivesAnErrorToast) {
    const std::string stuck = FileUtil::getMoviePath() + "/stuck.mp4";
    writeFile(stuck, 4096);
    writeFile(FileUtil::getMoviePath() + "/other.mp4", 4096);
    // An immutable file cannot be removed, not even by root.
    int fd = ::open(stuck.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    const bool pinned = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                        (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (!pinned) {
        ::close(fd);
        GTEST_SKIP() << "the file system here cannot pin a file";
    }
    auto screen = open();
    screen->clearCaches();
    EXPECT_EQ(toast(), localized("ClearCacheFailed"));
    EXPECT_NE(toast(), localized("ClearCacheSucceed"));
    EXPECT_FALSE(FileManager::fileExists(FileUtil::getMoviePath() + "/other.mp4"));
    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    FileManager::removeItem(stuck);
}

// Guards against the rows of the second section leading nowhere.
TEST_F(SettingTest, RowsOpenFeedbackAboutAndTheReviewPage) {
    auto screen = open();
    ASSERT_TRUE(host->tap(*cell(*screen, 1, 0)));
    HeadlessHost::runFor(0.5);
    auto form = std::dynamic_pointer_cast<FeedBackViewController>(navigation->topViewController());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->inputTextViewType(), InputTextViewType_Feedback);
    navigation->popViewController(false);
    HeadlessHost::runFor(0.5);
    window->layoutIfNeeded();

    ASSERT_TRUE(host->tap(*cell(*screen, 1, 2)));
    ASSERT_EQ(URLSchemeRegistry::shared().systemOpenedURLs().size(), 1u);
    EXPECT_EQ(URLSchemeRegistry::shared().systemOpenedURLs()[0], SettingViewController::reviewPageURL());
    EXPECT_EQ(SettingViewController::reviewPageURL().rfind("http", 0), 0u);

    ASSERT_TRUE(host->tap(*cell(*screen, 1, 3)));
    HeadlessHost::runFor(0.5);
    auto about = std::dynamic_pointer_cast<AboutViewController>(navigation->topViewController());
    ASSERT_TRUE(about);
    EXPECT_EQ(about->versionLabel()->text(), "版本：V" + AppSetting::getAppVersionCurrent());
    EXPECT_EQ(about->websiteLabel()->text(), localized("QuelmoVideoWebsite"));
}

// Guards against a logout that leaves the account, sends a request it does
// not need, passes a missing messenger token on, or never ends.
TEST_F(SettingTest, EachLoginKindLogsOut) {
    struct Case {
        std::string name;
        int64_t kind;
        bool messengerToken;
        std::string request;  // the outside request the logout makes, if any
    };
    const std::vector<Case> cases = {
        {"phone", 2, false, ""},
        {"messenger without a token", 1, false, ""},
        {"messenger", 1, true, "/messenger/oms-oauth2/auth/oauth2/token"},
        {"Weibo", 3, false, "/weibo/oauth2/revokeoauth2"},
        {"QQ", 4, false, ""},
        {"WeChat", 5, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logIn();
        AppSetting::saveLoginType(c.kind);
        AppSetting::removeQuelmoToken();
        if (c.messengerToken) {
            QuelmoTokenModel token;
            token.accessToken = "at-123";
            AppSetting::saveQuelmoToken(token);
            // The open platform revokes the token.
            service.script({{"path", c.request}, {"status", 200}, {"body", R"({"result":"revoked"})"}});
        }
        service.clearLog();
        succeeded = failed = 0;
        auto screen = open();
        EXPECT_EQ(screen->logoutBtn()->titleForState(ControlStateNormal), SettingViewController::kLogoutTitle);
        logoutThroughTheSheet(*screen);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return succeeded > 0 || failed > 0; }, 20));
        EXPECT_EQ(succeeded, 1);
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(AppSetting::getLoginType(), 0);
        EXPECT_EQ(screen->logoutBtn()->titleForState(ControlStateNormal), SettingViewController::kLoginTitle);
        EXPECT_EQ(toast(), "注销成功");
        if (c.request.empty()) {
            EXPECT_TRUE(service.requests().empty());
        } else {
            auto sent = service.requests(c.request);
            ASSERT_EQ(sent.size(), 1u);
            if (c.messengerToken) {
                EXPECT_EQ(sent[0]["params"].value("invalid_token", ""), "at-123");
                EXPECT_EQ(sent[0]["params"].value("grant_type", ""), "invalid_token");
            }
        }
        navigation->popToRootViewController(false);
        HeadlessHost::runFor(0.5);
    }
}

// Guards against a Weibo or QQ logout that never answers leaving the
// blocking overlay up for ever.
TEST_F(SettingTest, UnansweredWeiboLogoutFailsAfterItsBound) {
    logIn();
    AppSetting::saveLoginType(3);
    service.script({{"path", "/weibo/oauth2/revokeoauth2"}, {"hold", true}});
    auto screen = open();
    logoutThroughTheSheet(*screen);
    ASSERT_TRUE(service.waitForRequests("/weibo/oauth2/revokeoauth2", 1, 20));
    EXPECT_EQ(toast(), SettingViewController::kLoggingOutText);
    RunLoop::main().advance(SettingViewController::kLogoutTimeout - 1);
    EXPECT_EQ(toast(), SettingViewController::kLoggingOutText);
    RunLoop::main().advance(1.5);
    EXPECT_EQ(toast(), SettingViewController::kLogoutFailedText);
    EXPECT_EQ(succeeded, 0);
    EXPECT_TRUE(AppSetting::isLogin());
    EXPECT_EQ(AppSetting::getLoginType(), 3);
    EXPECT_EQ(screen->logoutBtn()->titleForState(ControlStateNormal), SettingViewController::kLogoutTitle);
}

// Guards against a logout that ends on another screen each time: two
// logouts and a login between them leave the screen as the first did (the
// button reads "登录", no chooser, no sheet), and an account that came while
// the screen lay beneath a pushed page is named by the button once it is in
// front again, so a tap on it never opens the chooser for a signed-in user.
TEST_F(SettingTest, EveryLogoutEndsOnTheSameScreen) {
    auto screen = open();
    auto ending = [&] {
        EXPECT_EQ(screen->logoutBtn()->titleForState(ControlStateNormal), SettingViewController::kLoginTitle);
        EXPECT_TRUE(host->findViewsOfClass<ActionSheet>().empty());
        EXPECT_TRUE(host->findViewsOfClassName("LoginAlertView").empty());
        EXPECT_EQ(navigation->topViewController(), screen);
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The account comes while another page is in front.
        auto page = std::make_shared<ViewController>();
        push(page);
        logIn();
        AppSetting::saveLoginType(2);
        navigation->popViewController(false);
        host->runUntilAtRest(5);
        EXPECT_EQ(screen->logoutBtn()->titleForState(ControlStateNormal), SettingViewController::kLogoutTitle);
        succeeded = 0;
        logoutThroughTheSheet(*screen);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return succeeded > 0; }, 20));
        RunLoop::main().advance(1);
        ending();
    }
}

// Guards against the login button offering a logout to nobody.
TEST_F(SettingTest, SignedOutButtonOpensTheLoginChooser) {
    auto screen = open();
    EXPECT_EQ(screen->logoutBtn()->titleForState(ControlStateNormal), SettingViewController::kLoginTitle);
    ASSERT_TRUE(host->tap(*screen->logoutBtn()));
    EXPECT_TRUE(host->findViewsOfClass<ActionSheet>().empty());
    EXPECT_FALSE(host->findViewsOfClassName("LoginAlertView").empty());
}

}  // namespace
}  // namespace qv
