// The engine's audio: the live graph of the preview, the offline graph of the
// export, and the render callback both graphs pull their buses through.
#include <algorithm>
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
    return track && track->audioDesc().sampleRate > 0 && track->playableSample() > 0;
}

AudioStreamBasicDescription formatOf(const std::shared_ptr<LEAudioFile>& track, double rate) {
    if (!playable(track)) return AudioStreamBasicDescription::floatPlanar(rate);
    return AudioStreamBasicDescription::floatPlanar(track->audioDesc().sampleRate);
}

void silence(uint32_t& actionFlags, uint32_t frames, AudioBufferList& io) {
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
    deleteAudioGraph();
    auto graph =
        std::make_unique<AudioGraph>(offline ? AudioNodeKind::Merger : AudioNodeKind::MultiChannelMixer, !offline);
    auto callback = [this](uint32_t& flags, const AudioTimeStamp& stamp, uint32_t bus, uint32_t frames,
                           AudioBufferList& io) { return renderListener(flags, stamp, bus, frames, io); };
    bool ok = graph->setInputBusCount(2) && graph->setMaximumFramesPerSlice(4096) && graph->setInputFormat(0, bus0) &&
              graph->setInputFormat(1, bus1) && graph->setOutputSampleRate(rate) &&
              graph->setInputCallback(0, callback) && graph->setInputCallback(1, callback) && graph->initialize();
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
}

void LEAnimeEngine::rewindAudio() {
    if (audioGraph_ && audioGraph_->isRunning()) {
        rewindPending_ = true;
        return;
    }
    rewindPending_ = false;
    if (audioFile_) audioFile_->setCopiedSample(0);
    if (audioTrack_) audioTrack_->setCopiedSample(0);
}

int32_t LEAnimeEngine::renderListener(uint32_t& actionFlags, const AudioTimeStamp&, uint32_t bus, uint32_t frames,
                                      AudioBufferList& io) {
    // A rewind asked for while the graph ran lands between slices: bus 0 is
    // pulled first in every slice.
    if (bus == 0 && rewindPending_.exchange(false)) {
        if (audioFile_) audioFile_->setCopiedSample(0);
        if (audioTrack_) audioTrack_->setCopiedSample(0);
    }
    const std::shared_ptr<LEAudioFile>& track = bus == 1 ? audioFile_ : audioTrack_;
    if (!playable(track)) {
        silence(actionFlags, frames, io);
        return 0;
    }
    const uint32_t length = track->playableSample();
    const uint32_t position = track->copiedSample();
    const bool pastEnd = static_cast<uint64_t>(position) + frames > length;
    if (pastEnd || (bus == 1 && muted_.load())) {
        silence(actionFlags, frames, io);
    } else {
        const LEAudioBufferList& data = track->audioData();
        for (uint32_t i = 0; i < io.mNumberBuffers && i < 2; ++i) {
            const uint32_t plane = std::min<uint32_t>(i, data.numberBuffers > 0 ? data.numberBuffers - 1 : 0);
            const float* source = data.buffers[plane].data;
            const size_t bytes = std::min<size_t>(io.mBuffers[i].mDataByteSize, frames * 4u);
            if (source && io.mBuffers[i].mData) std::memcpy(io.mBuffers[i].mData, source + position, bytes);
        }
    }
    if (bus == 1) {
        track->setCopiedSample(
            static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(position) + frames, length)));
    } else {
        track->setCopiedSample(static_cast<uint32_t>((static_cast<uint64_t>(position) + frames) % length));
    }
    return 0;
}

void LEAnimeEngine::startLiveAudio() {
    if (audioGraph_) return;
    AudioSession& session = AudioSession::sharedInstance();
    if (!session.setCategory(AudioSession::CategoryPlayback) || !session.setActive(true)) {
        logMessage(LogLevel::Warning, "LEAnimeEngine: the audio session refused playback; previewing without sound");
        return;
    }
    AudioStreamBasicDescription bus0, bus1;
    busFormats(session.sampleRate(), bus0, bus1);
    setupAudioGraph(session.sampleRate(), bus0, bus1, false);
}

void LEAnimeEngine::stopLiveAudio() {
    deleteAudioGraph();
    AudioSession::sharedInstance().setActive(false);
}

}  // namespace qv
