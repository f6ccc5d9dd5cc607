// The post screen, its form, the publish form and the render overlay on the
// manual clock: the render states, validation in UTF-16 units, the share
// rules, a login in the middle of publishing, and where the screen leaves to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/accounts/LoginEngine.h"
#include "app/capture/QVRecorderViewController.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/core/FileUtil.h"
#include "app/data/AddLabelModel.h"
#include "app/data/DBManager.h"
#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "app/data/SQLiteConnection.h"
#include "app/data/ProjectListModel.h"
#include "app/data/UploadResultModel.h"
#include "app/data/VideoModel.h"
#include "app/engine/LEAnimeEngine.h"
#include "app/publishing/PostVideoProgressView.h"
#include "app/publishing/PostVideoView.h"
#include "app/publishing/PostVideoViewController.h"
#include "app/root/InstallScreenOpeners.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Sandbox.h"
#include "platform/media/MoviePlayerViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TextView.h"
#include "platform/ui/UiTestFixture.h"
#include "support/Contrast.h"
#include "support/MediaFixtures.h"
#include "support/ScopedScreenOpeners.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Stand-ins for the roots of the Mine and Find tabs: the post screen tells
// them apart by class name.
class MineRoot : public ViewController {
public:
    std::string className() const override { return "MineViewController"; }
};
class FindRoot : public ViewController {
public:
    std::string className() const override { return "RecommendViewController"; }
};

class PostScreenTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        Sandbox::useTemporaryRoot();
        DBManager::resetConnection();
        DBManager::createDefaultTableList_2_2_0();
        GlobalData::sharedInstance().resetForTesting();
        // What the root installs, with the upload queue and the tab switch
        // recorded here instead.
        installScreenOpeners();
        ScreenOpeners::shared().uploadVideoData = [this](const std::shared_ptr<PostModel>& p) { queued.push_back(p); };
        logOut();
        AppSetting::removeShareToBesidesStatus();
        AppSetting::removeShareToWeiboStatus();
        AppSetting::removeSinaToken();
        folder = FileUtil::getRecordMoviePath() + "/1420000000000";
        fs::create_directories(folder);
        clip = folder + "/1420000000000.mp4";
        cover = folder + "/1420000000000.jpg";
        // The clip and its cover in one run. The screen only scales the clip's
        // picture into its views (and blurs it behind the form), so a small
        // clip does as well as a full-size one with a ninth of the pixels.
        ASSERT_TRUE(
            test::runFfmpeg("-f lavfi -i testsrc=s=160x160:r=30:d=0.5 -c:v libx264 -preset veryfast "
                            "-pix_fmt yuv420p -y '" +
                            clip + "' -frames:v 1 -y '" + cover + "'"));
        beginObserver =
            NotificationCenter::defaultCenter().addObserver(NotificationUploadVideoBegin, [this](const Notification&) {
                ++begins;
                // As the interface root answers: the Mine tab.
                if (tabs) tabs->setSelectedIndex(0);
            });
        ScreenOpeners::shared().selectTab = [this](int64_t index) {
            selected.push_back(index);
            if (tabs) tabs->setSelectedIndex(static_cast<size_t>(index));
        };
    }
    void TearDown() override {
        LoginEngine::shareInstance().dismissLoginAlert();
        LoginEngine::shareInstance().showLoginAlertFrom(nullptr, nullptr);
        LoginEngine::shareInstance().dismissLoginAlert();
        LEAnimeEngine::sharedInstance().engineCancel();
        RunLoop::main().drain();
        screen.reset();
        window->setRootViewController(nullptr);
        tabs.reset();
        RunLoop::main().drain();
        // Stopped, the engine has its GL context made before the process ends.
        LEAnimeEngine::sharedInstance().engineStop();
        logOut();
        DBManager::resetConnection();
        GlobalData::sharedInstance().resetForTesting();
        UiTestFixture::TearDown();
    }

    static void logOut() {
        AppSetting::removeUserID();
        AppSetting::removeToken();
        AppSetting::saveLoginType(LoginType_None);
    }
    static void logIn(int64_t kind = LoginType_Phone) {
        AppSetting::saveUserID("10001");
        AppSetting::saveToken("token-10001");
        AppSetting::saveLoginType(kind);
    }

    std::shared_ptr<PostModel> newPost() {
        auto post = std::make_shared<PostModel>();
        post->videoModel->recordTime = 1420000000000;
        post->videoModel->videoLength = 0.5;
        post->localVideoPath = clip;
        post->localImagePath = cover;
        post->videoPathFolder = folder;
        return post;
    }

    // The Mine, Shoot and Find tabs as the window's root, Mine selected.
    void makeTabs() {
        // A flow presented by earlier tabs goes with them.
        if (tabs && tabs->presentedViewController()) tabs->dismissViewController(false);
        advance(0.5);
        mineNav = std::make_shared<NavigationController>(std::make_shared<MineRoot>());
        shootNav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        findNav = std::make_shared<NavigationController>(std::make_shared<FindRoot>());
        tabs = std::make_shared<TabBarController>();
        tabs->setViewControllers({mineNav, shootNav, findNav});
        window->setRootViewController(tabs);
        advance(0.5);
    }
    // A new clip's flow presented over the Shoot tab, or a draft pushed on the
    // Mine tab's stack (draft box, editor), then the post screen on top.
    void open(std::shared_ptr<PostModel> post, bool fromDraft = false) {
        makeTabs();
        screen = std::make_shared<PostVideoViewController>();
        screen->setPostModel(std::move(post));
        screen->setIsFromDraftbox(fromDraft);
        if (fromDraft) {
            auto draftBox = std::make_shared<ViewController>();
            draftBox->setHidesBottomBarWhenPushed(true);
            mineNav->pushViewController(draftBox, false);
            mineNav->pushViewController(std::make_shared<ViewController>(), false);  // the editor
            mineNav->pushViewController(screen, false);
        } else {
            tabs->setSelectedIndex(1);
            flow = std::make_shared<NavigationController>(std::make_shared<ViewController>());  // the editor
            tabs->presentViewController(flow, false);
            advance(0.5);
            flow->pushViewController(screen, false);
        }
        advance(0.5);
    }
    PostVideoView& form() { return *screen->postVideoView(); }
    SendToNetView& publishForm() { return *form().sendNetView(); }
    void type(const std::string& text) {
        auto field = publishForm().postIntroTextView();
        field->setText(text);
        publishForm().textViewDidChange(*field);
    }
    static std::string snapshotPath(const std::string& name) {
        const char* out = std::getenv("QV_SNAPSHOT_DIR");
        return (out ? std::string(out) : Sandbox::tmpPath()) + "/" + name;
    }

    test::ScopedScreenOpeners keepOpeners;
    std::string folder, clip, cover;
    std::vector<std::shared_ptr<PostModel>> queued;
    std::vector<int64_t> selected;
    int begins = 0;
    ObserverToken beginObserver;
    std::shared_ptr<TabBarController> tabs;
    std::shared_ptr<NavigationController> mineNav, shootNav, findNav, flow;
    std::shared_ptr<PostVideoViewController> screen;
};

// The overlay's text: truncated percentages, set only on the main queue.
TEST_F(PostScreenTest, OverlayShowsTruncatedPercentOnTheMainQueue) {
    auto overlay = std::make_shared<PostVideoProgressView>(Rect(0, 0, 320, 160));
    EXPECT_EQ(overlay->labelProgress()->text(), "");
    const std::vector<std::pair<double, std::string>> table = {
        {0, "正在处理 0%"}, {41.9, "正在处理 41%"}, {99.99, "正在处理 99%"}, {100, "正在处理 100%"}};
    for (const auto& [percent, text] : table) {
        std::thread exportQueue([&] { overlay->setPostVideoProgressView(percent); });
        exportQueue.join();
        RunLoop::main().drain();
        ASSERT_TRUE(overlay->labelProgress()->attributedText());
        EXPECT_EQ(overlay->labelProgress()->attributedText()->string(), text) << percent;
    }
    // The percentage is pink, the rest white.
    const auto& styled = *overlay->labelProgress()->attributedText();
    EXPECT_EQ(styled.colorAt(0), Color::whiteColor());
    EXPECT_EQ(styled.colorAt(5), Color::rgb255(255, 78, 170));
    // The right edge on the strip's, 25 points down.
    EXPECT_DOUBLE_EQ(overlay->icon()->frame().maxX(), 320);
    EXPECT_DOUBLE_EQ(overlay->icon()->frame().minY(), 25);
}

// A rendered file that exists starts no render and leaves everything usable;
// coming back to the screen never starts one either.
TEST_F(PostScreenTest, ExistingFileStartsNoRender) {
    logIn();
    open(newPost());
    EXPECT_TRUE(screen->hasCoverted());
    EXPECT_FALSE(screen->renderStarted());
    EXPECT_FALSE(form().progressView());
    EXPECT_TRUE(form().buttonSendView()->isEnabled());
    EXPECT_TRUE(form().buttonSaveDraft()->isEnabled());
    EXPECT_FALSE(form().imageViewChange()->isHidden());
    EXPECT_TRUE(form().imageViewChange()->image());
    screen->viewDidAppear(false);
    EXPECT_FALSE(screen->renderStarted());
}

// The clip's first picture, blurred, comes behind the form once a worker
// made it; a form shown again for another clip meanwhile keeps that one's.
TEST_F(PostScreenTest, TheClipsBlurredPictureComesBehindTheForm) {
    open(newPost());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return form().iVideo()->image() != nullptr; }, 20));
    auto picture = form().iVideo()->image();
    EXPECT_EQ(picture->size().width, 160) << "the clip's picture at its own size";
    // Another clip: the first one's picture never shows for it, and its own
    // comes.
    const std::string other = folder + "/other.mp4";
    ASSERT_TRUE(
        test::runFfmpeg("-f lavfi -i color=c=red:s=96x96:r=30:d=0.5 -c:v libx264 -preset veryfast "
                        "-pix_fmt yuv420p -y '" +
                        other + "'"));
    auto post = newPost();
    post->localVideoPath = other;
    form().setPostVideoView(post);
    form().setPostVideoView(newPost());
    form().setPostVideoView(post);
    EXPECT_EQ(form().iVideo()->image(), nullptr);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return form().iVideo()->image() != nullptr; }, 20));
    EXPECT_EQ(form().iVideo()->image()->size().width, 96);
    // The results of the two asked before it came to nothing.
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(form().iVideo()->image()->size().width, 96);
}

// Tapping the clip's picture plays the rendered file full screen; the player
// closes itself at the clip's end and leaves the post screen as it was.
TEST_F(PostScreenTest, ClipPictureOpensTheFullScreenPlayer) {
    logIn();
    open(newPost());
    // Off the change-cover button that lies over the picture's middle.
    const Point picture = form().iVideo()->convertPointTo({6, 6}, nullptr);
    host->tap(picture);
    RunLoop::main().drain();
    auto player = std::dynamic_pointer_cast<MoviePlayerViewController>(screen->presentedViewController());
    ASSERT_TRUE(player);
    EXPECT_EQ(player->moviePlayer()->contentURL(), clip);
    EXPECT_EQ(player->moviePlayer()->controlStyle(), MovieControlStyle::Fullscreen);
    EXPECT_TRUE(player->moviePlayer()->isPlaying());
    ASSERT_TRUE(host->snapshot(snapshotPath("post_full_screen_player.png")));
    advance(1.5);  // past the half-second clip and the closing
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_FALSE(screen->renderStarted()) << "coming back starts no render";
    // "完成" closes it at once.
    host->tap(picture);
    advance(0.5);
    ASSERT_TRUE(screen->presentedViewController());
    auto done = host->findViewsByText(MoviePlayerViewController::kDoneTitle);
    ASSERT_FALSE(done.empty());
    ASSERT_TRUE(host->tap(*done.front()));
    advance(0.5);
    EXPECT_FALSE(screen->presentedViewController());
}

// A render in progress shows the overlay and disables the buttons; its end
// enables them, and a failure replaces the overlay by "视频已损坏" and keeps
// publishing, saving and sending off.
TEST_F(PostScreenTest, RenderProgressEndAndFailure) {
    logIn();
    auto post = newPost();
    post->localVideoPath = folder + "/not-rendered-yet.mp4";
    open(post);
    EXPECT_TRUE(screen->renderStarted());
    LEAnimeEngine::sharedInstance().engineCancel();
    ASSERT_TRUE(form().progressView());
    EXPECT_FALSE(form().buttonSendView()->isEnabled());
    EXPECT_FALSE(form().buttonSaveDraft()->isEnabled());
    EXPECT_TRUE(form().imageViewChange()->isHidden());
    screen->videoProcessProgress(41.9);
    RunLoop::main().drain();
    EXPECT_FALSE(host->findViewsByText("正在处理 41%").empty());
    std::string error;
    EXPECT_TRUE(host->snapshot(snapshotPath("post-overlay-mid-render.png"), &error)) << error;
    screen->videoProcessProgress(99.99);
    RunLoop::main().drain();
    EXPECT_FALSE(host->findViewsByText("正在处理 99%").empty());

    screen->videoProcessErrorOccured();
    EXPECT_FALSE(form().progressView()->superview());
    EXPECT_FALSE(host->findViewsByText(PostVideoView::kBrokenVideoText).empty());
    EXPECT_FALSE(form().buttonSendView()->isEnabled());
    EXPECT_FALSE(form().buttonSaveDraft()->isEnabled());
    EXPECT_FALSE(form().sendFriendView()->buttonEnable());
    screen->completeButtonPress();
    EXPECT_TRUE(queued.empty());
}

// Guards against the post screen rendering over the recording, or into no
// file, when the rule naming the rendered file is missing: it refuses the
// render and says the video cannot be used, and the recording stays as it was.
TEST_F(PostScreenTest, MissingRenderedNameRefusesTheRender) {
    ScreenOpeners::shared().renderedVideoName = nullptr;
    logIn();
    const auto before = fs::file_size(clip);
    auto post = newPost();
    post->setFilterDict(Json{{"theme", {{"id", 1}}}});
    open(post);
    EXPECT_FALSE(screen->renderStarted());
    EXPECT_FALSE(host->findViewsByText(PostVideoView::kBrokenVideoText).empty());
    EXPECT_FALSE(form().buttonSendView()->isEnabled());
    screen->completeButtonPress();
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(fs::file_size(clip), before);
}

TEST_F(PostScreenTest, RenderEndBringsTheCoverBack) {
    logIn();
    auto post = newPost();
    const std::string source = clip;
    post->localVideoPath = folder + "/rendered.mp4";
    fs::remove(cover);
    open(post);
    LEAnimeEngine::sharedInstance().engineCancel();
    EXPECT_FALSE(form().imageViewChange()->image());
    fs::copy_file(source, post->localVideoPath);
    screen->convertFinished(Notification{});
    EXPECT_FALSE(form().progressView()->superview());
    EXPECT_TRUE(form().buttonSendView()->isEnabled());
    EXPECT_TRUE(fs::exists(cover));
    EXPECT_TRUE(form().imageViewChange()->image());
}

// Validation counts UTF-16 units: 140 pass, 141 are refused with their
// toast, and any emoji is refused whatever the length.
TEST_F(PostScreenTest, DescriptionValidation) {
    logIn();
    open(newPost());
    const std::string cjk140 = [] {
        std::string s;
        for (int i = 0; i < 140; ++i) s += "字";
        return s;
    }();
    const std::string pairs70 = [] {
        std::string s;
        for (int i = 0; i < 70; ++i) s += "\xF0\xA0\x80\x80";  // one CJK character outside the basic plane
        return s;
    }();
    struct Case {
        const char* name;
        std::string text;
        bool valid;
        const char* toast;
    };
    const std::vector<Case> cases = {
        {"empty", "", true, nullptr},
        {"140 units", cjk140, true, nullptr},
        {"141 units", cjk140 + "a", false, PostVideoView::kTooLongRefusal},
        {"70 surrogate pairs", pairs70, true, nullptr},
        {"70 pairs and one", pairs70 + "x", false, PostVideoView::kTooLongRefusal},
        {"emoji", "好\xF0\x9F\x98\x80", false, PostVideoView::kEmojiRefusal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressHUD::dismiss();
        type(c.text);
        EXPECT_EQ(form().isValidPostModel(), c.valid);
        if (c.toast) {
            EXPECT_EQ(host->shownToast(), std::optional<std::string>(c.toast));
        }
    }
    type(cjk140 + "a");
    EXPECT_EQ(publishForm().labelNum()->text(), "-1");
    form().isValidPostModel();
    std::string error;
    EXPECT_TRUE(host->snapshot(snapshotPath("post-description-141.png"), &error)) << error;
    screen->completeButtonPress();
    EXPECT_TRUE(queued.empty());
}

// The counter: 140 grey with no clear button, then left = 140 - units, red from 0.
TEST_F(PostScreenTest, DescriptionCounter) {
    logIn();
    open(newPost());
    const Color grey = Color::rgb255(135, 140, 146), red = Color::rgb255(245, 40, 1);
    EXPECT_EQ(publishForm().labelNum()->text(), "140");
    EXPECT_TRUE(publishForm().deleteButton()->isHidden());
    EXPECT_FALSE(publishForm().placeholderLabel()->text().empty());
    const std::vector<std::tuple<int, std::string, Color>> table = {
        {1, "139", grey}, {139, "1", grey}, {140, "0", red}, {141, "-1", red}};
    for (const auto& [count, shown, colour] : table) {
        type(std::string(static_cast<size_t>(count), 'a'));
        EXPECT_EQ(publishForm().labelNum()->text(), shown);
        EXPECT_EQ(publishForm().labelNum()->textColor(), colour) << count;
        EXPECT_FALSE(publishForm().deleteButton()->isHidden());
        EXPECT_TRUE(publishForm().placeholderLabel()->text().empty());
    }
    publishForm().deleteBtnPress();
    EXPECT_EQ(publishForm().labelNum()->text(), "140");
    EXPECT_EQ(form().postModel()->videoModel->videoDes, "");
    EXPECT_TRUE(publishForm().deleteButton()->isHidden());
    // The return key ends editing and inserts nothing.
    EXPECT_FALSE(publishForm().shouldChangeTextInRange(*publishForm().postIntroTextView(), {0, 0}, "\n"));
}

// The share rows by login kind, diary and saved defaults.
TEST_F(PostScreenTest, ShareRowRules) {
    struct Case {
        const char* name;
        int64_t login;
        bool besidesLine;
    };
    const std::vector<Case> logins = {{"messenger", LoginType_Quelmo, true},
                                      {"phone", LoginType_Phone, true},
                                      {"Weibo", LoginType_WeiBo, false},
                                      {"QQ", LoginType_QQ, false},
                                      {"WeChat", LoginType_WeiXin, false}};
    AppSetting::saveShareToBesidesStatus(true);
    for (const auto& c : logins) {
        SCOPED_TRACE(c.name);
        logIn(c.login);
        open(newPost());
        auto& share = *publishForm().viewShareTo();
        form().layoutIfNeeded();
        EXPECT_EQ(share.iQuelmo()->isHidden(), !c.besidesLine);
        EXPECT_EQ(form().postModel()->isShareToBesides, c.besidesLine);
        EXPECT_EQ(form().scrollViewSub()->frame().height(),
                  c.besidesLine ? PostVideoView::kPagesHeight : PostVideoView::kPagesHeightWithoutBesides);
        // The Weibo line moves up under the heading without the nearby line.
        EXPECT_DOUBLE_EQ(share.iWeibo()->frame().minY(), c.besidesLine ? share.iQuelmo()->frame().maxY() + 21 : 43);
        screen.reset();
    }
}

// Guards against cut or hidden texts on the form: each share title shows
// whole, the share lines end above the bottom buttons, and the progress
// bubble holds its longest text and keeps clear of the strip's right edge.
TEST_F(PostScreenTest, TextsShowWholeAndClearTheButtons) {
    logIn(LoginType_Phone);
    open(newPost());
    form().layoutIfNeeded();
    auto& share = *publishForm().viewShareTo();
    for (const auto& title : {share.quelmoLabel(), share.weiboLabel()}) {
        SCOPED_TRACE(title->text());
        EXPECT_LE(title->sizeThatFits(Size{1e4, 1e4}).width, title->frame().width());
    }
    const Rect line = share.secondLine()->convertRectTo(share.secondLine()->bounds(), nullptr);
    const Rect save = form().buttonSaveDraft()->convertRectTo(form().buttonSaveDraft()->bounds(), nullptr);
    EXPECT_LE(line.maxY(), save.minY());

    auto overlay = std::make_shared<PostVideoProgressView>(Rect(0, 0, 320, 160));
    overlay->setPostVideoProgressView(100);
    RunLoop::main().drain();
    const auto& label = *overlay->labelProgress();
    EXPECT_LE(label.sizeThatFits(Size{1e4, 1e4}).width, label.frame().width() - 2 * 17);
    auto bubble = Image::named("post_progress_bg");
    ASSERT_TRUE(bubble);
    for (int y = 0; y < bubble->pixelHeight(); ++y)
        ASSERT_EQ(bubble->pixelAt(bubble->pixelWidth() - 1, y).alpha, 0) << "drawn up to the edge at row " << y;
}

// The render's progress reads on a light clip: the bubble under it is dark
// enough for both its white text and its pink percentage.
TEST_F(PostScreenTest, ProgressReadsOnALightClip) {
    auto strip = std::make_shared<View>(Rect(0, 0, 320, 160));
    strip->setBackgroundColor(Color::rgb255(255, 255, 0));
    window->addSubview(strip);
    auto overlay = std::make_shared<PostVideoProgressView>(strip->bounds());
    strip->addSubview(overlay);
    overlay->setPostVideoProgressView(3);
    RunLoop::main().drain();
    const auto& label = *overlay->labelProgress();
    ASSERT_TRUE(label.attributedText());
    for (const auto& ink : {Color::whiteColor(), Color::rgb255(255, 78, 170)})
        EXPECT_GE(test::titleContrastOnScreen(*window, label, ink), 3)
            << ink.red << "," << ink.green << "," << ink.blue;
    strip->removeFromSuperview();
}

TEST_F(PostScreenTest, ShareTogglesAndDefaults) {
    logIn();
    open(newPost());
    auto& share = *publishForm().viewShareTo();
    auto post = form().postModel();
    EXPECT_FALSE(post->isShareToBesides);
    share.shareToQuelmo();
    EXPECT_TRUE(post->isShareToBesides);
    EXPECT_TRUE(share.quelmoCloseShareButton()->isSelected());
    EXPECT_TRUE(AppSetting::getShareToBesidesStatus());

    // Weibo without a token starts the authorisation and stays off.
    share.shareToSinaWeibo();
    EXPECT_FALSE(post->isShareToWeibo);
    EXPECT_FALSE(share.weiboShareButton()->isSelected());
    AppSetting::saveSinaToken("weibo-token");
    share.shareToSinaWeibo();
    EXPECT_TRUE(post->isShareToWeibo);
    EXPECT_TRUE(AppSetting::getShareToWeiboStatus());

    // A private diary switches both off and refuses both toggles.
    auto diary = std::make_shared<ProjectListModel>();
    diary->projectID = "20001";
    diary->projectName = "私密日记本";
    diary->isPublic = 0;
    NotificationCenter::defaultCenter().post(NotificationCreateDiarySucceedToPostView, std::any(diary));
    EXPECT_FALSE(post->isShareToBesides);
    EXPECT_FALSE(post->isShareToWeibo);
    EXPECT_EQ(publishForm().viewProjectSelect()->labelProjectText()->text(), "私密日记本");
    for (auto toggle : {&PostShareToView::shareToQuelmo, &PostShareToView::shareToSinaWeibo}) {
        ProgressHUD::dismiss();
        (share.*toggle)();
        EXPECT_EQ(host->shownToast(), std::optional<std::string>(PostShareToView::kPrivateDiaryRefusal));
    }
    EXPECT_FALSE(post->isShareToBesides);
    EXPECT_FALSE(post->isShareToWeibo);
    // Clearing the diary makes the post public again; the choices stay off.
    publishForm().viewProjectSelect()->deleteProjectSelect();
    EXPECT_TRUE(post->videoModel->isPublicProject);
    EXPECT_TRUE(post->videoModel->projectID.empty());
    EXPECT_FALSE(post->isShareToBesides);

    // A new clip takes the saved defaults; a draft keeps its own.
    screen.reset();
    open(newPost());
    EXPECT_TRUE(form().postModel()->isShareToBesides);
    EXPECT_TRUE(form().postModel()->isShareToWeibo);
    screen.reset();
    auto draft = newPost();
    draft->isShareToBesides = false;
    draft->isShareToWeibo = false;
    open(draft, true);
    EXPECT_FALSE(form().postModel()->isShareToBesides);
    EXPECT_FALSE(form().postModel()->isShareToWeibo);
}

// Logged out, publishing opens the login chooser; the login then publishes
// without a second tap, carrying what was typed and chosen before.
TEST_F(PostScreenTest, LoginInTheMiddleOfPublishingKeepsTheForm) {
    open(newPost());
    EXPECT_EQ(form().topBar()->selectIndex(), 1);  // logged out: send to friends first
    EXPECT_TRUE(form().buttonSendView()->isHidden());
    form().topBarViewDidSelectIndex(*form().topBar(), 0);
    EXPECT_FALSE(form().buttonSendView()->isHidden());
    type("登录前写的 \"话\"");
    auto label = std::make_shared<AddLabelModel>();
    label->labelId = 7;
    label->labelName = "旅行";
    label->type = 1;
    screen->selectLabelAction(label);
    ASSERT_TRUE(host->tap(*form().buttonSendView()));
    EXPECT_FALSE(host->findViewsOfClassName("LoginAlertView").empty());
    EXPECT_TRUE(queued.empty());

    logIn();
    NotificationCenter::defaultCenter().post(NotificationRegisterOrLoginSucceed);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]->videoModel->videoDes, "登录前写的 \"话\"");
    EXPECT_EQ(queued[0]->videoModel->labelModel->labelName, "旅行");
    EXPECT_EQ(queued[0]->videoModel->userID, "10001");
    EXPECT_EQ(queued[0]->uploadType, UploadStatusType_Uploading);
    EXPECT_EQ(publishForm().postIntroTextView()->text(), "登录前写的 \"话\"");
    EXPECT_EQ(begins, 1);
    // The opener's post is untouched.
    EXPECT_TRUE(screen->postModel()->videoModel->videoDes.empty());
}

// Where the screen goes after publishing and saving, from a new clip and
// from a draft: the stacks and the selected tab.
TEST_F(PostScreenTest, LeavingAfterPublishingAndSaving) {
    struct Case {
        const char* name;
        bool fromDraft;
        bool publish;
        size_t mineStack;
        bool flowPresented;
        size_t tab;
    };
    const std::vector<Case> cases = {
        {"publish a new clip", false, true, 1, false, 0},
        {"save a new clip", false, false, 1, false, 0},
        {"publish a draft", true, true, 1, false, 0},
        {"save a draft", true, false, 1, false, 0},
    };
    logIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        queued.clear();
        selected.clear();
        open(newPost(), c.fromDraft);
        if (c.publish) {
            EXPECT_TRUE(host->tap(*form().buttonSendView()));
            EXPECT_EQ(queued.size(), 1u);
        } else {
            EXPECT_TRUE(host->tap(*form().buttonSaveDraft()));
            EXPECT_TRUE(queued.empty());
            EXPECT_EQ(selected, std::vector<int64_t>{0});
            std::vector<std::shared_ptr<PostModel>> rows;
            DBManager::readVideoDraftTo(rows);
            EXPECT_EQ(rows.size(), 1u);
        }
        advance(1);
        EXPECT_EQ(mineNav->viewControllers().size(), c.mineStack);
        EXPECT_EQ(tabs->presentedViewController() != nullptr, c.flowPresented);
        EXPECT_EQ(tabs->selectedIndex(), c.tab);
        screen.reset();
        flow.reset();
    }
}

// The back sheet: "放弃该视频" gives up the clip's record folder unless a
// saved draft uses it, "重新编辑" deletes the rendered file; a draft whose
// placed watermark will move loses it too.
TEST_F(PostScreenTest, BackSheetAndEditAgain) {
    logIn();
    auto post = newPost();
    ASSERT_TRUE(DBManager::saveVideoDraft(*post));
    open(post);
    screen->stackBackAction1();
    ASSERT_TRUE(screen->backSheet());
    EXPECT_EQ(screen->backSheet()->buttonTitleAtIndex(0), PostVideoViewController::kGiveUpTitle);
    EXPECT_EQ(screen->backSheet()->buttonTitleAtIndex(1), PostVideoViewController::kEditAgainTitle);
    screen->clickedButtonAtIndex(*screen->backSheet(), 2);  // cancel
    EXPECT_TRUE(tabs->presentedViewController());
    screen->clickedButtonAtIndex(*screen->backSheet(), 0);
    advance(1);
    EXPECT_FALSE(tabs->presentedViewController());
    EXPECT_TRUE(fs::exists(clip)) << "a saved draft uses the folder";

    const std::string copy = Sandbox::tmpPath() + "/clip-copy.mp4", coverCopy = Sandbox::tmpPath() + "/cover-copy.jpg";
    fs::copy_file(clip, copy, fs::copy_options::overwrite_existing);
    fs::copy_file(cover, coverCopy, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(DBManager::deleteVideoOneDraftWith(*post));
    screen.reset();
    open(newPost());
    screen->stackBackAction1();
    screen->clickedButtonAtIndex(*screen->backSheet(), 0);
    advance(1);
    EXPECT_FALSE(tabs->presentedViewController());
    EXPECT_FALSE(fs::exists(folder)) << "the given-up clip's folder stays for ever";
    fs::create_directories(folder);
    fs::copy_file(copy, clip);
    fs::copy_file(coverCopy, cover);

    // A draft's rendered file lies beside its clip; a placed watermark makes it stale.
    ScreenOpeners::shared().renderedVideoName = [](const Json&, int64_t) { return std::string("rendered.mp4"); };
    const std::string rendered = folder + "/rendered.mp4";
    for (bool placed : {false, true}) {
        SCOPED_TRACE(placed ? "placed watermark" : "no placed watermark");
        fs::copy_file(clip, rendered, fs::copy_options::overwrite_existing);
        auto draft = newPost();
        draft->setFilterDict(placed ? Json{{"watermark", {{"ResouceType", 202}}}} : Json{{"theme", {{"id", 1}}}});
        screen.reset();
        open(draft, true);
        screen->goonEditVideo();
        advance(1);
        EXPECT_EQ(fs::exists(rendered), !placed);
        EXPECT_EQ(mineNav->viewControllers().size(), 3u);
    }
}

// A save the draft table refuses: the failure toast, the form stays and
// no tab is chosen; the clip's folder stays, also when the clip is then
// given up while the drafts cannot be read.
TEST_F(PostScreenTest, ARefusedSaveSaysSoAndKeepsTheClip) {
    logIn();
    open(newPost());
    ASSERT_TRUE(DBManager::dropVideoDraftTable());
    EXPECT_TRUE(host->tap(*form().buttonSaveDraft()));
    EXPECT_EQ(host->shownToast(), QVRecorderViewController::kDraftFailedText);
    EXPECT_TRUE(selected.empty());
    advance(1);
    EXPECT_TRUE(tabs->presentedViewController()) << "the form stays";
    screen->stackBackAction1();
    ASSERT_TRUE(screen->backSheet());
    screen->clickedButtonAtIndex(*screen->backSheet(), 0);
    advance(1);
    EXPECT_FALSE(tabs->presentedViewController());
    EXPECT_TRUE(fs::exists(clip)) << "the drafts cannot be read: the folder stays";
}

// Guards against a publish going ahead while the draft table refuses the
// post (a view in its place, a column that must not be null): an upload
// that then failed would keep nothing. The publish stops with the failure
// toast of the other saves, nothing is queued or begun, the form stays, and
// the clip's folder with it.
TEST_F(PostScreenTest, ARefusedPublishSaysSoAndKeepsTheClip) {
    const struct {
        const char* name;
        std::vector<const char*> refusal;
    } cases[] = {
        {"a view in the table's place",
         {"ALTER TABLE videodraft RENAME TO olddraft", "CREATE VIEW videodraft AS SELECT * FROM olddraft"}},
        {"a column that must not be null", {"ALTER TABLE videodraft ADD albumid TEXT NOT NULL"}},
    };
    logIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        queued.clear();
        selected.clear();
        begins = 0;
        DBManager::resetConnection();
        fs::remove(Sandbox::documentsPath() + "/" + DBManager::kDatabaseFileName);
        DBManager::createDefaultTableList_2_2_0();
        open(newPost());
        {
            SQLiteConnection other(Sandbox::documentsPath() + "/" + DBManager::kDatabaseFileName);
            ASSERT_TRUE(other.open());
            for (const char* statement : c.refusal) ASSERT_TRUE(other.execute(statement)) << other.lastError();
        }
        EXPECT_TRUE(host->tap(*form().buttonSendView()));
        EXPECT_EQ(host->shownToast(), QVRecorderViewController::kDraftFailedText);
        EXPECT_TRUE(queued.empty());
        EXPECT_EQ(begins, 0);
        EXPECT_TRUE(GlobalData::sharedInstance().marrayVideos().empty());
        advance(1);
        EXPECT_TRUE(selected.empty());
        EXPECT_TRUE(tabs->presentedViewController()) << "the form stays";
        EXPECT_TRUE(form().buttonSendView()->isEnabled()) << "to be posted again";
        EXPECT_TRUE(fs::exists(clip));
        screen.reset();
        flow.reset();
    }
}

// The application closed over the post screen keeps the form's post as a
// draft (its text with it), as the draft box button would; a screen left by
// publishing, saving or giving up keeps nothing more.
TEST_F(PostScreenTest, TheCloseKeepsTheFormUnlessTheScreenWasLeft) {
    struct Case {
        const char* what;
        std::function<void()> act;  // after the text is typed
        size_t rows;
        bool queued;  // the row is marked in the upload queue
    };
    const std::vector<Case> cases = {
        {"the form as it is", [] {}, 1, false},
        {"published", [&] { EXPECT_TRUE(host->tap(*form().buttonSendView())); }, 1, true},
        {"given up", [&] { screen->giveUpVideo(); }, 0, false},
    };
    logIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GlobalData::sharedInstance().resetForTesting();
        std::vector<std::shared_ptr<PostModel>> rows;
        ASSERT_TRUE(DBManager::readVideoDraftTo(rows));
        for (const auto& row : rows) DBManager::deleteVideoOneDraftWith(*row);
        open(newPost());
        type("傍晚的海");
        c.act();
        ApplicationLifecycle::reset();
        ApplicationLifecycle::launch();
        ApplicationLifecycle::terminate();
        ApplicationLifecycle::reset();
        rows.clear();
        ASSERT_TRUE(DBManager::readVideoDraftTo(rows));
        ASSERT_EQ(rows.size(), c.rows);
        if (c.rows) {
            EXPECT_EQ(rows[0]->videoModel->videoDes, "傍晚的海");
            EXPECT_EQ(rows[0]->isInQueue, c.queued);
            EXPECT_EQ(rows[0]->videoModel->recordTime, 1420000000000);
        }
        advance(1);
        screen.reset();
        flow.reset();
        fs::create_directories(folder);
        if (!fs::exists(clip)) {
            ASSERT_TRUE(
                test::runFfmpeg("-f lavfi -i testsrc=s=160x160:r=30:d=0.5 -c:v libx264 -preset veryfast "
                                "-pix_fmt yuv420p -y '" +
                                clip + "' -frames:v 1 -y '" + cover + "'"));
        }
    }
}

// A new cover after the files went up sends them again.
TEST_F(PostScreenTest, NewCoverResetsTheUploadStep) {
    logIn();
    auto post = newPost();
    open(post);
    form().postModel()->uploadFileType = UploadFileType_FileUploaded;
    form().postModel()->uploadModel->urlVideo = "upload/old.mp4";
    screen->CoverBeenChosed(Image::fromFile(cover));
    EXPECT_EQ(form().postModel()->uploadFileType, UploadFileType_None);
    EXPECT_TRUE(form().postModel()->uploadModel->urlVideo.empty());
}

// Pictures of both tabs, logged in by phone and logged out.
TEST_F(PostScreenTest, Snapshots) {
    std::string error;
    logIn(LoginType_Phone);
    open(newPost());
    type("周末的海边 100% \"好天气\"");
    EXPECT_TRUE(host->snapshot(snapshotPath("post-publish-phone.png"), &error)) << error;
    form().topBarViewDidSelectIndex(*form().topBar(), 1);
    advance(0.5);
    EXPECT_TRUE(host->snapshot(snapshotPath("post-friends-phone.png"), &error)) << error;
    screen.reset();
    logOut();
    open(newPost());
    EXPECT_TRUE(host->snapshot(snapshotPath("post-friends-logged-out.png"), &error)) << error;
    form().topBarViewDidSelectIndex(*form().topBar(), 0);
    advance(0.5);
    EXPECT_TRUE(host->snapshot(snapshotPath("post-publish-logged-out.png"), &error)) << error;
}

}  // namespace
}  // namespace qv
