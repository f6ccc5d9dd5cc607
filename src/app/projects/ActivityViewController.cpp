/*
 * Shows one activity as a video list, with the activity's details as the table header unless the
 * model's isLabelOrActivity flag is set. The first appearance loads the list, and each refresh the
 * list reports makes the header request its details too. The header's reply then comes back
 * through the delegate methods, which set the past-activities button and reveal the header at its
 * final size. Appearing and disappearing start and stop playback, and the remaining callbacks open
 * other pages.
 */
#include "app/projects/ActivityViewController.h"

#include "app/accounts/LoginEngine.h"
#include "app/capture/QVRecorderViewController.h"
#include "app/core/AppSetting.h"
#include "app/core/UIViewControllerPushVC.h"
#include "app/data/ActivityModel.h"
#include "app/data/ProjectListModel.h"
#include "app/data/VideoModel.h"
#include "app/editing/PersonalChosePhotoMainViewController.h"
#include "app/projects/PastActivityViewController.h"
#include "app/toolkit/EmptyView.h"
#include "app/toolkit/NavigationBarLook.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace qv {

void ActivityViewController::viewDidLoad() {
    StackViewController::viewDidLoad();
    const Rect screen = Screen::mainScreen().bounds();
    const double W = screen.width();
    const double H = screen.height();
    // Guarantees a model, so the code below and the join callbacks can use it without null checks.
    if (!activityModel_) activityModel_ = std::make_shared<ActivityModel>();
    auto self = std::static_pointer_cast<ActivityViewController>(shared_from_this());
    addBackBtn();
    navigationItem().setTitle(activityModel_->activityName);

    // The button is left out only when both flags are set; a finished activity without
    // isLabelOrActivity still gets one. It starts hidden and waits for videoViewIsPastActivity().
    if (!(activityModel_->isFinished && activityModel_->isLabelOrActivity)) {
        pastActivityBtn_ = View::make<Button>(Rect{0, 0, 80, 20});
        pastActivityBtn_->setTitle(kPastActivityTitle, ControlStateNormal);
        pastActivityBtn_->setTitleColor(Color::rgb255(251, 91, 166), ControlStateNormal);
        pastActivityBtn_->titleLabel()->setFont(Font::systemFont(16));
        pastActivityBtn_->setContentHorizontalAlignment(ContentHorizontalAlignment::Right);
        std::weak_ptr<ActivityViewController> weak = self;
        pastActivityBtn_->addAction(ControlEventTouchUpInside, [weak](Control&) {
            if (auto me = weak.lock()) me->pastActivity();
        });
        pastActivityBtn_->setHidden(true);
        navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(pastActivityBtn_));
    }

    videoView_ = VideoView::create(Rect{0, 0, W, H - 64}, 0);
    videoView_->setDelegate(std::static_pointer_cast<VideoViewDelegate>(self));
    videoView_->setViewController(std::static_pointer_cast<ViewController>(self));
    videoView_->setVlCategory(VideoView::kActivity);
    videoView_->setActivityModel(activityModel_);
    // Puts the first load off until viewDidAppear(), which clears the flag again.
    needRefreshWhenLunch_ = true;
    view()->addSubview(videoView_);

    // With the flag set, activityDetailView_ stays null, which is why the callbacks below test it.
    // Otherwise the header stays hidden until its frame is known.
    if (!activityModel_->isLabelOrActivity) {
        activityDetailView_ = ActivityView::create(activityModel_);
        activityDetailView_->setDelegate(std::static_pointer_cast<ActivityViewDelegate>(self));
        activityDetailView_->setHidden(true);
        videoView_->tableView()->setTableHeaderView(activityDetailView_);
    }

    emptyView_ = EmptyView::viewWithImageName("empty_nodata.png", 320, kEmptyText, "", view()->frame());
    // Lies over the table, so it must not take the touches meant for the list.
    emptyView_->setUserInteractionEnabled(false);
    emptyView_->setHidden(true);
    videoView_->tableView()->addSubview(emptyView_);
}

void ActivityViewController::viewWillAppear(bool animated) {
    StackViewController::viewWillAppear(animated);
    if (videoView_) videoView_->setIsVCHidden(false);
    if (auto nav = navigationController()) nav->navigationBar()->setTranslucent(false);
}

// Data is loaded on the first appearance only, while playback starts on each one. Coming back from
// a pushed page therefore keeps the loaded list.
void ActivityViewController::viewDidAppear(bool animated) {
    StackViewController::viewDidAppear(animated);
    if (!videoView_) return;
    if (needRefreshWhenLunch_) {
        videoView_->loadDataWhenSwitchVC();
        needRefreshWhenLunch_ = false;
    }
    videoView_->playVideo();
}

// Mirrors the two appear methods: the list is marked hidden before its playback is stopped.
void ActivityViewController::viewWillDisappear(bool animated) {
    StackViewController::viewWillDisappear(animated);
    if (!videoView_) return;
    videoView_->setIsVCHidden(true);
    videoView_->stopVideo();
}

void ActivityViewController::refreshDataAfterLogin() {
    if (videoView_) videoView_->refreshDataAfterLogin();
}

void ActivityViewController::refreshDataWhenSwitchVC() {
    if (videoView_) videoView_->loadDataWhenSwitchVC();
}

void ActivityViewController::pastActivity() {
    if (auto nav = navigationController())
        nav->pushViewController(std::make_shared<PastActivityViewController>(), true);
}

void ActivityViewController::videoDetaiVCDataChanged() {
    if (videoView_) videoView_->loadData();
}

// --- header ---

void ActivityViewController::presentInOwnStack(const std::shared_ptr<ViewController>& root) {
    // The page becomes the root of a new navigation controller, so it can push further pages
    // without touching this page's stack. The bar is styled before it is presented.
    auto navigation = std::make_shared<NavigationController>(root);
    customNavigationBar(*navigation->navigationBar());
    presentViewController(navigation, true);
    addSwipeRightGesture(*navigation);
}

// Both join callbacks ignore their argument and hand over the page's own activityModel_.
void ActivityViewController::joinActivityByShot(const std::shared_ptr<ActivityModel>&) {
    auto recorder = std::make_shared<QVRecorderViewController>();
    recorder->setActivityModel(activityModel_);
    presentInOwnStack(recorder);
}

void ActivityViewController::joinActivityByAlbum(const std::shared_ptr<ActivityModel>&) {
    auto picker = std::make_shared<PersonalChosePhotoMainViewController>();
    picker->setChosePhotoMaxSize(kAlbumPhotoLimit);
    picker->setHidesBottomBarWhenPushed(true);
    picker->setActivityModel(activityModel_);
    presentInOwnStack(picker);
}

// The past-activities button shows while the activity runs and hides once it has finished.
void ActivityViewController::videoViewIsPastActivity(bool finished) {
    if (pastActivityBtn_) pastActivityBtn_->setHidden(finished);
}

void ActivityViewController::setActivityViewFrame(const Rect& frame) {
    if (!activityDetailView_ || !videoView_) return;
    activityDetailView_->setFrame(frame);
    // The header is assigned again after its frame changes so that the table takes up the new
    // height; resizing the view alone would not move the rows. It is revealed last, already at its
    // final size.
    videoView_->tableView()->setTableHeaderView(activityDetailView_);
    activityDetailView_->setHidden(false);
}

// --- list ---

void ActivityViewController::videoViewRefreshData(VideoView&) {
    // Keeps the header's details in step with the list, when there is a header.
    if (activityDetailView_) activityDetailView_->loadData();
}

void ActivityViewController::videoViewActivityListIsNone(bool none) {
    if (emptyView_) emptyView_->setHidden(!none);
}

void ActivityViewController::videoViewToProjectDetailVC(const std::shared_ptr<ProjectListModel>& project) {
    goToProjectDetailVC(*this, *this, project);
}

void ActivityViewController::videoViewToLoginVC() {
    // The callback may run after the page is gone. A weak pointer lets the page be freed
    // meanwhile, and the callback then does nothing.
    std::weak_ptr<ViewController> weak = weak_from_this();
    LoginEngine::shareInstance().showLoginAlertFrom(shared_from_this(), [weak] {
        if (auto self = std::static_pointer_cast<ActivityViewController>(weak.lock())) self->refreshDataAfterLogin();
    });
}

void ActivityViewController::videoViewToMineVC(const std::string& userID) {
    // Tapping one's own videos, or one without a user ID, opens nothing.
    if (userID.empty() || userID == AppSetting::getUserID()) return;
    pushUserPage(*this, userID);
}

void ActivityViewController::videoViewToReportVC(const std::string& videoID, const std::string& projectID) {
    goToFeedbackVC(*this, *this, videoID, projectID);
}

void ActivityViewController::videoViewToVideoDetailVCWithModel(const std::shared_ptr<ProjectListModel>& project) {
    if (!project) return;
    const int index = project->currentIndex;
    // The index comes from the project's current position and may not match its videos. With three
    // videos, 0 to 2 pass, while -1 and 3 return; an empty list always returns.
    if (index < 0 || static_cast<size_t>(index) >= project->videosArr.size()) return;
    auto page = std::make_shared<VideoDetailViewController>(project->videosArr[static_cast<size_t>(index)]->videoID);
    // The cast goes down to this class first, because ViewController itself is unrelated to the
    // delegate interface.
    page->setDelegate(std::static_pointer_cast<VideoDetailViewControllerDelegate>(
        std::static_pointer_cast<ActivityViewController>(shared_from_this())));
    page->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(page, true);
}

}  // namespace qv
