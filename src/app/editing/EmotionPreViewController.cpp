/*
 * Previews selectedImageArray as a themed movie on the shared LEAnimeEngine, renders it to a file
 * and opens a VideoProcessViewController on the result. viewWillAppear() connects the screen to
 * the engine and loads the pictures and the theme; viewWillDisappear() undoes the connection, so
 * it is made anew at each appearance. confirmAction() starts a render whose outcome arrives as a
 * notification in convertFinished() or convertFailed(). rendering_ ties these together: it is set
 * at the start, cleared by either outcome, and makes both handlers ignore notifications while it
 * is false.
 */
#include "app/editing/EmotionPreViewController.h"

#include <filesystem>

#include "app/capture/CommonCameraTool.h"
#include "app/capture/QVRecorderViewController.h"
#include "app/data/ActivityModel.h"
#include "app/data/AddLabelModel.h"
#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"
#include "app/editing/PreviewFailureLabel.h"
#include "app/editing/VideoProcessViewController.h"
#include "app/engine/LEGLView.h"
#include "app/engine/VPModelManager.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/CustomNaviBtn.h"
#include "platform/base/Bundle.h"
#include "platform/base/Notification.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/MainQueue.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Gives the directory that holds a file: "/a/b/c.xml" yields "/a/b". It serves both for a theme's
// configuration file and for the render's output file.
std::string emotionFolderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

// Whether the notification tells of the shared engine's render (another
// engine's render, such as a test's, is none of this screen's business).
bool fromSharedEngine(const Notification& notification) {
    // A notification without an object names no engine and is accepted. One whose object is of
    // another type fails the cast below and is refused.
    if (!notification.object.has_value()) return true;
    LEAnimeEngine* const* engine = std::any_cast<LEAnimeEngine*>(&notification.object);
    return engine && *engine == &LEAnimeEngine::sharedInstance();
}

// A missing key or a value that is not a bool counts as not cancelled, so the failure is then
// shown to the user.
bool wasCancelled(const Notification& notification) {
    auto flag = notification.userInfo.find(LEEncodingCancelledKey);
    if (flag == notification.userInfo.end()) return false;
    const bool* cancelled = std::any_cast<bool>(&flag->second);
    return cancelled && *cancelled;
}

}  // namespace

EmotionPreViewController::EmotionPreViewController() = default;

// Releasing again here covers a screen that goes away without viewWillDisappear(); when that has
// already run, all three steps find nothing left to do.
EmotionPreViewController::~EmotionPreViewController() {
    finishedObserver_.reset();
    failedObserver_.reset();
    releaseEngine();
}

LEAnimeEngine& EmotionPreViewController::engine() const { return LEAnimeEngine::sharedInstance(); }

// The engine keeps its delegates until the next screen registers: drop the
// registration when it is still this screen's, so the engine never reaches a
// screen that has gone (and never loses the registration of the screen
// pushed over this one).
void EmotionPreViewController::releaseEngine() {
    const std::weak_ptr<ViewController> self = weak_from_this();
    // Compares ownership, not pointers. This also runs from the destructor, where the weak
    // references have expired and lock() would give null for each of them, while owner_before()
    // still tells whether both belong to the same object.
    auto same = [&self](const auto& registered) {
        return !registered.owner_before(self) && !self.owner_before(registered);
    };
    LEAnimeEngine& e = engine();
    // The two registrations are tested separately, since another screen may have taken over just
    // one of them.
    if (same(e.runtimeDelegate())) e.setRuntimeDelegate({});
    if (same(e.progressDelegate())) e.setProgressDelegate({});
}

void EmotionPreViewController::viewDidLoad() {
    auto root = view();
    const double W = root->bounds().width();
    const Size screen{screenWidth(), screenHeight()};
    previewNavibarHeight_ = 44.0;
    albumEffectArray_ = VPModelManager::sharedVPModelManager()->GetResourceListByName(kAlbumResourceType);
    // Anything but an array becomes an empty one, so didChooseThemeIndex() can rely on size() and
    // refuses every index when there are no themes.
    if (!albumEffectArray_.is_array()) albumEffectArray_ = Json::array();
    std::weak_ptr<EmotionPreViewController> weak =
        std::static_pointer_cast<EmotionPreViewController>(shared_from_this());

    // The square preview area under the bar, and its two separator lines.
    mainView_ = std::make_shared<View>(Rect(0, previewNavibarHeight_ + 1, W, screen.width));
    mainView_->setUserInteractionEnabled(true);
    root->addSubview(mainView_);
    for (double y : {previewNavibarHeight_, previewNavibarHeight_ + screen.width}) {
        auto line = std::make_shared<View>(Rect(0, y, W, 1));
        line->setBackgroundColor(Color::rgb255(52, 52, 52));
        root->addSubview(line);
    }
    root->setBackgroundColor(Color::blackColor());
    root->setUserInteractionEnabled(true);

    // Top bar: back, title, next.
    topBarFinish_ = std::make_shared<ImageView>(Rect(0, 0, W, previewNavibarHeight_));
    topBarFinish_->setImage(Image::named("top.png"));
    topBarFinish_->setUserInteractionEnabled(true);
    root->addSubview(topBarFinish_);
    backButton_ = CustomNaviBtn::topBarBackBtn([weak] {
        if (auto self = weak.lock()) self->stackBackAction();
    });
    topBarFinish_->addSubview(backButton_);
    previewTitleLab_ = std::make_shared<Label>(Rect((screen.width - 120) / 2, 0, 120, 44));
    previewTitleLab_->setBackgroundColor(Color::clearColor());
    previewTitleLab_->setTextColor(Color::whiteColor());
    previewTitleLab_->setTextAlignment(TextAlignment::Center);
    previewTitleLab_->setFont(Font::systemFont(18));
    previewTitleLab_->setAutoresizingMask(AutoresizingFlexibleHeight);
    previewTitleLab_->setText(Bundle::main().localizedString("EmotionAlbum"));
    topBarFinish_->addSubview(previewTitleLab_);
    nextButton_ = Button::buttonWithType(ButtonType::Custom);
    nextButton_->setFrame({screen.width - 40, 0, 40, 44});
    nextButton_->setImage(Image::named("btn_next_normal"), ControlStateNormal);
    nextButton_->setImage(Image::named("btn_next_hover"), ControlStateHighlighted);
    nextButton_->setExclusiveTouch(true);
    nextButton_->setAccessibilityLabel("下一步");
    nextButton_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) self->confirmAction();
    });
    topBarFinish_->addSubview(nextButton_);

    // The themes' row under the preview, down to the screen's bottom.
    const double top = mainView_->frame().maxY();
    // Takes what is left below the preview: on a 320 by 480 screen, 480 - 365 = 115 points. The
    // lower bound keeps the height from going negative on a screen too short for the square.
    bottomView_ = std::make_shared<View>(Rect(0, top, W, std::max(0.0, screen.height - top)));
    bottomView_->setBackgroundColor(Color::rgb255(23, 23, 23));
    root->addSubview(bottomView_);
    emotionScroller_ = LEThemeScroller::initWithArrays(albumEffectArray_, kAlbumResourceType, 1, 0);
    emotionScroller_->setFrame({0, 0, screen.width, bottomView_->frame().height()});
    emotionScroller_->setSelectionDelegate(std::static_pointer_cast<LEThemeScrollerDelegate>(weak.lock()));
    bottomView_->addSubview(emotionScroller_);
}

void EmotionPreViewController::viewWillAppear(bool) {
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    auto self = std::static_pointer_cast<EmotionPreViewController>(shared_from_this());
    std::weak_ptr<EmotionPreViewController> weak = self;
    auto& centre = NotificationCenter::defaultCenter();
    // The observers live as long as these members. They capture the screen weakly, so a
    // notification that arrives after it has gone does nothing.
    finishedObserver_ = centre.addObserver(LEEncodingFinishNotificationName, [weak](const Notification& n) {
        if (auto screen = weak.lock()) screen->convertFinished(n);
    });
    failedObserver_ = centre.addObserver(LEEncodingFailedNotificationName, [weak](const Notification& n) {
        if (auto screen = weak.lock()) screen->convertFailed(n);
    });

    LEAnimeEngine& e = engine();
    // viewWillDisappear() drops these registrations, so they have to be made again whenever the
    // screen returns, for instance from the editor.
    e.setRuntimeDelegate(std::static_pointer_cast<RuntimeDelegate>(self));
    e.setProgressDelegate(std::static_pointer_cast<ProgressDelegate>(self));
    e.setRepeats(true);
    e.addImageGroup(selectedImageArray, 0);
    // Chooses the current theme again, now that the engine has the pictures: this parses its
    // configuration and starts playing. With an empty catalogue it returns at once and nothing is
    // played.
    didChooseThemeIndex(albumIndex_, *emotionScroller_);
    if (auto preview = e.preview()) {
        const Rect f = preview->frame();
        // Keeps the preview's size but moves it to the origin, since its frame now counts from
        // mainView_.
        preview->setFrame({0, 0, f.width(), f.height()});
        mainView_->addSubview(preview);
    }
    showsPreviewFailure();  // the text stays over the preview just added
}

// Returns whether a failure is shown, which didChooseThemeIndex() uses to decide whether to play.
// Without a preview view the text gets a square as wide as the screen, the size of the preview
// area.
bool EmotionPreViewController::showsPreviewFailure() {
    auto preview = engine().preview();
    const Rect square = preview ? preview->frame() : Rect(0, 0, screenWidth(), screenWidth());
    return showPreviewFailure(engine(), *mainView_, square, kPreviewFailedText, previewFailureLab_);
}

void EmotionPreViewController::viewWillDisappear(bool) {
    engine().engineStop();
    finishedObserver_.reset();
    failedObserver_.reset();
    releaseEngine();
}

void EmotionPreViewController::didChooseThemeIndex(int64_t index, LEThemeScroller&) {
    // An index out of range is refused before anything is stopped, so the current theme plays on.
    if (index < 0 || index >= static_cast<int64_t>(albumEffectArray_.size())) return;
    albumIndex_ = index;
    LEAnimeEngine& e = engine();
    // The engine is stopped before its music and theme are replaced, and started again only at the
    // end.
    e.engineStop();
    const Json& item = albumEffectArray_[static_cast<size_t>(index)];
    auto catalogue = VPModelManager::sharedVPModelManager();
    const auto xml = catalogue->GetConfigXmlPath(item);
    // A theme without music keeps the music already playing.
    if (auto music = catalogue->GetVPObjectMusicPath(item)) e.addMusic(*music);
    // A theme without a configuration file is not parsed, so the engine keeps the one it had. The
    // folder is passed along with the file's path.
    if (xml) e.engineParse(*xml, emotionFolderOf(*xml), 0);
    if (!showsPreviewFailure()) e.enginePlay();
}

void EmotionPreViewController::confirmAction() {
    // A second press during a render is ignored; it would replace outputPath_ while the first file
    // is still being written.
    if (rendering_) return;
    LEAnimeEngine& e = engine();
    e.engineStop();
    const auto output = CommonCameraTool::CreatRecordFileFoldAndPath();
    if (!output) {
        // Nowhere to render into: say so and go on previewing.
        ProgressHUD::showText(QVRecorderViewController::kNoFolderText);
        e.enginePlay();
        return;
    }
    outputPath_ = *output;
    HUD_ = ProgressHUD::show(ProgressHUDMode::DeterminateHorizontalBar);
    // Set before engineConvert(), because both outcome handlers drop a notification that finds it
    // false, even one posted during that call.
    rendering_ = true;
    e.engineConvert(outputPath_);
}

void EmotionPreViewController::encodingProgress(float percent) {
    // Called on the export queue: hand the value to the main thread without
    // waiting (a cancel on the main thread may be waiting for this queue).
    std::weak_ptr<ViewController> weak = weak_from_this();
    // HUD_ is looked at only when the block runs on the main thread, as hideOverlay() may have
    // cleared it by then; a late value is dropped. The percentage is scaled to a fraction, so 45
    // becomes 0.45.
    dispatchMainAsync([weak, percent] {
        auto self = std::static_pointer_cast<EmotionPreViewController>(weak.lock());
        if (self && self->HUD_) self->HUD_->setProgress(percent / 100.0f);
    });
}

void EmotionPreViewController::hideOverlay() {
    if (!HUD_) return;
    // dismiss() is used only when this screen's overlay is the current one. If another has taken
    // its place, just this one is hidden and the other stays.
    if (ProgressHUD::current() == HUD_) ProgressHUD::dismiss();
    else HUD_->hide();
    HUD_.reset();
}

void EmotionPreViewController::convertFinished(const Notification& notification) {
    if (!rendering_ || !fromSharedEngine(notification)) return;
    // Cleared before the editor opens, so that the user can come back and start another render.
    rendering_ = false;
    hideOverlay();
    auto editor = std::make_shared<VideoProcessViewController>();
    editor->videoPath = outputPath_;
    auto post = std::make_shared<PostModel>();
    if (!post->videoModel) post->videoModel = std::make_shared<VideoModel>();
    post->videoModel->videoLength = kPhotoMovieLength;
    // Only a movie made for an activity gets a label; it carries the activity's id and name into
    // the post that the editor receives.
    if (activityModel) {
        auto label = std::make_shared<AddLabelModel>();
        label->labelId = activityModel->activityId;
        label->labelName = activityModel->activityName;
        label->type = kActivityLabelType;
        post->videoModel->labelModel = label;
    }
    editor->postModel = post;
    editor_ = editor;
    if (auto nav = navigationController()) nav->pushViewController(editor, true);
}

void EmotionPreViewController::convertFailed(const Notification& notification) {
    if (!rendering_ || !fromSharedEngine(notification)) return;
    rendering_ = false;
    hideOverlay();
    // The failed file is of no use to anyone: its record folder goes too.
    std::error_code ec;
    // Runs before the cancel test, so a cancelled render leaves no folder behind either. The error
    // code overload reports a failed removal without throwing, and the result is ignored: the user
    // is told of the render, not of the cleanup.
    if (!outputPath_.empty()) fs::remove_all(emotionFolderOf(outputPath_), ec);
    // A cancel is the user's own wish: the preview resumes and no alert appears.
    if (wasCancelled(notification)) {
        engine().enginePlay();
        return;
    }
    // shared_from_this() gives a ViewController, which has to be cast down to this class before it
    // can be cast to AlertViewDelegate, another of its bases.
    auto alert =
        std::make_shared<AlertView>("", kRenderFailedText,
                                    std::static_pointer_cast<AlertViewDelegate>(
                                        std::static_pointer_cast<EmotionPreViewController>(shared_from_this())),
                                    std::string(kRenderFailedButton), std::vector<std::string>{});
    alert->setTag(kRenderFailedAlertTag);
    alert->show();
}

// Whichever button closes the failure alert, the screen is left. The tag keeps other alerts from
// doing the same.
void EmotionPreViewController::clickedButtonAtIndex(AlertView& alert, int) {
    if (alert.tag() == kRenderFailedAlertTag) stackBackAction();
}

void EmotionPreViewController::reachedEnd() { engine().engineStop(); }

// Shared by the back button and the failure alert. The engine stops at once, before the animated
// pop begins.
void EmotionPreViewController::stackBackAction() {
    engine().engineStop();
    if (auto nav = navigationController()) nav->popViewController(true);
}

}  // namespace qv
