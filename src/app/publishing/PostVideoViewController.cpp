/*
 * Runs the post screen around the form: it renders the clip if its output file does not exist yet,
 * then lets the user publish, save a draft, go back to editing or give the clip up. viewDidLoad
 * decides whether a render is needed and viewDidAppear starts it at most once; its end or failure
 * switches the form's buttons. Two posts are in play: postModel_ supplies the file paths, while
 * the form's deep copy holds what the user entered and is what gets published or saved. Each way
 * out sets left_, which keeps applicationWillTerminate from saving the post as a draft again.
 */
#include "app/publishing/PostVideoViewController.h"

#include <filesystem>

#include "app/accounts/LoginEngine.h"
#include "app/capture/CommonCameraTool.h"
#include "app/capture/QVRecorderViewController.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/core/ScreenOpeners.h"
#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "app/data/UploadResultModel.h"
#include "app/data/VideoModel.h"
#include "app/editing/DraftOnClose.h"
#include "app/engine/LEAnimeEngine.h"
#include "app/toolkit/CustomNaviBtn.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/Bundle.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/media/MoviePlayerViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace qv {

namespace {

constexpr int64_t kTabMine = 0;
constexpr int kPlacedWatermarkType = 202;

// Null when there is no key window or its root is not a tab bar controller, so callers have to
// check.
std::shared_ptr<TabBarController> rootTabBarController() {
    auto window = Window::keyWindow();
    return window ? std::dynamic_pointer_cast<TabBarController>(window->rootViewController()) : nullptr;
}

// True only if the post's effect data holds a watermark object of the placed type; a missing type
// reads as 0 and gives false. The key is tested before the lookup because the data is const and a
// lookup cannot add a missing entry.
bool hasPlacedWatermark(const PostModel& post) {
    const Json effect = post.filterDict();
    if (!effect.is_object() || !effect.contains("watermark")) return false;
    const Json& watermark = effect["watermark"];
    return watermark.is_object() && watermark.value("ResouceType", 0) == kPlacedWatermarkType;
}

}  // namespace

PostVideoViewController::PostVideoViewController() = default;

// Ends both observations first. viewWillDisappear has shown the navigation bar by the time a
// visible screen goes, and this hides it again if there is still a navigation controller.
PostVideoViewController::~PostVideoViewController() {
    loginObserver_.reset();
    terminateObserver_.reset();
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
}

// Works only while a shared_ptr owns the controller, so it must not be called from the constructor
// or destructor.
std::shared_ptr<PostVideoViewController> PostVideoViewController::self() {
    return std::static_pointer_cast<PostVideoViewController>(shared_from_this());
}

// The post and the draft flag have to be set before the view loads: they are passed to the form
// here, and without a post the form stays unfilled and its buttons disabled.
void PostVideoViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::whiteColor());
    auto me = self();
    std::weak_ptr<PostVideoViewController> weak = me;

    // The form.
    postVideoView_ = PostVideoView::initWithFrame(view()->bounds());
    postVideoView_->setDelegate(std::weak_ptr<PostVideoViewDelegate>(me));
    // Must come before setPostVideoView, which hands the flag on to the publish page.
    postVideoView_->setIsFromDraftBox(isFromDraftbox_);
    postVideoView_->setBackgroundColor(Color::whiteColor());
    if (postModel_) postVideoView_->setPostVideoView(postModel_);
    view()->addSubview(postVideoView_);

    // The back button above the form.
    auto icon = Image::named("navi_post_back_icon");
    const Size size = icon ? icon->size() : Size{0, 0};
    // The button is 30 points larger than the icon each way and the insets take 15 off each side,
    // so the icon keeps its size with a wider touch area. A 20 by 20 icon gives a 50 by 50 button
    // centered at (25, 35), that is, 10 points below the top edge.
    backButton_ = std::make_shared<Button>(Rect(0, 0, size.width + 30, size.height + 30));
    backButton_->setImage(icon, ControlStateNormal);
    backButton_->setExclusiveTouch(true);
    backButton_->setAccessibilityLabel(CustomNaviBtn::kBackLabel);
    backButton_->setImageEdgeInsets(EdgeInsets{15, 15, 15, 15});
    const double w = backButton_->frame().width();
    backButton_->setCenter(Point{w / 2, w / 2 + 10});
    backButton_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto s = weak.lock()) s->stackBackAction1();
    });
    view()->addSubview(backButton_);

    // An output file already on disk counts as a finished render: the buttons are enabled at once
    // and viewDidAppear starts nothing. Otherwise they stay disabled until convertFinished.
    hasCoverted_ = postModel_ && CommonCameraTool::fileExist(postModel_->videoFilterUrl());
    setButtonEnable(hasCoverted_);

    // Both observers hold the controller weakly, so registration does not keep a closed screen
    // alive.
    loginObserver_ = NotificationCenter::defaultCenter().addObserver(NotificationRegisterOrLoginSucceed,
                                                                     [weak](const Notification& n) {
                                                                         if (auto s = weak.lock()) s->loginSucceed(n);
                                                                     });
    terminateObserver_ = NotificationCenter::defaultCenter().addObserver(UIApplicationWillTerminateNotification,
                                                                         [weak](const Notification&) {
                                                                             if (auto s = weak.lock())
                                                                                 s->applicationWillTerminate();
                                                                         });
}

// Hides the navigation bar and status bar for this screen; viewWillDisappear shows them again for
// whatever comes next, so the two have to be changed together.
void PostVideoViewController::viewWillAppear(bool) {
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    StatusBar::setHidden(true);
    navigationItem().setHidesBackButton(true);
}

void PostVideoViewController::viewWillDisappear(bool) {
    if (auto nav = navigationController()) nav->setNavigationBarHidden(false, false);
    StatusBar::setHidden(false);
    if (postVideoView_) postVideoView_->hiddenKeyboard();
}

void PostVideoViewController::viewDidAppear(bool) {
    // This runs again each time a pushed chooser or the player closes. The flag is set on the
    // first pass and not cleared afterwards, so coming back neither starts a second render nor
    // resets the buttons.
    if (isCoverting_) return;
    isCoverting_ = true;
    setButtonEnable(hasCoverted_);
    if (hasCoverted_ || !postModel_) return;
    const std::string output = postModel_->videoFilterUrl();
    if (output.empty()) {
        // No file to render into (the catalogue's rule is missing): never
        // guess one, the recording least of all.
        logMessage(LogLevel::Error, "the post has no file to render into; the render is refused");
        // Takes the same path as a failed render: the form shows its error text, the buttons stay
        // disabled and publishing is blocked.
        videoProcessErrorOccured();
        return;
    }
    // The overlay has to exist before the engine starts, or the first percentages would find
    // nothing to write to.
    postVideoView_->convertBegin();
    renderStarted_ = true;
    LEAnimeEngine::sharedInstance().engineConvert(output);
}

// --- the render ---

void PostVideoViewController::videoProcessProgress(double percent) {
    lastProgress_ = percent;
    if (postVideoView_) postVideoView_->setPostVideoProgress(percent);
}

// Clears the failure mark, which buttonPressValid checks. The thumbnail is saved before the form
// is told, because the form loads its cover from disk in its own convertFinished; the buttons come
// last.
void PostVideoViewController::convertFinished(const Notification& notification) {
    ++finishedCount_;
    renderFailed_ = false;
    if (postModel_) CommonCameraTool::createAndSaveThumbImageWithPath(postModel_->videoFilterUrl());
    if (postVideoView_) postVideoView_->convertFinished(notification);
    setButtonEnable(true);
}

// Besides disabling the buttons, the failure mark makes buttonPressValid return early, so a login
// that completes later cannot publish a clip whose render failed.
void PostVideoViewController::videoProcessErrorOccured() {
    ++errorCount_;
    renderFailed_ = true;
    if (postVideoView_) postVideoView_->convertError();
    setButtonEnable(false);
}

void PostVideoViewController::setButtonEnable(bool enabled) {
    if (postVideoView_) postVideoView_->setButtonEnable(enabled);
}

// --- publishing ---

void PostVideoViewController::completeButtonPress() {
    // With a login, publishing goes on at once; without one, it resumes from the login's callback.
    // That callback holds the screen weakly and does nothing if the screen has been closed
    // meanwhile.
    if (AppSetting::isLogin()) {
        buttonPressValid();
        return;
    }
    std::weak_ptr<PostVideoViewController> weak = self();
    LoginEngine::shareInstance().showLoginAlertFrom(self(), [weak] {
        if (auto s = weak.lock()) s->buttonPressValid();
    });
}

// The text check comes last in the condition because it shows a message; with no form or a failed
// render it is not reached. The post published is the form's copy, which carries the user's
// entries.
void PostVideoViewController::buttonPressValid() {
    if (!postVideoView_ || renderFailed_ || !postVideoView_->isValidPostModel()) return;
    auto post = postVideoView_->postModel();
    if (!post) return;
    // Filled in at this moment because the user may have logged in only after the form took its
    // copy. With no user id it becomes an empty string.
    post->videoModel->userID = AppSetting::getUserID().value_or("");
    if (!GlobalData::sharedInstance().videoUploadPost(post)) {
        // Not published: a failed upload would keep nothing. The form stays
        // to be posted or saved again, as after a refused draft save.
        ProgressHUD::showError(QVRecorderViewController::kDraftFailedText);
        return;
    }
    // Set only once the upload has been accepted, so an app closed after a refusal still keeps the
    // post as a draft.
    left_ = true;
    NotificationCenter::defaultCenter().post(NotificationUploadVideoBegin);
    leaveAfterPublishing();
}

// A draft returns to the root of its own stack. A new clip leaves according to the class name of
// the selected tab's first screen: one name pops to the root, the other dismisses, and with any
// other name the screen stays. Renaming either of those classes would therefore change what
// happens here.
void PostVideoViewController::leaveAfterPublishing() {
    auto nav = navigationController();
    if (!nav) return;
    if (isFromDraftbox_) {
        nav->popToRootViewController(true);
        return;
    }
    auto tabs = rootTabBarController();
    auto selected = tabs ? std::dynamic_pointer_cast<NavigationController>(tabs->selectedViewController()) : nullptr;
    if (!selected || selected->viewControllers().empty()) return;
    const std::string root = selected->viewControllers().front()->className();
    if (root == "RecommendViewController") {
        nav->popToRootViewController(true);
    } else if (root == "MineViewController") {
        nav->dismissViewController(true);
    }
}

void PostVideoViewController::selectTab(int64_t index) {
    // The hook is a function registered elsewhere; if it is not set, that is reported and the call
    // returns instead of invoking an empty function.
    const auto& select = ScreenOpeners::shared().selectTab;
    if (!select) {
        reportMissingHook("tab selection", "the tab stays as it is");
        return;
    }
    select(index);
}

// --- the draft box ---

void PostVideoViewController::buttonSaveDraftBox() {
    // Saving asks for neither a login nor isValidPostModel, so a description over the publishing
    // limit can still be kept as a draft.
    if (!postVideoView_ || !postVideoView_->postModel()) return;
    postVideoView_->hiddenKeyboard();
    if (!GlobalData::sharedInstance().saveVideoDraft(postVideoView_->postModel())) {
        // Not taken: the form stays to be saved again or posted, and the
        // clip's folder is offered again at the next start.
        ProgressHUD::showError(QVRecorderViewController::kDraftFailedText);
        return;
    }
    // From here on the post is stored, and closing the app must not store it a second time.
    left_ = true;
    ProgressHUD::showSuccess(Bundle::main().localizedString("SaveToDraftSuccess"));
    auto nav = navigationController();
    if (!nav) return;
    std::weak_ptr<PostVideoViewController> weak = self();
    // From the draft box the stack is popped without animation, so the tab can be switched right
    // after. A dismissed screen switches the tab in the completion callback, and only if the
    // controller still exists then.
    if (isFromDraftbox_) {
        nav->popToRootViewController(false);
        selectTab(kTabMine);
    } else {
        nav->dismissViewController(false, [weak] {
            if (auto s = weak.lock()) s->selectTab(kTabMine);
        });
    }
}

// --- leaving ---

void PostVideoViewController::stackBackAction1() {
    // A draft already exists in storage, so going back needs no question: the render is cancelled
    // and the screen popped. A new clip would be lost, so the sheet asks first.
    if (isFromDraftbox_) {
        left_ = true;
        LEAnimeEngine::sharedInstance().engineCancel();
        if (auto nav = navigationController()) nav->popViewController(true);
        return;
    }
    backSheet_ =
        std::make_shared<ActionSheet>("", std::weak_ptr<ActionSheetDelegate>(self()), std::string(kCancelTitle),
                                      std::string(kGiveUpTitle), std::vector<std::string>{kEditAgainTitle});
    backSheet_->showInView(view());
}

// Index 0 gives the clip up and index 1 returns to editing. Any other index, such as cancelling,
// does nothing and leaves the screen and a running render as they are.
void PostVideoViewController::clickedButtonAtIndex(ActionSheet&, int index) {
    if (index == 0) {
        if (postVideoView_) postVideoView_->hiddenKeyboard();
        giveUpVideo();
    } else if (index == 1) {
        if (postVideoView_) postVideoView_->hiddenKeyboard();
        goonEditVideo();
    }
}

void PostVideoViewController::giveUpVideo() {
    left_ = true;
    // The render is cancelled before the folder is removed, because its output belongs to that
    // folder.
    LEAnimeEngine::sharedInstance().engineCancel();
    // The clip is given up: its record folder (clip, cover, render) goes,
    // unless a saved draft uses it or the drafts cannot be read.
    if (postModel_) {
        std::string folder = postModel_->videoPathFolder;
        // Without a recorded folder the clip's parent directory is used: a clip at
        // records/a1/clip.mp4 gives records/a1.
        if (folder.empty() && !postModel_->localVideoPath.empty())
            folder = std::filesystem::path(postModel_->localVideoPath).parent_path().string();
        auto& data = GlobalData::sharedInstance();
        // Both conditions guard a recursive delete. The first refuses paths that are not record
        // folders, which matters because the folder may have been derived from a path; the second
        // goes ahead only on a definite answer that no draft lists it.
        if (GlobalData::isRecordFolder(folder) && data.isExistVideoPathFolder(folder) == DraftListing::Unlisted) {
            std::error_code ec;
            // With an error code the removal does not throw: a failure is logged and the screen
            // still closes.
            std::filesystem::remove_all(folder, ec);
            if (ec) logMessage(LogLevel::Warning, "the given-up clip's folder " + folder + " stays: " + ec.message());
        }
    }
    if (auto nav = navigationController()) nav->dismissViewController(true);
}

// Goes back to editing with the render cancelled. The recording stays, and the rendered file is
// removed where it may no longer match.
void PostVideoViewController::goonEditVideo() {
    left_ = true;
    auto& engine = LEAnimeEngine::sharedInstance();
    engine.engineCancel();
    const bool placed = postModel_ && hasPlacedWatermark(*postModel_);
    if (placed) engine.engineAddWatermark(nullptr);
    // The rendered file is made again on the next confirmation: always for
    // a new clip, and for a draft whose placed watermark may now move.
    if (postModel_ && (!isFromDraftbox_ || placed)) {
        const std::string rendered = postModel_->videoFilterUrl();
        // If the output path is the recording itself, removing it would destroy the clip, so equal
        // paths are left alone.
        if (rendered != postModel_->localVideoPath) {
            std::error_code ec;
            // The error code is ignored on purpose of the flow: the render may have been cancelled
            // before any file existed, and a missing file must not stop the return.
            std::filesystem::remove(rendered, ec);
        }
    }
    if (auto nav = navigationController()) nav->popViewController(true);
}

// Saves the form's copy, so entries made since the screen opened are included. Nothing is saved
// once one of the exits has set left_.
void PostVideoViewController::applicationWillTerminate() {
    if (left_ || !postVideoView_) return;
    keepDraftOnClose(postVideoView_->postModel());
}

// --- login ---

void PostVideoViewController::loginSucceed(const Notification&) {
    // What was typed and chosen stays on the form's copy; only the
    // login-dependent share line and page heights follow the new account.
    if (postVideoView_) postVideoView_->refreshAfterLogin();
}

// The caller's callback goes straight to the login alert, so the friends page itself decides what
// happens after a successful login.
void PostVideoViewController::postVideoViewNeedLogin(PostVideoView&, std::function<void()> sucess) {
    LoginEngine::shareInstance().showLoginAlertFrom(self(), std::move(sucess));
}

// --- choosers ---

void PostVideoViewController::postVideoViewToProjectListVC(PostVideoView&) {
    // Choosing a project needs a login; if one is asked for, its callback opens the chooser,
    // provided this screen still exists.
    if (AppSetting::isLogin()) {
        turnToProjectListVC();
        return;
    }
    std::weak_ptr<PostVideoViewController> weak = self();
    LoginEngine::shareInstance().showLoginAlertFrom(self(), [weak] {
        if (auto s = weak.lock()) s->turnToProjectListVC();
    });
}

// The chooser is given the form's own post, not a copy, so a choice written into it is already in
// place when projectListVCBackToPostVC is called, and that method only has to refresh the views.
// If no chooser could be opened, nothing is pushed.
void PostVideoViewController::turnToProjectListVC() {
    auto navigation = navigationController();
    if (!navigation || !postVideoView_) return;
    auto chooser = openScreen(ScreenOpeners::shared().projectChooser, "diary chooser", postVideoView_->postModel(),
                              std::static_pointer_cast<ProjectListVCDelegate>(self()));
    if (chooser) navigation->pushViewController(chooser, true);
}

void PostVideoViewController::projectListVCBackToPostVC(ViewController&) { projectListVCBackToPostVC(); }

void PostVideoViewController::projectListVCBackToPostVC() {
    if (postVideoView_) postVideoView_->refreshSelectProjectViewAndShareView();
}

// Unlike the project list, this chooser opens without a login. Its result comes back through
// selectLabelAction.
void PostVideoViewController::postVideoViewToAddLabelVC(PostVideoView&) {
    auto navigation = navigationController();
    if (!navigation) return;
    auto chooser = std::make_shared<AddLabelViewController>();
    chooser->setDelegate(std::static_pointer_cast<AddLabelViewControllerDelegate>(self()));
    navigation->pushViewController(chooser, true);
}

// A null label is passed on as it is; the form takes it as a request to clear the label.
void PostVideoViewController::selectLabelAction(const std::shared_ptr<AddLabelModel>& label) {
    if (postVideoView_) postVideoView_->setLabelName(label);
}

void PostVideoViewController::postVideoViewChangeImageClick(PostVideoView&) {
    auto navigation = navigationController();
    if (!navigation || !postModel_) return;
    auto chooser = std::make_shared<CoverChooserViewController>();
    // The chooser works on the rendered file, not the recording. The cover that opens it stays
    // hidden until the render has finished, so the file exists by then.
    chooser->setAssetUrl(postModel_->videoFilterUrl());
    chooser->setDelegate(std::static_pointer_cast<CoverChooserDelegate>(self()));
    navigation->pushViewController(chooser, true);
}

// A null image means no change: the saved cover and the upload state both stay.
void PostVideoViewController::CoverBeenChosed(const std::shared_ptr<Image>& image) {
    if (!image || !postModel_) return;
    CommonCameraTool::SaveThumbImageWith(image, postModel_->videoFilterUrl());
    // Files already on the service carry the old cover: upload them again.
    for (const auto& post : {postModel_, postVideoView_ ? postVideoView_->postModel() : nullptr}) {
        // The form's post is a deep copy, so resetting one post would leave the other with its old
        // upload state. The second entry is null when there is no form. Each post gets its own
        // empty result object.
        if (!post) continue;
        post->uploadFileType = UploadFileType_None;
        post->uploadModel = std::make_shared<UploadResultModel>();
    }
    // Comes after the new thumbnail has been written, since the form loads the cover from disk.
    if (postVideoView_) postVideoView_->refreshIVideo();
}

// Plays the rendered file. The strip takes taps only while the buttons are enabled, so this is
// reached after a render has finished or when its file was already there.
void PostVideoViewController::postVideoViewVideoImageClick(PostVideoView&) {
    if (!postModel_) return;
    auto player = std::make_shared<MoviePlayerViewController>(postModel_->videoFilterUrl());
    player->moviePlayer()->setControlStyle(MovieControlStyle::Fullscreen);
    player->moviePlayer()->play();
    presentViewController(player, true);
}

void PostVideoViewController::postVideoViewToSend(PostVideoView&) { completeButtonPress(); }

void PostVideoViewController::postVideoViewToSaveDraft(PostVideoView&) { buttonSaveDraftBox(); }

}  // namespace qv
