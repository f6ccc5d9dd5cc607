// The recording screen: its views, their life cycle, the hints, the bars
// that fade while recording, the camera tools and closing. Capture, segments
// and drafts are in QVRecorderViewController*.cpp beside this file.
#include "app/capture/QVRecorderViewController.h"

#include <iterator>

#include "app/accounts/ShareLocalDataManager.h"
#include "app/capture/CommonCameraTool.h"
#include "app/capture/QVProgressBar.h"
#include "app/capture/TKRecordSession.h"
#include "app/capture/TKRecorderFocusView.h"
#include "app/capture/TKTouchDetector.h"
#include "app/core/AppSetting.h"
#include "app/core/CommonToolsMethods.h"
#include "app/data/QVStatistics.h"
#include "app/engine/LEAnimeEngine.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/SystemVersion.h"
#include "platform/base/Bundle.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/ProcessMemory.h"
#include "platform/base/MainQueue.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureSession.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/View.h"

namespace qv {

namespace {

constexpr double kFadeSeconds = 0.5;
// How long after the screen appears the shared engine is asked for.
constexpr double kEngineRequestDelay = 1.0;
// The device code whose bars vanish at once instead of after the fade.
constexpr int kImmediateFadeDevice = 2;
// Seconds after the screen has closed when the free memory of its threads is
// given back: they have stopped by then.
constexpr double kReleaseMemoryAfterClosing = 2.0;

// Selects the layout for 320x480 points: there the five tools sit in the top bar and toolsBar_ is
// never made, so code that touches toolsBar_ has to test it first.
bool isCompactScreen() {
    const Rect b = Screen::mainScreen().bounds();
    return b.width() == 320 && b.height() == 480;
}

std::shared_ptr<const Image> imageNamed(const char* name) { return name ? Image::named(name) : nullptr; }

// The pictures the screen is built with, decoded side by side on the worker
// threads before it is built: one after another on the main thread they
// held it for a good part of the tap that opens the screen.
void decodePicturesAhead() {
    static const char* const names[] = {"top",
                                        "camera_close_btn",
                                        "camera_close_btn_hl",
                                        "switch_camera",
                                        "switch_camera_h",
                                        "switch_camera_s",
                                        "camera_line",
                                        "camera_line_h",
                                        "camera_line_selected",
                                        "flashing_on",
                                        "flashing_off",
                                        "flashing_disable",
                                        "btn_Timelapse_normal",
                                        "btn_Timelapse_selected",
                                        "btn_Timelapse_pressed",
                                        "btn_save_normal",
                                        "btn_save_hover",
                                        "btn_save_selected",
                                        "bottom",
                                        "retakebtn_back",
                                        "retake_back_hover",
                                        "btn_delete_normal",
                                        "retake_back_disabled",
                                        "shot",
                                        "shot_h",
                                        "btn_check_normal",
                                        "btn_check_hover",
                                        "btn_check_disabled",
                                        "capture_flip",
                                        "capture_flip_inside",
                                        "guide_save",
                                        "guide_save_iphone_4",
                                        "camera_progress_bg",
                                        "btn_progress_hover",
                                        "btn_progress_normal"};
    // apply returns when all the names are done. The returned images are dropped here; the gain
    // comes from Image::named handing out the decoded pictures again when the views ask for them.
    DispatchQueue::apply(std::size(names), [](size_t i) { Image::named(names[i]); });
}

}  // namespace

QVRecorderViewController::QVRecorderViewController() = default;

QVRecorderViewController::~QVRecorderViewController() {
    if (countDownView_) countDownView_->stop();
    // viewWillAppear hides the status bar, so it is shown again here too, for a screen that goes
    // away without passing through dismissScreen().
    StatusBar::setHidden(false);
}

// The controller must already be owned by a shared_ptr: in the constructor shared_from_this()
// would throw. This is one reason the views are built in viewDidLoad.
std::shared_ptr<QVRecorderViewController> QVRecorderViewController::self() {
    return std::static_pointer_cast<QVRecorderViewController>(shared_from_this());
}

// --- building ---------------------------------------------------------------

std::shared_ptr<Button> QVRecorderViewController::makeButton(const Rect& frame, const char* normal,
                                                             const char* highlighted, const char* selected,
                                                             const char* disabled,
                                                             void (QVRecorderViewController::*action)(Control&)) {
    auto button = std::make_shared<Button>(frame);
    // A null name leaves that state without an image of its own, so callers pass null where a
    // state needs no special look.
    if (normal) button->setImage(imageNamed(normal), ControlStateNormal);
    if (highlighted) button->setImage(imageNamed(highlighted), ControlStateHighlighted);
    if (selected) button->setImage(imageNamed(selected), ControlStateSelected);
    if (disabled) button->setImage(imageNamed(disabled), ControlStateDisabled);
    // While one of these buttons tracks a finger, the others take no touch, so two tools cannot be
    // pressed together.
    button->setExclusiveTouch(true);
    // The record button passes no action: it follows press and release through a touch detector
    // instead of a tap.
    if (action) button->addTarget(self(), action, ControlEventTouchUpInside);
    return button;
}

std::shared_ptr<Button> QVRecorderViewController::makeToolButton(int index, const Rect& frame, bool compact) {
    using Self = QVRecorderViewController;
    // The index is the place from left to right in either layout. Each case also fills the member
    // for its button, and viewDidLoad uses all five, so a layout has to ask for every index from 0
    // to 4. `compact` changes some pictures but not the actions.
    switch (index) {
        case 0:
            reverseCamera_ = makeButton(frame, "switch_camera", "switch_camera_h", "switch_camera_s", "switch_camera_h",
                                        &Self::handleReverseCameraTapped);
            reverseCamera_->setAccessibilityLabel("切换镜头");
            return reverseCamera_;
        case 1:
            gridButton_ =
                makeButton(frame, "camera_line", "camera_line_h", "camera_line_selected", nullptr, &Self::switchGrid);
            gridButton_->setAccessibilityLabel("网格");
            return gridButton_;
        case 2:
            flashModeButton_ = makeButton(frame, "flashing_on", "flashing_off", "flashing_off", "flashing_disable",
                                          &Self::switchFlash);
            flashModeButton_->setAccessibilityLabel("闪光灯");
            return flashModeButton_;
        case 3:
            delayButton_ = makeButton(frame, compact ? "btn_Timelapse_normal.png" : "btn_Timelapse_normal",
                                      compact ? "btn_Timelapse_selected.png" : "btn_Timelapse_selected",
                                      compact ? "btn_Timelapse_selected.png" : "btn_Timelapse_selected",
                                      "btn_Timelapse_pressed.png", &Self::delayButtonPress);
            delayButton_->setAccessibilityLabel("倒计时");
            return delayButton_;
        // Index 4, the last place in the row.
        default:
            saveButton_ = makeButton(frame, "btn_save_normal.png", "btn_save_hover.png", "btn_save_selected.png",
                                     compact ? "btn_save_hover.png" : nullptr, &Self::saveVideoButtonPressed);
            saveButton_->setAccessibilityLabel("存草稿");
            return saveButton_;
    }
}

void QVRecorderViewController::buildTopBar(bool compact) {
    const double vw = view()->bounds().width(), W = Screen::mainScreen().bounds().width();
    topImage_ = std::make_shared<ImageView>(Rect{0, 0, vw, 44});
    topImage_->setImage(Image::named("top.png"));
    // Image views ignore touches by default.
    topImage_->setUserInteractionEnabled(true);
    view()->addSubview(topImage_);
    // A clear view over the picture carries the buttons. The two are separate siblings, so
    // fadeViewsInRecord has to set the alpha of both.
    topBarNormal_ = std::make_shared<View>(Rect{0, 0, vw, 44});
    topBarNormal_->setBackgroundColor(Color::clearColor());
    view()->addSubview(topBarNormal_);
    closeButton_ = makeButton({-1, 0, 40, 44}, "camera_close_btn", "camera_close_btn_hl", nullptr, nullptr,
                              &QVRecorderViewController::closeAction);
    closeButton_->setAccessibilityLabel("关闭");
    topBarNormal_->addSubview(closeButton_);
    // Five buttons 50 wide against the right edge: at W = 320 they start at 70, 120, 170, 220 and
    // 270. The close button ends at 39, clear of the first.
    if (compact)
        for (int i = 0; i < 5; ++i) topBarNormal_->addSubview(makeToolButton(i, {W - 250 + 50.0 * i, 0, 50, 44}, true));
}

void QVRecorderViewController::buildMainView(bool compact) {
    const double vw = view()->bounds().width(), W = Screen::mainScreen().bounds().width();
    // The height adds up from the parts below: the square preview W, then in the full layout 50
    // for the tools and the progress bar from W + 51 to W + 56, with 1 to spare. The compact
    // layout has no tools row, so its bar runs from W + 1 to W + 6. A change to one of these
    // numbers has to be carried into the others.
    mainView_ = std::make_shared<View>(Rect{0, 45, vw, W + (compact ? 7 : 57)});
    view()->addSubview(mainView_);
    previewView_ = std::make_shared<View>(Rect{0, 0, W, W});
    previewView_->setBackgroundColor(Color::blackColor());
    mainView_->addSubview(previewView_);
    if (!compact) {
        // Separate from toolsBar_, so that the dark strip stays in place when the bar with the
        // buttons is made transparent.
        auto background = std::make_shared<View>(Rect{0, W, W, 50});
        background->setBackgroundColor(Color::rgb255(29, 29, 29));
        mainView_->addSubview(background);
        toolsBar_ = std::make_shared<View>(Rect{0, W, W, 50});
        toolsBar_->setBackgroundColor(Color::clearColor());
        mainView_->addSubview(toolsBar_);
        // At W = 320 each button is 64 wide, and the loop below draws the four dividers at 64,
        // 128, 192 and 256.
        for (int i = 0; i < 5; ++i) toolsBar_->addSubview(makeToolButton(i, {i * W / 5, 0, W / 5, 44}, false));
        for (int i = 1; i <= 4; ++i) {
            auto line = std::make_shared<View>(Rect{i * W / 5, 10, 1, 30});
            line->setBackgroundColor(Color::rgb255(66, 66, 66));
            toolsBar_->addSubview(line);
        }
    }
    progressBar_ = std::make_shared<QVProgressBar>(Rect{0, W + (compact ? 1 : 51), vw, 5});
    progressBar_->resetProgress();
    mainView_->addSubview(progressBar_);
}

void QVRecorderViewController::buildBottomView() {
    const double W = Screen::mainScreen().bounds().width();
    // Takes whatever height is left under mainView_, so buildMainView must have run. On a 320x480
    // view the main view ends at 45 + 327 = 372, which leaves 108.
    const double top = mainView_->frame().y() + mainView_->frame().height();
    const double h = view()->bounds().height() - top;
    bottomView_ = std::make_shared<ImageView>(Rect{0, top, view()->bounds().width(), h});
    bottomView_->setImage(Image::named("bottom"));
    bottomView_->setUserInteractionEnabled(true);
    view()->addSubview(bottomView_);
    using Self = QVRecorderViewController;
    retakeButton_ = makeButton({15, h / 2 - 25, 50, 50}, "retakebtn_back", "retake_back_hover", "btn_delete_normal",
                               "retake_back_disabled", &Self::handleRetakeButtonTapped);
    recordView_ = makeButton({W / 2 - 38.5, h / 2 - 38.5, 75, 75}, "shot", "shot_h", "shot_h", nullptr, nullptr);
    recordView_->setBackgroundColor(Color::clearColor());
    stopButton_ = makeButton({W - 65, h / 2 - 25, 50, 50}, "btn_check_normal", "btn_check_hover", "btn_check_hover",
                             "btn_check_disabled", &Self::handleStopButtonTapped);
    retakeButton_->setAccessibilityLabel("删除上一段");
    recordView_->setAccessibilityLabel("按住拍摄");
    stopButton_->setAccessibilityLabel("完成");
    // There is nothing to delete or finish yet. viewWillAppear and the end of a recording enable
    // the delete button again.
    retakeButton_->setEnabled(false);
    stopButton_->setEnabled(false);
    // The detector belongs to a button this controller owns; a strong pointer in its block would
    // keep the controller alive for good.
    std::weak_ptr<Self> weak = self();
    recordView_->addGestureRecognizer(std::make_shared<TKTouchDetector>([weak](GestureRecognizer& detector) {
        if (auto s = weak.lock()) s->handleTouchDetected(detector);
    }));
    bottomView_->addSubview(retakeButton_);
    bottomView_->addSubview(recordView_);
    bottomView_->addSubview(stopButton_);
}

void QVRecorderViewController::buildGuideViewSave() {
    const bool small = CinUIDevice::isScreen960();
    auto image = Image::named(small ? "guide_save_iphone_4" : "guide_save");
    // The fallback size keeps the hint's text laid out even when the picture cannot be loaded.
    const Size size = image ? image->size() : Size{180, 60};
    // Keeps size.width - 25 on the left and 5 on the right unscaled, so the width is taken from
    // the 20-wide band between them. The frame is narrower than the picture by d: the band shrinks
    // to 10, or to 2 with the small picture, and the rest keeps its shape.
    if (image) image = image->resizable({0, size.width - 25, 0, 5}, ImageResizingMode::Stretch);
    const double d = small ? 18 : 10;
    const double width = size.width - d;
    guideViewSave_ =
        std::make_shared<ImageView>(Rect{Screen::mainScreen().bounds().width() - 4 - width, 0, width, size.height});
    guideViewSave_->setImage(image);
    guideViewSave_->setBackgroundColor(Color::clearColor());
    auto label = std::make_shared<Label>(Rect{0, 0, width, size.height});
    label->setBackgroundColor(Color::clearColor());
    label->setFont(Font::systemFont(18));
    // 0 lifts the line limit; the text has a line break of its own.
    label->setNumberOfLines(0);
    label->setTextAlignment(TextAlignment::Center);
    label->setAttributedText(CommonToolsMethods::getAttStrWithTotalStr(
        "想马上再拍一段?\n试试快速保存到草稿箱!", "快速保存到草稿箱", Font::systemFont(18), Font::systemFont(18),
        Color::rgb255(255, 246, 5), Color::whiteColor()));
    guideViewSave_->addSubview(label);
    guideViewSave_->setHidden(true);
    mainView_->addSubview(guideViewSave_);
}

void QVRecorderViewController::viewDidLoad() {
    // Has to come before the build methods, which ask for the same pictures on the main thread.
    decodePicturesAhead();
    view()->setBackgroundColor(Color::blackColor());
    recorder_ = TKRecorder::recorder();
    recorder_->setSessionPreset(AVCaptureSessionPresetHigh);
    recorder_->audioEnabled = true;
    // The aliasing form of shared_ptr: it points at the delegate part of this object while sharing
    // the controller's own reference count, so no second owner is created. The alerts below are
    // given their delegate the same way.
    recorder_->setDelegate(std::shared_ptr<TKRecorderDelegate>(self(), static_cast<TKRecorderDelegate*>(this)));

    const bool compact = isCompactScreen();
    buildTopBar(compact);
    buildMainView(compact);
    buildBottomView();

    // From here on the tool buttons must exist; both layouts have made them by now.
    reverseCamera_->setEnabled(recorder_->cameraCount() > 1);
    // The flash is offered when the device has one and the front camera is not the one in use.
    flashModeButton_->setEnabled(recorder_->deviceHasFlash() && !recorder_->isFrontCaptureDevice());
    saveButton_->setEnabled(false);
    gridButton_->setEnabled(true);
    delayButton_->setEnabled(true);

    recorder_->setPreviewView(previewView_);
    // Takes its size from the preview and goes in after the recorder has been given that view, so
    // that it lies over it and receives the touches for focusing.
    focusView_ = std::make_shared<TKRecorderFocusView>(previewView_->bounds());
    focusView_->setRecorder(recorder_);
    previewView_->addSubview(focusView_);
    focusView_->setOutsideFocusTargetImage(Image::named("capture_flip"));
    focusView_->setInsideFocusTargetImage(Image::named("capture_flip_inside"));

    buildGuideViewSave();
    // Reads the frames of mainView_ and progressBar_, so it follows the building of both.
    addGuideLabelForFirstShot();
    QVStatistics::defaultStatistics().setStatisticsClick("5001", "500100001");
}

// --- life cycle ---------------------------------------------------------------

void QVRecorderViewController::viewWillAppear(bool) {
    // Runs on each appearance, also on the way back from another screen. A record session that is
    // still there is kept, together with its segments.
    prepareCamera();
    StatusBar::setHidden(true);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    // A recording may have left the bars transparent, so they are made visible again whatever
    // happened before.
    topBarNormal_->setAlpha(1);
    topImage_->setAlpha(1);
    recordView_->setSelected(false);
    if (flashModeButton_->isEnabled()) flashModeButton_->setSelected(false);
    // Progress above 0 means a segment survives from before, which can be deleted.
    if (progressBar_->progress() > 0) retakeButton_->setEnabled(true);
    updateTimeRecordedPreocessBar();
}

void QVRecorderViewController::viewDidAppear(bool) {
    // What the screens left behind (the feeds' pictures and players, an
    // editor gone back from) goes back to the system before the camera and
    // the engine ask for theirs.
    releaseFreeMemoryLater(0);
    // On a refusal this call has already shown its alert; the camera is not opened and the engine
    // is not asked for.
    if (!isHasAuthorization()) return;
    // On a return to this screen the session is normally still open, since viewWillDisappear stops
    // it without closing it, and starting it again is enough.
    if (!recorder_->isCaptureSessionOpened()) {
        std::weak_ptr<QVRecorderViewController> weak = self();
        recorder_->openSession([weak](const ErrorRef&, const ErrorRef&, const ErrorRef&, const ErrorRef&) {
            if (auto s = weak.lock()) s->prepareCamera();
        });
    }
    // Asked again instead of using an else: openSession above may have opened the session in the
    // meantime.
    if (recorder_->isCaptureSessionOpened()) {
        recorder_->startRunningSession();
        recorder_->resetFlashModeStatus();
    }
    // The editor that ✓ opens draws with the shared engine, whose GL driver
    // takes a good part of a second to load. It is asked for while the clip
    // is recorded: the driver loads on a thread of its own, and the editor's
    // first GL work finds it ready instead of holding the screen. Not before
    // the screen is in place and its camera has started: while a library
    // loads, the loader holds its lock, and every thread the main thread
    // starts meanwhile (the camera's feeds, the text layout's) waits for it.
    dispatchAfter(kEngineRequestDelay, [] { LEAnimeEngine::sharedInstance(); });
}

void QVRecorderViewController::viewWillDisappear(bool) {
    // Stops the running camera but keeps the session and what was recorded; viewDidAppear starts
    // it again.
    if (recorder_->isCaptureSessionOpened()) recorder_->endRunningSession();
}

bool QVRecorderViewController::prepareCamera() {
    // Makes repeated calls harmless: viewWillAppear and the openSession callback both come here,
    // and a second session would replace the one holding the segments.
    if (recorder_->recordSession()) return true;
    const auto output = CommonCameraTool::CreatRecordFileFoldAndPath();
    // No folder, no session: the user sees the error, the recorder stays without a record session,
    // and the next call tries again.
    if (!output) {
        ProgressHUD::showError(kNoFolderText);
        return false;
    }
    auto session = TKRecordSession::recordSession();
    // Value over timescale, in steps of 1/10000 s: a limit of 10 s becomes 100000/10000.
    session->suggestedMaxRecordDuration = MediaTime::make(static_cast<int64_t>(kMaxSeconds * 10000), 10000);
    // Set before the recorder receives the session, so the recorder never sees it without a place
    // to write to.
    session->outputUrl = *output;
    recorder_->setRecordSession(session);
    return true;
}

bool QVRecorderViewController::isHasAuthorization() {
    // The system asks for camera and microphone permission per app from iOS 7 on; the status query
    // is skipped before that.
    if (systemVersionNumber() < 7.0f) return true;
    auto denied = [](MediaType type) {
        const auto status = CaptureDevice::authorizationStatusForMediaType(type);
        // A status not yet determined does not count as denied, so a first use goes on and the
        // system can put its own question.
        return status == CaptureAuthorizationStatus::Restricted || status == CaptureAuthorizationStatus::Denied;
    };
    int tag = 0;
    std::string key;
    // The camera is checked first: if both are denied, the alert speaks of the camera, and the
    // microphone comes up once the camera is allowed.
    if (denied(MediaType::Video)) {
        tag = 1;
        key = "NOAVAuthorizationVideo";
    } else if (denied(MediaType::Audio)) {
        tag = 2;
        key = "NOAVAuthorizationAudio";
    } else {
        return true;
    }
    auto alert =
        std::make_shared<AlertView>("", Bundle::main().localizedString(key),
                                    std::shared_ptr<AlertViewDelegate>(self(), static_cast<AlertViewDelegate*>(this)),
                                    "确定", std::vector<std::string>{});
    // 1 or 2, never 0: clickedButtonAtIndex treats tag 0 as the question about giving up the
    // recording, and this alert must not close the screen.
    alert->setTag(tag);
    alert->show();
    return false;
}

// --- hints ----------------------------------------------------------------------

void QVRecorderViewController::addGuideLabelForFirstShot() {
    // Shown until removeGuideLabelView records that it has been seen; guideLabel_ then stays null
    // on later visits.
    if (AppSetting::isGuideLabelShowed()) return;
    const double W = Screen::mainScreen().bounds().width();
    guideLabel_ = std::make_shared<Label>(Rect{0, 0, W, 40});
    guideLabel_->setBackgroundColor(Color::rgb255(47, 47, 47));
    guideLabel_->setTextColor(Color::whiteColor());
    guideLabel_->setTextAlignment(TextAlignment::Center);
    guideLabel_->setFont(Font::systemFont(16));
    guideLabel_->setAlpha(0.6);
    guideLabel_->setText("按住拍摄键，开始拍摄");
    if (isCompactScreen()) {
        // On the compact screen the label covers the bottom 40 of the preview, in mainView_'s
        // coordinates.
        guideLabel_->setFrame({0, W - 40, W, 40});
        mainView_->addSubview(guideLabel_);
    } else {
        const Rect bar = progressBar_->frame();
        // The label goes into the root view here, so mainView_'s offset is added: at W = 320 that
        // is 45 + 371 + 5 + 44 = 465.
        const double top = mainView_->frame().y() + bar.y() + bar.height() + 44;
        guideLabel_->setFrame({0, top, W, 30});
        view()->addSubview(guideLabel_);
    }
}

void QVRecorderViewController::removeGuideViewSave() {
    // The stored setting makes this a one-time step: later calls return here, and
    // fadeViewsInRecord stops showing the hint for the same reason.
    if (AppSetting::isGuideViewSaveButtonTouched()) return;
    AppSetting::guideViewSaveButtonHasTouched();
    if (guideViewSave_) guideViewSave_->removeFromSuperview();
}

void QVRecorderViewController::removeGuideLabelView() {
    if (AppSetting::isGuideLabelShowed()) return;
    AppSetting::guideLabelHasShowed();
    if (guideLabel_) guideLabel_->removeFromSuperview();
    // The label is not needed again, so the controller's reference goes too.
    guideLabel_.reset();
}

// --- bars -------------------------------------------------------------------------

void QVRecorderViewController::fadeViewsInRecord(bool recording) {
    const bool immediate = CinUIDevice::machineName() == kImmediateFadeDevice;
    // Captures `this` directly because it is called within this method and not stored. The
    // animation blocks run later and therefore go through the weak pointer.
    auto setBars = [this](double alpha) {
        topBarNormal_->setAlpha(alpha);
        topImage_->setAlpha(alpha);
        // Null on the compact screen, where the tools are children of topBarNormal_ and fade with
        // it.
        if (toolsBar_) toolsBar_->setAlpha(alpha);
    };
    std::weak_ptr<QVRecorderViewController> weak = self();
    if (recording) {
        if (!AppSetting::isGuideViewSaveButtonTouched() && guideViewSave_) guideViewSave_->setHidden(true);
        if (immediate) {
            setBars(0);
            // Neither deleting a segment nor starting a countdown is possible during a recording.
            retakeButton_->setEnabled(false);
            delayButton_->setEnabled(false);
        } else {
            View::animate(
                kFadeSeconds,
                [weak] {
                    if (auto s = weak.lock()) {
                        s->topBarNormal_->setAlpha(1);
                        s->topImage_->setAlpha(1);
                        if (s->toolsBar_) s->toolsBar_->setAlpha(1);
                        s->retakeButton_->setEnabled(true);
                    }
                },
                [weak](bool) {
                    auto s = weak.lock();
                    if (!s) return;
                    // A release within the fade has shown the bars again.
                    if (!s->recorder_->isRecording()) return;
                    s->topBarNormal_->setAlpha(0);
                    s->topImage_->setAlpha(0);
                    if (s->toolsBar_) s->toolsBar_->setAlpha(0);
                    s->retakeButton_->setEnabled(false);
                    s->delayButton_->setEnabled(false);
                });
        }
        return;
    }
    if (immediate) {
        setBars(1);
        retakeButton_->setEnabled(true);
        // Once the maximum length is reached there is no time left to record, so the countdown
        // stays off.
        delayButton_->setEnabled(!reachMaxRecordTime_);
    } else {
        View::animate(
            kFadeSeconds,
            [weak] {
                if (auto s = weak.lock()) {
                    s->topBarNormal_->setAlpha(0);
                    s->topImage_->setAlpha(0);
                    if (s->toolsBar_) s->toolsBar_->setAlpha(0);
                    s->retakeButton_->setEnabled(false);
                }
            },
            [weak](bool) {
                auto s = weak.lock();
                if (!s) return;
                s->topBarNormal_->setAlpha(1);
                s->topImage_->setAlpha(1);
                if (s->toolsBar_) s->toolsBar_->setAlpha(1);
                s->retakeButton_->setEnabled(true);
                s->delayButton_->setEnabled(!s->reachMaxRecordTime_);
            });
    }
    // The hint about saving appears after a recording, as long as the save button has never been
    // used and can be used now.
    if (!AppSetting::isGuideViewSaveButtonTouched() && guideViewSave_ && saveButton_->isEnabled()) {
        const double height = guideViewSave_->frame().height();
        // In mainView_'s coordinates, and kept as it is on the compact screen, which has no tools
        // row.
        double top = 5;
        // Above the tools row by 5: with the row at 320 and a hint 60 high, top is 255. In the
        // other case the hint goes 5 below the row, at 320 + 50 + 5 = 375.
        if (!immediate && !CinUIDevice::isScreen960() && toolsBar_) top = toolsBar_->frame().y() - height - 5;
        else if (toolsBar_) top = toolsBar_->frame().y() + toolsBar_->frame().height() + 5;
        Rect f = guideViewSave_->frame();
        guideViewSave_->setFrame({f.x(), top, f.width(), f.height()});
        guideViewSave_->setHidden(false);
    }
}

// --- closing ----------------------------------------------------------------------

void QVRecorderViewController::dismissScreen() {
    std::shared_ptr<ViewController> presented = navigationController();
    // If the navigation controller was presented, it has to be the one dismissed, so that the
    // whole stack goes. Otherwise the screen dismisses itself.
    if (!presented || !presented->presentingViewController()) presented = shared_from_this();
    // The completion captures nothing, so it does not prolong the controller's life and still
    // works once the controller is gone.
    presented->dismissViewController(true, [] {
        StatusBar::setHidden(false);
        // The camera, the encoders and the effects engine's threads end with
        // the screen: what they held goes back to the system once they are gone.
        releaseFreeMemoryLater(kReleaseMemoryAfterClosing);
    });
}

void QVRecorderViewController::closeAction(Control&) {
    auto session = recorder_->recordSession();
    // Segments exist, so the user is asked first; the closing then continues in
    // clickedButtonAtIndex.
    if (session && !session->recordSegments().empty()) {
        auto alert = std::make_shared<AlertView>(
            "确定放弃拍摄的内容吗？", "",
            std::shared_ptr<AlertViewDelegate>(self(), static_cast<AlertViewDelegate*>(this)), "取消",
            std::vector<std::string>{"确定"});
        // The tag by which clickedButtonAtIndex knows this question from the permission alerts.
        alert->setTag(0);
        alert->show();
        return;
    }
    // Nothing was recorded: the session's folder goes with the screen.
    recorder_->closeSession();
    dismissScreen();
    auto handBack = ShareLocalDataManager::sharedShareLocalDataManager();
    // Applies when the screen serves a request to hand data back to another application; otherwise
    // nothing is sent.
    if (handBack->isShareLocalData) handBack->sendDataToApplication();
}

void QVRecorderViewController::clickedButtonAtIndex(AlertView& alert, int index) {
    // Index 0 is the cancel button and 1 the confirming one. Permission alerts carry tag 1 or 2
    // and end here, leaving the screen open.
    if (alert.tag() != 0 || index != 1) return;
    auto handBack = ShareLocalDataManager::sharedShareLocalDataManager();
    if (handBack->isShareLocalData) handBack->sendDataToApplication();
    // The recording is given up: its segments and folder go, unless a
    // saved draft uses the folder.
    recorder_->closeSession();
    dismissScreen();
}

// --- tools ------------------------------------------------------------------------

void QVRecorderViewController::handleReverseCameraTapped(Control& sender) {
    sender.setSelected(!sender.isSelected());
    if (flashModeButton_->isSelected()) flashModeButton_->setSelected(false);
    // Asked before the switch, so the answer is about the camera being left: leaving one with a
    // flash disables the button, leaving one without enables it. Moved below the switch, the line
    // would give the opposite result.
    flashModeButton_->setEnabled(!recorder_->deviceHasFlash());
    recorder_->switchCaptureDevices();
}

void QVRecorderViewController::switchGrid(Control& sender) {
    sender.setSelected(!sender.isSelected());
    // The button's selected state, flipped just above, is what the recorder is told, so the two
    // stay in step.
    recorder_->switchGrid(sender.isSelected());
}

void QVRecorderViewController::switchFlash(Control& sender) {
    sender.setSelected(!sender.isSelected());
    // Decides by the recorder's own mode, not by the button: 3 becomes 0 and 0 becomes 3, while
    // another mode is left as it is.
    const int64_t mode = recorder_->flashMode();
    if (mode == 3) recorder_->setFlashMode(0);
    else if (mode == 0) recorder_->setFlashMode(3);
}

}  // namespace qv
