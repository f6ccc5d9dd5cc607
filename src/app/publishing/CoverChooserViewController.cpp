/*
 * Lets the user pick a frame of a video as its cover. One paused player feeds both the large
 * preview and the small window in the sliding frame; a drag or a tap on the thumbnail strip
 * becomes a time to which that player seeks. Confirming grabs a still at the player's current time
 * and gives it to the delegate before the page pops. The thumbnails are grabbed on a background
 * queue and delivered singly on the main thread, and the shared gone_ flag stops that worker when
 * the page is destroyed. The asset URL has to be set before the view loads.
 */
#include "app/publishing/CoverChooserViewController.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "app/toolkit/CustomNaviBtn.h"
#include "platform/base/Bundle.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/MainQueue.h"
#include "platform/media/AssetImageGenerator.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerLayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace qv {

namespace {

// Times go to the player and the grabber in 1/600 s.
double atTimeScale600(double seconds) { return std::round(seconds * 600) / 600; }

// The grabber's tolerance: 0.1 s in sixths of a second, so one sixth.
constexpr double kGrabTolerance = 1.0 / 6;

// The drag seeks only past this change (the single-precision 0.1).
constexpr double kSeekThreshold = static_cast<double>(0.1f);

std::string pathOf(const std::string& url) {
    static const std::string scheme = "file://";
    return url.rfind(scheme, 0) == 0 ? url.substr(scheme.size()) : url;
}

// Hands work to the main thread and waits until it ran there, or until the
// page has gone (then the work may never run and the worker stops).
bool runOnMainAndWait(const std::shared_ptr<std::atomic<bool>>& gone, std::function<void()> work) {
    struct Handoff {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    // Shared by the worker and the queued block, because the worker may give up and return while
    // the block is still waiting to run; the block then still has a valid mutex to lock.
    auto handoff = std::make_shared<Handoff>();
    dispatchMainAsync([handoff, work = std::move(work)] {
        work();
        // The lock is taken after the work has run, so the worker is not kept from its regular
        // look at the flag while the main thread is busy.
        std::lock_guard lock(handoff->mutex);
        handoff->done = true;
        handoff->cv.notify_all();
    });
    std::unique_lock lock(handoff->mutex);
    while (!handoff->done) {
        if (*gone) return false;
        // Nothing signals the condition when the page goes, so the wait wakes about every 20 ms to
        // read the flag. The loop also absorbs spurious wake-ups.
        handoff->cv.wait_for(lock, std::chrono::milliseconds(20));
    }
    // Work that ran just as the page went also counts as a failure, so the caller stops.
    return !*gone;
}

}  // namespace

// The flag lives apart from the page, so the worker can still read it after the page has been
// destroyed.
CoverChooserViewController::CoverChooserViewController() : gone_(std::make_shared<std::atomic<bool>>(false)) {}

// The flag goes up before anything is released, so the worker stops at its next check. The layers
// are detached because their parent layers would otherwise go on holding them. The worker has its
// own reference to the generator, so a grab in progress outlives the reset here.
CoverChooserViewController::~CoverChooserViewController() {
    *gone_ = true;
    if (previewPlayLayer_) previewPlayLayer_->removeFromSuperlayer();
    if (sliderPlayLayer_) sliderPlayLayer_->removeFromSuperlayer();
    previewPlayLayer_.reset();
    sliderPlayLayer_.reset();
    playerItem_.reset();
    videoPlayer_.reset();
    imageGenerator_.reset();
}

void CoverChooserViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::blackColor());
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    // An eighth of the screen width, 40 at width 320. The order below matters: initViews sizes the
    // strip and the frame from it, and loadAsset puts its layers into the views that initViews
    // made.
    itemHeight_ = Screen::mainScreen().bounds().width() * 0.125;
    sliderItemGap_ = kSliderItemGap;
    createTopBar();
    initViews();
    loadAsset();
}

// Repeated on each appearance, as viewDidLoad runs once and another page may have shown the bars
// in between.
void CoverChooserViewController::viewWillAppear(bool) {
    StatusBar::setHidden(true);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
}

// Brings back the status bar for the next page; the navigation bar is left hidden.
void CoverChooserViewController::viewWillDisappear(bool) { StatusBar::setHidden(false); }

void CoverChooserViewController::createTopBar() {
    const double W = Screen::mainScreen().bounds().width();
    auto bar = View::make<ImageView>(Rect{0, 0, view()->bounds().width(), 44});
    bar->setImage(Image::named("top"));
    bar->setUserInteractionEnabled(true);
    view()->addSubview(bar);

    // The page owns the buttons and they own these closures, so a strong reference would form a
    // cycle and the page would never be freed.
    std::weak_ptr<CoverChooserViewController> weak =
        std::static_pointer_cast<CoverChooserViewController>(shared_from_this());
    backButton_ = CustomNaviBtn::topBarBackBtn([weak] {
        if (auto self = weak.lock()) self->stackBackAction();
    });
    bar->addSubview(backButton_);

    auto title = View::make<Label>(Rect{120, 0, W - 240, 44});
    title->setText(Bundle::main().localizedString("CoverChoose"));
    title->setFont(Font::systemFont(18));
    title->setTextColor(Color::rgb255(226, 216, 194));
    title->setTextAlignment(TextAlignment::Center);
    title->setBackgroundColor(Color::clearColor());
    title->setAutoresizingMask(AutoresizingFlexibleHeight);
    bar->addSubview(title);

    confirmButton_ = View::make<Button>(Rect{W - 43, 0, 40, 44});
    confirmButton_->setImage(Image::named("cover_chossed_finished"), ControlStateNormal);
    confirmButton_->setImage(Image::named("cover_chossed_finished"), ControlStateHighlighted);
    confirmButton_->setExclusiveTouch(true);
    confirmButton_->setAccessibilityLabel("确定");
    confirmButton_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) self->confirmAction();
    });
    bar->addSubview(confirmButton_);
}

// At width 320 the preview covers y 44 to 364, the strip starts at 402 and is 40 high, and the
// frame starts at 397 and is 50 square, so it stands out 5 points above and below the strip. The
// window inside it is inset by 2 and 46 square.
void CoverChooserViewController::initViews() {
    const double W = Screen::mainScreen().bounds().width();
    const double item = itemHeight_;
    std::weak_ptr<CoverChooserViewController> weak =
        std::static_pointer_cast<CoverChooserViewController>(shared_from_this());

    coverPreview_ = View::make<ImageView>(Rect{0, 44, W, W});
    coverPreview_->setClipsToBounds(true);
    view()->addSubview(coverPreview_);

    sliderBg_ = View::make<ImageView>(Rect{0, W + 82, W, item});
    sliderBg_->setUserInteractionEnabled(true);
    view()->addSubview(sliderBg_);

    // Lies exactly over the strip but below the frame, which is added later: a touch on the
    // frame's window drags, one elsewhere on the strip is a tap.
    tapArea_ = View::make<View>(sliderBg_->frame());
    tapArea_->setBackgroundColor(Color::clearColor());
    tapArea_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& g) {
        if (auto self = weak.lock()) self->handleSliderTap(g);
    }));
    tapArea_->setAccessibilityLabel(Bundle::main().localizedString("CoverChoose"));
    view()->addSubview(tapArea_);

    sliderViewFrame_ = View::make<ImageView>(Rect{sliderPosition_, W + 82 - 5, item + 10, item + 10});
    if (auto frameImage = Image::named("cover_choose_frame.png")) {
        // The 4-point edges keep their thickness while the middle stretches to the frame's size.
        sliderViewFrame_->setImage(frameImage->resizable(EdgeInsets{4, 4, 4, 4}, ImageResizingMode::Stretch));
    }
    sliderViewFrame_->setUserInteractionEnabled(true);
    view()->addSubview(sliderViewFrame_);

    sliderView_ = View::make<ImageView>(Rect{2, 2, item + 6, item + 6});
    sliderView_->setClipsToBounds(true);
    sliderView_->setUserInteractionEnabled(true);
    sliderView_->addGestureRecognizer(std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& g) {
        if (auto self = weak.lock()) self->handleSliderPan(g);
    }));
    sliderViewFrame_->addSubview(sliderView_);

    hintLabel_ = View::make<Label>(Rect{0, sliderViewFrame_->frame().maxY() + 33, W, 30});
    hintLabel_->setText(Bundle::main().localizedString("SlideCoverChoose"));
    hintLabel_->setFont(Font::systemFont(14));
    hintLabel_->setTextColor(Color::rgba(0.4, 0.4, 0.4));
    hintLabel_->setTextAlignment(TextAlignment::Center);
    hintLabel_->setBackgroundColor(Color::clearColor());
    view()->addSubview(hintLabel_);
}

// Without a URL no player and no generator exist; dragging then moves just the frame, and
// confirming reports a null image.
void CoverChooserViewController::loadAsset() {
    if (assetUrl_.empty()) return;
    const std::string path = pathOf(assetUrl_);

    // One paused player behind two layers: the preview and the frame's window.
    playerItem_ = PlayerItem::make(path);
    videoPlayer_ = Player::make();
    videoPlayer_->replaceCurrentItemWithPlayerItem(playerItem_);
    videoPlayer_->pause();
    previewPlayLayer_ = PlayerLayer::playerLayerWithPlayer(videoPlayer_);
    previewPlayLayer_->setFrame(coverPreview_->bounds());
    previewPlayLayer_->setBackgroundColor(Color::clearColor());
    coverPreview_->layer()->addSublayer(previewPlayLayer_);
    sliderPlayLayer_ = PlayerLayer::playerLayerWithPlayer(videoPlayer_);
    sliderPlayLayer_->setFrame(sliderView_->bounds());
    sliderPlayLayer_->setBackgroundColor(Color::clearColor());
    sliderView_->layer()->addSublayer(sliderPlayLayer_);

    imageGenerator_ = AssetImageGenerator::assetImageGeneratorWithPath(path);
    imageGenerator_->setRequestedTimeToleranceBefore(kGrabTolerance);
    imageGenerator_->setRequestedTimeToleranceAfter(kGrabTolerance);
    // Turns the stills as the track's transform asks, so a clip filmed upright does not give
    // sideways thumbnails.
    imageGenerator_->setAppliesPreferredTrackTransform(true);
    imageGenerator_->setMaximumSize(kMaximumPixels, kMaximumPixels);

    const auto asset = MediaAsset::open(path);
    // An unreadable asset counts as 0 seconds long, as does a negative or NaN length, so the times
    // computed from it are all 0.
    durationSeconds_ = asset && asset->isReadable() ? std::max(0.0, asset->duration().seconds()) : 0;

    thumbnailTimes_.clear();
    // Thumbnail i shows the moment at i eighths of the clip: for 12 s that is 0, 1.5, 3 and so on.
    // The empty image views are added in the same order, because thumbnailArrived finds its cell
    // by its position among the strip's subviews.
    for (int i = 0; i < kThumbnailCount; ++i) {
        thumbnailTimes_.push_back(atTimeScale600(i * durationSeconds_ * 0.125));
        sliderBg_->addSubview(View::make<ImageView>(Rect{i * itemHeight_, 0, itemHeight_, itemHeight_}));
    }

    // One frame after another on a global queue, each handed to the main
    // thread before the next is grabbed. The worker holds the page weakly:
    // once it has gone nothing more is grabbed and nothing is touched.
    std::weak_ptr<CoverChooserViewController> weak =
        std::static_pointer_cast<CoverChooserViewController>(shared_from_this());
    // Copied into locals so that the worker's closure captures them and not the page, whose
    // members it could not read once the page is destroyed.
    auto gone = gone_;
    auto generator = imageGenerator_;
    auto times = thumbnailTimes_;
    DispatchQueue::global()->async([weak, gone, generator, times] {
        for (size_t i = 0; i < times.size() && !*gone; ++i) {
            double actual = 0;
            std::string error;
            std::shared_ptr<Image> image = generator->copyImageAtTime(times[i], &actual, &error);
            if (*gone) return;
            // A failed grab is handed over too, as a null image; its cell stays empty and the loop
            // goes on to the next time.
            const bool delivered = runOnMainAndWait(gone, [weak, i, image] {
                if (auto self = weak.lock()) self->thumbnailArrived(static_cast<int>(i), image);
            });
            if (!delivered) return;
        }
    });
}

// Runs on the main thread, where views may be touched. The counter goes up for a null image as
// well, so it counts finished attempts, not pictures.
void CoverChooserViewController::thumbnailArrived(int index, const std::shared_ptr<Image>& image) {
    const auto& cells = sliderBg_->subviews();
    if (index < 0 || static_cast<size_t>(index) >= cells.size()) return;
    ++thumbnailsDelivered_;
    if (!image) return;  // an empty thumbnail
    if (auto cell = std::dynamic_pointer_cast<ImageView>(cells[static_cast<size_t>(index)])) cell->setImage(image);
    // The first frame also fills the preview and the window, beneath their player layers.
    if (index == 0) {
        sliderView_->setImage(image);
        coverPreview_->setImage(image);
    }
}

// The largest left position at which the frame still fits on the screen: 320 - 50 = 270.
double CoverChooserViewController::maxSliderPosition() const {
    return Screen::mainScreen().bounds().width() - sliderViewFrame_->frame().width();
}

// Derives the centre from sliderPosition_, so that value has to be updated first; the vertical
// position is kept.
void CoverChooserViewController::placeFrame() {
    Point centre = sliderViewFrame_->center();
    centre.x = sliderPosition_ + itemHeight_ * 0.5 + sliderItemGap_;
    sliderViewFrame_->setCenter(centre);
}

// Adds dx and clamps the result to 0 up to the maximum: from 260, a move of 30 stops at 270. The
// time is the same share of the clip as the position is of its range, so 135 of 270 in a 12 s clip
// gives 6 s. A range of zero or less gives time 0 and avoids the division.
void CoverChooserViewController::updateCoverPreview(double dx) {
    double p = sliderPosition_ + dx;
    if (p < 0) p = 0;
    sliderPosition_ = p;
    const double m = maxSliderPosition();
    if (sliderPosition_ > m) sliderPosition_ = m;
    placeFrame();
    const double t = m > 0 ? durationSeconds_ * sliderPosition_ / m : 0;
    // Compares with the last time sent to the player, not with the last event, so small steps add
    // up. In a 12 s clip one point is about 0.044 s, and a slow drag from the start seeks at the
    // third point. Zero tolerances ask for that exact time.
    if (std::fabs(preRequestTime_ - t) > kSeekThreshold) {
        if (videoPlayer_) videoPlayer_->seekToTime(atTimeScale600(t), 0, 0);
        preRequestTime_ = t;
    }
}

void CoverChooserViewController::handleSliderPan(GestureRecognizer& recognizer) {
    auto* pan = dynamic_cast<PanGestureRecognizer*>(&recognizer);
    if (!pan) return;
    const auto state = pan->state();
    // The end of a drag needs no work, as its moves have already been applied.
    if (state != GestureRecognizerState::Began && state != GestureRecognizerState::Changed) return;
    const Point translation = pan->translationInView(view().get());
    updateCoverPreview(translation.x);
    // Resets the translation so that the next event brings just the new movement; otherwise the
    // distance already applied would be added again.
    pan->setTranslation(Point{0, 0}, view().get());
}

// Jumps to the thumbnail under the finger. With 40-point cells and a 12 s clip, x = 130 gives k =
// 3, so the player goes to 4.5 s, the time at which that thumbnail was grabbed, and the frame to
// 120. For k = 7 the position 280 is cut to 270.
void CoverChooserViewController::handleSliderTap(GestureRecognizer& recognizer) {
    if (recognizer.state() != GestureRecognizerState::Ended) return;
    const double x = recognizer.locationInView(sliderBg_.get()).x;
    const int k = itemHeight_ > 0 ? static_cast<int>(x / itemHeight_) : 0;
    if (videoPlayer_) videoPlayer_->seekToTime(atTimeScale600(durationSeconds_ * k * 0.125), 0, 0);
    sliderPosition_ = std::min(k * itemHeight_, maxSliderPosition());
    placeFrame();
}

void CoverChooserViewController::confirmAction() {
    // Keeps the page alive through the pop.
    auto keep = shared_from_this();
    std::shared_ptr<Image> image;
    if (imageGenerator_) {
        // The still comes from where the player stands, not from the slider; without a current
        // item the time is 0.
        const double time = videoPlayer_ && videoPlayer_->currentItem() ? videoPlayer_->currentTime() : 0;
        double actual = 0;
        std::string error;
        image = imageGenerator_->copyImageAtTime(time, &actual, &error);
    }
    // The delegate is told even when no image could be made, so it must be ready for null.
    if (auto d = delegate_.lock()) d->CoverBeenChosed(image);
    stackBackAction();
}

// Serves the back button as well, which leaves without telling the delegate anything.
void CoverChooserViewController::stackBackAction() {
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

}  // namespace qv
