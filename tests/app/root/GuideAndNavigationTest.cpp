#include <gtest/gtest.h>

#include "RootUiFixture.h"
#include "app/capture/QVRecorderViewController.h"
#include "app/core/AppSetting.h"
#include "app/core/ScreenOpeners.h"
#include "app/core/UIViewControllerPushVC.h"
#include "app/data/ActivityModel.h"
#include "app/data/PostModel.h"
#include "app/data/ProjectListModel.h"
#include "app/editing/VideoProcessViewController.h"
#include "app/personal/FeedBackViewController.h"
#include "app/personal/MineViewController.h"
#include "app/projects/ActivityViewController.h"
#include "app/projects/FindListViewController.h"
#include "app/projects/ProjectDetailViewController.h"
#include "app/projects/ProjectListViewController.h"
#include "app/publishing/PostVideoViewController.h"
#include "app/root/GuidePageControl.h"
#include "app/root/GuideViewController.h"
#include "app/root/InstallScreenOpeners.h"
#include "platform/base/Json.h"
#include "app/root/MainViewController.h"
#include "app/root/UIEngine.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TabBarController.h"

namespace qv {
namespace {

class GuideTest : public RootUiFixture {
protected:
    void TearDown() override {
        if (window) window->setRootViewController(nullptr);
        RootUiFixture::TearDown();
    }
};

class RecordingGuideDelegate : public GuideVCDelegate {
public:
    void guideVCFinished(GuideViewController&) override { ++finished; }
    int finished = 0;
};

// Guards against a guide that hands over without remembering the version,
// or that leaves the guide at the window's root.
TEST_F(GuideTest, StartButtonStoresTheVersionAndHandsOverToTheTabs) {
    auto engine = std::make_shared<UIEngine>();
    auto guide = std::make_shared<GuideViewController>();
    guide->setDelegate(engine);
    window->setRootViewController(guide);
    advance(0.5);
    ASSERT_NE(guide->startButton(), nullptr);
    // The start button is on the last page.
    guide->scrollView()->setContentOffset({4 * 320.0, 0});
    EXPECT_EQ(guide->pageControl()->currentPage(), 4);
    EXPECT_EQ(guide->startButton()->currentTitle(), "开始行动吧");
    ASSERT_TRUE(host->tap(*guide->startButton()));
    EXPECT_EQ(AppSetting::getAppVersionSaved(), AppSetting::getAppVersionCurrent());
    EXPECT_EQ(window->rootViewController(), engine->rootViewController());
    EXPECT_EQ(engine->guideVC(), nullptr);
    auto page = std::static_pointer_cast<MainViewController>(engine->marrayControllors()[1]);
    RunLoop::main().runUntil([&] { return !page->isLoading(); }, 10);
}

TEST_F(GuideTest, GuideFromTheSettingsOnlyClosesItself) {
    auto presenter = std::make_shared<ViewController>();
    window->setRootViewController(presenter);
    auto delegate = std::make_shared<RecordingGuideDelegate>();
    auto guide = std::make_shared<GuideViewController>();
    guide->setIsFromSetting(true);
    guide->setDelegate(delegate);
    presenter->presentViewController(guide, false);
    advance(0.5);
    guide->buttonBrowseClick();
    advance(ViewController::kTransitionDuration);
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    EXPECT_FALSE(AppSetting::getAppVersionSaved());
    EXPECT_EQ(delegate->finished, 0);
}

// Guards against the guide drawing under a status bar, or leaving it hidden
// for the screens after it.
TEST_F(GuideTest, StatusBarIsHiddenWhileTheGuideShows) {
    auto presenter = std::make_shared<ViewController>();
    window->setRootViewController(presenter);
    advance(0.5);
    ASSERT_FALSE(StatusBar::isHidden());
    auto guide = std::make_shared<GuideViewController>();
    guide->setIsFromSetting(true);
    EXPECT_TRUE(guide->prefersStatusBarHidden());
    presenter->presentViewController(guide, true);
    advance(ViewController::kTransitionDuration);
    EXPECT_TRUE(StatusBar::isHidden());
    // Shown again when the guide goes, and hidden when it comes back.
    guide->buttonBrowseClick();
    advance(ViewController::kTransitionDuration);
    ASSERT_EQ(presenter->presentedViewController(), nullptr);
    EXPECT_FALSE(StatusBar::isHidden());
    presenter->presentViewController(guide, false);
    advance(0.5);
    EXPECT_TRUE(StatusBar::isHidden());
}

// Guards against the indicator and the pages drifting apart.
TEST_F(GuideTest, IndicatorAndPagesFollowEachOther) {
    auto guide = std::make_shared<GuideViewController>();
    window->setRootViewController(guide);
    advance(0.5);
    auto& dots = *guide->pageControl();
    EXPECT_EQ(dots.numberOfPages(), 5);
    EXPECT_EQ(dots.frame(), (Rect{0, 568 - 33, 320, 27}));
    // A tap on the third dot scrolls there, animated.
    host->tap(dots.convertPointTo(dots.dotCenter(2), window.get()));
    EXPECT_EQ(dots.currentPage(), 2);
    advance(1.0);
    EXPECT_DOUBLE_EQ(guide->scrollView()->contentOffset().x, 2 * 320.0);
    // Scrolling near a page moves the indicator to it.
    guide->scrollView()->setContentOffset({3.4 * 320, 0});
    EXPECT_EQ(dots.currentPage(), 3);
}

class ScreenOpeningHelpersTest : public RootUiFixture {
protected:
    void SetUp() override {
        RootUiFixture::SetUp();
        installScreenOpeners();
        source = std::make_shared<ViewController>();
        sourceStack = std::make_shared<NavigationController>(source);
        receiver = std::make_shared<ViewController>();
        receiverStack = std::make_shared<NavigationController>(receiver);
        tabs = std::make_shared<TabBarController>();
        tabs->setViewControllers({sourceStack, receiverStack});
        window->setRootViewController(tabs);
        advance(0.5);
    }
    void TearDown() override {
        if (window) window->setRootViewController(nullptr);
        RootUiFixture::TearDown();
    }

    std::shared_ptr<ViewController> source, receiver;
    std::shared_ptr<NavigationController> sourceStack, receiverStack;
    std::shared_ptr<TabBarController> tabs;
};

// Guards against pushing a home page for no one, or a second copy of the
// signed-in user's own page, or pushing onto the wrong stack.
TEST_F(ScreenOpeningHelpersTest, HomePageOnlyForAnotherUser) {
    AppSetting::saveUserID(std::string("7"));
    for (const std::optional<std::string>& id :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("7")}) {
        goToMineVC(*receiver, *source, id);
        advance(0.5);
        EXPECT_EQ(sourceStack->viewControllers().size(), 1u);
    }
    goToMineVC(*receiver, *source, std::string("8"));
    advance(0.5);
    ASSERT_EQ(sourceStack->viewControllers().size(), 2u);
    auto page = std::dynamic_pointer_cast<MineViewController>(sourceStack->topViewController());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->userID(), "8");
    EXPECT_FALSE(page->isSelfPage());
    EXPECT_EQ(receiverStack->viewControllers().size(), 1u);
}

TEST_F(ScreenOpeningHelpersTest, ReportFormIsAlwaysInReportMode) {
    goToFeedbackVC(*receiver, *source, "v1", "");
    advance(0.5);
    auto form = std::dynamic_pointer_cast<FeedBackViewController>(sourceStack->topViewController());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->inputTextViewType(), FeedBackViewController::kInputTypeReport);
    EXPECT_EQ(form->reportVideoID(), "v1");
    EXPECT_EQ(form->reportProjectID(), "");
}

// Guards against the project page opening on the receiver's stack or with
// the tab bar showing over it.
TEST_F(ScreenOpeningHelpersTest, ProjectPageIsPushedOnTheSourceStackWithoutTheTabBar) {
    auto project = std::make_shared<ProjectListModel>();
    project->projectName = "百日日记";
    goToProjectDetailVC(*receiver, *source, project);
    advance(0.5);
    auto page = std::dynamic_pointer_cast<ProjectDetailViewController>(sourceStack->topViewController());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->projectModel(), project);
    EXPECT_TRUE(page->hidesBottomBarWhenPushed());
    ASSERT_NE(page->titleButton(), nullptr);
    EXPECT_EQ(page->navigationItem().titleView(), page->titleButton());
    EXPECT_EQ(page->titleButton()->titleLabel()->text(), "百日日记");
    EXPECT_EQ(receiverStack->viewControllers().size(), 1u);
}

class DiaryNameReceiver : public FeedBackViewControllerDelegate {};
class ChooserReceiver : public ProjectListVCDelegate {};

// Guards against an opener the root forgets to install (a lower screen's
// button then opens nothing) or one that drops an argument on the way to
// the concrete screen.
TEST_F(ScreenOpeningHelpersTest, RootInstallsEveryOpenerWithItsArguments) {
    const auto& openers = ScreenOpeners::shared();
    auto project = std::make_shared<ProjectListModel>();
    auto activity = std::make_shared<ActivityModel>();
    auto post = std::make_shared<PostModel>();
    auto nameReceiver = std::make_shared<DiaryNameReceiver>();
    auto chooserReceiver = std::make_shared<ChooserReceiver>();

    auto user = std::dynamic_pointer_cast<MineViewController>(openers.userPage("8"));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->userID(), "8");
    auto projectPage = std::dynamic_pointer_cast<ProjectDetailViewController>(openers.projectPage(project));
    ASSERT_NE(projectPage, nullptr);
    EXPECT_EQ(projectPage->projectModel(), project);
    auto activityPage = std::dynamic_pointer_cast<ActivityViewController>(openers.activityPage(activity));
    ASSERT_NE(activityPage, nullptr);
    EXPECT_EQ(activityPage->activityModel(), activity);
    EXPECT_NE(std::dynamic_pointer_cast<FindListViewController>(openers.findList()), nullptr);
    auto report = std::dynamic_pointer_cast<FeedBackViewController>(openers.reportScreen("v1", "p1"));
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->inputTextViewType(), InputTextViewType_Report);
    EXPECT_EQ(report->reportVideoID(), "v1");
    EXPECT_EQ(report->reportProjectID(), "p1");
    auto name = std::dynamic_pointer_cast<FeedBackViewController>(openers.diaryNameInput("百日", 28, nameReceiver));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->inputTextViewType(), InputTextViewType_DiaryName);
    EXPECT_EQ(name->textContent(), "百日");
    EXPECT_EQ(name->maxNum(), 28);
    EXPECT_EQ(name->delegate(), nameReceiver);
    auto editor = std::dynamic_pointer_cast<VideoProcessViewController>(openers.editor("/clips/a.mp4", post));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->videoPath, "/clips/a.mp4");
    EXPECT_EQ(editor->postModel, post);
    auto postScreen = std::dynamic_pointer_cast<PostVideoViewController>(openers.postScreen(post, true));
    ASSERT_NE(postScreen, nullptr);
    EXPECT_EQ(postScreen->postModel(), post);
    EXPECT_TRUE(postScreen->isFromDraftbox());
    auto chooser = std::dynamic_pointer_cast<ProjectListViewController>(openers.projectChooser(post, chooserReceiver));
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->postModel(), post);
    EXPECT_TRUE(openers.presentRecorder);
    // The rules and actions of the floors above are installed with them.
    EXPECT_TRUE(openers.renderedVideoName);
    EXPECT_TRUE(openers.videoCellHeight);
    EXPECT_TRUE(openers.selectTab);
    EXPECT_TRUE(openers.uploadVideoData);
    EXPECT_TRUE(openers.sharePresenter);
    EXPECT_EQ(openers.renderedVideoName(Json(), 0), "") << "no effect choice renders into no file of its own";
}

// Guards against the recording screen opening from the source screen, or
// opening at all on a simulator.
TEST_F(ScreenOpeningHelpersTest, RecordingScreenIsPresentedByTheReceiverOnDevicesOnly) {
    for (const char* machine : {"x86_64", "i386"}) {
        DeviceProfile profile;
        profile.machine = machine;
        DeviceProfile::setCurrent(profile);
        goToCameraVC(*receiver, *source, "p1");
        EXPECT_EQ(tabs->presentedViewController(), nullptr) << machine;
    }
    DeviceProfile::reset();
    // The receiver sits in the tab that is not shown; it presents anyway
    // once its tab is selected, the source never does.
    tabs->setSelectedIndex(1);
    advance(0.5);
    goToCameraVC(*receiver, *source, "p1");
    auto stack = std::dynamic_pointer_cast<NavigationController>(receiver->presentedViewController());
    ASSERT_NE(stack, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<QVRecorderViewController>(stack->topViewController()), nullptr);
    // The stack has the application's bar look.
    EXPECT_EQ(stack->navigationBar()->barTintColor(), Color::rgb255(246, 246, 246));
}

}  // namespace
}  // namespace qv
