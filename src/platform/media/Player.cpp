#include "platform/media/Player.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioSession.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Timer.h"
#include "platform/media/AudioFileReader.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/VideoFrameReader.h"
#include "platform/ui/Image.h"

namespace qv {

namespace {

std::string pathOfURL(const std::string& url) {
    static const std::string scheme = "file://";
    if (url.compare(0, scheme.size(), scheme) == 0) return url.substr(scheme.size());
    return url;
}

std::shared_ptr<const Image> imageOfFrame(const VideoFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0) return nullptr;
    SwsContext* sws = sws_getContext(frame.width, frame.height, AV_PIX_FMT_NV12, frame.width, frame.height,
                                     AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    if (!sws) return nullptr;
    const int* coefficients = sws_getCoefficients(frame.bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    sws_setColorspaceDetails(sws, coefficients, frame.fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             0, 1 << 16, 1 << 16);
    std::vector<uint32_t> pixels(static_cast<size_t>(frame.width) * frame.height);
    const uint8_t* src[4] = {frame.luma.data(), frame.chroma.data(), nullptr, nullptr};
    const int srcStride[4] = {frame.lumaStride, frame.chromaStride, 0, 0};
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(pixels.data()), nullptr, nullptr, nullptr};
    const int dstStride[4] = {frame.width * 4, 0, 0, 0};
    sws_scale(sws, src, srcStride, 0, frame.height, dst, dstStride);
    sws_freeContext(sws);
    for (auto& p : pixels) p |= 0xff000000u;
    return Image::fromPixels(frame.width, frame.height, std::move(pixels));
}

}  // namespace

// The decoding state of an item: a reader moving forward through the
// pictures, the picture shown now and the next one, and the whole sound.
struct PlayerItem::Impl {
    std::unique_ptr<VideoFrameReader> reader;
    std::shared_ptr<VideoFrame> shown;
    std::shared_ptr<VideoFrame> next;
    std::shared_ptr<const Image> image;
    const VideoFrame* imageOf = nullptr;
    bool brokeOff = false;  // the data ended well before the item's end
    std::shared_ptr<const DecodedAudio> audio;
};

PlayerItem::PlayerItem() : impl_(std::make_unique<Impl>()) {}
PlayerItem::~PlayerItem() = default;

std::shared_ptr<PlayerItem> PlayerItem::make(const std::string& url) {
    auto item = std::shared_ptr<PlayerItem>(new PlayerItem());
    item->url_ = url;
    item->path_ = pathOfURL(url);
    return item;
}

bool PlayerItem::hasAudio() const { return impl_->audio && impl_->audio->frameCount() > 0; }

void PlayerItem::load() {
    if (status_ != PlayerItemStatus::Unknown) return;
    auto fail = [this](std::string why) {
        status_ = PlayerItemStatus::Failed;
        error_ = std::move(why);
        impl_->reader.reset();
    };
    auto asset = MediaAsset::open(path_);
    if (!asset->isReadable() || !asset->hasVideo()) return fail("the file holds no playable clip");
    impl_->reader = VideoFrameReader::open(path_);
    if (!impl_->reader) return fail("the clip's pictures cannot be decoded");
    impl_->shown = impl_->reader->copyNextFrame();
    if (!impl_->shown) return fail("the clip has no picture");
    impl_->next = impl_->reader->copyNextFrame();
    duration_ = std::max(0.0, asset->duration().seconds());
    width_ = impl_->shown->width;
    height_ = impl_->shown->height;
    if (asset->hasAudio()) {
        const auto frames = static_cast<int64_t>(std::ceil((duration_ + 1) * 48000));
        auto audio = std::make_shared<DecodedAudio>(AudioFileReader::read(path_, frames));
        if (audio->sampleRate > 0 && audio->frameCount() > 0) impl_->audio = std::move(audio);
    }
    status_ = PlayerItemStatus::ReadyToPlay;
}

std::shared_ptr<const Image> PlayerItem::imageAt(double seconds) {
    if (status_ != PlayerItemStatus::ReadyToPlay) return nullptr;
    Impl& d = *impl_;
    if (d.shown && seconds + 1e-9 < d.shown->presentationTime.seconds()) {
        // Back in time: read again from the start.
        d.reader = VideoFrameReader::open(path_);
        d.shown = d.reader ? d.reader->copyNextFrame() : nullptr;
        d.next = d.reader && d.shown ? d.reader->copyNextFrame() : nullptr;
    }
    while (d.next && d.next->presentationTime.seconds() <= seconds + 1e-9) {
        d.shown = std::move(d.next);
        d.next = d.reader->copyNextFrame();
    }
    if (!d.next && d.shown && d.reader) {
        // The last picture: anything more than a second short of the end
        // means the data broke off.
        if (duration_ - d.shown->presentationTime.seconds() > 1.0) d.brokeOff = true;
    }
    if (!d.shown) return nullptr;
    if (d.imageOf != d.shown.get() || !d.image) {
        d.image = imageOfFrame(*d.shown);
        d.imageOf = d.shown.get();
    }
    return d.image;
}

// The sound being played: the output thread reads it from the position the
// main thread sets.
struct Player::Sound {
    std::shared_ptr<const DecodedAudio> audio;
    std::atomic<double> position{0};  // in the file's frames
};

struct Player::Observers {
    ObserverToken interruption;
};

Player::Player() = default;

Player::~Player() {
    if (endTimer_) endTimer_->invalidate();
    for (auto& [token, observer] : timeObservers_)
        if (observer.timer) observer.timer->invalidate();
    stopSound();
}

std::shared_ptr<Player> Player::make(const std::optional<std::string>& url) {
    auto player = std::shared_ptr<Player>(new Player());
    player->initWithURL(url);
    return player;
}

void Player::initWithURL(const std::optional<std::string>& url) {
    observers_ = std::make_unique<Observers>();
    std::weak_ptr<Player> weak = weak_from_this();
    observers_->interruption = NotificationCenter::defaultCenter().addObserver(
        AudioSession::InterruptionNotification, [weak](const Notification& n) {
            auto it = n.userInfo.find(AudioSession::InterruptionTypeKey);
            if (it == n.userInfo.end()) return;
            const auto* type = std::any_cast<unsigned>(&it->second);
            if (!type || *type != AudioSession::InterruptionTypeBegan) return;
            if (auto self = weak.lock()) self->interruptionBegan();
        });
    if (url) replaceCurrentItemWithPlayerItem(PlayerItem::make(*url));
}

void Player::interruptionBegan() {
    // The platform pauses playback for the other application.
    setRate(0.0f);
}

void Player::replaceCurrentItemWithPlayerItem(std::shared_ptr<PlayerItem> item) {
    if (item == item_) return;
    stopSound();
    item_ = std::move(item);
    anchorTime_ = 0;
    anchorClock_ = RunLoop::main().now();
    endReported_ = false;
    if (endTimer_) endTimer_->invalidate();
    endTimer_.reset();
    std::weak_ptr<Player> weak = weak_from_this();
    if (!item_) {
        RunLoop::main().post([weak] {
            auto self = weak.lock();
            if (self && !self->item_ && self->statusObserver_) self->statusObserver_(std::nullopt);
        });
        return;
    }
    std::weak_ptr<PlayerItem> weakItem = item_;
    if (item_->status_ == PlayerItemStatus::Unknown && !item_->loadQueued_) {
        item_->loadQueued_ = true;
        RunLoop::main().post([weak, weakItem] {
            auto it = weakItem.lock();
            if (!it) return;
            it->load();
            if (auto self = weak.lock()) self->itemLoaded(it);
        });
    } else {
        RunLoop::main().post([weak, weakItem] {
            auto it = weakItem.lock();
            auto self = weak.lock();
            if (it && self) self->itemLoaded(it);
        });
    }
}

void Player::itemLoaded(const std::shared_ptr<PlayerItem>& item) {
    if (item != item_) return;
    anchorClock_ = RunLoop::main().now();
    scheduleEnd();
    updateSound();
    notifyStatus();
}

void Player::notifyStatus() {
    if (!statusObserver_ || !item_) return;
    auto keep = shared_from_this();
    statusObserver_(item_->status());
}

double Player::currentTime() const { return timeAtClock(RunLoop::main().now()); }

double Player::timeAtClock(double clock) const {
    if (!item_ || item_->status() != PlayerItemStatus::ReadyToPlay) return anchorTime_;
    const double t = anchorTime_ + (clock - anchorClock_) * rate_;
    return std::clamp(t, 0.0, item_->duration());
}

void Player::rebase() {
    anchorTime_ = currentTime();
    anchorClock_ = RunLoop::main().now();
}

void Player::setRate(float rate) {
    rebase();
    const bool changed = (rate_ > 0) != (rate > 0);
    rate_ = std::max(0.0f, rate);
    scheduleEnd();
    updateSound();
    if (changed) updateTimeObservers(true);
}

Player::TimeObserverToken Player::addPeriodicTimeObserverForInterval(double interval,
                                                                     std::function<void(double)> block) {
    const TimeObserverToken token = nextTimeObserver_++;
    if (!block || !(interval > 0)) return token;
    TimeObserver& observer = timeObservers_[token];
    observer.interval = interval;
    observer.block = std::make_shared<std::function<void(double)>>(std::move(block));
    updateTimeObservers(false);
    return token;
}

void Player::removeTimeObserver(TimeObserverToken token) {
    auto it = timeObservers_.find(token);
    if (it == timeObservers_.end()) return;
    if (it->second.timer) it->second.timer->invalidate();
    timeObservers_.erase(it);
}

void Player::updateTimeObservers(bool jumped) {
    std::weak_ptr<Player> weak = weak_from_this();
    const bool playing = rate_ > 0;
    for (auto& [token, observer] : timeObservers_) {
        if (!playing && observer.timer) {
            observer.timer->invalidate();
            observer.timer.reset();
        }
        if (playing && !observer.timer) {
            std::weak_ptr<std::function<void(double)>> block = observer.block;
            observer.timer = Timer::scheduled(observer.interval, true, [weak, block](Timer&) {
                auto self = weak.lock();
                auto call = block.lock();
                if (self && call) (*call)(self->currentTime());
            });
        }
        if (jumped) {
            std::weak_ptr<std::function<void(double)>> block = observer.block;
            RunLoop::main().post([weak, block] {
                auto self = weak.lock();
                auto call = block.lock();
                if (self && call) (*call)(self->currentTime());
            });
        }
    }
}

void Player::seekToTime(double seconds, double toleranceBefore, double toleranceAfter) {
    if ((toleranceBefore > 0 || toleranceAfter > 0) && item_ && item_->status() == PlayerItemStatus::ReadyToPlay) {
        // Any picture start inside the window will do: the one on screen at the time.
        item_->imageAt(std::max(0.0, seconds));
        if (const auto& shown = item_->impl_->shown) {
            const double start = shown->presentationTime.seconds();
            if (start <= seconds && seconds - start <= toleranceBefore) seconds = start;
        }
    }
    seekToTime(seconds);
}

void Player::seekToTime(double seconds) {
    const double end = item_ && item_->status() == PlayerItemStatus::ReadyToPlay ? item_->duration() : 0;
    anchorTime_ = std::clamp(seconds, 0.0, end);
    anchorClock_ = RunLoop::main().now();
    endReported_ = false;
    scheduleEnd();
    if (sound_ && sound_->audio) sound_->position = anchorTime_ * sound_->audio->sampleRate;
    updateTimeObservers(true);
}

void Player::scheduleEnd() {
    if (endTimer_) endTimer_->invalidate();
    endTimer_.reset();
    if (!item_ || item_->status() != PlayerItemStatus::ReadyToPlay || rate_ <= 0 || endReported_) return;
    const double left = (item_->duration() - currentTime()) / rate_;
    std::weak_ptr<Player> weak = weak_from_this();
    endTimer_ = Timer::scheduled(std::max(0.0, left), false, [weak](Timer&) {
        if (auto self = weak.lock()) self->reachedEnd();
    });
}

void Player::reachedEnd() {
    endTimer_.reset();
    if (!item_) return;
    rebase();
    endReported_ = true;
    auto item = item_;
    if (actionAtItemEnd_ == PlayerActionAtItemEnd::Pause) setRate(0.0f);
    else updateSound();
    auto keep = shared_from_this();
    if (item->impl_->brokeOff) {
        NotificationCenter::defaultCenter().post(AVPlayerItemFailedToPlayToEndTimeNotification, item,
                                                 {{"error", std::string("the clip's data broke off")}});
    } else {
        NotificationCenter::defaultCenter().post(AVPlayerItemDidPlayToEndTimeNotification, item);
    }
}

std::shared_ptr<const Image> Player::currentImage() const { return imageAtClock(RunLoop::main().now()); }

std::shared_ptr<const Image> Player::imageAtClock(double clock) const {
    if (!item_) return nullptr;
    return item_->imageAt(timeAtClock(clock));
}

void Player::updateSound() {
    const bool wanted = item_ && item_->status() == PlayerItemStatus::ReadyToPlay && item_->hasAudio() && rate_ > 0 &&
                        !endReported_;
    if (!wanted) {
        stopSound();
        return;
    }
    if (!sound_ || sound_->audio != item_->impl_->audio) {
        stopSound();
        sound_ = std::make_shared<Sound>();
        sound_->audio = item_->impl_->audio;
    }
    sound_->position = currentTime() * sound_->audio->sampleRate;
    if (output_) return;
    output_ = AudioOutput::make();
    std::shared_ptr<Sound> sound = sound_;
    const bool started = output_->start([sound](float* left, float* right, uint32_t frames) {
        const DecodedAudio& a = *sound->audio;
        // The file's own rate is stepped to the output's by nearest sample.
        const double step = a.sampleRate / AudioOutput::kSampleRate;
        double pos = sound->position.load();
        for (uint32_t i = 0; i < frames; ++i, pos += step) {
            const auto at = static_cast<size_t>(pos);
            left[i] = at < a.frameCount() ? a.left[at] : 0.0f;
            right[i] = at < a.frameCount() ? a.right[at] : 0.0f;
        }
        sound->position = pos;
    });
    if (!started) output_.reset();
}

void Player::stopSound() {
    if (output_) output_->stop();
    output_.reset();
}

}  // namespace qv
