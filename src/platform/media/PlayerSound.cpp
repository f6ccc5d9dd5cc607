// The player's sound: the item's decoded sound played into the audio layer's
// output from where the picture is, started, moved and stopped with it.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/audio/AudioOutput.h"
#include "platform/base/RunLoop.h"
#include "platform/media/AudioFileReader.h"
#include "platform/media/Player.h"

namespace qv {

namespace {

// The longest a start of play holds the picture for the sound: a sound
// server that is slow to answer, stalled or gone costs the picture no more.
constexpr double kSoundWait = 0.5;
// A sound that passed the end by itself (a looping clip) and lies this close
// to where a seek to the start puts the picture plays on from where it is:
// what the output pulled runs ahead of what is heard by the sound server's
// buffer, which a server may grow to a few tenths of a second on a busy
// machine.
constexpr double kLoopSlack = 0.5;
// A sound whose output began pulling this far from where the picture is (it
// opened after the picture stopped waiting) joins where the picture is.
constexpr double kJoinSlack = 0.25;
// A sound this much shorter than the picture (the encoder's last packet)
// goes on from the start at its own end rather than after a gap.
constexpr double kShortSound = 0.1;

}  // namespace

// The sound being played: the output thread reads it from the position the
// main thread sets and moves the position on at the output's pace.
struct Player::Sound {
    std::shared_ptr<const DecodedAudio> audio;
    std::atomic<double> position{0};  // in the file's frames
    // Where the sound goes on from the start by itself (the item's end, in
    // the file's frames), so that a clip looped at its end is heard without
    // a gap; 0: it goes silent there.
    std::atomic<double> wrapAt{0};
    std::atomic<uint64_t> wraps{0};  // passes over wrapAt
    std::atomic<bool> pulled{false};
};

double Player::startClock() const {
    const double now = RunLoop::main().now();
    return holding_ ? std::max(now, anchorClock_) : now;
}

void Player::holdForSound() {
    if (holding_ || holdSpent_ || soundPulling_ || !item_->hasSoundTrack()) return;
    // Only the sound device starts late; the null output pulls at once.
    if (AudioOutput::chosenKind() != AudioOutputKind::Device) return;
    holdSpent_ = true;
    anchorTime_ = currentTime();
    anchorClock_ = RunLoop::main().now() + kSoundWait;
    holding_ = true;
    scheduleEnd();
}

void Player::soundStarted(uint64_t generation) {
    if (!output_ || generation != soundGeneration_ || soundPulling_) return;
    soundPulling_ = true;
    const double now = RunLoop::main().now();
    if (holding_) {
        holding_ = false;
        if (anchorClock_ > now) {
            anchorClock_ = now;
            scheduleEnd();
        }
    }
    // A sound that came later than its wait joins where the picture is.
    const double rate = sound_->audio->sampleRate;
    const double target = currentTime() * rate;
    if (std::fabs(sound_->position.load() - target) > kJoinSlack * rate) sound_->position = target;
}

void Player::seekSound() {
    if (!sound_ || !sound_->audio) return;
    const double rate = sound_->audio->sampleRate;
    const double target = anchorTime_ * rate;
    const uint64_t wraps = sound_->wraps.load();
    const bool looped = wraps != soundWraps_ && anchorTime_ == 0;
    soundWraps_ = wraps;
    // A clip looped at its end: its sound went on from the start already.
    if (looped && std::fabs(sound_->position.load() - target) <= kLoopSlack * rate) return;
    sound_->position = target;
}

void Player::updateSound() {
    const bool playing = item_ && item_->status() == PlayerItemStatus::ReadyToPlay && rate_ > 0 && !endReported_;
    if (!playing) {
        stopSound();
        return;
    }
    auto audio = item_->decodedSound();
    if (sound_ && sound_->audio != audio) stopSound();
    holdForSound();
    if (!audio || audio->frameCount() == 0 || output_) return;  // a sound still decoding joins when it arrives
    if (!sound_) {
        sound_ = std::make_shared<Sound>();
        sound_->audio = audio;
    }
    sound_->position = currentTime() * audio->sampleRate;
    const double end = item_->duration() * audio->sampleRate, length = static_cast<double>(audio->frameCount());
    const double wrapAt = length < end && end - length < kShortSound * audio->sampleRate ? length : end;
    sound_->wrapAt = actionAtItemEnd_ == PlayerActionAtItemEnd::None ? wrapAt : 0.0;
    sound_->pulled = false;
    soundWraps_ = sound_->wraps.load();
    output_ = AudioOutput::make();
    const uint64_t generation = ++soundGeneration_;
    std::weak_ptr<Player> weak = weak_from_this();
    std::shared_ptr<Sound> sound = sound_;
    const bool started = output_->start([sound, weak, generation](float* left, float* right, uint32_t frames) {
        const DecodedAudio& a = *sound->audio;
        // The file's own rate is stepped to the output's by nearest sample.
        const double step = a.sampleRate / AudioOutput::kSampleRate;
        const double wrapAt = sound->wrapAt.load();
        double start = sound->position.load();
        double pos = start;
        for (uint32_t i = 0; i < frames; ++i, pos += step) {
            if (wrapAt > 0 && pos >= wrapAt) {
                pos -= wrapAt;
                ++sound->wraps;
            }
            const auto at = static_cast<size_t>(std::max(0.0, pos));
            left[i] = at < a.frameCount() ? a.left[at] : 0.0f;
            right[i] = at < a.frameCount() ? a.right[at] : 0.0f;
        }
        // The main thread may have moved the position meanwhile: keep its move.
        sound->position.compare_exchange_strong(start, pos);
        if (!sound->pulled.exchange(true)) {
            RunLoop::main().post([weak, generation] {
                if (auto self = weak.lock()) self->soundStarted(generation);
            });
        }
    });
    if (!started) output_.reset();
}

void Player::stopSound() {
    if (output_) output_->stop();
    output_.reset();
    soundPulling_ = false;
    holdSpent_ = false;
    if (holding_) {
        // The time stood while the picture waited: it moves from now.
        holding_ = false;
        anchorClock_ = std::min(anchorClock_, RunLoop::main().now());
    }
}

}  // namespace qv
