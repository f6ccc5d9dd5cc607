/*
 * Runs the editing screen for one clip, which plays on the shared LEAnimeEngine while the user
 * picks a theme, filter, music, decoration or mute. The choice lives in effectDic_ and
 * currentSeletedEffect_, which are restored from a draft, applied to the engine and written into
 * postModel. The next button stops playback, then either renders here and passes the bytes to
 * ShareLocalDataManager, or fills the post and opens the post screen. Render progress and results
 * go to this screen's overlay or to that post screen. Starts of playback are numbered by
 * playRequest_, so an outdated one is dropped.
 */
#include "app/editing/VideoProcessViewController.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/accounts/ShareLocalDataManager.h"
#include "app/capture/CommonCameraTool.h"
#include "app/core/ScreenOpeners.h"
#include "app/data/PostModel.h"
#include "app/data/UploadResultModel.h"
#include "app/data/VideoModel.h"
#include "app/editing/DecoratorViewController.h"
#include "app/editing/DraftOnClose.h"
#include "app/editing/ImageCropView.h"
#include "app/editing/PreviewFailureLabel.h"
#include "app/editing/VideoProcessPostScreen.h"
#include "app/engine/LEGLView.h"
#include "app/engine/VPModelManager.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/CustomNaviBtn.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/Bundle.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/MainQueue.h"
#include "platform/gl/GLContext.h"
#include "platform/media/MediaAsset.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Wall-clock time since the Unix epoch; writeChoiceIntoPost stamps one reading into both editTime
// and recordTime, so a new post has the two equal.
int64_t nowMilliseconds() {
    using namespace std::chrono;
    return static_cast<int64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

bool fileExists(const std::string& path) {
    // The error_code overload reports a failed lookup as false instead of throwing, so an
    // unreadable path counts as a missing file.
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

std::string folderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

}  // namespace

VideoProcessViewController::VideoProcessViewController() = default;

// The observers go first, so no notification is delivered to a screen being torn down. The engine
// is shared and outlives the screen, so music, watermark and mute are cleared for its next user.
// That is skipped when the view never loaded, since viewDidLoad did not set the engine up, and
// when backClick has already done it.
VideoProcessViewController::~VideoProcessViewController() {
    finishedObserver_.reset();
    failedObserver_.reset();
    terminateObserver_.reset();
    if (!isViewLoaded()) return;
    if (!LEAnimeEngineReset_) {
        LEAnimeEngine& e = engine();
        e.addMusic("");
        e.engineAddWatermark(nullptr);
        e.engineUnmute();
    }
}

LEAnimeEngine& VideoProcessViewController::engine() const { return LEAnimeEngine::sharedInstance(); }

void VideoProcessViewController::viewDidLoad() {
    auto root = view();
    root->setBackgroundColor(Color::blackColor());
    root->setUserInteractionEnabled(true);
    effectDic_ = Json::object();
    previewNavibarHeight_ = 44.0;
    previewLabelMargin_ = 0;
    // The button actions and observers below capture this weak pointer: a strong one held by a
    // button in the screen's own view would keep the screen alive in a cycle.
    std::weak_ptr<VideoProcessViewController> weak =
        std::static_pointer_cast<VideoProcessViewController>(shared_from_this());

    addTopBar(weak);
    addPreviewArea();
    // The engine's timeline becomes this clip.
    LEAnimeEngine& e = engine();
    e.setRuntimeDelegate(std::static_pointer_cast<RuntimeDelegate>(weak.lock()));
    e.setProgressDelegate(std::static_pointer_cast<ProgressDelegate>(weak.lock()));
    // Without repeats the clip plays through once; reachedEnd then brings up the play button for
    // another run.
    e.setRepeats(false);
    e.addVideoGroup({videoPath}, 0);
    loadStoredEffects();
    addPreviewControls(weak);
    addEffectBar(weak);
    // Comes after addPreviewControls, which creates clearVoiceBtn_; the button and the engine have
    // to agree from the start, as clearVoiceAction toggles from the button's state.
    if (effectDic_.value("mute", false)) {
        clearVoiceBtn_->setSelected(true);
        e.engineMute();
    }

    // The tokens are kept as members because the registrations last as long as they do; the
    // destructor resets them.
    auto& centre = NotificationCenter::defaultCenter();
    finishedObserver_ = centre.addObserver(LEEncodingFinishNotificationName, [weak](const Notification& n) {
        if (auto self = weak.lock()) self->convertFinished(n);
    });
    failedObserver_ = centre.addObserver(LEEncodingFailedNotificationName, [weak](const Notification& n) {
        if (auto self = weak.lock()) self->convertFailed(n);
    });
    terminateObserver_ = centre.addObserver(UIApplicationWillTerminateNotification, [weak](const Notification&) {
        if (auto self = weak.lock()) self->applicationWillTerminate();
    });
}

void VideoProcessViewController::addTopBar(const std::weak_ptr<VideoProcessViewController>& weak) {
    const double W = view()->bounds().width();
    const double SW = screenWidth();
    topBarFinish_ = std::make_shared<ImageView>(Rect(0, 0, W, previewNavibarHeight_));
    topBarFinish_->setImage(Image::named("top"));
    topBarFinish_->setUserInteractionEnabled(true);
    view()->addSubview(topBarFinish_);
    topBarFinish_->addSubview(CustomNaviBtn::topBarBackBtn([weak] {
        if (auto self = weak.lock()) self->backClick();
    }));
    // Equal margins of 140 keep the title centred: on a screen 320 wide it is 40 wide, from 140 to
    // 180.
    previewTitleLab_ = std::make_shared<Label>(Rect(140, previewLabelMargin_, SW - 280, 44));
    previewTitleLab_->setBackgroundColor(Color::clearColor());
    previewTitleLab_->setText(Bundle::main().localizedString("Edit"));
    previewTitleLab_->setTextColor(Color::rgb255(226, 216, 194));
    previewTitleLab_->setTextAlignment(TextAlignment::Center);
    previewTitleLab_->setFont(Font::systemFont(18));
    previewTitleLab_->setAutoresizingMask(AutoresizingFlexibleHeight);
    topBarFinish_->addSubview(previewTitleLab_);
    auto confirm = Button::buttonWithType(ButtonType::Custom);
    // Leaves 8 points to the right edge: at a width of 320 the button spans 252 to 312.
    confirm->setFrame({SW - 68, 0, 60, 44});
    confirm->setTitle("下一步", ControlStateNormal);
    confirm->setTitleColor(Color::rgb255(251, 91, 166), ControlStateNormal);
    confirm->setTitleColor(Color::rgb255(251, 91, 166), ControlStateHighlighted);
    confirm->titleLabel()->setFont(Font::systemFont(17));
    // Keeps a second finger from pressing another control, such as the back button, in the same
    // touch.
    confirm->setExclusiveTouch(true);
    confirm->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) self->confirmAction();
    });
    topBarFinish_->addSubview(confirm);
}

void VideoProcessViewController::addPreviewArea() {
    const double W = view()->bounds().width();
    // As tall as the screen is wide, for the square picture, plus 4 points; addEffectBar starts
    // its bar at this view's bottom edge.
    mainView_ = std::make_shared<View>(Rect(0, previewNavibarHeight_, W, screenWidth() + 4));
    mainView_->setUserInteractionEnabled(true);
    view()->addSubview(mainView_);
    auto line = std::make_shared<View>(Rect(0, previewNavibarHeight_, W, 1));
    line->setBackgroundColor(Color::rgb255(52, 52, 52));
    view()->addSubview(line);
}

void VideoProcessViewController::loadStoredEffects() {
    // A draft's own effect (a theme only while its files are there), else no theme.
    auto catalogue = VPModelManager::sharedVPModelManager();
    Json toLoad = catalogue->GetLocalVPObjForKey("无主题", 101);
    // Type 101 stands for a theme and 102 for a filter, the same pair that choosedTab passes to
    // changeEffect.
    int32_t typeToLoad = 101;
    if (isFromDraft && postModel) {
        Json stored = postModel->filterDict();
        // Anything but an object becomes an empty object, because the lookups by key here and in
        // the other methods need one.
        effectDic_ = stored.is_object() ? stored : Json::object();
        currentSeletedEffect_ = static_cast<int32_t>(postModel->filterType);
        // The stored dictionary can hold a filter and a theme at once; the stored type says which
        // of them was in effect. A type of 102 without a "filter" entry falls through to the
        // no-theme item, and changeEffect then sets currentSeletedEffect_ back to 101.
        if (currentSeletedEffect_ == 102 && effectDic_.contains("filter")) {
            toLoad = effectDic_["filter"];
            typeToLoad = 102;
        } else if (currentSeletedEffect_ == 101 && effectDic_.contains("theme")) {
            auto xml = catalogue->GetConfigXmlPath(effectDic_["theme"]);
            if (xml && fileExists(*xml)) toLoad = effectDic_["theme"];
        }
    }
    changeEffect(typeToLoad, toLoad);

    // Runs after changeEffect, which prefers a theme's own music: a stored choice whose file still
    // exists is handed to the engine last. An entry whose file is gone, or that is not a string,
    // is erased, so the effect bar does not mark it and it is not saved again.
    if (effectDic_.contains("music")) {
        const Json& m = effectDic_["music"];
        if (m.is_string() && fileExists(m.get<std::string>())) engine().addMusic(m.get<std::string>());
        else effectDic_.erase("music");
    }
}

void VideoProcessViewController::addPreviewControls(const std::weak_ptr<VideoProcessViewController>& weak) {
    const double SW = screenWidth();
    // There may be no preview view; the controls below are then laid out in a square as wide as
    // the screen.
    auto preview = engine().preview();
    if (preview) {
        Rect f = preview->frame();
        preview->setFrame({0, 0, f.width(), f.height()});
        mainView_->addSubview(preview);
    }
    // Lies over the preview and stays hidden until a decoration is placed by hand. Other methods
    // read its visibility as the sign that such a decoration is there.
    cropView_ = ImageCropView::initWithFrame({0, 0, SW, SW});
    cropView_->setHidden(true);
    mainView_->addSubview(cropView_);
    if (effectDic_.contains("watermark") && effectDic_["watermark"].is_object()) {
        // A copy, because DecoratorViewChosed rewrites effectDic_["watermark"] while it still has
        // its argument to read.
        const Json entry = effectDic_["watermark"];
        applyDecoration(entry, entry.value("ResouceType", 0));
    }

    Rect pf = preview ? preview->frame() : Rect(0, 0, SW, SW);
    playButton_ = Button::buttonWithType(ButtonType::Custom);
    // Half of 54 is 27, which centres the button: over a 320 by 320 preview it sits at 133, 133.
    playButton_->setFrame({pf.midX() - 27, pf.midY() - 27, 54, 54});
    playButton_->setBackgroundColor(Color::clearColor());
    playButton_->setBackgroundImage(Image::named("list_play_btn"), ControlStateNormal);
    playButton_->setAccessibilityLabel("播放");
    playButton_->setHidden(true);
    playButton_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) self->playAction();
    });
    mainView_->addSubview(playButton_);

    clearVoiceBtn_ = Button::buttonWithType(ButtonType::Custom);
    // Lower right corner of the preview: at 320 by 320 the button starts at 275, 281 and leaves 11
    // points to the right and 5 below.
    clearVoiceBtn_->setFrame({pf.width() - 45, pf.height() - 39, 34, 34});
    clearVoiceBtn_->setBackgroundColor(Color::clearColor());
    clearVoiceBtn_->setImage(Image::named("video_edit_clearvoice_normal.png"), ControlStateNormal);
    clearVoiceBtn_->setImage(Image::named("video_edit_clearvoice_down.png"), ControlStateSelected);
    clearVoiceBtn_->setSelected(false);
    clearVoiceBtn_->setAccessibilityLabel("静音");
    clearVoiceBtn_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) self->clearVoiceAction();
    });
    mainView_->addSubview(clearVoiceBtn_);
}

void VideoProcessViewController::addEffectBar(const std::weak_ptr<VideoProcessViewController>& weak) {
    // From the preview area's bottom to the view's bottom.
    int screenType = Screen::mainScreen().bounds().height() > 480 ? 1 : 0;
    themeTab_ = LEThemeTab::initWithScreenType(screenType, effectDic_);
    double top = mainView_->frame().maxY();
    // The clamp keeps the height from going negative on a view too short to leave room below the
    // preview.
    themeTab_->setFrame({0, top, view()->bounds().width(), std::max(0.0, view()->bounds().height() - top)});
    themeTab_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    themeTab_->setDelegate(std::static_pointer_cast<LEThemeTabDelegate>(weak.lock()));
    view()->addSubview(themeTab_);
    themeTab_->setSelectedTab(currentSeletedEffect_);
    if (effectDic_.contains("music")) themeTab_->setIncidentMusicSelected(true);
}

// Runs on the first showing and again on the return from the music, decoration or post screen, so
// playback restarts with whatever was chosen there. The null checks cover controls that are not
// built.
void VideoProcessViewController::viewWillAppear(bool) {
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    StatusBar::setHidden(true);
    if (playButton_) playButton_->setHidden(true);
    if (cropView_ && !cropView_->isHidden()) cropView_->scaleARotate()->setHidden(false);
    playInLaterTurns();
}

void VideoProcessViewController::playInLaterTurns() {
    // The play starts in later turns of the main loop than the one that asks
    // for it (the screen's showing, a theme or filter tap): the decoders open
    // and decode their first frames on a worker meanwhile, and the turn after
    // they are in draws time zero and starts the clock. None holds the loop
    // with another, and the window may draw between. A screen gone again, a
    // stop or a later tap meanwhile starts nothing.
    const uint64_t request = ++playRequest_;
    // A GL display known to have failed: nothing to prepare, the failure
    // shows at once.
    if (!GLContext::displayFailure().empty()) {
        playOrShowFailure();
        return;
    }
    std::weak_ptr<VideoProcessViewController> weak =
        std::static_pointer_cast<VideoProcessViewController>(shared_from_this());
    dispatchAfter(0, [weak, request] {
        auto self = weak.lock();
        if (!self || self->playRequest_ != request) return;
        self->engine().prepareToPlay([weak, request] {
            // Checked a second time because the screen may have gone, or playback been stopped,
            // while the decoders were preparing.
            if (auto self = weak.lock(); self && self->playRequest_ == request) self->playOrShowFailure();
        });
    });
}

// The common end of playInLaterTurns and playAction. When showPreviewFailure reports a failure,
// the engine is not started and the play button is hidden, so it does not lie over the message.
void VideoProcessViewController::playOrShowFailure() {
    auto preview = engine().preview();
    const Rect square = preview ? preview->frame() : Rect(0, 0, screenWidth(), screenWidth());
    if (showPreviewFailure(engine(), *mainView_, square, kPreviewFailedText, previewFailureLab_)) {
        playButton_->setHidden(true);
        return;
    }
    engine().enginePlay();
}

void VideoProcessViewController::viewWillDisappear(bool) {
    // The number moves on before the stop, so a start still waiting in the main loop cannot set
    // the engine playing behind the next screen.
    ++playRequest_;
    engine().engineStop();
}

// Swaps the effect with the engine stopped and leaves it stopped; choosedTab and viewWillAppear
// ask for playback afterwards. The item need not have a configuration file, in which case nothing
// is parsed.
void VideoProcessViewController::changeEffect(int32_t type, const Json& item) {
    currentSeletedEffect_ = type;
    LEAnimeEngine& e = engine();
    e.engineStop();
    auto catalogue = VPModelManager::sharedVPModelManager();
    if (auto xml = catalogue->GetConfigXmlPath(item)) e.engineParse(*xml, folderOf(*xml), 0);
    // Music is picked in order: the item's own, then the user's choice in effectDic_, then an
    // empty path for none.
    if (auto music = catalogue->GetVPObjectMusicPath(item)) {
        e.addMusic(*music);
    } else if (effectDic_.contains("music") && effectDic_["music"].is_string()) {
        e.addMusic(effectDic_["music"].get<std::string>());
    } else {
        e.addMusic("");
    }
    if (effectDic_.contains("watermark") && effectDic_["watermark"].is_object() &&
        effectDic_["watermark"].value("ResouceType", 0) != 202) {
        const Json entry = effectDic_["watermark"];
        applyDecoration(entry, 107);
    }
    // The button does not exist yet when loadStoredEffects makes the first call during
    // viewDidLoad.
    if (playButton_) playButton_->setHidden(true);
}

// Tab 0 is the theme row and tab 1 the filter row; other tabs are ignored. Position 0 in either
// row means no effect: its key is erased from effectDic_, yet the item still goes to changeEffect
// so that the engine drops the old look. Choosing in one row leaves the other row's key in place,
// and currentSeletedEffect_ tells which one applies.
void VideoProcessViewController::choosedTab(int64_t tab, int64_t index) {
    if (tab != 0 && tab != 1) return;
    // The item the row shows at that position, not a fresh catalogue list
    // that may have changed since the row was built.
    auto row = tab == 0 ? themeTab_->themeScroller() : themeTab_->filterScroller();
    Json item = row ? row->itemData(index) : Json();
    if (!item.is_object()) return;
    if (tab == 1) {
        if (index != 0) effectDic_["filter"] = item;
        else effectDic_.erase("filter");
        changeEffect(102, item);
    } else {
        if (index != 0) {
            // A real theme replaces the user's music. The key has to go before changeEffect runs,
            // or a theme without music of its own would get the old choice back. Position 0 keeps
            // the music.
            effectDic_.erase("music");
            effectDic_["theme"] = item;
            themeTab_->setIncidentMusicSelected(false);
        } else {
            effectDic_.erase("theme");
        }
        changeEffect(101, item);
    }
    // The effect is in; its first picture is drawn in the turns that follow.
    playInLaterTurns();
    playButton_->setHidden(true);
}

void VideoProcessViewController::selectIncidentalMusic() {
    // The choice comes back through selectedLocalMusicUrl.
    auto picker = std::make_shared<IncidentalMusicViewController>();
    picker->setDelegate(std::static_pointer_cast<IncidentalMusicDelegate>(
        std::static_pointer_cast<VideoProcessViewController>(shared_from_this())));
    if (auto nav = navigationController()) nav->pushViewController(picker, true);
}

void VideoProcessViewController::buttonDecoratorPressed() {
    // The choice comes back through DecoratorViewChosed.
    auto chooser = std::make_shared<DecoratorViewController>();
    chooser->setDelegate(std::static_pointer_cast<DecoratorDetailViewChoseDelegate>(
        std::static_pointer_cast<VideoProcessViewController>(shared_from_this())));
    const bool hasDecoration = effectDic_.contains("watermark") && effectDic_["watermark"].is_object();
    chooser->setNoneDecorator(!hasDecoration);
    chooser->setChosedItemData(hasDecoration ? effectDic_["watermark"] : Json());
    if (auto nav = navigationController()) nav->pushViewController(chooser, true);
}

// Either noMusic or an absent url clears the choice. Playback is not started here; viewWillAppear
// does that when the picker closes.
void VideoProcessViewController::selectedLocalMusicUrl(const std::optional<std::string>& url, bool noMusic) {
    if (noMusic || !url) {
        effectDic_.erase("music");
        themeTab_->setIncidentMusicSelected(false);
        engine().addMusic("");
        return;
    }
    effectDic_["music"] = *url;
    themeTab_->setIncidentMusicSelected(true);
    engine().addMusic(*url);
}

void VideoProcessViewController::applyDecoration(const Json& entry, int type) { DecoratorViewChosed(entry, type); }

// Takes the chooser's answer and also re-applies a stored decoration. An item that is not an
// object means none, and clears the mark from the crop view, the effect bar, effectDic_ and the
// engine.
void VideoProcessViewController::DecoratorViewChosed(const Json& item, int type) {
    LEAnimeEngine& e = engine();
    if (!item.is_object()) {
        cropView_->setHidden(true);
        if (themeTab_) themeTab_->setDecoratorSelected(false);
        effectDic_.erase("watermark");
        e.engineAddWatermark(nullptr);
        return;
    }
    if (themeTab_) themeTab_->setDecoratorSelected(true);
    Json entry = item;
    // The type is saved inside the entry so that addPreviewControls can bring a draft's decoration
    // back in the same mode.
    entry["ResouceType"] = type;
    effectDic_["watermark"] = entry;
    auto file = VPModelManager::sharedVPModelManager()->GetWaterMarkImage(item);
    std::shared_ptr<Image> image = file ? Image::fromFile(*file) : nullptr;
    // The old mark is removed first, so an item whose image cannot be loaded does not leave the
    // previous one on the picture.
    e.engineAddWatermark(nullptr);
    // Type 107 is drawn by the engine. Other types are shown in cropView_ for the user to place,
    // and reach the engine when showPostView or confirmEvent takes the result of finishCropping.
    if (type == 107) {
        cropView_->setHidden(true);
        if (image) e.engineAddWatermark(image);
    } else {
        cropView_->setImage(image);
        cropView_->setHidden(false);
    }
}

void VideoProcessViewController::reachedEnd() {
    // Drops a start still pending, which would otherwise play under the button shown next.
    ++playRequest_;
    playButton_->setHidden(false);
    engine().engineStop();
}

// Starts at once, without the preparation turns of playInLaterTurns, and outdates a request still
// waiting there so that playback is not started twice.
void VideoProcessViewController::playAction() {
    ++playRequest_;
    playButton_->setHidden(true);
    playOrShowFailure();
}

void VideoProcessViewController::clearVoiceAction() {
    bool on = !clearVoiceBtn_->isSelected();
    clearVoiceBtn_->setSelected(on);
    if (on) {
        engine().engineMute();
        effectDic_["mute"] = true;
    } else {
        engine().engineUnmute();
        // Erased rather than set to false: a draft muted and unmuted again then equals its stored
        // dictionary, and writeChoiceIntoPost does not take it for a changed one.
        effectDic_.erase("mute");
    }
}

// Leaving discards the choice. The shared engine is cleared here, before the pop, because the
// destructor may run later, when another screen could be using the engine; the flag makes the
// destructor leave it alone and applicationWillTerminate save no draft.
void VideoProcessViewController::backClick() {
    LEAnimeEngine& e = engine();
    e.addMusic("");
    e.engineAddWatermark(nullptr);
    e.engineUnmute();
    ++playRequest_;
    e.engineStop();
    LEAnimeEngineReset_ = true;
    if (auto nav = navigationController()) nav->popViewController(true);
}

// Outdates a pending start and stops the engine before either path goes on to use it for the
// render or leaves the screen.
void VideoProcessViewController::confirmAction() {
    ++playRequest_;
    engine().engineStop();
    if (ShareLocalDataManager::sharedShareLocalDataManager()->isShareLocalData) confirmEvent();
    else showPostView();
}

void VideoProcessViewController::showPostView() {
    outputPath_ = videoPath;
    // Has to come before the post screen is opened: it creates postModel when there is none, and
    // the opener is given that pointer.
    writeChoiceIntoPost();
    if (!cropView_->isHidden()) engine().engineAddWatermark(cropView_->finishCropping());
    auto post = openScreen(ScreenOpeners::shared().postScreen, "post screen", postModel, isFromDraft);
    if (!post) return;
    // Held weakly, as the navigation stack owns the screen. If the opened screen does not
    // implement VideoProcessPostScreen the cast gives null, and render news is not passed on.
    postVC_ = std::dynamic_pointer_cast<VideoProcessPostScreen>(post);
    if (auto nav = navigationController()) nav->pushViewController(post, true);
}

// Copies the current choice into postModel, for the post screen and for the draft kept at
// termination. A new recording also gets its paths, cover and record time; a draft keeps its own,
// apart from a missing cover.
void VideoProcessViewController::writeChoiceIntoPost() {
    const auto thumb = CommonCameraTool::getThumbPathWithPath(videoPath).value_or("");
    if (!postModel || postModel->localImagePath.empty()) {
        CommonCameraTool::SaveThumbImageWith(CommonCameraTool::createThumbImageWithPath(videoPath), videoPath);
    }
    int64_t now = nowMilliseconds();
    if (!postModel) postModel = std::make_shared<PostModel>();
    // A draft whose effects changed makes another file: what an earlier
    // upload got as far as belongs to the old file, so it starts again.
    if (isFromDraft && (postModel->filterType != currentSeletedEffect_ || postModel->filterDict() != effectDic_)) {
        postModel->uploadFileType = UploadFileType_None;
        postModel->uploadModel = std::make_shared<UploadResultModel>();
    }
    postModel->editTime = now;
    postModel->filterType = currentSeletedEffect_;
    postModel->setFilterDict(effectDic_);
    if (!isFromDraft) {
        if (!postModel->videoModel) postModel->videoModel = std::make_shared<VideoModel>();
        postModel->videoModel->recordTime = now;
        postModel->videoModel->isPartVideos = false;
        postModel->localVideoPath = videoPath;
        postModel->videoPathFolder = folderOf(videoPath);
        postModel->localImagePath = thumb;
    } else if (postModel->localImagePath.empty() && fileExists(thumb)) {
        // A draft listed without a cover shows the one made now.
        postModel->localImagePath = thumb;
    }
}

// Holding a live pointer is not enough, since a popped post screen may still be owned elsewhere,
// so the stack itself is searched. The cast is needed to compare the two, because the stack holds
// the screens under a different base type.
bool VideoProcessViewController::isCoveredByPostScreen() const {
    auto post = postVC_.lock();
    auto nav = navigationController();
    if (!post || !nav) return false;
    for (const auto& screen : nav->viewControllers())
        if (dynamic_cast<VideoProcessPostScreen*>(screen.get()) == post.get()) return true;
    return false;
}

void VideoProcessViewController::applicationWillTerminate() {
    // Left with the back button, the choice was discarded; a post screen
    // above keeps the post with what its form holds.
    if (LEAnimeEngineReset_ || !isViewLoaded() || isCoveredByPostScreen()) return;
    // Makes sure that postModel exists and holds the latest choice before it is kept as a draft.
    writeChoiceIntoPost();
    keepDraftOnClose(postModel);
}

// Gets the clip ready to hand over by the cheapest way that applies. An empty name means the
// source clip itself is used; an existing render of the same choice is reused; otherwise the
// engine renders and convertFinished completes the work.
void VideoProcessViewController::confirmEvent() {
    std::string name = VPModelManager::sharedVPModelManager()->getOutputFileName(effectDic_, currentSeletedEffect_);
    if (name.empty()) {
        outputPath_ = videoPath;
        handBackFinish();
        return;
    }
    // The render is put beside the source: /rec/a.mp4 with the name b.mp4 gives /rec/b.mp4.
    outputPath_ = (fs::path(folderOf(videoPath)) / name).string();
    // A placed watermark is not part of the name: with one, render again.
    bool placed = !cropView_->isHidden();
    if (!placed && VPModelManager::isRenderedVideoCurrent(outputPath_, effectDic_)) {
        handBackFinish();
        return;
    }
    // The overlay goes up before the render starts, so relayProgress has a bar to fill from the
    // first report.
    HUD_ = ProgressHUD::show(ProgressHUDMode::DeterminateHorizontalBar);
    // The placed mark has to be in the engine before engineConvert, since it is not part of the
    // choice that changeEffect loads.
    if (placed) engine().engineAddWatermark(cropView_->finishCropping());
    engine().engineConvert(outputPath_);
}

// Reads the whole file at outputPath_ into memory, so the memory needed grows with the clip. The
// inner block closes the stream before MediaAsset opens the same file. A clip that cannot be
// opened as media is still sent, with a length of 0.
void VideoProcessViewController::handBackFinish() {
    std::optional<std::vector<uint8_t>> data;
    {
        std::ifstream in(outputPath_, std::ios::binary);
        if (in) data = std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
    }
    double seconds = 0;
    if (auto asset = MediaAsset::open(outputPath_)) seconds = asset->duration().seconds();
    // The clip's bytes and its length in seconds; nothing when it cannot be read.
    KeyedValue root;
    if (data) {
        root = KeyedValue(KeyedValue::Dictionary{{"videoData", KeyedValue(std::move(*data))},
                                                 {"times", KeyedValue(static_cast<float>(seconds))}});
    }
    ShareLocalDataManager::sharedShareLocalDataManager()->sendDataToApplication(root);
    engine().enginePlay();
    if (auto nav = navigationController()) nav->dismissViewController(false);
}

void VideoProcessViewController::encodingProgress(float percent) {
    // Called on the export queue, which engineCancel may be waiting for on
    // the main thread: hand the value over without waiting.
    std::weak_ptr<ViewController> weak = weak_from_this();
    dispatchMainAsync([weak, percent] {
        if (auto self = std::static_pointer_cast<VideoProcessViewController>(weak.lock())) self->relayProgress(percent);
    });
}

// Shows progress on this screen's own overlay when sharing, and otherwise passes it to the post
// screen. The engine counts in percent and the overlay in fractions, so 45 becomes 0.45 here,
// while the post screen gets 45.
void VideoProcessViewController::relayProgress(float percent) {
    if (ShareLocalDataManager::sharedShareLocalDataManager()->isShareLocalData) {
        if (HUD_) HUD_->setProgress(percent / 100.0f);
        return;
    }
    if (auto post = postVC_.lock()) post->videoProcessProgress(percent);
}

void VideoProcessViewController::hideOverlay() {
    if (!HUD_) return;
    // The shared overlay is dismissed only while it is still this one; if another has taken its
    // place, this one is hidden by itself and the other stays up.
    if (ProgressHUD::current() == HUD_) ProgressHUD::dismiss();
    else HUD_->hide();
    HUD_.reset();
}

void VideoProcessViewController::convertFinished(const Notification& notification) {
    hideOverlay();
    if (ShareLocalDataManager::sharedShareLocalDataManager()->isShareLocalData) {
        // Recorded once the render has succeeded, so a failed or cancelled one is not noted as
        // matching this choice when confirmEvent checks for a file to reuse.
        VPModelManager::recordRenderedVideoChoice(outputPath_, effectDic_);
        handBackFinish();
        return;
    }
    if (auto post = postVC_.lock()) post->convertFinished(notification);
}

void VideoProcessViewController::convertFailed(const Notification& notification) {
    auto flag = notification.userInfo.find(LEEncodingCancelledKey);
    // The pointer form of any_cast gives null for a value of another type instead of throwing. A
    // missing flag, one that is not a bool and one that is false all count as a real failure.
    bool cancelled = flag != notification.userInfo.end() && std::any_cast<bool>(&flag->second) &&
                     *std::any_cast<bool>(&flag->second);
    if (cancelled) {
        // A cancel that was asked for is no failure; an overlay still up goes.
        hideOverlay();
        return;
    }
    errorOccured();
}

// The progress bar is taken down before the message goes up. When sharing without a post screen
// the message is the whole response, and this screen stays open for another try.
void VideoProcessViewController::errorOccured() {
    hideOverlay();
    ProgressHUD::showText(kRenderFailedText);
    if (auto post = postVC_.lock()) post->videoProcessErrorOccured();
}

}  // namespace qv
