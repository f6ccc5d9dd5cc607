#include "platform/media/AudioPlayer.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/audio/AudioOutput.h"
#include "platform/audio/HeardClock.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Timer.h"
#include "platform/media/AudioFileReader.h"

namespace qv {

namespace {

std::string pathOf(const std::string& url) {
    static const std::string scheme = "file://";
    return url.compare(0, scheme.size(), scheme) == 0 ? url.substr(scheme.size()) : url;
}

// The longest a start holds the player's time for the sound device's first
// slice (see startSound).
constexpr double kSoundWait = 0.5;
// More than this much short of the declared end means the data broke off.
constexpr double kBrokenOffSeconds = 1.0;
// At most this much of a file is decoded (about 17 minutes at 44.1 kHz).
constexpr int64_t kMaxFrames = 44100000;

// Files are decoded one at a time, in the order asked: a player dropped
// before its turn costs nothing, and the one asked for last is never held
// up by more than the decode under way.
const std::shared_ptr<DispatchQueue>& decodeQueue() {
    static auto* queue = new std::shared_ptr<DispatchQueue>(DispatchQueue::serial("AudioPlayer.decode"));
    return *queue;
}

}  // namespace

// The sound being played: the output thread reads it from the position the
// main thread last set and moves the position on at the output's pace.
struct AudioPlayer::Sound {
    std::shared_ptr<const DecodedAudio> audio;
    std::atomic<double> position{0};  // in the file's frames
    // One more each time the main thread moves the position (moveSound).
    std::atomic<uint64_t> moves{0};
    // The clock of the sound heard where the sound device plays it.
    HeardClock clock;
    std::atomic<uint64_t> sounded{0};
    std::atomic<bool> pulled{false};
    std::mutex observerMutex;
    SoundObserver observer;
};

std::shared_ptr<AudioPlayer> AudioPlayer::initWithContentsOfURL(const std::string& url, std::string* error) {
    const std::string path = pathOf(url);
    DecodedAudio probe = AudioFileReader::read(path, 1);
    if (probe.sampleRate <= 0 || probe.frameCount() == 0) {
        if (error) *error = "the file holds no readable sound: " + path;
        return nullptr;
    }
    std::shared_ptr<AudioPlayer> player(new AudioPlayer());
    player->url_ = url;
    player->path_ = path;
    player->sampleRate_ = probe.sampleRate;
    player->declaredDuration_ = static_cast<double>(probe.fileLengthFrames) / probe.sampleRate;
    player->duration_ = player->declaredDuration_;
    player->sound_ = std::make_shared<Sound>();
    return player;
}

AudioPlayer::~AudioPlayer() {
    if (endTimer_) endTimer_->invalidate();
    stopSound();
}

bool AudioPlayer::prepareToPlay() {
    if (audio_ || decoding_) return true;
    if (undecodable_) return false;
    decoding_ = true;
    std::weak_ptr<AudioPlayer> weak = weak_from_this();
    decodeQueue()->async([weak, path = path_] {
        if (weak.expired()) return;  // dropped before its turn
        std::shared_ptr<const DecodedAudio> audio =
            std::make_shared<DecodedAudio>(AudioFileReader::read(path, kMaxFrames));
        DispatchQueue::main()->async([weak, audio] {
            if (auto self = weak.lock()) self->decoded(audio);
        });
    });
    return true;
}

void AudioPlayer::decoded(std::shared_ptr<const DecodedAudio> audio) {
    decoding_ = false;
    if (audio->sampleRate <= 0 || audio->frameCount() == 0) {
        // Nothing to play: a play asked meanwhile ends without a sound.
        undecodable_ = true;
        playing_ = false;
        return;
    }
    sampleRate_ = audio->sampleRate;
    const double decodedSeconds = static_cast<double>(audio->frameCount()) / sampleRate_;
    // The length is what can be heard; an unknown declared length is the decoded one.
    if (declaredDuration_ <= 0) declaredDuration_ = decodedSeconds;
    duration_ = std::min(declaredDuration_, decodedSeconds);
    if (declaredDuration_ - decodedSeconds <= kBrokenOffSeconds) duration_ = decodedSeconds;
    anchorTime_ = std::min(anchorTime_, duration_);
    if (playing_ && anchorTime_ >= duration_) anchorTime_ = 0;  // as play() does at the end
    audio_ = std::move(audio);
    sound_->audio = audio_;
    moveSound(anchorTime_);
    // A play asked while decoding starts now, from where it was asked to.
    if (playing_) startPlaying();
}

bool AudioPlayer::play() {
    if (!prepareToPlay()) return false;
    if (playing_) return true;
    if (anchorTime_ >= duration_) anchorTime_ = 0;
    playing_ = true;
    if (audio_) startPlaying();
    return true;
}

void AudioPlayer::startPlaying() {
    anchorClock_ = RunLoop::main().now();
    startSound();
    scheduleEnd();
}

void AudioPlayer::pause() {
    if (!playing_) return;
    anchorTime_ = currentTime();
    playing_ = false;
    holding_ = false;
    if (endTimer_) endTimer_->invalidate();
    endTimer_.reset();
    stopSound();
}

void AudioPlayer::stop() {
    pause();
    loopsDone_ = 0;
}

double AudioPlayer::currentTime() const {
    if (!playing_ || !audio_) return anchorTime_;
    // The sound heard is the time where the device plays it; it shows no
    // earlier than where the sound was last moved to.
    if (const auto heard = heardTime()) return std::clamp(*heard, anchorTime_, std::max(anchorTime_, duration_));
    return std::min(duration_, anchorTime_ + std::max(0.0, RunLoop::main().now() - anchorClock_));
}

std::optional<double> AudioPlayer::heardTime() const {
    if (!output_ || holding_ || !sound_->pulled.load() || output_->kind() != AudioOutputKind::Device)
        return std::nullopt;
    const double now = HeardClock::steadySeconds();
    return sound_->clock.heardAt(now, now, sound_->moves.load());
}

void AudioPlayer::moveSound(double seconds) {
    sound_->position = seconds * sampleRate_;
    ++sound_->moves;
}

void AudioPlayer::setCurrentTime(double seconds) {
    if (!std::isfinite(seconds)) seconds = 0;
    anchorTime_ = std::clamp(seconds, 0.0, std::max(0.0, duration_));
    // A hold for the sound's first slice stays.
    anchorClock_ = holding_ ? std::max(anchorClock_, RunLoop::main().now()) : RunLoop::main().now();
    if (sound_) moveSound(anchorTime_);
    if (playing_ && audio_) scheduleEnd();
}

uint64_t AudioPlayer::framesSounded() const { return sound_ ? sound_->sounded.load() : 0; }

void AudioPlayer::setSoundObserver(SoundObserver observer) {
    std::lock_guard<std::mutex> lock(sound_->observerMutex);
    sound_->observer = std::move(observer);
}

void AudioPlayer::scheduleEnd() {
    if (endTimer_) endTimer_->invalidate();
    std::weak_ptr<AudioPlayer> weak = weak_from_this();
    // From the end of a hold for the sound's first slice.
    const double left = std::max(0.0, anchorClock_ - RunLoop::main().now()) + std::max(0.0, duration_ - anchorTime_);
    endTimer_ = Timer::scheduled(left, false, [weak](Timer&) {
        if (auto self = weak.lock()) self->reachedEnd();
    });
}

void AudioPlayer::reachedEnd() {
    endTimer_.reset();
    if (!playing_) return;
    // The sound is not heard to its end yet (the device's buffer, a stall):
    // the end is when it is.
    if (const auto heard = heardTime(); heard && *heard < duration_ - 1e-3) {
        anchorTime_ = std::max(anchorTime_, *heard);
        anchorClock_ = RunLoop::main().now();
        scheduleEnd();
        return;
    }
    if (numberOfLoops_ < 0 || loopsDone_ < numberOfLoops_) {
        ++loopsDone_;
        anchorTime_ = 0;
        anchorClock_ = RunLoop::main().now();
        moveSound(0);
        scheduleEnd();
        return;
    }
    // Played out: the time goes back to the start, as after a natural end.
    playing_ = false;
    anchorTime_ = 0;
    loopsDone_ = 0;
    stopSound();
    const bool brokeOff = declaredDuration_ - duration_ > kBrokenOffSeconds;
    auto self = shared_from_this();  // a delegate may drop its player
    if (brokeOff) {
        if (auto d = delegate_.lock()) d->audioPlayerDecodeErrorDidOccur(*this, "the file's data broke off");
    }
    if (auto d = delegate_.lock()) d->audioPlayerDidFinishPlaying(*this, !brokeOff);
}

void AudioPlayer::startSound() {
    if (!audio_) return;
    moveSound(currentTime());
    if (output_) return;
    output_ = AudioOutput::make();
    std::shared_ptr<Sound> sound = sound_;
    sound->pulled = false;
    const uint64_t generation = ++soundGeneration_;
    std::weak_ptr<AudioPlayer> weak = weak_from_this();
    const AudioOutput* out = output_.get();  // stopped before it goes
    const bool started = output_->start([sound, weak, generation, out](float* left, float* right, uint32_t frames) {
        const DecodedAudio& a = *sound->audio;
        // The file's own rate is stepped to the output's by nearest sample.
        const double step = a.sampleRate / AudioOutput::kSampleRate;
        const uint64_t moves = sound->moves.load();
        const double now = HeardClock::steadySeconds();
        const double heardAt = now + out->delay();
        double start = sound->position.load();
        const double first = start;
        double pos = start;
        uint64_t real = 0;
        for (uint32_t i = 0; i < frames; ++i, pos += step) {
            const auto at = static_cast<size_t>(pos);
            const bool inside = pos >= 0 && at < a.frameCount();
            left[i] = inside ? a.left[at] : 0.0f;
            right[i] = inside ? a.right[at] : 0.0f;
            if (inside) ++real;
        }
        // The main thread may have moved the position meanwhile: keep its move.
        if (sound->position.compare_exchange_strong(start, pos))
            sound->clock.pulled(moves, heardAt, first / a.sampleRate, pos / a.sampleRate, now);
        sound->sounded += real;
        if (!sound->pulled.exchange(true)) {
            RunLoop::main().post([weak, generation] {
                if (auto self = weak.lock()) self->soundStarted(generation);
            });
        }
        std::lock_guard<std::mutex> lock(sound->observerMutex);
        if (sound->observer) sound->observer(left, right, frames);
    });
    if (!started) {
        output_.reset();
        return;
    }
    // The sound device opens on its worker, a moment after this: the time
    // stands until it pulls its first slice (at most kSoundWait), so that
    // the file is heard from where it starts to where it ends. The null
    // output pulls at once.
    if (output_->kind() == AudioOutputKind::Device && playing_) {
        holding_ = true;
        anchorClock_ = RunLoop::main().now() + kSoundWait;
    }
}

void AudioPlayer::soundStarted(uint64_t generation) {
    if (generation != soundGeneration_ || !holding_) return;
    holding_ = false;
    const double now = RunLoop::main().now();
    if (anchorClock_ <= now) return;
    anchorClock_ = now;
    if (playing_ && audio_) scheduleEnd();
}

void AudioPlayer::stopSound() {
    if (output_) output_->stop();
    output_.reset();
    if (holding_) {
        holding_ = false;
        anchorClock_ = std::min(anchorClock_, RunLoop::main().now());
    }
}

}  // namespace qv
