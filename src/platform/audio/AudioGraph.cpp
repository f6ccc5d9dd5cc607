/*
 * Mixes up to two pulled sources into stereo float planes, either on demand through render() or
 * continuously into a sound output. Settings are taken only while uninitialized; initialize()
 * sizes the buffers and builds a resampler for each bus whose rate differs from the output's, and
 * start() then lets the output's thread call play(). Both ways meet in renderLocked(), which sums
 * what pullBus() and callSource() bring from each bus. They share the scratch planes, the
 * resampler queues and the bus sample times, so a mutex lets one render run at a time.
 */
#include "platform/audio/AudioGraph.h"

#include "platform/audio/HeardClock.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace qv {

namespace {
constexpr uint32_t kMaxBuses = 2;
}

// One input bus: its format, its source and, when its rate differs from the
// node's, a resampler with a queue of converted frames.
struct Bus {
    AudioStreamBasicDescription format = AudioStreamBasicDescription::floatPlanar(0);
    // While false, initialize() gives the bus the output rate, so it follows a rate changed
    // between two initializations and needs no resampler.
    bool formatSet = false;
    AudioRenderCallback callback;

    // Source slice as the callback fills it (one vector per plane).
    std::vector<float> in[2];
    // Converted frames waiting to be mixed (resampled buses only).
    SwrContext* swr = nullptr;
    std::vector<float> queue[2];
    // Frames waiting at the front of both queue planes; the next converted ones are written right
    // after them.
    uint32_t queued = 0;
    uint32_t queueCapacity = 0;
    // Counted in the source's own frames, before resampling, and handed to the callback as its
    // time stamp.
    double sampleTime = 0;

    ~Bus() { swr_free(&swr); }
};

struct AudioGraph::Impl {
    AudioNodeKind kind;
    bool withOutput;
    uint32_t busCount = 2;
    uint32_t maxFrames = 1024;
    double outputRate = 0;
    Bus buses[kMaxBuses];
    bool initialized = false;

    // Holds maxFrames per plane, so no single render may ask for more; render() refuses larger
    // requests and play() cuts them up.
    std::vector<float> busOut[2];  // one bus's frames at the output rate

    std::mutex renderMutex;  // one render at a time
    std::unique_ptr<AudioOutput> output;
    std::atomic<bool> running{false};
    // Atomic because the output's thread advances it while framesPlayed() may be read from
    // another.
    std::atomic<uint64_t> played{0};
    std::mutex observerMutex;
    AudioOutputObserver observer;
    // The output's slices as they are heard (the graph's seconds since start).
    HeardClock clock;

    // Fills busOut with `frames` frames of bus `b` at the output rate.
    // Returns whether the bus was silent.
    bool pullBus(uint32_t b, uint32_t frames) {
        // `frames` must not exceed maxFrames. A bus at the output rate is rendered straight into
        // busOut; a resampled one goes through its queue, which keeps the surplus for the next
        // call.
        Bus& bus = buses[b];
        float* out[2] = {busOut[0].data(), busOut[1].data()};
        if (!bus.callback) {
            std::fill_n(out[0], frames, 0.0f);
            std::fill_n(out[1], frames, 0.0f);
            return true;
        }
        if (!bus.swr) {
            return callSource(b, frames, out[0], out[1]);
        }
        // Resampled: convert source slices until enough frames wait.
        bool allSilent = true;
        const double ratio = bus.format.mSampleRate / outputRate;
        int guard = 0;
        while (bus.queued < frames && guard++ < 64) {
            uint32_t need = frames - bus.queued;
            // Output frames still missing, turned into source frames and rounded up with one to
            // spare: 512 missing at 48000 Hz into 44100 Hz is 557.3, so 559 are asked for. The cap
            // below keeps the request within bus.in; the loop fetches the rest.
            uint32_t request = static_cast<uint32_t>(std::ceil(need * ratio)) + 1;
            request = std::min(request, maxFrames);
            float* src[2] = {bus.in[0].data(), bus.in[1].data()};
            bool silent = callSource(b, request, src[0], src[1]);
            allSilent = allSilent && silent;
            uint8_t* dst[2] = {reinterpret_cast<uint8_t*>(bus.queue[0].data() + bus.queued),
                               reinterpret_cast<uint8_t*>(bus.queue[1].data() + bus.queued)};
            const uint8_t* srcBytes[2] = {reinterpret_cast<const uint8_t*>(src[0]),
                                          reinterpret_cast<const uint8_t*>(src[1])};
            // The resampler may hold back part of its input, so fewer frames than expected can
            // come out; the loop asks again, and the guard ends it if the source never yields
            // enough.
            int made = swr_convert(bus.swr, dst, static_cast<int>(bus.queueCapacity - bus.queued), srcBytes,
                                   static_cast<int>(request));
            if (made < 0) break;
            bus.queued += static_cast<uint32_t>(made);
        }
        uint32_t take = std::min(frames, bus.queued);
        // A shortfall after an error or the guard is filled with zeros. The frames not taken move
        // to the front, by memmove since the ranges can overlap.
        for (int p = 0; p < 2; ++p) {
            std::copy_n(bus.queue[p].data(), take, out[p]);
            std::fill(out[p] + take, out[p] + frames, 0.0f);
            std::memmove(bus.queue[p].data(), bus.queue[p].data() + take, (bus.queued - take) * sizeof(float));
        }
        bus.queued -= take;
        return allSilent;
    }

    // Asks bus `b`'s source for `frames` frames into two planes; a mono
    // source is copied into both. Returns whether the source was silent.
    bool callSource(uint32_t b, uint32_t frames, float* left, float* right) {
        Bus& bus = buses[b];
        AudioBufferList list;
        const uint32_t channels = bus.format.mChannelsPerFrame;
        list.mNumberBuffers = channels;
        // Both planes are described even for a mono source, but mNumberBuffers tells it to fill
        // only the first.
        list.mBuffers[0] = {1, frames * 4, left};
        list.mBuffers[1] = {1, frames * 4, right};
        uint32_t flags = 0;
        AudioTimeStamp stamp;
        stamp.mSampleTime = bus.sampleTime;
        // Advanced before the call and whatever its status, so a failing source loses its slice as
        // silence and time still moves on.
        bus.sampleTime += frames;
        int32_t status = bus.callback(flags, stamp, b, frames, list);
        if (status != 0) {
            std::fill_n(left, frames, 0.0f);
            std::fill_n(right, frames, 0.0f);
            return true;
        }
        if (channels == 1) std::copy_n(left, frames, right);
        return (flags & kAudioUnitRenderAction_OutputIsSilence) != 0;
    }

    // The caller holds renderMutex and keeps `frames` within maxFrames. The buses are added
    // without clipping or scaling, and the silence flag is only ever set here, so the caller
    // clears it beforehand.
    int32_t renderLocked(uint32_t& actionFlags, uint32_t frames, float* left, float* right) {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
        bool allSilent = true;
        for (uint32_t b = 0; b < busCount; ++b) {
            bool silent = pullBus(b, frames);
            allSilent = allSilent && silent;
            for (uint32_t i = 0; i < frames; ++i) {
                left[i] += busOut[0][i];
                right[i] += busOut[1][i];
            }
        }
        if (allSilent) actionFlags |= kAudioUnitRenderAction_OutputIsSilence;
        return 0;
    }

    // The output's pull: `frames` of the mix, in slices the node can render.
    void play(float* left, float* right, uint32_t frames) {
        const double now = HeardClock::steadySeconds();
        // Taken before rendering, so the time the sources need does not shift the moment the first
        // frame is heard.
        const double heardAt = now + output->delay();
        const uint64_t before = played.load();
        for (uint32_t done = 0; done < frames;) {
            // With maxFrames at 1024, a pull of 2500 frames is rendered as 1024, 1024 and 452. The
            // lock is taken per slice, so a render() waiting elsewhere can get in between.
            const uint32_t slice = std::min(frames - done, maxFrames);
            std::lock_guard<std::mutex> lock(renderMutex);
            uint32_t flags = 0;
            renderLocked(flags, slice, left + done, right + done);
            done += slice;
        }
        {
            // The observer runs on the output's thread with this mutex held: it must not call
            // setOutputObserver(), which takes the same one.
            std::lock_guard<std::mutex> lock(observerMutex);
            if (observer) observer(left, right, frames);
        }
        played += frames;
        clock.pulled(0, heardAt, before / AudioOutput::kSampleRate, (before + frames) / AudioOutput::kSampleRate, now);
    }
};

AudioGraph::AudioGraph(AudioNodeKind kind, bool withOutput) : impl_(std::make_unique<Impl>()) {
    impl_->kind = kind;
    impl_->withOutput = withOutput;
}

AudioGraph::~AudioGraph() {
    stop();
    uninitialize();
}

bool AudioGraph::setInputBusCount(uint32_t count) {
    // Refused once initialized, like the other settings, because initialize() prepares buffers and
    // resamplers from them.
    if (impl_->initialized || count < 1 || count > kMaxBuses) return false;
    impl_->busCount = count;
    return true;
}

bool AudioGraph::setMaximumFramesPerSlice(uint32_t frames) {
    if (impl_->initialized || frames < 1 || frames > 8192) return false;
    impl_->maxFrames = frames;
    return true;
}

bool AudioGraph::setInputFormat(uint32_t bus, const AudioStreamBasicDescription& format) {
    if (impl_->initialized || bus >= kMaxBuses || !format.isSupported()) return false;
    impl_->buses[bus].format = format;
    impl_->buses[bus].formatSet = true;
    return true;
}

bool AudioGraph::setOutputSampleRate(double rate) {
    // Written as a negation so that NaN is refused too.
    if (impl_->initialized || !(rate > 0)) return false;
    impl_->outputRate = rate;
    return true;
}

bool AudioGraph::setInputCallback(uint32_t bus, AudioRenderCallback callback) {
    if (impl_->initialized || bus >= kMaxBuses) return false;
    impl_->buses[bus].callback = std::move(callback);
    return true;
}

bool AudioGraph::initialize() {
    Impl& g = *impl_;
    if (g.initialized) return true;
    if (!(g.outputRate > 0)) return false;
    for (int p = 0; p < 2; ++p) {
        g.busOut[p].assign(g.maxFrames, 0.0f);
    }
    for (uint32_t b = 0; b < g.busCount; ++b) {
        Bus& bus = g.buses[b];
        if (!bus.formatSet) bus.format = AudioStreamBasicDescription::floatPlanar(g.outputRate);
        for (int p = 0; p < 2; ++p) bus.in[p].assign(g.maxFrames, 0.0f);
        bus.sampleTime = 0;
        bus.queued = 0;
        if (bus.format.mSampleRate != g.outputRate) {
            // Stereo on both sides even for a mono bus: callSource() has already copied its plane
            // into the second.
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (swr_alloc_set_opts2(&bus.swr, &stereo, AV_SAMPLE_FMT_FLTP, static_cast<int>(g.outputRate), &stereo,
                                    AV_SAMPLE_FMT_FLTP, static_cast<int>(bus.format.mSampleRate), 0, nullptr) < 0 ||
                swr_init(bus.swr) < 0) {
                swr_free(&bus.swr);
                return false;
            }
            // Room for one converted source slice on top of a waiting remainder.
            double ratio = g.outputRate / bus.format.mSampleRate;
            // With 1024 frames per slice, 44100 Hz into 48000 Hz gives 1185 * 2 + 256 = 2626
            // frames. When the rate goes down the factor stays at 1.
            bus.queueCapacity = static_cast<uint32_t>(std::ceil((g.maxFrames + 64) * std::max(1.0, ratio))) * 2 + 256;
            for (int p = 0; p < 2; ++p) bus.queue[p].assign(bus.queueCapacity, 0.0f);
        }
    }
    g.initialized = true;
    return true;
}

void AudioGraph::uninitialize() {
    // The output must have let go before the resamplers are freed, since its pull uses them.
    // Formats, callbacks and rates stay for the next initialize().
    stop();
    Impl& g = *impl_;
    for (auto& bus : g.buses) {
        swr_free(&bus.swr);
        bus.queued = 0;
    }
    g.initialized = false;
}

bool AudioGraph::isInitialized() const { return impl_->initialized; }

bool AudioGraph::start() {
    Impl& g = *impl_;
    if (!g.withOutput || !g.initialized) return false;
    if (g.running.load()) return true;
    g.played = 0;
    // Stored before it is started: the first pull may come before start() returns, and play() asks
    // this output for its delay.
    g.output = AudioOutput::make();
    if (!g.output->start([&g](float* left, float* right, uint32_t frames) { g.play(left, right, frames); })) {
        g.output.reset();
        return false;
    }
    g.running = true;
    return true;
}

void AudioGraph::stop() {
    Impl& g = *impl_;
    // The exchange makes a repeated stop do nothing. The device output's stop waits for a slice
    // being pulled, so this must not be called from a source callback or the observer.
    if (!g.running.exchange(false)) return;
    g.output->stop();
    g.output.reset();
}

AudioOutputKind AudioGraph::outputKind() const {
    return impl_->running.load() ? impl_->output->kind() : AudioOutputKind::Null;
}

bool AudioGraph::isRunning() const { return impl_->running.load(); }

int32_t AudioGraph::render(uint32_t& actionFlags, const AudioTimeStamp& /*timeStamp*/, uint32_t frames,
                           AudioBufferList& out) {
    Impl& g = *impl_;
    // Needs two planes with room for `frames` floats each, and returns -1 without touching them
    // otherwise. The time stamp is ignored, as each bus counts its own time.
    if (!g.initialized || frames == 0 || frames > g.maxFrames || out.mNumberBuffers < 2) return -1;
    if (!out.mBuffers[0].mData || !out.mBuffers[1].mData || out.mBuffers[0].mDataByteSize < frames * 4 ||
        out.mBuffers[1].mDataByteSize < frames * 4)
        return -1;
    std::lock_guard<std::mutex> lock(g.renderMutex);
    return g.renderLocked(actionFlags, frames, out.mBuffers[0].mData, out.mBuffers[1].mData);
}

uint64_t AudioGraph::framesPlayed() const { return impl_->played.load(); }

std::optional<double> AudioGraph::heardSeconds() const {
    // No value while stopped or while the null output plays, including when it stands in for a
    // lost device.
    if (outputKind() != AudioOutputKind::Device) return std::nullopt;
    const double now = HeardClock::steadySeconds();
    return impl_->clock.heardAt(now, now, 0);
}

void AudioGraph::setOutputObserver(AudioOutputObserver observer) {
    std::lock_guard<std::mutex> lock(impl_->observerMutex);
    impl_->observer = std::move(observer);
}

}  // namespace qv
