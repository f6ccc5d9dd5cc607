// The player's sound: the item's decoded sound played into the audio layer's
// output from where the picture is, started, moved and stopped with it.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/audio/AudioOutput.h"
#include "platform/audio/HeardClock.h"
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
// A sound whose output began pulling this far behind where the picture is
// (it opened after the picture stopped waiting) joins where the picture is.
constexpr double kJoinSlack = 0.05;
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
    // One more each time the main thread moves the position: what was
    // pulled before a move says nothing of the sound heard after it.
    std::atomic<uint64_t> moves{0};

    // The clock of the sound heard (seconds into the sound, counting its
    // passes over wrapAt), from the output's last slices.
    HeardClock clock;
};

std::optional<double> Player::soundTimeAt(double clock) const {
    if (!sound_ || !sound_->audio || !output_ || !soundPulling_ || holding_ || rate_ != 1.0f || endReported_)
        return std::nullopt;
    if (output_->kind() != AudioOutputKind::Device) return std::nullopt;
    const double now = HeardClock::steadySeconds();
    const auto heard = sound_->clock.heardAt(clock - RunLoop::main().now() + now, now, sound_->moves.load());
    if (!heard) return std::nullopt;
    // Seconds into this pass of the clip.
    const double pass = sound_->wrapAt.load() / sound_->audio->sampleRate;
    return std::max(soundFloor_, *heard - static_cast<double>(soundWraps_) * pass);
}

void Player::moveSound(double seconds) {
    sound_->position = seconds * sound_->audio->sampleRate;
    ++sound_->moves;
    soundFloor_ = std::max(0.0, seconds);
}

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
    const double now = RunLoop::main().now();
    const bool held = holding_;
    if (holding_) {
        holding_ = false;
        if (anchorClock_ > now) {
            anchorClock_ = now;
            scheduleEnd();
        }
    }
    // Where the picture is before the sound leads it.
    const double picture = currentTime();
    soundPulling_ = true;
    // A sound that came later than its wait joins where the picture is,
    // heard from there once the device has played what it holds; the
    // picture waits for it there. One in time leads the picture from its
    // first sample.
    if (!held && picture - soundFloor_ > kJoinSlack) moveSound(picture + output_->delay());
    soundFloor_ = std::max(soundFloor_, picture);
}

void Player::seekSound() {
    if (!sound_ || !sound_->audio) return;
    const double rate = sound_->audio->sampleRate;
    const double target = anchorTime_ * rate;
    const uint64_t wraps = sound_->wraps.load();
    const bool looped = wraps != soundWraps_ && anchorTime_ == 0;
    soundWraps_ = wraps;
    // A clip looped at its end: its sound went on from the start already.
    if (looped && std::fabs(sound_->position.load() - target) <= kLoopSlack * rate) {
        soundFloor_ = anchorTime_;
        return;
    }
    moveSound(anchorTime_);
}

void Player::updateSound() {
    const bool playing = item_ && item_->status() == PlayerItemStatus::ReadyToPlay && rate_ > 0 && !endReported_;
    if (!playing) {
        stopSound();
        return;
    }
    auto audio = item_->decodedSound();
    // Another item's sound (the item was replaced) is let go whole: kept, it
    // would be heard in place of this item's, and started afresh at each
    // move of the time.
    if (sound_ && sound_->audio != audio) {
        stopSound();
        sound_.reset();
    }
    holdForSound();
    if (!audio || audio->frameCount() == 0 || output_) return;  // a sound still decoding joins when it arrives
    if (!sound_) {
        sound_ = std::make_shared<Sound>();
        sound_->audio = audio;
    }
    moveSound(currentTime());
    const double end = item_->duration() * audio->sampleRate, length = static_cast<double>(audio->frameCount());
    const double wrapAt = length < end && end - length < kShortSound * audio->sampleRate ? length : end;
    sound_->wrapAt = actionAtItemEnd_ == PlayerActionAtItemEnd::None ? wrapAt : 0.0;
    sound_->pulled = false;
    soundWraps_ = sound_->wraps.load();
    output_ = AudioOutput::make();
    const uint64_t generation = ++soundGeneration_;
    std::weak_ptr<Player> weak = weak_from_this();
    std::shared_ptr<Sound> sound = sound_;
    const AudioOutput* out = output_.get();  // stopped before it goes
    const bool started = output_->start([sound, weak, generation, out](float* left, float* right, uint32_t frames) {
        const DecodedAudio& a = *sound->audio;
        // The file's own rate is stepped to the output's by nearest sample.
        const double step = a.sampleRate / AudioOutput::kSampleRate;
        const double wrapAt = sound->wrapAt.load();
        const uint64_t moves = sound->moves.load();
        const uint64_t wrapsBefore = sound->wraps.load();
        const double now = HeardClock::steadySeconds();
        const double heardAt = now + out->delay();
        const double first = sound->position.load();
        double start = first;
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
        if (sound->position.compare_exchange_strong(start, pos)) {
            const double passes = static_cast<double>(sound->wraps.load()) * wrapAt;
            sound->clock.pulled(moves, heardAt, (first + static_cast<double>(wrapsBefore) * wrapAt) / a.sampleRate,
                                (pos + passes) / a.sampleRate, now);
        }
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
