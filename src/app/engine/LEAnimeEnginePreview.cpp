// The engine's preview: the play clock, the display link's ticks that draw
// each frame ahead of its time and show it two ticks on, and the decoders a
// play opens away from the main loop.
#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "app/engine/GLEffectGraphics.h"
#include "app/engine/LEAnimeEngine.h"
#include "app/engine/LEAnimeEngineShared.h"
#include "app/engine/LEGLView.h"
#include "app/engine/LEMediaCodec.h"
#include "app/engine/Scene.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioOutput.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/ManualClock.h"
#include "platform/base/RunLoop.h"
#include "platform/gl/DisplayLink.h"
#include "platform/gl/GLContext.h"

namespace qv {

using namespace engine_detail;

namespace {

// Ticks in a row that may find the frame drawn ahead unfinished (a busy
// machine) and so show and draw nothing; the next one waits for it, so
// that the preview never stalls for ever.
constexpr int kStalledTickLimit = 3;

// The longest the picture holds for the sound device's first slice to be
// heard after the live graph starts (the device opens on its own worker).
constexpr double kSoundWaitMicroseconds = 500000;

// The engine's time (1/600 s) of a play time in microseconds.
MediaTime playTimeAt(double microseconds) {
    return MediaTime::make(std::llround(microseconds), 1000000).convertScale(600);
}

double secondsSince(std::chrono::steady_clock::time_point began) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// How long a tick waits for GL to finish the frame drawn ahead. Finished
// by then on a machine with time to spare, so the wait costs nothing; on a
// busy one, up to half a tick, which lets a frame a little late still show
// at its tick rather than drop it. On a clock that moves only when told (a
// test's) no time passes between two ticks but what the clock is told, so
// GL's work takes none of it: the tick waits for it, as a machine with time
// to spare would have it done.
double frameAheadWait(double tickSeconds) {
    if (std::dynamic_pointer_cast<ManualClock>(RunLoop::main().clock())) return 10.0;
    return std::clamp(tickSeconds, 0.0, 0.1) / 2;
}

// How long after it was due this tick fired, in microseconds, within one
// interval (a tick later than that was skipped past by the link).
double tickLateness(const DisplayLink& link) {
    const double interval = link.duration() * 1e6;
    const double late = (RunLoop::main().now() - link.timestamp()) * 1e6;
    if (!(interval > 0) || !(late > 0)) return 0;
    return std::fmod(late, interval);
}

// With QV_SCRIPT_TIMES set, the wall-clock time a play shows its first
// picture goes to stderr beside the script's own times, so that the wait from
// a press to the preview can be measured from outside.
void stampFirstFrame() {
    static const bool stamp = std::getenv("QV_SCRIPT_TIMES") != nullptr;
    if (!stamp) return;
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::fprintf(stderr, "preview: %.3f first frame\n", now);
}

}  // namespace

// --- Preview clock ----------------------------------------------------------

void LEAnimeEngine::prepareToPlay(std::function<void()> ready) {
    endWarmUp();
    const uint64_t request = ++prepareGeneration_;
    // The clips to open: those of time zero not open yet, an accessory clip
    // named outside the effect's folder opening as a missing one.
    struct Wanted {
        size_t group;
        std::string path;
        std::string source;
        std::shared_ptr<LEMediaCodec> decoder;
    };
    // Decoders opened but never taken in (the engine gone, the answer
    // dropped with the main loop's work) end their threads.
    struct WantedList : std::vector<Wanted> {
        ~WantedList() {
            for (auto& w : *this)
                if (w.decoder) w.decoder->exit();
        }
    };
    auto wanted = std::make_shared<WantedList>();
    if (!running_) {
        for (size_t k = 0; k < groups_.size(); ++k) {
            const MediaGroup& group = groups_[k];
            if (group.start - kLookAhead > MediaTime::zero() || group.start + group.duration <= MediaTime::zero())
                continue;
            auto want = [&](const std::string& path, bool userClip) {
                if (group.entries.count(path)) return;
                for (const auto& w : *wanted)
                    if (w.group == k && w.path == path) return;
                const bool allowed = userClip || prefix_.empty() || path_is_inside_folder(prefix_, path);
                wanted->push_back({k, path, allowed ? path : std::string(), nullptr});
            };
            for (const auto& path : group.videos) want(path, true);
            for (const auto& path : group.avideos) want(path, false);
        }
    }
    auto finish = [self = handles_.handle(), request, wanted, generation = decoderGeneration_,
                   ready = std::move(ready)] {
        LEAnimeEngine* engine = self.get();
        if (!engine) return;
        {
            // Opened for a timeline since closed or replaced, or while an
            // export has the timeline: dropped.
            GLContextScope scope(engine->context_);
            const bool exporting = engine->isExporting();
            auto& groups = engine->groups_;
            for (auto& w : *wanted) {
                const bool current = !exporting && generation == engine->decoderGeneration_ &&
                                     w.group < groups.size() && !groups[w.group].entries.count(w.path);
                if (current) {
                    groups[w.group].entries.emplace(w.path, std::move(w.decoder));
                } else {
                    w.decoder->exit();
                    w.decoder->cleanup();
                    w.decoder.reset();
                }
            }
        }
        if (request == engine->prepareGeneration_ && ready) ready();
    };
    if (wanted->empty()) {
        DispatchQueue::main()->async(std::move(finish));
        return;
    }
    // Opening a clip reads its header and opens its codec: tens of
    // milliseconds on a busy machine, and the first picture as much again.
    DispatchQueue::global()->async([wanted, context = context_, finish = std::move(finish)]() mutable {
        for (auto& w : *wanted) w.decoder = startDecoder(w.source, context);
        // Bounded: past it, the first drawing waits for what is left.
        for (auto& w : *wanted) w.decoder->waitForPicture(2.0);
        DispatchQueue::main()->async(std::move(finish));
    });
}

void LEAnimeEngine::enginePlay() {
    endWarmUp();
    if (!running_) {
        rewindAudio();
        dropFrameAhead();
        // Time zero is drawn and shown at once: the screen that starts the
        // play shows its own first picture from its first drawing, never
        // what the preview showed of an earlier timeline nor nothing while
        // the first tick is awaited. It also opens the first group's
        // decoders, and the preview's first resolve and read-back happen
        // here rather than in the first tick.
        preview_->prepareContent();
        if (context_ && context_->isCurrent()) {
            const bool atEnd = updateTexture(MediaTime::zero(), false);
            preview_->presentContent();
            shownTime_ = atEnd ? MediaTime::invalid() : MediaTime::zero();
            stampFirstFrame();
            // The frames of the first two ticks are drawn now, the first
            // also resolved, so that each tick shows the frame of its time.
            preview_->prepareContent();
            const double interval = displayLink_->duration() * 1e6;
            if (!atEnd && drawAhead(playTimeAt(interval), false)) {
                preview_->presentSubmitted();
                resolvedAhead_ = std::exchange(drawnAhead_, FrameAhead{});
                const bool startsRound = nextRoundOpened_;  // a timeline of under two ticks
                drawAhead(startsRound ? MediaTime::zero() : playTimeAt(2 * interval), startsRound);
            }
        }
        preview_->releaseContent();
    } else if (playing_) {
        return;  // already playing: the clock runs on
    }
    running_ = true;
    playing_ = true;
    reference_time_ = nowMicroseconds();
    displayLink_->setPaused(false);
    startLiveAudio();
}

void LEAnimeEngine::enginePause() {
    followSound();
    reference_time_elapsed_ += nowMicroseconds() - reference_time_;
    playing_ = false;
    displayLink_->setPaused(true);
    stopLiveAudio();
}

void LEAnimeEngine::engineStop() {
    running_ = false;
    playing_ = false;
    displayLink_->setPaused(true);
    reference_time_ = nowMicroseconds();
    reference_time_elapsed_ = 0;
    {
        GLContextScope scope(context_);
        dropFrameAhead();
        closeAllDecoders();
    }
    stopLiveAudio();
}

void LEAnimeEngine::engineRender(DisplayLink& link) {
    preview_->prepareContent();
    if (!context_ || !context_->isCurrent()) return;
    // The frames drawn by the ticks before: the one resolved is shown and
    // the one drawn last resolved, once GL has finished the work before.
    FrameTimes shown;
    if (preview_->hasSubmittedContent()) {
        const auto looking = std::chrono::steady_clock::now();
        const bool finished = preview_->submittedContentDrawn(frameAheadWait(link.duration()));
        const double looked = secondsSince(looking);
        if (!finished && ++stalledTicks_ <= kStalledTickLimit) {
            // A busy machine: the frames stay as they are and nothing new
            // is drawn, so that no work piles up behind them.
            ++stalledTickCount_;
            frameTimes_ = FrameTimes{};
            frameTimes_.readback = looked;
            preview_->releaseContent();
            return;
        }
        // Finished, or (past the limit) waited for here.
        stalledTicks_ = 0;
        const FrameAhead showing = std::exchange(resolvedAhead_, std::exchange(drawnAhead_, FrameAhead{}));
        const bool presented = preview_->presentSubmitted();
        shown = preview_->lastFrameTimes();
        shown.readback += looked;
        if (presented && showing.time.isValid()) {
            shownTime_ = showing.time;
            if (showing.startsRound) {
                // The next round's first picture is up: the clock runs from
                // it, and without a live graph the sound starts again with
                // it (a live graph's sound starts its rounds itself, and the
                // clock follows it where it is heard).
                rewindAudio();
                reference_time_ = nowMicroseconds();
                reference_time_elapsed_ = 0;
            }
        }
    }
    // The frame this tick draws is shown two ticks on: that tick's play time,
    // counted from when this tick was due. A tick the run loop fired late (a
    // busy main thread) would otherwise draw a frame as far ahead of its
    // showing as it was late, and the picture would run ahead of the sound.
    const double interval = link.duration() * 1e6;
    double played = playedMicroseconds() - tickLateness(link);
    const bool startsRound = nextRoundOpened_;
    if (startsRound) {
        // The next round's first frame is drawn now: the clock is set to
        // reach zero when it shows, so that the frames drawn meanwhile are
        // the next round's too; the sound heard reaches the round's start
        // a round after the last one's.
        reference_time_ = nowMicroseconds() + 2 * interval;
        reference_time_elapsed_ = 0;
        played = -2 * interval;
        pictureRoundStart_ += timeSum_.seconds();
    }
    // A picture ahead of the sound (a round begun before the sound's) holds
    // at the round's start.
    const bool drawn = drawAhead(playTimeAt(std::max(0.0, played + 2 * interval)), startsRound);
    frameTimes_.readback += shown.readback;
    frameTimes_.present = shown.present;
    preview_->releaseContent();
    if (drawn) return;
    if (repeats_) {
        // Past the end before the round's last frame saw it coming (a late
        // tick): the next tick draws the next round's first frame.
        if (!nextRoundOpened_) openNextRound();
    } else if (playTimeAt(played) >= timeSum_) {
        if (auto delegate = runtimeDelegate_.lock()) delegate->reachedEnd();
    }
}

double LEAnimeEngine::playedMicroseconds() {
    followSound();
    return reference_time_elapsed_ + (running_ && playing_ ? nowMicroseconds() - reference_time_ : 0);
}

void LEAnimeEngine::followSound() {
    if (!running_ || !playing_ || !audioGraph_ || audioGraphOffline_) return;
    const double now = nowMicroseconds();
    const std::optional<double> heard = audioGraph_->heardSeconds();
    if (!heard && (soundHeard_ || audioGraph_->outputKind() != AudioOutputKind::Device ||
                   now - soundStartedAt_ >= kSoundWaitMicroseconds))
        return;  // the run loop's clock runs on from where the sound was last heard
    // Before its first slice is heard (the graph's seconds below zero), the
    // sound is held at where it starts.
    soundHeard_ = soundHeard_ || (heard && *heard >= 0);
    const double played = soundHeard_ ? (*heard - pictureRoundStart_) * 1e6 : soundStartPlayed_;
    reference_time_ = now - played;
    reference_time_elapsed_ = 0;
}

bool LEAnimeEngine::drawAhead(const MediaTime& t, bool startsRound) {
    nextRoundOpened_ = false;
    if (updateTexture(t, false)) return false;
    const auto submitting = std::chrono::steady_clock::now();
    preview_->submitContent();
    frameTimes_.readback += secondsSince(submitting);
    if (!preview_->hasSubmittedContent()) return true;  // a preview of no size
    drawnAhead_ = FrameAhead{t, startsRound};
    // The next tick's frame would be at or past the end, so this is the
    // round's last: the decoders the next round starts with begin decoding
    // now, to have their first frames ready when the next tick draws its
    // first frame.
    if (repeats_ && t + playTimeAt(displayLink_->duration() * 1e6) >= timeSum_) openNextRound();
    return true;
}

void LEAnimeEngine::openNextRound() {
    GLContextScope scope(context_);
    // The frame submitted last may still use the closed decoders' textures:
    // GL keeps what its pending work uses.
    closeAllDecoders();
    openDecodersAtStart();
    nextRoundOpened_ = true;
}

void LEAnimeEngine::dropFrameAhead() {
    if (preview_) preview_->dropSubmitted();
    resolvedAhead_ = FrameAhead{};
    drawnAhead_ = FrameAhead{};
    nextRoundOpened_ = false;
    stalledTicks_ = 0;
}

void LEAnimeEngine::becomeActive() {
    if (running_) enginePlay();
}

void LEAnimeEngine::resignActive() {
    if (running_) enginePause();
}

}  // namespace qv
