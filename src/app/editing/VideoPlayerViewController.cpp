/*
 * Plays a video and cuts it in one of two steps, chosen in viewDidLoad by whether videoAsset is
 * set. The trim step copies the range between startTime_ and endTime_ to a new file; the crop step
 * renders a 480x480 picture placed by the scroll offset. A trimmed clip that already measures
 * 480x480 goes to the editor, any other to a second instance of this class for cropping. Export
 * callbacks return to the main queue through a weak pointer and discard the output if the screen
 * is gone. pushedOutput_ names what the next screen received, for viewWillAppear to discard on
 * return.
 */
#include "app/editing/VideoPlayerViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/capture/CommonCameraTool.h"
#include "app/core/FileUtil.h"
#include "app/core/GCDManager.h"
#include "app/data/DBManager.h"
#include "app/data/PostModel.h"
#include "app/data/RecordSessionFile.h"
#include "app/data/VideoModel.h"
#include "app/editing/AudioSessionManager.h"
#include "app/editing/VideoPickerController.h"
#include "app/editing/VideoProcessViewController.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/CustomNaviBtn.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/media/Composition.h"
#include "platform/media/ExportSession.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/media/PlayerLayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// The single-precision 0.1 of the length rule.
constexpr double kTenth = static_cast<double>(0.1f);

// "mm:ss.t" of a count of tenths of a second.
std::string tenthsText(long t) {
    // 600 tenths make a minute: t = 754 gives m = 1, r = 154, s = 15 and the text "01:15.4". The
    // leading zeros are chosen on counts of tenths, so t up to 5999 means less than ten minutes,
    // and r up to 99 less than ten seconds.
    char minutes[24], secs[24], buffer[80];
    const long m = t / 600, r = t % 600, s = r / 10;
    std::snprintf(minutes, sizeof minutes, t <= 5999 ? "0%ld" : "%ld", m);
    std::snprintf(secs, sizeof secs, r <= 99 ? "0%ld" : "%ld", s);
    std::snprintf(buffer, sizeof buffer, "%s:%s.%ld", minutes, secs, r % 10);
    return buffer;
}

}  // namespace

VideoPlayerViewController::VideoPlayerViewController() = default;

VideoPlayerViewController::~VideoPlayerViewController() {
    // The periodic observer goes with the screen, whichever way it left.
    if (videoPlayer_ && timeObserver_) videoPlayer_->removeTimeObserver(*timeObserver_);
    if (videoPlayer_) videoPlayer_->pause();
}

// shared_from_this needs a live shared owner, so this cannot be used in the constructor or the
// destructor.
std::weak_ptr<VideoPlayerViewController> VideoPlayerViewController::weakSelf() {
    return std::static_pointer_cast<VideoPlayerViewController>(shared_from_this());
}

// The order counts: mode, source and times are settled first because the player, the layout and
// the range strip read them. In the crop step trimdUrl must be set before the view loads, as
// trimFinished does.
void VideoPlayerViewController::viewDidLoad() {
    auto root = view();
    StatusBar::setHidden(true);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    root->setBackgroundColor(Color::rgb255(23, 23, 23));
    const double H = screenHeight();
    videoRangeSliderHeight_ = H == 480 ? 80 : 100;
    // On a 480-point screen the preview ends at 46 + 323 = 369, just above the time labels at 480
    // - 80 - 30 = 370. On one of 568 points it is 381 high and ends at 427, with the labels at
    // 438.
    videoPreviewHeight_ = H > 480 ? H - 187 : 323;
    if (videoAsset) {
        videoURL_ = videoAsset->defaultRepresentation().url();
    } else {
        stepCrop_ = true;
        videoURL_ = trimdUrl;
    }
    // With 0.0 as the first argument, std::max gives 0 for a negative length and also for one that
    // is not a number, as comparing with NaN is false.
    allTime_ = std::max(0.0, MediaAsset::open(videoURL_)->duration().seconds());
    startTime_ = 0;
    // The first selection is at most ten seconds: 0 to 10 for a video of 25 seconds, 0 to 6 for
    // one of 6.
    endTime_ = std::min(allTime_, 10.0);
    initPlayer();
    initPlayContontainer();

    auto weak = weakSelf();
    auto& center = NotificationCenter::defaultCenter();
    // The notification center keeps these handlers, so they hold the screen weakly and do nothing
    // once it is gone.
    resignObserver_ = center.addObserver(UIApplicationWillResignActiveNotification, [weak](const Notification&) {
        if (auto self = weak.lock()) self->applicationWillResignActive();
    });
    activeObserver_ = center.addObserver(UIApplicationDidBecomeActiveNotification, [weak](const Notification&) {
        if (auto self = weak.lock()) self->applicationDidBecomeActive();
    });
    endObserver_ = center.addObserver(AVPlayerItemDidPlayToEndTimeNotification, [weak](const Notification& n) {
        if (auto self = weak.lock()) self->playerItemDidReachEnd(n);
    });
    if (!stepCrop_) {
        setupVideoProgressView();
        setupSliderView();
        setupSelectTimeView();
    }
    setupTopButtons();
    playMethod();
}

void VideoPlayerViewController::initPlayer() {
    playerItem_ = PlayerItem::make(videoURL_);
    videoPlayer_ = Player::make();
    videoPlayer_->replaceCurrentItemWithPlayerItem(playerItem_);
    auto weak = weakSelf();
    // Thirty calls per second of playback drive both the playhead and the stop at the end of the
    // range. The returned token is kept because the observer can only be taken off with it.
    timeObserver_ = videoPlayer_->addPeriodicTimeObserverForInterval(1.0 / 30, [weak](double) {
        if (auto self = weak.lock()) self->timeObserved();
    });
}

void VideoPlayerViewController::initPlayContontainer() {
    auto root = view();
    const double W = root->bounds().width(), H = screenHeight(), P = videoPreviewHeight_;
    auto weak = weakSelf();
    root->setUserInteractionEnabled(true);
    root->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& g) {
        // Acting on the ended state alone makes one tap toggle playback once.
        if (g.state() != GestureRecognizerState::Ended) return;
        if (auto self = weak.lock()) self->selfTap();
    }));

    playViewScroller_ = std::make_shared<ScrollView>(Rect(0, 46, W, P));
    playViewScroller_->setBackgroundColor(Color::blackColor());
    playViewScroller_->setShowsHorizontalScrollIndicator(false);
    playViewScroller_->setShowsVerticalScrollIndicator(false);
    playViewScroller_->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(weak.lock()));
    Size content{W, P};
    if (stepCrop_) {
        auto asset = MediaAsset::open(videoURL_);
        // The transform turns the stored size into the shown one: 1920x1080 with a quarter turn (a
        // = 0, b = 1, c = -1, d = 0) gives dw = 1080 and dh = 1920. fabs removes the minus sign
        // that such a turn brings in.
        const AffineTransform& t = asset->preferredTransform();
        const float wn = static_cast<float>(asset->naturalWidth()), hn = static_cast<float>(asset->naturalHeight());
        const float dw = std::fabs(wn * static_cast<float>(t.a) + hn * static_cast<float>(t.c));
        const float dh = std::fabs(wn * static_cast<float>(t.b) + hn * static_cast<float>(t.d));
        // A source without a picture has no size to scale by.
        scaleFactor_ = std::min(dw, dh) > 0 ? W / std::min(dw, dh) : 0;
        // The shorter side fills the width and the longer one scrolls. A shown size of 1080x1920
        // at W = 320 has a scale of about 0.296 and content of 320x569.
        if (scaleFactor_ <= 0) content = {W, W};
        else if (dw > dh) content = {dw * scaleFactor_, W};
        else content = {W, dh * scaleFactor_};
        playViewScroller_->setFrame({0, 46, W, H});
        // The crop square is the top W points of a much taller scroll view, so the inset lets the
        // far end of the picture come up into it. With W = 320, H = 568 and content 569 high, the
        // inset is 248 and the largest offset 569 + 248 - 568 = 249, which is 569 - 320.
        playViewScroller_->setContentInset({0, 0, playViewScroller_->frame().height() - W, 0});
    }
    playView_ = std::make_shared<View>(Rect(0, 0, content.width, content.height));
    previewPlayLayer_ = PlayerLayer::playerLayerWithPlayer(videoPlayer_);
    previewPlayLayer_->setFrame(playView_->bounds());
    previewPlayLayer_->setBackgroundColor(Color::clearColor());
    playView_->layer()->addSublayer(previewPlayLayer_);
    playViewScroller_->addSubview(playView_);
    playViewScroller_->setContentSize(content);
    root->addSubview(playViewScroller_);

    auto icon = Image::named("list_play_btn");
    playImage_ = std::make_shared<ImageView>(Rect(0, 0, icon ? icon->size().width : 0, icon ? icon->size().height : 0));
    playImage_->setImage(icon);
    playImage_->setUserInteractionEnabled(true);
    // In the crop step the icon belongs to the root view, at the centre of the square, so it stays
    // put while the picture scrolls. In the trim step it sits on the play view itself.
    if (stepCrop_) {
        playImage_->setCenter({W / 2, W / 2 + 46});
        root->addSubview(playImage_);
    } else {
        playImage_->setCenter({content.width / 2, content.height / 2});
        playView_->addSubview(playImage_);
    }
    auto line = std::make_shared<View>(Rect(0, 44, W, 1));
    line->setBackgroundColor(Color::rgb255(52, 52, 52));
    root->addSubview(line);
    if (!stepCrop_) {
        auto second = std::make_shared<View>(Rect(0, P + 47, W, 1));
        second->setBackgroundColor(Color::rgb255(52, 52, 52));
        root->addSubview(second);
    } else {
        const Rect f = playViewScroller_->frame();
        // Darkens what lies below the crop square. It takes no touches, so a drag that begins on
        // it still reaches the scroll view underneath.
        auto dim = std::make_shared<View>(Rect(0, f.origin.y + W, f.width(), f.height() - W));
        dim->setBackgroundColor(Color::blackColor());
        dim->setAlpha(0.5);
        dim->setUserInteractionEnabled(false);
        root->addSubview(dim);
    }
}

void VideoPlayerViewController::setupTopButtons() {
    auto root = view();
    const double W = root->bounds().width();
    auto weak = weakSelf();
    bottomToolBar_ = std::make_shared<ImageView>(Rect(0, 0, W, 44));
    bottomToolBar_->setImage(Image::named("top.png"));
    bottomToolBar_->setUserInteractionEnabled(true);
    root->addSubview(bottomToolBar_);
    cancelButton_ = CustomNaviBtn::topBarBackBtn([weak] {
        if (auto self = weak.lock()) self->cancelButtonClicked();
    });
    bottomToolBar_->addSubview(cancelButton_);
    auto title = std::make_shared<Label>(Rect(120, 0, W - 240, 44));
    title->setBackgroundColor(Color::clearColor());
    title->setTextColor(Color::whiteColor());
    title->setTextAlignment(TextAlignment::Center);
    title->setFont(Font::systemFont(18));
    title->setAutoresizingMask(AutoresizingFlexibleHeight);
    title->setText(Bundle::main().localizedString(stepCrop_ ? "Video_size_cut" : "Video_Lenght_cut"));
    bottomToolBar_->addSubview(title);
    selectButton_ = Button::buttonWithType(ButtonType::Custom);
    selectButton_->setExclusiveTouch(true);
    selectButton_->setFrame({W - 68, 0, 60, 44});
    selectButton_->setTitle("下一步", ControlStateNormal);
    selectButton_->titleLabel()->setFont(Font::systemFont(17));
    selectButton_->setTitleColor(Color::rgb255(251, 91, 166), ControlStateNormal);
    selectButton_->setTitleColor(Color::rgb255(251, 91, 166), ControlStateHighlighted);
    selectButton_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) self->selectButtonClicked();
    });
    bottomToolBar_->addSubview(selectButton_);
}

void VideoPlayerViewController::setupVideoProgressView() {
    const double W = view()->bounds().width(), H = screenHeight(), h = videoRangeSliderHeight_;
    mySAVideoRangeSlider_ = VideoRangeSlider::initWithFrame({0, H - h, W, h}, videoURL_);
    mySAVideoRangeSlider_->setDelegate(std::static_pointer_cast<VideoRangeSliderDelegate>(weakSelf().lock()));
    mySAVideoRangeSlider_->setMinGap(4.0f);
    view()->addSubview(mySAVideoRangeSlider_);
}

void VideoPlayerViewController::setupSliderView() {
    const double H = screenHeight(), h = videoRangeSliderHeight_;
    sliderView_ = std::make_shared<View>(Rect(27, H - h - 2, 4, h - 30));
    sliderView_->setBackgroundColor(Color::rgb255(255, 78, 170));
    sliderView_->layer()->setCornerRadius(2);
    view()->addSubview(sliderView_);
}

void VideoPlayerViewController::setupSelectTimeView() {
    const double W = view()->bounds().width(), H = screenHeight(), h = videoRangeSliderHeight_;
    selectTimeView_ = std::make_shared<View>(Rect(0, H - h - 30, W, 25));
    selectTimeView_->setBackgroundColor(Color::clearColor());
    // Captures by reference, which holds because the lambda is used within this method alone. The
    // zero text it sets is replaced by setLabels at the end.
    auto label = [&](const Rect& frame, double size, TextAlignment alignment) {
        auto l = std::make_shared<Label>(frame);
        l->setTextColor(Color::whiteColor());
        l->setBackgroundColor(Color::clearColor());
        l->setFont(Font::systemFont(size));
        l->setTextAlignment(alignment);
        l->setText("00:00.0");
        selectTimeView_->addSubview(l);
        return l;
    };
    startTimeLb_ = label({5, 5, 100, 20}, 12, TextAlignment::Left);
    selectTimeLb_ = label({0, 2, W, 20}, 14, TextAlignment::Center);
    endTimeLb_ = label({W - 105, 5, 100, 20}, 12, TextAlignment::Right);
    view()->addSubview(selectTimeView_);
    setLabels(startTime_, endTime_);
}

void VideoPlayerViewController::setLabels(double start, double end) {
    // The crop step builds no time labels. The three are made together, so checking one covers
    // them all.
    if (!startTimeLb_) return;
    startTimeLb_->setText(timeToStr(start));
    selectTimeLb_->setText(timeToStr(start, end));
    endTimeLb_->setText(timeToStr(end));
}

// Rounds up to the next tenth: 3.21 seconds become 33 tenths and read "00:03.3".
std::string VideoPlayerViewController::timeToStr(double seconds) {
    return tenthsText(static_cast<long>(std::ceil(seconds * 10)));
}

// Both ends are rounded before subtracting, so the length agrees with the two times shown beside
// it. For 1.25 to 4.5 the ends are 13 and 45 tenths and the length 32; rounding the difference of
// 3.25 would have shown 33.
std::string VideoPlayerViewController::timeToStr(double start, double end) {
    return tenthsText(static_cast<long>(std::ceil(end * 10)) - static_cast<long>(std::ceil(start * 10)));
}

bool VideoPlayerViewController::isPlaying() const { return videoPlayer_ && videoPlayer_->rate() != 0; }

void VideoPlayerViewController::videoPlay() {
    if (isPlaying() || !videoPlayer_) return;
    auto& audio = AudioSessionManager::sharedAudioSessionManager();
    audio.setActive(true);
    audio.setAudioRoute(kAudioSessionManagerDevice_Speaker);
    // Playing starts again from the start of the range, not from where it was paused. With a start
    // of 0 there is no seek, and the player goes on from its present position. The two zeros ask
    // for a seek without tolerance.
    if (startTime_ > 0) videoPlayer_->seekToTime(MediaTime::makeWithSeconds(startTime_, 12000).seconds(), 0, 0);
    videoPlayer_->play();
    setViewHidden(true);
}

void VideoPlayerViewController::videoStop() {
    std::lock_guard lock(lock_);
    // A second stop returns here, so neither the icon nor the audio session is touched when
    // nothing plays.
    if (!isPlaying()) return;
    videoPlayer_->pause();
    setViewHidden(false);
    auto& audio = AudioSessionManager::sharedAudioSessionManager();
    // videoPlay forced the speaker; the sound now goes back to the first device available in the
    // order Bluetooth, headset, phone, and to the speaker if there is none.
    const char* route = audio.bluetoothDeviceAvailable() ? kAudioSessionManagerDevice_Bluetooth
                        : audio.headsetDeviceAvailable() ? kAudioSessionManagerDevice_Headset
                        : audio.phoneDeviceAvailable()   ? kAudioSessionManagerDevice_Phone
                                                         : kAudioSessionManagerDevice_Speaker;
    audio.setAudioRoute(route);
    audio.setActive(false);
}

void VideoPlayerViewController::selfTap() {
    if (isPlaying()) videoStop();
    else videoPlay();
}

// The flag speaks of the play icon, and the playhead gets the opposite: while playing the icon is
// hidden and the playhead shown, and when stopped the other way round.
void VideoPlayerViewController::setViewHidden(bool hidden) {
    if (playImage_) playImage_->setHidden(hidden);
    if (sliderView_) sliderView_->setHidden(!hidden);
}

void VideoPlayerViewController::timeObserved() {
    auto weak = weakSelf();
    if (isPlaying())
        GCDManager::sharedGCDManager().doWorkInMainQueue([weak] {
            if (auto self = weak.lock()) self->updateSliderViewFrame();
        });
    const double c = videoPlayer_ ? videoPlayer_->currentTime() : 0;
    // For a range of 2 to 7 seconds, the first call past 7 stops the player, seeks back to 2 and
    // puts the playhead there, ready for the next tap.
    if (c > endTime_) {
        videoStop();
        videoPlayer_->seekToTime(MediaTime::makeWithSeconds(startTime_, 12000).seconds(), 0, 0);
        updateSliderViewFrame1();
    }
}

// Maps a time to the strip, where at most ten seconds span W - 54 points from x = 26. With W =
// 320, a 20-second video, an offset of 5 and t = 10, x is 5 / 10 * 266 + 26 = 159. The right limit
// is W - 31, here 289, since a full span would reach 292. A length of 0 leaves the playhead at 26
// instead of dividing by it.
void VideoPlayerViewController::placePlayhead(double t) {
    if (stepCrop_ || !sliderView_) return;
    const double W = view()->bounds().width(), H = screenHeight(), h = videoRangeSliderHeight_;
    const double offset = mySAVideoRangeSlider_ ? mySAVideoRangeSlider_->offsetTime() : 0;
    const double span = std::min(allTime_, 10.0);
    double x = span > 0 ? (t - offset) / span * (W - 54) + 26 : 26;
    if (x >= W - 31) x = W - 31;
    sliderView_->setFrame({x, H - h + 2, 4, h - 30});
}

void VideoPlayerViewController::updateSliderViewFrame() {
    if (allTime_ > 0 && videoPlayer_) placePlayhead(videoPlayer_->currentTime());
}

void VideoPlayerViewController::updateSliderViewFrame1() { placePlayhead(startTime_); }

void VideoPlayerViewController::playerItemDidReachEnd(const Notification& notification) {
    // The observer was registered without naming an item, so the item is compared here and the end
    // of another one is ignored. any_cast on a pointer gives null, not an exception, when the
    // object has a different type.
    const auto* item = std::any_cast<std::shared_ptr<PlayerItem>>(&notification.object);
    if (!item || *item != playerItem_) return;
    videoStop();
    videoPlayer_->seekToTime(0);
    // videoStop returns early if the player has already come to rest at its end, so the icon is
    // brought back here in either case.
    setViewHidden(false);
    if (!stepCrop_ && sliderView_) {
        const double W = view()->bounds().width(), H = screenHeight(), h = videoRangeSliderHeight_;
        const double span = std::min(allTime_, 10.0);
        const double x = span > 0 ? startTime_ / span * (W - 54) + 26 : 26;
        sliderView_->setFrame({x, H - h + 2, 4, h - 30});
    }
}

void VideoPlayerViewController::applicationWillResignActive() {
    // Read before videoStop, after which isPlaying would be false and applicationDidBecomeActive
    // would not resume.
    currentPlay_ = isPlaying();
    if (currentPlay_) videoStop();
}

void VideoPlayerViewController::applicationDidBecomeActive() {
    if (currentPlay_) videoPlay();
}

void VideoPlayerViewController::scrollViewWillBeginDragging(ScrollView&) { playImage_->setHidden(true); }

// A drag that ends with the picture still gliding leaves the icon hidden;
// scrollViewDidEndDecelerating shows it once the picture rests. Neither shows it over a playing
// video.
void VideoPlayerViewController::scrollViewDidEndDragging(ScrollView&, bool decelerate) {
    if (!decelerate && !isPlaying()) playImage_->setHidden(false);
}

void VideoPlayerViewController::scrollViewDidEndDecelerating(ScrollView&) {
    if (!isPlaying()) playImage_->setHidden(false);
}

// While the range is being dragged, the paused picture follows its left edge. endTime_ is stored
// when the gesture ends, by videoRangeDidGestureStateEnded.
void VideoPlayerViewController::videoRangeDidChange(VideoRangeSlider&, double left, double right) {
    startTime_ = left;
    setLabels(left, right);
    currentPlay_ = isPlaying();
    if (currentPlay_) videoStop();
    // Comes after videoStop, which shows the icon and hides the playhead; during the drag it has
    // to be the reverse.
    setViewHidden(true);
    updateSliderViewFrame1();
    videoPlayer_->seekToTime(MediaTime::makeWithSeconds(left, 12000).seconds(), 0, 0);
}

void VideoPlayerViewController::videoRangeDidGestureStateEnded(VideoRangeSlider&, double left, double right) {
    startTime_ = left;
    endTime_ = right;
    setLabels(left, right);
    setViewHidden(false);
    updateSliderViewFrame1();
    videoPlayer_->seekToTime(MediaTime::makeWithSeconds(startTime_, 12000).seconds(), 0, 0);
}

void VideoPlayerViewController::dismissOverlay() {
    if (ProgressHUD::isVisible()) ProgressHUD::dismiss();
}

void VideoPlayerViewController::selectButtonClicked() {
    // The range taken is the one shown now: a strip still gliding stops
    // here and reports where it stands, as the end of a drag does.
    if (!stepCrop_ && mySAVideoRangeSlider_) mySAVideoRangeSlider_->stopGlide();
    videoStop();
    // Every way on from here must close this overlay, including the early returns and the
    // callbacks that find the screen gone.
    ProgressHUD::showProgress(kProcessingText);
    auto weak = weakSelf();
    if (stepCrop_) {
        if (MediaAsset::open(trimdUrl)->naturalWidth() <= 0 || scaleFactor_ <= 0) {
            // Nothing to crop: refuse the file instead of dividing by its size of 0.
            dismissOverlay();
            refuseSource(trimdUrl, "it has no picture to crop", std::string());
            return;
        }
        const auto output = CommonCameraTool::CreatRecordFileFoldAndPath();
        if (!output) return dismissOverlay();
        // Noted before the export begins, so that dismissing the picker also covers an output that
        // is unfinished or failed.
        noteImportOutput(*output);
        const Point offset = playViewScroller_->contentOffset();
        // Dividing by the scale turns points into source pixels: a short side of 640 pixels on a
        // 320-point screen has scale 0.5, so 160 points are 320 pixels. The picture scrolls along
        // its longer side, and max picks that axis.
        const float o = static_cast<float>(std::max(offset.x, offset.y) / scaleFactor_);
        performWithAsset(trimdUrl, o, o, *output, [weak, out = *output](std::shared_ptr<ExportSession> session) {
            // The callback carries its own copy of the path, because a screen that has gone can no
            // longer supply it for the clean-up.
            GCDManager::sharedGCDManager().doWorkInMainQueue([weak, session, out] {
                if (auto self = weak.lock()) {
                    self->cropFinished(session, out);
                    return;
                }
                dismissOverlay();
                discardImportFolder(out);
            });
        });
        return;
    }
    const std::string input = videoAsset ? videoAsset->defaultRepresentation().url() : videoURL_;
    const auto output = CommonCameraTool::CreatRecordFileFoldAndPath();
    if (!output) return dismissOverlay();
    noteImportOutput(*output);
    // From here on trimdUrl names the new clip, which trimFinished reads; the source stays
    // reachable through videoAsset or videoURL_.
    trimdUrl = *output;
    convertVideoToLowQuailtyWithInputURL(input, trimdUrl,
                                         [weak, out = *output](std::shared_ptr<ExportSession> session) {
                                             GCDManager::sharedGCDManager().doWorkInMainQueue([weak, session, out] {
                                                 if (auto self = weak.lock()) {
                                                     self->trimFinished(session);
                                                     return;
                                                 }
                                                 dismissOverlay();
                                                 discardImportFolder(out);
                                             });
                                         });
}

// An empty output means nothing was made yet, and discardImportFolder then returns at once. The
// message comes up after callers have closed the progress overlay, which would otherwise be in its
// place.
void VideoPlayerViewController::refuseSource(const std::string& source, const std::string& why,
                                             const std::string& output) {
    logMessage(LogLevel::Warning, "video import: " + source + " is refused: " + why);
    discardImportFolder(output);
    ProgressHUD::showText(kNoVideoTrackText);
}

void VideoPlayerViewController::trimFinished(const std::shared_ptr<ExportSession>& session) {
    dismissOverlay();
    const std::string source = videoAsset ? videoAsset->defaultRepresentation().url() : videoURL_;
    if (!session || session->status() != ExportSession::Status::Completed) {
        // A file whose clip cannot be copied (damaged, cut short) is named
        // as unreadable, as one whose length cannot be read is on the grid.
        refuseSource(source, "its range cannot be copied: " + (session ? session->error() : "no export"), trimdUrl);
        return;
    }
    // A completed export does not prove there is a picture, so the file itself is opened and its
    // track, size and frame count are checked.
    auto asset = MediaAsset::open(trimdUrl);
    if (!asset->hasVideo() || asset->naturalWidth() <= 0 || asset->naturalHeight() <= 0 ||
        asset->videoFrameCount() <= 0) {
        // A clip without a picture cannot be cropped or edited.
        refuseSource(source, "it has no picture", trimdUrl);
        return;
    }
    // Set before either push, so that viewWillAppear finds it when the user comes back from the
    // editor or the crop step.
    pushedOutput_ = trimdUrl;
    if (static_cast<float>(asset->naturalWidth()) == 480.0f && static_cast<float>(asset->naturalHeight()) == 480.0f) {
        openEditor(trimdUrl);
        return;
    }
    // The trimmed clip is only the crop step's source: marked so, a run that
    // ends on the way makes no draft of it.
    { std::ofstream marker(fs::path(trimdUrl).parent_path() / RecordSessionFile::kImportIntermediateFileName); }
    // videoAsset stays unset on the new screen, which is what makes its viewDidLoad choose the
    // crop step and read trimdUrl.
    auto crop = std::make_shared<VideoPlayerViewController>();
    crop->trimdUrl = trimdUrl;
    if (auto nav = navigationController()) nav->pushViewController(crop, true);
}

// Unlike in the trim step, trimdUrl is still the source here and the new file comes in as output.
// A refusal therefore names the first and discards the second.
void VideoPlayerViewController::cropFinished(const std::shared_ptr<ExportSession>& session, const std::string& output) {
    dismissOverlay();
    if (session && session->status() == ExportSession::Status::Completed) {
        pushedOutput_ = output;
        openEditor(output);
    } else {
        // A picture that cannot be decoded leaves nothing to crop.
        refuseSource(trimdUrl, "its square cannot be rendered: " + (session ? session->error() : "no export"), output);
    }
}

void VideoPlayerViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Back from the next step: what this step made for it is left behind.
    if (pushedOutput_.empty()) return;
    discardImportFolder(pushedOutput_);
    // Cleared so that a later appearance, with nothing new pushed, does not try to discard the
    // same folder again.
    pushedOutput_.clear();
}

// Outside a VideoPickerController the cast gives null and the output is not recorded.
void VideoPlayerViewController::noteImportOutput(const std::string& output) {
    if (auto picker = std::dynamic_pointer_cast<VideoPickerController>(navigationController()))
        picker->noteImportOutput(output);
}

void VideoPlayerViewController::discardImportFolder(const std::string& output) {
    // The folder was made for this output alone; only a record folder goes,
    // and only while no draft (a saved or published post) lists it; while
    // the drafts cannot be read it stays.
    if (output.empty()) return;
    const fs::path folder = fs::path(output).parent_path();
    std::error_code ec;
    // One folder can be offered twice, on coming back to a step and again when the picker is
    // dismissed, so a missing folder is an ordinary case.
    if (!fs::exists(folder, ec)) return;
    // equivalent compares the directories themselves, so two spellings of one path, or a link to
    // it, still match. An error while comparing leaves the folder in place.
    if (!fs::equivalent(folder.parent_path(), FileUtil::getRecordMoviePath(), ec) || ec) return;
    if (DBManager::isExistVideoPathFolder(folder.string()) != DraftListing::Unlisted) return;
    fs::remove_all(folder, ec);
}

void VideoPlayerViewController::openEditor(const std::string& output) {
    auto editor = std::make_shared<VideoProcessViewController>();
    editor->needConvertWhenDefault = true;
    editor->videoPath = output;
    auto post = std::make_shared<PostModel>();
    // The length is read from the finished file, not from the chosen range, as the export may
    // differ slightly from what was asked.
    post->videoModel->videoLength = std::max(0.0, MediaAsset::open(output)->duration().seconds());
    editor->postModel = post;
    if (auto nav = navigationController()) nav->pushViewController(editor, true);
}

void VideoPlayerViewController::convertVideoToLowQuailtyWithInputURL(const std::string& input,
                                                                     const std::string& output, ExportHandler handler) {
    std::error_code ec;
    // With an error_code, a file that does not exist is no failure and nothing is thrown.
    std::filesystem::remove(output, ec);
    auto asset = MediaAsset::open(input);
    // Using the source's own timescale expresses the range in its ticks; 600 per second serves
    // when the source gives no usable one.
    const int32_t ts =
        asset->duration().isValid() && asset->duration().timescale > 0 ? asset->duration().timescale : 600;
    const MediaTime start = MediaTime::makeWithSeconds(startTime_, ts);
    const double duration = asset->duration().seconds();
    if (endTime_ > duration) endTime_ = duration;
    double len = endTime_ - startTime_;
    // A range that leaves out less than a tenth of a second is shortened by a tenth: 0 to 8 of an
    // 8-second video becomes 7.9 long, while 2 to 7 of a 20-second one stays at 5. For a source
    // shorter than a tenth the result is negative, and the max below raises it to 0.
    if (allTime_ - len < kTenth) len -= kTenth;
    // Passthrough copies the encoded samples without encoding them again, so the clip keeps the
    // source's picture size and may still need the crop step.
    auto session =
        ExportSession::exportSessionWithAsset(Composition::compositionWithAsset(*asset), ExportPresetPassthrough);
    if (!session) {
        // The handler must be called without a session too, since the caller closes the progress
        // overlay and reports the refusal from there.
        if (handler) handler(nullptr);
        return;
    }
    session->setTimeRange({start, MediaTime::makeWithSeconds(std::max(0.0, len), ts)});
    session->setOutputURL(output);
    session->setOutputFileType(FileTypeMPEG4);
    session->setShouldOptimizeForNetworkUse(true);
    // The completion keeps the session alive until it has run.
    session->exportAsynchronouslyWithCompletionHandler([session, handler] {
        if (handler) handler(session);
    });
}

// Sorts the track's transform into four codes, of which performWithAsset uses the parity to choose
// the sign of its shift. The comparison is exact, so any matrix not listed, like a file without
// video, yields 1.
int VideoPlayerViewController::orientationForTrack(const std::string& path) {
    auto asset = MediaAsset::open(path);
    if (!asset->hasVideo()) return 1;
    const AffineTransform& t = asset->preferredTransform();
    auto is = [&](double a, double b, double c, double d) { return t.a == a && t.b == b && t.c == c && t.d == d; };
    if (is(0, -1, 1, 0)) return 2;
    if (is(1, 0, 0, 1)) return 3;
    if (is(-1, 0, 0, -1)) return 4;
    return 1;
}

void VideoPlayerViewController::performWithAsset(const std::string& path, float offsetX, float /*offsetY*/,
                                                 const std::string& output, ExportHandler handler) {
    auto asset = MediaAsset::open(path);
    const float wn = static_cast<float>(asset->naturalWidth()), hn = static_cast<float>(asset->naturalHeight());
    const int k = orientationForTrack(path);
    // Brings the shorter side to 480: 1920x1080 gets 480 / 1080, about 0.444, and becomes 853x480,
    // of which the square render area shows a part. A size of 0 gives a scale of 0 instead of a
    // division by zero.
    const float s = std::min(wn, hn) > 0 ? 480.0f / std::min(wn, hn) : 0.0f;
    auto composition = Composition::compositionWithAsset(*asset);
    VideoComposition vc;
    vc.renderWidth = vc.renderHeight = 480;
    vc.frameDuration = MediaTime::make(1, 30);
    const double tx = (k == 1 || k == 3) ? -offsetX : offsetX;
    // The shift stands before the scaling because the offset is counted in source pixels; at a
    // scale of 0.444, an offset of 420 moves the rendered picture by about 187.
    vc.layerTransform = AffineTransform::makeTranslation(tx, 0)
                            .concat(asset->preferredTransform())
                            .concat(AffineTransform::makeScale(s, s));
    std::error_code ec;
    std::filesystem::remove(output, ec);
    auto session = ExportSession::exportSessionWithAsset(composition, ExportPresetHighestQuality);
    if (!session) {
        if (handler) handler(nullptr);
        return;
    }
    session->setVideoComposition(vc);
    session->setOutputURL(output);
    session->setOutputFileType(FileTypeMPEG4);
    session->setShouldOptimizeForNetworkUse(true);
    session->exportAsynchronouslyWithCompletionHandler([session, handler] {
        if (handler) handler(session);
    });
}

void VideoPlayerViewController::cancelButtonClicked() {
    videoStop();
    // The observer is removed before the pop, so no playhead updates arrive while the screen
    // slides away. Resetting the token tells the destructor that the removal is done.
    if (videoPlayer_ && timeObserver_) {
        videoPlayer_->removeTimeObserver(*timeObserver_);
        timeObserver_.reset();
    }
    if (auto nav = navigationController()) nav->popViewController(true);
}

}  // namespace qv
