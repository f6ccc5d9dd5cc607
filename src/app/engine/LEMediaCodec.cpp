#include "app/engine/LEMediaCodec.h"

#include <chrono>

#include <GLES3/gl3.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/base/DispatchQueue.h"
#include "platform/gl/TextureCache.h"
#include "platform/media/AssetReader.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/VideoFrameReader.h"

namespace qv {
namespace {

double codecSecondsSince(std::chrono::steady_clock::time_point began) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

}  // namespace

std::shared_ptr<LEMediaCodec> LEMediaCodec::initWithURL(const std::string& path, std::shared_ptr<GLContext> context) {
    std::shared_ptr<LEMediaCodec> codec(new LEMediaCodec());
    codec->reader_ = VideoFrameReader::open(path);
    codec->hasVideo_ = codec->reader_ != nullptr;
    codec->v_status_ = codec->hasVideo_ ? 1 : -1;
    // The clip's sound, if it has any, as float planes of stereo at 44.1 kHz.
    // Its reader opens the clip again, so with a picture to go by it is
    // opened by the audio thread when that starts (the engine never starts
    // one); a clip without a picture is looked at here.
    codec->path_ = path;
    codec->a_status_ = -1;
    if (codec->reader_) {
        if (codec->reader_->hasAudio()) codec->a_status_ = 1;
    } else if (codec->openAudio()) {
        codec->a_status_ = 1;
    }
    codec->textureCache_ = std::make_unique<TextureCache>(std::move(context));
    return codec;
}

bool LEMediaCodec::openAudio() {
    auto audioReader = AssetReader::assetReaderWithPath(path_);
    const AssetTrack* track = audioReader ? audioReader->firstTrack(MediaType::Audio) : nullptr;
    if (!track) return false;
    AudioReadSettings settings;
    settings.floatNonInterleaved = true;
    settings.sampleRate = 44100;
    settings.channels = 2;
    AssetReaderTrackOutput* output = audioReader->addOutput(*track, settings);
    if (!output || !audioReader->startReading()) return false;
    audioReader_ = std::move(audioReader);
    audio_output_ = output;
    return true;
}

LEMediaCodec::LEMediaCodec() = default;
LEMediaCodec::~LEMediaCodec() = default;

std::shared_ptr<LEMediaCodec::Condition> LEMediaCodec::audioCondition() {
    std::lock_guard guard(a_cond_guard_);
    return a_cond_;
}

size_t LEMediaCodec::queuedSamples() const {
    std::lock_guard lock(queueMutex_);
    return sampleQueue_.size();
}

std::shared_ptr<SampleBuffer> LEMediaCodec::takeSample() {
    std::shared_ptr<SampleBuffer> sample;
    {
        std::lock_guard lock(queueMutex_);
        if (sampleQueue_.empty()) return nullptr;
        sample = std::move(sampleQueue_.front());
        sampleQueue_.pop_front();
    }
    // Room again in the queue: the thread may go on.
    auto condition = audioCondition();
    std::lock_guard lock(condition->mutex);
    if (a_status_ != -1) a_status_ = 1;
    condition->cv.notify_all();
    return sample;
}

void LEMediaCodec::decodeAudio(std::shared_ptr<Condition> condition) {
    {
        std::lock_guard guard(a_cond_guard_);
        a_cond_ = condition;
    }
    if (a_status_ < 0) return;
    if (!audio_output_ && !openAudio()) {
        a_finished_ = true;  // the sound cannot be read after all: it ends at once
        return;
    }
    for (;;) {
        {
            // As for the pictures: the status under the lock, the decoding outside it.
            std::unique_lock lock(condition->mutex);
            condition->cv.wait(lock, [&] { return !(a_status_ == 0 || (a_finished_ && a_status_ != -1)); });
            if (a_status_ == -1) return;
            if (queuedSamples() >= kQueueAhead) {
                a_status_ = 0;
                continue;
            }
        }
        if (auto sample = audio_output_->copyNextSampleBuffer()) {
            std::lock_guard queueLock(queueMutex_);
            sampleQueue_.push_back(std::move(sample));
        } else {
            a_finished_ = true;  // end of data (or a failing reader)
        }
    }
}

size_t LEMediaCodec::queuedFrames() const {
    std::lock_guard lock(queueMutex_);
    return textureQueue_.size();
}

namespace {

// How long the exit waits for decoding threads told to end to do so.
constexpr double kExitWaitSeconds = 2.0;

// The decoding threads, each joined once it has ended. After its last step
// a thread still runs the C library's and the libraries' thread-exit code
// (the destructors of their thread-specific data); a process exit running
// the libraries' own destructors beside that frees the same memory twice.
// Never destroyed: a thread may outlive main.
struct DecodingThreads {
    struct Entry {
        std::thread thread;
        std::shared_ptr<LEMediaCodec::ThreadEnd> end;
    };
    std::mutex mutex;
    std::condition_variable ended;
    size_t live = 0;
    std::vector<Entry> threads;  // started and not yet joined
};
DecodingThreads& decodingThreads() {
    static DecodingThreads* threads = new DecodingThreads;  // outlives every thread
    return *threads;
}

bool hasEnded(LEMediaCodec::ThreadEnd& end) {
    std::lock_guard lock(end.mutex);
    return end.ended;
}

// Takes out the threads that have ended, to be joined without the lock.
std::vector<std::thread> takeEnded(DecodingThreads& threads) {
    std::vector<std::thread> taken;
    for (auto it = threads.threads.begin(); it != threads.threads.end();) {
        if (hasEnded(*it->end)) {
            taken.push_back(std::move(it->thread));
            it = threads.threads.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

void joinAll(std::vector<std::thread>& taken) {
    for (auto& thread : taken) {
        if (!thread.joinable()) continue;
        if (thread.get_id() == std::this_thread::get_id()) thread.detach();
        else thread.join();
    }
}

// As the process exits, before the libraries' destructors run: the threads
// told to end are waited for (briefly) and joined with those that have
// ended. A thread whose decoder is still open is left as it is.
void joinAtExit() {
    auto& threads = decodingThreads();
    std::vector<std::shared_ptr<LEMediaCodec::ThreadEnd>> stopping;
    {
        std::lock_guard lock(threads.mutex);
        for (auto& entry : threads.threads) stopping.push_back(entry.end);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kExitWaitSeconds);
    for (auto& end : stopping) {
        std::unique_lock lock(end->mutex);
        if (end->stopping) end->cv.wait_until(lock, deadline, [&] { return end->ended; });
    }
    std::vector<std::thread> taken;
    {
        std::lock_guard lock(threads.mutex);
        taken = takeEnded(threads);
    }
    joinAll(taken);
}

}  // namespace

void LEMediaCodec::startDecodingThread() {
    static const bool joinedAtExit = std::atexit(joinAtExit) == 0;
    (void)joinedAtExit;
    auto self = shared_from_this();
    auto condition = std::make_shared<Condition>();
    auto& threads = decodingThreads();
    auto end = std::make_shared<ThreadEnd>();
    threadEnd_ = end;
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(threads.mutex);
        ended = takeEnded(threads);
        ++threads.live;
        // Started under the lock, so that the thread is listed before its
        // end can be looked for.
        threads.threads.push_back({std::thread([self = std::move(self), condition, end]() mutable {
                                       self->decodeVideo(condition);
                                       self.reset();  // the decoder goes before the thread counts as ended
                                       {
                                           auto& threads = decodingThreads();
                                           std::lock_guard lock(threads.mutex);
                                           --threads.live;
                                           threads.ended.notify_all();
                                       }
                                       std::lock_guard lock(end->mutex);
                                       end->ended = true;
                                       end->cv.notify_all();
                                   }),
                                   end});
    }
    joinAll(ended);
}

bool LEMediaCodec::waitForDecodingThreads(double seconds) {
    auto& threads = decodingThreads();
    std::vector<std::thread> ended;
    bool none = false;
    {
        std::unique_lock lock(threads.mutex);
        none = threads.ended.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return threads.live == 0; });
        ended = takeEnded(threads);
    }
    joinAll(ended);
    return none;
}

void LEMediaCodec::decodeVideo(std::shared_ptr<Condition> condition) {
    {
        std::lock_guard guard(v_cond_guard_);
        v_cond_ = condition;
    }
    struct Leaving {
        LEMediaCodec& codec;
        ~Leaving() {
            std::lock_guard lock(codec.sync_.mutex);
            codec.sync_.cv.notify_all();
        }
    } leaving{*this};
    if (v_status_ < 0) return;
    for (;;) {
        {
            // The status is decided under the condition's lock; the picture
            // is decoded outside it, so the renderer taking a frame (which
            // takes this lock to wake the thread) never waits for a decode.
            std::unique_lock lock(condition->mutex);
            condition->cv.wait(lock, [&] { return !(v_status_ == 0 || (v_finished_ && v_status_ != -1)); });
            if (v_status_ == -1) break;
            if (queuedFrames() >= kQueueAhead) {
                v_status_ = 0;
                continue;
            }
        }
        const auto began = std::chrono::steady_clock::now();
        std::shared_ptr<VideoFrame> reuse;
        {
            std::lock_guard queueLock(queueMutex_);
            if (!spareFrames_.empty()) {
                reuse = std::move(spareFrames_.back());
                spareFrames_.pop_back();
            }
        }
        if (auto frame = reader_->copyNextFrame(std::move(reuse))) {
            const double seconds = codecSecondsSince(began);
            std::lock_guard queueLock(queueMutex_);
            textureQueue_.push_back(QueuedFrame{std::move(frame), seconds});
        } else {
            v_finished_ = true;  // end of data (or a failing reader)
        }
        std::lock_guard lock(sync_.mutex);
        sync_.cv.notify_all();
    }
    std::lock_guard lock(sync_.mutex);
    sync_.cv.notify_all();
}

bool LEMediaCodec::waitForPicture(double seconds) {
    if (!hasVideo_) return true;
    std::unique_lock lock(sync_.mutex);
    return sync_.cv.wait_for(lock, std::chrono::duration<double>(seconds),
                             [&] { return queuedFrames() > 0 || v_finished_ || v_status_ == -1; });
}

LEMediaCodec::QueuedFrame LEMediaCodec::takeFrame() {
    std::lock_guard lock(queueMutex_);
    if (textureQueue_.empty()) return {};
    QueuedFrame frame = std::move(textureQueue_.front());
    textureQueue_.pop_front();
    return frame;
}

void LEMediaCodec::updateTexture(const MediaTime& t) {
    times_ = FrameTimes{};
    if (hasPts_ && v_pts_ >= t) return;
    if (!hasVideo_) return;
    std::shared_ptr<VideoFrame> held;
    FrameTimes times;
    const auto began = std::chrono::steady_clock::now();
    for (;;) {
        // Once the data has ended, the frames still queued are shown before
        // the picture stays on the last one.
        if (v_finished_ && queuedFrames() == 0) break;
        if (QueuedFrame frame = takeFrame(); frame.frame) {
            recycle(std::move(held));  // passed over
            held = std::move(frame.frame);
            times.decode += frame.decodeSeconds;
            v_pts_ = held->presentationTime;
            hasPts_ = true;
            std::shared_ptr<Condition> condition;
            {
                std::lock_guard guard(v_cond_guard_);
                condition = v_cond_;
            }
            if (condition) {
                std::lock_guard lock(condition->mutex);
                if (v_status_ != -1) v_status_ = 1;
                condition->cv.notify_all();
            }
            if (v_pts_ < t) continue;
            break;
        }
        if (v_status_ == -1) break;  // ended: nothing more will come
        std::unique_lock lock(sync_.mutex);
        sync_.cv.wait(lock, [&] { return queuedFrames() > 0 || v_finished_ || v_status_ == -1; });
    }
    if (!held) return;
    const auto uploading = std::chrono::steady_clock::now();
    times.wait = std::chrono::duration<double>(uploading - began).count();

    width_ = held->width;
    height_ = held->height;
    // Two pairs of textures take turns: the pair of the frame before last is
    // filled in place, since its drawing is done by now (a preview frame is
    // read back before the next one; an export reads a frame back before it
    // draws the one after next), while the pair of the frame before may still
    // be in use by GL. A new texture is made only when the size changes.
    std::swap(luma_, spareLuma_);
    std::swap(chroma_, spareChroma_);
    upload(luma_, held->luma.data(), held->width, held->height, held->lumaStride, PlaneFormat::R8);
    upload(chroma_, held->chroma.data(), held->chromaWidth(), held->chromaHeight(), held->chromaStride,
           PlaneFormat::RG8);
    // The textures hold copies of the planes now.
    recycle(std::move(held));
    times.upload = codecSecondsSince(uploading);
    times_ = times;
}

void LEMediaCodec::recycle(std::shared_ptr<VideoFrame> frame) {
    if (!frame) return;
    std::lock_guard lock(queueMutex_);
    if (spareFrames_.size() < kSpareFrames) spareFrames_.push_back(std::move(frame));
}

void LEMediaCodec::upload(std::shared_ptr<CachedTexture>& texture, const uint8_t* data, int width, int height,
                          int strideBytes, PlaneFormat format) {
    if (texture && texture.use_count() == 1 &&
        textureCache_->updateTexture(*texture, data, width, height, strideBytes, format))
        return;
    texture.reset();
    textureCache_->flush();
    texture = textureCache_->createTexture(data, width, height, strideBytes, format);
    if (!texture) return;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(texture->target(), texture->name());
    glTexParameteri(texture->target(), GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(texture->target(), GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(texture->target(), GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(texture->target(), GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

void LEMediaCodec::dequeueAudio(const MediaTime&) {
    auto condition = audioCondition();
    std::lock_guard lock(condition->mutex);
    a_status_ = 1;
    condition->cv.notify_all();
}

void LEMediaCodec::exit() {
    {
        auto condition = audioCondition();
        std::lock_guard lock(condition->mutex);
        a_status_ = -1;
        condition->cv.notify_all();
    }
    std::shared_ptr<Condition> condition;
    {
        std::lock_guard guard(v_cond_guard_);
        condition = v_cond_;
    }
    if (condition) {
        std::lock_guard lock(condition->mutex);
        v_status_ = -1;
        condition->cv.notify_all();
    } else {
        v_status_ = -1;
    }
    {
        std::lock_guard lock(sync_.mutex);
        sync_.cv.notify_all();
    }
    if (threadEnd_) {
        std::lock_guard lock(threadEnd_->mutex);
        threadEnd_->stopping = true;
    }
    // The thread may still be finishing a picture. It is waited for (briefly)
    // on the worker pool, not here, and joined once it has ended (at the
    // latest as the process exits).
    if (threadEnd_ && !endAwaited_.exchange(true)) {
        DispatchQueue::global()->async([end = threadEnd_] {
            std::unique_lock lock(end->mutex);
            end->cv.wait_for(lock, std::chrono::seconds(2), [&] { return end->ended; });
        });
    }
}

void LEMediaCodec::cleanup() {
    // Not waited for here: a picture still decoding when exit was called
    // ends on its thread, which holds this decoder until then (a stop on a
    // busy machine would otherwise hold the main loop for it), like the
    // threads of the decoders still open.
    luma_.reset();
    chroma_.reset();
    spareLuma_.reset();
    spareChroma_.reset();
    if (textureCache_) textureCache_->flush();
}

}  // namespace qv
