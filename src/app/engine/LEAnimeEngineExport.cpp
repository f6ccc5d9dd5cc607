// The engine's export: the timeline drawn offscreen frame by frame and mixed
// sound pulled from the offline graph, both handed to the MP4 writer on a
// background queue.
#include <GLES3/gl3.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "app/engine/ExportBuffers.h"
#include "app/engine/LEAnimeEngine.h"
#include "app/engine/Mp4Writer.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioSession.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/gl/GLContext.h"

namespace qv {

namespace {

// Process-wide: one export at a time. Exports run in the order asked, one
// after another on a queue of their own: an export asked while an earlier one
// is still winding down (cancelled, but not yet out of the encoder) waits for
// it instead of sharing the engine's decoders with it. A cancel ends every
// export asked before it, also those still waiting.
// Never destroyed: an export still winding down on its thread when the
// process exits tells the condition after the exit's destructors ran.
std::mutex& gExportMutex = *new std::mutex();
std::condition_variable& gExportCondition = *new std::condition_variable();
int gExportsPending = 0;         // asked and not yet ended
uint64_t gCancelGeneration = 0;  // moves on with every cancel

std::shared_ptr<DispatchQueue> exportQueue() {
    static const auto* queue = new std::shared_ptr<DispatchQueue>(
        DispatchQueue::serial("engine.export"));  // never destroyed: lives until the process ends
    return *queue;
}

constexpr int kExportSize = kWriterVideoSize;
// How long an export waits for the GL context that another thread holds.
constexpr double kContextWaitSeconds = 5.0;

void unregisterWriterCallbacks() {
    register_graphic_render_callback({});
    register_graphic_readback_callback({});
    register_graphic_resolve_callback({});
    register_graphic_fetch_callback({});
    register_graphic_prepare_callback({});
    register_audio_render_callback({});
}

}  // namespace

bool LEAnimeEngine::isExporting() {
    std::lock_guard<std::mutex> lock(gExportMutex);
    return gExportsPending > 0;
}

float LEAnimeEngine::exportProgress(int64_t t, const MediaTime& sum) {
    if (!sum.isValid() || sum.value == 0) return 0;
    const MediaTime c = MediaTime::make(t, 600).convertScale(sum.timescale);
    return static_cast<float>(c.value * 100 / sum.value);
}

void LEAnimeEngine::engineConvert(const std::string& outputPath) {
    // The file carries the music asked for last, also one still decoding.
    finishMusicLoad();
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(gExportMutex);
        ++gExportsPending;
        generation = gCancelGeneration;
    }
    // Without GL nothing can be drawn; an effect that could not be read
    // would render every frame black: no file rather than a black one.
    const std::string glFailed = glFailure();
    const bool effectRejected = !glFailed.empty() || !lastParseError_.empty();
    if (!glFailed.empty()) logMessage(LogLevel::Error, "LEAnimeEngine: no GL context; export failed: " + glFailed);
    else if (effectRejected) logMessage(LogLevel::Error, "LEAnimeEngine: the effect was rejected; export failed");
    // The export's thread uses the engine itself (its destructor cancels and
    // waits for it); the word of its end names the engine through a handle,
    // so that an engine gone by then is named as none, not by an address
    // another may have taken.
    exportQueue()->async([this, self = handles_.handle(), outputPath, generation, effectRejected] {
        bool cancelledBeforeStart = false;
        {
            std::lock_guard<std::mutex> lock(gExportMutex);
            cancelledBeforeStart = generation != gCancelGeneration;
            if (!cancelledBeforeStart) convert_reset_cancel();
        }
        const int result = cancelledBeforeStart || effectRejected ? -1 : exportWork(outputPath);
        // A failure that a cancel caused says so, so that observers can tell
        // it from a real failure.
        const bool cancelled = result != 0 && (cancelledBeforeStart || convert_is_cancelled());
        {
            std::lock_guard<std::mutex> lock(gExportMutex);
            --gExportsPending;
        }
        gExportCondition.notify_all();
        // Not waited for: the main thread may be in engineCancel, waiting for
        // an export queued behind this one.
        DispatchQueue::main()->async([self, result, cancelled] {
            std::map<std::string, std::any> info;
            if (cancelled) info[LEEncodingCancelledKey] = true;
            LEAnimeEngine* const sender = self.get();
            NotificationCenter::defaultCenter().post(
                result == 0 ? LEEncodingFinishNotificationName : LEEncodingFailedNotificationName, sender,
                std::move(info));
        });
    });
}

void LEAnimeEngine::engineCancel() {
    std::unique_lock<std::mutex> lock(gExportMutex);
    ++gCancelGeneration;
    convert_cancel();
    gExportCondition.wait(lock, [] { return gExportsPending == 0; });
}

void LEAnimeEngine::registerWriterCallbacks() {
    register_graphic_render_callback([this](int64_t t) {
        if (auto delegate = progressDelegate_.lock()) delegate->encodingProgress(exportProgress(t, timeSum_));
        const bool end = drawExportFrame(MediaTime::make(t, 600));
        glFlush();  // the frame is drawn behind the resolve queued before it
        return end;
    });
    // Each frame is resolved at once, fetched once the next one is
    // drawn and converted while GL works on those two.
    register_graphic_resolve_callback([] { scene_resolve_buffer_begin(kExportSize, kExportSize); });
    register_graphic_fetch_callback([] { scene_resolve_buffer_fetch(kExportSize, kExportSize); });
    register_graphic_readback_callback([](uint8_t* rgba, int width, int height) {
        if (!scene_resolve_buffer_copy(width, height, rgba))
            std::fill_n(rgba, static_cast<size_t>(width) * height * 4, uint8_t{0});
    });
    register_audio_render_callback([this](float* left, float* right, int bytes, double position) {
        AudioBufferList list;
        list.mNumberBuffers = 2;
        list.mBuffers[0] = {1, static_cast<uint32_t>(bytes), left};
        list.mBuffers[1] = {1, static_cast<uint32_t>(bytes), right};
        AudioTimeStamp stamp;
        stamp.mSampleTime = position;
        uint32_t flags = 0;
        AudioGraph* merger = mergeUnit();
        if (!merger || merger->render(flags, stamp, static_cast<uint32_t>(bytes / 4), list) != 0) {
            std::fill_n(left, bytes / 4, 0.0f);
            std::fill_n(right, bytes / 4, 0.0f);
        }
    });
}

int LEAnimeEngine::exportWork(const std::string& outputPath) {
    AudioSession& session = AudioSession::sharedInstance();
    if (!session.setCategory(AudioSession::CategoryAudioProcessing)) {
        logMessage(LogLevel::Error, "LEAnimeEngine: the audio session refused audio processing; export failed");
        return -1;
    }
    AudioStreamBasicDescription bus0, bus1;
    busFormats(44100, bus0, bus1);
    setupAudioGraph(44100, bus0, bus1, true);
    if (!mergeUnit()) {
        // Without the merger the file would carry silence in place of the
        // music and the clip's sound: no file rather than a wrong one.
        logMessage(LogLevel::Error, "LEAnimeEngine: the audio merger cannot be built; export failed");
        session.setCategory(AudioSession::CategoryPlayback);
        return -1;
    }
    rewindAudio();

    int result = -1;
    // An empty timeline has no end to reach: it fails at once.
    const bool hasTimeline = !groups_.empty() && timeSum_.isValid() && timeSum_.value > 0;
    {
        // The main loop may hold the context for a moment (the last preview
        // tick, decoders opened for a theme chosen just before): the export
        // waits for it rather than fail.
        GLContextScope scope(context_, kContextWaitSeconds);
        if (!scope) {
            logMessage(LogLevel::Error, "LEAnimeEngine: the GL context is busy; export failed");
        } else if (!hasTimeline) {
            logMessage(LogLevel::Error, "LEAnimeEngine: nothing to export");
        } else {
            GLint previous = 0;
            glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
            // The clips' decoders open on a thread of their own while the
            // buffers are made (neither needs the other), and the first
            // frames decode while the writer opens.
            auto decodersOpen = std::async(std::launch::async, [this] { openDecodersAtStart(); });
            const bool built = scene_build_buffer(kExportSize, kExportSize);
            decodersOpen.get();
            if (built) {
                registerWriterCallbacks();
                result = convert(outputPath);
                if (result != 0) logMessage(LogLevel::Error, "LEAnimeEngine: export failed: " + convert_last_error());
                unregisterWriterCallbacks();
                scene_destroy_buffer();
            } else {
                logMessage(LogLevel::Error, "LEAnimeEngine: the export buffers cannot be built");
            }
            glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
            closeAllDecoders();
        }
    }
    deleteAudioGraph();
    session.setCategory(AudioSession::CategoryPlayback);
    return result;
}

}  // namespace qv
