#pragma once
// Decodes one clip into GPU textures on a thread of its own: a luma texture
// (one channel, full size) and a chroma texture (two channels, half size) per
// frame, and hands the renderer the frame that belongs to a requested time.
// The decoding thread stays at most 11 frames ahead of the renderer. A clip
// with sound also gets an audio output (32-bit float, one plane per channel,
// stereo at 44.1 kHz) whose decoding thread, decodeAudio, fills the sample
// queue the same way; the engine itself never starts it.
//
// Use: initWithURL, start decodeVideo on a new thread with a new Condition,
// call updateTexture for each frame (with the GL context current), then exit
// and cleanup before dropping the decoder.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/engine/FrameTimes.h"
#include "platform/media/MediaTime.h"

namespace qv {

class GLContext;
class TextureCache;
class CachedTexture;
enum class PlaneFormat;
class AssetReader;
class AssetReaderTrackOutput;
class VideoFrameReader;
struct SampleBuffer;
struct VideoFrame;

class LEMediaCodec : public std::enable_shared_from_this<LEMediaCodec> {
public:
    // A condition object: guards a status and wakes the thread waiting on it.
    struct Condition {
        std::mutex mutex;
        std::condition_variable cv;
    };

    static constexpr size_t kQueueCapacity = 16;
    static constexpr size_t kQueueAhead = 11;

    // Opens the clip. A clip that cannot be read, or has no video, gives a
    // decoder without video (v_status -1) that never produces a frame.
    static std::shared_ptr<LEMediaCodec> initWithURL(const std::string& path, std::shared_ptr<GLContext> context);
    ~LEMediaCodec();

    // Body of the video decoding thread; returns when decoding has ended.
    void decodeVideo(std::shared_ptr<Condition> condition);
    // Body of an audio decoding thread, the twin of decodeVideo for the
    // sample queue; returns at once for a clip without sound.
    void decodeAudio(std::shared_ptr<Condition> condition);
    // Told by a decoding thread once it has let go of everything (`ended`),
    // and by exit that the thread has been told to end (`stopping`).
    struct ThreadEnd {
        std::mutex mutex;
        std::condition_variable cv;
        bool ended = false;
        bool stopping = false;
    };
    // Starts decodeVideo on a new thread with a new condition; the thread
    // keeps the decoder alive until it ends. It is joined once it has ended:
    // by a later start, by waitForDecodingThreads, or as the process exits.
    void startDecodingThread();
    // Decoding threads end on their own once their decoder has been told to
    // exit; this waits (at most `seconds`) until none is left, so that the
    // process or a test does not end while one still runs, and joins those
    // that have ended. False on time-out.
    static bool waitForDecodingThreads(double seconds);
    // Waits, at most `seconds`, until a picture is queued, the pictures have
    // ended or decoding was told to end: what the first updateTexture would
    // wait for. Any thread; false when the time ran out.
    bool waitForPicture(double seconds);
    // Makes luma, chroma, width and height describe the first frame whose
    // presentation time is at or after t (clip-local). Needs the context current.
    void updateTexture(const MediaTime& t);
    // Re-arms audio decoding; the decoder reads no sound (the clip's sound is
    // read whole elsewhere), so it only sets the status.
    void dequeueAudio(const MediaTime& t);
    // Ends the decoding thread.
    void exit();
    // Releases the textures and the texture cache. Needs the context
    // current. A decodeVideo told to exit may still be finishing a picture:
    // its thread holds the decoder until it returns, and touches no texture.
    void cleanup();

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    const std::shared_ptr<CachedTexture>& luma() const { return luma_; }
    const std::shared_ptr<CachedTexture>& chroma() const { return chroma_; }
    bool hasVideo() const { return hasVideo_; }
    int64_t v_status() const { return v_status_.load(); }
    int64_t a_status() const { return a_status_.load(); }
    bool v_finished() const { return v_finished_.load(); }
    // Presentation time of the frame shown now; invalid before the first.
    MediaTime v_pts() const { return hasPts_ ? v_pts_ : MediaTime::invalid(); }
    size_t queuedFrames() const;
    // The sample queue: decoded audio runs in decoding order.
    size_t queuedSamples() const;
    std::shared_ptr<SampleBuffer> takeSample();
    bool a_finished() const { return a_finished_.load(); }
    // The decode, wait and upload times of the last updateTexture (zero
    // when it kept the frame it showed; the other stages stay zero).
    const FrameTimes& lastFrameTimes() const { return times_; }

private:
    struct QueuedFrame {
        std::shared_ptr<VideoFrame> frame;
        double decodeSeconds = 0;  // the decoding thread's time for it
    };

    LEMediaCodec();
    std::shared_ptr<Condition> audioCondition();
    QueuedFrame takeFrame();
    // Opens the sound's reader; false when the clip has no readable sound.
    bool openAudio();
    // Fills `texture` with a plane: in place when it can, else in a new texture.
    void upload(std::shared_ptr<CachedTexture>& texture, const uint8_t* data, int width, int height, int strideBytes,
                PlaneFormat format);

    std::unique_ptr<VideoFrameReader> reader_;
    bool hasVideo_ = false;
    std::shared_ptr<ThreadEnd> threadEnd_;
    std::atomic<bool> endAwaited_{false};
    std::atomic<int64_t> v_status_{-1};
    std::atomic<int64_t> a_status_{-1};
    std::atomic<bool> v_finished_{false};
    std::shared_ptr<Condition> v_cond_;
    std::shared_ptr<Condition> a_cond_ = std::make_shared<Condition>();
    std::mutex a_cond_guard_;  // guards the a_cond_ pointer itself
    std::atomic<bool> a_finished_{false};
    std::string path_;
    std::unique_ptr<AssetReader> audioReader_;        // opened by openAudio
    AssetReaderTrackOutput* audio_output_ = nullptr;  // owned by audioReader_
    std::deque<std::shared_ptr<SampleBuffer>> sampleQueue_;
    std::mutex v_cond_guard_;  // guards the v_cond_ pointer itself
    Condition sync_;
    mutable std::mutex queueMutex_;
    std::deque<QueuedFrame> textureQueue_;
    // Frames uploaded (or passed over), handed back under queueMutex_ for the
    // decoding thread to fill again: a new frame's planes are fresh memory,
    // zeroed and faulted in for every picture.
    std::vector<std::shared_ptr<VideoFrame>> spareFrames_;
    static constexpr size_t kSpareFrames = 2;
    void recycle(std::shared_ptr<VideoFrame> frame);
    FrameTimes times_;
    MediaTime v_pts_;
    bool hasPts_ = false;
    std::unique_ptr<TextureCache> textureCache_;
    std::shared_ptr<CachedTexture> luma_;
    std::shared_ptr<CachedTexture> chroma_;
    std::shared_ptr<CachedTexture> spareLuma_;  // the pair of the frame before
    std::shared_ptr<CachedTexture> spareChroma_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

}  // namespace qv
