// The engine's audio: the live graph of the preview, the offline graph of the
// export, and the render callback both graphs pull their buses through.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/engine/LEAnimeEngine.h"
#include "app/engine/LEAudioFile.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioSession.h"
#include "platform/base/Log.h"

namespace qv {

namespace {

// A track plays only when it holds samples at a known rate; anything else is
// a missing track, silent at the default format.
bool playable(const std::shared_ptr<LEAudioFile>& track) {
    // The sample count matters as much as the rate: copyTrack takes the music position modulo this
    // length, so a track with zero samples must never reach it.
    return track && track->audioDesc().sampleRate > 0 && track->playableSample() > 0;
}

// Each bus runs at its own track's rate, so renderListener is asked for frames at that rate and
// can copy samples one to one without resampling.
AudioStreamBasicDescription formatOf(const std::shared_ptr<LEAudioFile>& track, double rate) {
    if (!playable(track)) return AudioStreamBasicDescription::floatPlanar(rate);
    return AudioStreamBasicDescription::floatPlanar(track->audioDesc().sampleRate);
}

// A track at `seconds` into the timeline: the music (`loops`) looped, the
// clip's sound ended at its end.
void placeTrack(LEAudioFile& track, bool loops, double seconds) {
    // For a 10 s track at 44100 (441000 samples) placed at 12 s, frames is 529200: looped music
    // goes to 88200, while the clip's sound stops at 441000.
    const uint32_t length = track.playableSample();
    const double frames = std::floor(seconds * track.audioDesc().sampleRate);
    // Handles the empty track before fmod, whose result for a zero length is NaN and must not be
    // cast to an integer. The negated comparison also sends a NaN time to the start.
    if (length == 0 || !(frames > 0)) track.setCopiedSample(0);
    else if (loops) track.setCopiedSample(static_cast<uint32_t>(std::fmod(frames, length)));
    else track.setCopiedSample(static_cast<uint32_t>(std::min<double>(frames, length)));
}

void silence(uint32_t& actionFlags, uint32_t frames, AudioBufferList& io) {
    // The buffers are zeroed as well as flagged, with the byte count limited to what each buffer
    // holds.
    actionFlags |= kAudioUnitRenderAction_OutputIsSilence;
    for (uint32_t i = 0; i < io.mNumberBuffers && i < 2; ++i) {
        if (io.mBuffers[i].mData)
            std::memset(io.mBuffers[i].mData, 0, std::min<size_t>(io.mBuffers[i].mDataByteSize, frames * 4u));
    }
}

}  // namespace

void LEAnimeEngine::busFormats(double rate, AudioStreamBasicDescription& bus0,
                               AudioStreamBasicDescription& bus1) const {
    bus0 = formatOf(audioTrack_, rate);
    bus1 = formatOf(audioFile_, rate);
}

void LEAnimeEngine::setupAudioGraph(double rate, const AudioStreamBasicDescription& bus0,
                                    const AudioStreamBasicDescription& bus1, bool offline) {
    // Must come before soundRound_ is set below, because deleting a graph resets it to 0.
    deleteAudioGraph();
    auto graph =
        std::make_unique<AudioGraph>(offline ? AudioNodeKind::Merger : AudioNodeKind::MultiChannelMixer, !offline);
    auto callback = [this](uint32_t& flags, const AudioTimeStamp& stamp, uint32_t bus, uint32_t frames,
                           AudioBufferList& io) { return renderListener(flags, stamp, bus, frames, io); };
    bool ok = graph->setInputBusCount(2) && graph->setMaximumFramesPerSlice(4096) && graph->setInputFormat(0, bus0) &&
              graph->setInputFormat(1, bus1) && graph->setOutputSampleRate(rate) &&
              graph->setInputCallback(0, callback) && graph->setInputCallback(1, callback) && graph->initialize();
    // The buses of a live graph playing a repeating timeline start their
    // rounds themselves; the export's graph plays the timeline once.
    soundRound_ = !offline && repeats_ && timeSum_.isValid() ? timeSum_.seconds() : 0.0;
    // Started only after soundRound_ is stored, since the render callback reads it from the first
    // slice on. The offline graph is not started; the export pulls it by calling render.
    if (ok && !offline) ok = graph->start();
    if (!ok) {
        logMessage(LogLevel::Error, "LEAnimeEngine: the audio graph cannot be built; playing without sound");
        return;
    }
    audioGraph_ = std::move(graph);
    audioGraphOffline_ = offline;
}

void LEAnimeEngine::deleteAudioGraph() {
    if (!audioGraph_) return;
    audioGraph_->stop();
    audioGraph_->uninitialize();
    audioGraph_.reset();
    audioGraphOffline_ = false;
    soundRound_ = 0;
}

void LEAnimeEngine::rewindAudio() {
    // A live graph's buses start their rounds themselves.
    if (audioGraph_ && audioGraph_->isRunning()) return;
    placeSound(0);
}

// Call it only while no live graph runs, because the render thread moves the same times and
// positions. A time at or past the round's end is accepted: renderListener takes a round off it in
// the first slice.
void LEAnimeEngine::placeSound(double seconds) {
    seconds = std::max(0.0, seconds);
    soundAt_[0] = soundAt_[1] = seconds;
    if (audioTrack_) placeTrack(*audioTrack_, true, seconds);
    if (audioFile_) placeTrack(*audioFile_, false, seconds);
}

bool LEAnimeEngine::copyTrack(uint32_t bus, uint32_t frames, uint32_t offset, AudioBufferList& io) {
    const std::shared_ptr<LEAudioFile>& track = bus == 1 ? audioFile_ : audioTrack_;
    const uint32_t length = track->playableSample();
    const uint32_t position = track->copiedSample();
    // Summed in 64 bits so that the addition cannot wrap. A part that would cross the track's end
    // is silent as a whole: with 1000 samples, position 900 and 512 frames, nothing is read, and
    // the music moves on to 412.
    const bool pastEnd = static_cast<uint64_t>(position) + frames > length;
    const bool silent = pastEnd || (bus == 1 && muted_.load());
    const LEAudioBufferList& data = track->audioData();
    for (uint32_t i = 0; i < io.mNumberBuffers && i < 2; ++i) {
        float* out = io.mBuffers[i].mData;
        const size_t room = io.mBuffers[i].mDataByteSize / 4u;
        // Also keeps the unsigned subtraction below from wrapping.
        if (!out || room <= offset) continue;
        const size_t count = std::min<size_t>(room - offset, frames);
        // A track with fewer planes than the output repeats its last one, so mono sound reaches
        // both channels.
        const uint32_t plane = std::min<uint32_t>(i, data.numberBuffers > 0 ? data.numberBuffers - 1 : 0);
        const float* source = data.buffers[plane].data;
        if (silent || !source) std::fill_n(out + offset, count, 0.0f);
        else std::copy_n(source + position, count, out + offset);
    }
    // The position moves on even when the part was silent, so a clip unmuted later is heard in
    // step with the picture.
    if (bus == 1) {
        track->setCopiedSample(
            static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(position) + frames, length)));
    } else {
        track->setCopiedSample(static_cast<uint32_t>((static_cast<uint64_t>(position) + frames) % length));
    }
    return silent;
}

int32_t LEAnimeEngine::renderListener(uint32_t& actionFlags, const AudioTimeStamp&, uint32_t bus, uint32_t frames,
                                      AudioBufferList& io) {
    const std::shared_ptr<LEAudioFile>& track = bus == 1 ? audioFile_ : audioTrack_;
    // Tested before soundAt_ is indexed, which has entries for two buses only. A missing track
    // still returns success, as silence.
    if (bus > 1 || !playable(track)) {
        silence(actionFlags, frames, io);
        return 0;
    }
    const double rate = track->audioDesc().sampleRate;
    const double round = soundRound_.load();
    double& at = soundAt_[bus];
    bool silent = true;
    for (uint32_t done = 0; done < frames;) {
        uint32_t part = frames - done;
        // The 1e-6 below absorbs rounding error, so that a whole number of frames left is not
        // raised by one.
        if (round > 0) {
            // The frames left in the round (its end falls between two
            // samples: the one it passes is the next round's first).
            double left = std::ceil((round - at) * rate - 1e-6);
            if (left <= 0) {
                // The overshoot is carried over rather than dropped, so rounds do not drift. With
                // a round of 44100.441 samples, the first takes 44101 and leaves 0.559, and the
                // next then takes 44100.
                at = std::max(0.0, at - round);
                placeTrack(*track, bus == 0, at);
                left = std::ceil((round - at) * rate - 1e-6);
            }
            // At least one frame per pass, so that the loop always ends.
            part = static_cast<uint32_t>(std::clamp<double>(left, 1, part));
        }
        // copyTrack stands first so that it runs for every part; the slice is flagged silent only
        // if all its parts were.
        silent = copyTrack(bus, part, done, io) && silent;
        at += part / rate;
        done += part;
    }
    if (silent) actionFlags |= kAudioUnitRenderAction_OutputIsSilence;
    return 0;
}

void LEAnimeEngine::startLiveAudio() {
    if (audioGraph_) return;
    // The sound starts where the picture is.
    const double played = std::max(0.0, playedMicroseconds() / 1e6);
    AudioSession& session = AudioSession::sharedInstance();
    if (!session.setCategory(AudioSession::CategoryPlayback) || !session.setActive(true)) {
        logMessage(LogLevel::Warning, "LEAnimeEngine: the audio session refused playback; previewing without sound");
        return;
    }
    AudioStreamBasicDescription bus0, bus1;
    busFormats(session.sampleRate(), bus0, bus1);
    // Before the graph is set up, because a live graph starts inside setupAudioGraph and may pull
    // its first slice at once.
    placeSound(played);
    setupAudioGraph(session.sampleRate(), bus0, bus1, false);
    // Negative, so that subtracting it adds the time already played: resumed at 3 s with 2 s
    // heard, the play time is 2 - (-3) = 5 s.
    pictureRoundStart_ = -played;
    soundStartPlayed_ = played * 1e6;
    soundStartedAt_ = nowMicroseconds();
    soundHeard_ = false;
}

void LEAnimeEngine::setRepeats(bool repeats) {
    repeats_ = repeats;
    // A running live graph takes the new round length at its next slice. An offline graph is left
    // alone, so an export still plays the timeline once.
    if (audioGraph_ && !audioGraphOffline_) soundRound_ = repeats && timeSum_.isValid() ? timeSum_.seconds() : 0.0;
}

void LEAnimeEngine::stopLiveAudio() {
    deleteAudioGraph();
    AudioSession::sharedInstance().setActive(false);
}

}  // namespace qv
