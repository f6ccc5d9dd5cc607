#pragma once
// Writes a clip from decoded samples: inputs encode H.264 (libx264) or AAC,
// one muxer writes them into a QuickTime movie, MP4 or M4A file. Inputs may
// be fed from different threads at once; each asks for media on a queue of
// its own until it is marked finished, or (real-time inputs) takes samples
// as they come and refuses one it is not ready for.
//
// The file is written under a temporary name next to the path and renamed
// to the path when finishing succeeded, so the path never holds half a clip.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/SampleBuffer.h"

struct AVFormatContext;
struct AVFrame;
struct AVRational;

namespace qv {

class AssetWriter;
class DispatchQueue;

struct AudioOutputSettings {
    int bitRate = 128000;
    int sampleRate = 44100;
    int channels = 2;  // stereo layout
};

struct VideoOutputSettings {
    int width = 0;  // both sides even
    int height = 0;
    int64_t averageBitRate = 0;
    // Used when averageBitRate is 0: constant quality at this rate factor.
    int constantRateFactor = 18;
    std::string profile = "baseline";
    std::string level = "4.1";
    // Pictures of another shape are stretched to the size, or (aspect fill)
    // scaled to cover it with their middle part kept.
    bool scaleAspectFill = false;
    // A hint for the rate control; the pictures' own times still decide.
    double expectedSourceFrameRate = 30;
    TrackTransform transform;
};

class AssetWriterInput : public std::enable_shared_from_this<AssetWriterInput> {
public:
    static std::shared_ptr<AssetWriterInput> audioInput(const AudioOutputSettings& settings);
    static std::shared_ptr<AssetWriterInput> videoInput(const VideoOutputSettings& settings);
    ~AssetWriterInput();

    MediaType mediaType() const { return mediaType_; }
    const AudioOutputSettings& audioSettings() const { return audio_; }
    const VideoOutputSettings& videoSettings() const { return video_; }

    // A real-time input is ready whenever its writer is writing and the
    // input is not finished; otherwise an input takes a few samples per
    // request for media, then asks to be called again.
    void setExpectsMediaDataInRealTime(bool realTime);
    bool expectsMediaDataInRealTime() const;
    // The display matrix of a video track; set before the writer starts.
    void setTransform(const TrackTransform& transform);
    const TrackTransform& transform() const { return video_.transform; }

    bool isReadyForMoreMediaData() const;
    // Encodes one sample; false when a real-time input is not ready, the writer is not
    // writing, the sample is not of the input's kind or encoding fails.
    bool appendSampleBuffer(const SampleBuffer& sample);
    void markAsFinished();
    bool isFinished() const;
    // Calls block on queue, again and again, until the input is marked
    // finished (each call is one item of the queue, so other work of that
    // queue runs between them).
    void requestMediaDataWhenReadyOnQueue(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> block);

private:
    friend class AssetWriter;
    struct Encoder;
    explicit AssetWriterInput(MediaType type);
    void pump(const std::shared_ptr<DispatchQueue>& queue, const std::function<void()>& block);

    MediaType mediaType_;
    AudioOutputSettings audio_;
    VideoOutputSettings video_;
    std::weak_ptr<AssetWriter> writer_;
    mutable std::mutex mutex_;
    bool finished_ = false;
    bool realTime_ = false;
    int batch_ = 0;
};

class AssetWriter : public std::enable_shared_from_this<AssetWriter> {
public:
    enum class Status { Unknown, Writing, Completed, Failed, Cancelled };
    // fileType: "mov" (QuickTime movie), "mp4", or "m4a" (sound only).
    static std::shared_ptr<AssetWriter> assetWriterWithPath(const std::string& path, const std::string& fileType,
                                                            std::string* error = nullptr);
    ~AssetWriter();

    bool canAddInput(const AssetWriterInput& input) const;
    void addInput(const std::shared_ptr<AssetWriterInput>& input);
    // Moves the index to the front of the file so it plays while it loads;
    // set before writing starts.
    void setShouldOptimizeForNetworkUse(bool optimize);
    bool shouldOptimizeForNetworkUse() const;

    // Opens the encoders and the file; false (status Failed, error set) on failure.
    bool startWriting();
    // Source time that becomes time zero of the file; samples before it are
    // not written.
    void startSessionAtSourceTime(MediaTime time);
    // Source time where the file ends: pictures at or after it are dropped,
    // sound is cut there. Invalid: up to the last sample.
    void endSessionAtSourceTime(MediaTime time);
    // Drains the encoders and closes the file; false (status Failed, error
    // set, no file left) on failure.
    bool finishWriting();
    // finishWriting on a worker queue; handler runs there afterwards, with
    // status() and error() telling how it went.
    void finishWritingWithCompletionHandler(std::function<void()> handler);
    // Stops and removes the unfinished file; a writer that failed on the
    // way keeps its Failed status and error.
    void cancelWriting();
    Status status() const;
    std::string error() const;
    const std::string& path() const { return path_; }
    const std::string& outputFileType() const { return fileType_; }
    // Where the file is written until it is complete.
    std::string temporaryPath() const;

private:
    friend class AssetWriterInput;
    struct Muxer;
    AssetWriter() = default;
    // The encoder and track of an input, under the lock; nullptr (the
    // writer failed) when either cannot be made.
    std::unique_ptr<AssetWriterInput::Encoder> makeEncoder(const AssetWriterInput& input, AVFormatContext* out);
    bool append(AssetWriterInput& input, const SampleBuffer& sample);
    // The parts of append, under the lock.
    bool appendVideo(AssetWriterInput& input, AssetWriterInput::Encoder& e, const SampleBuffer& sample);
    bool appendAudio(AssetWriterInput::Encoder& e, const SampleBuffer& sample);
    bool prepareResampler(AssetWriterInput::Encoder& e, const SampleBuffer& sample);
    // Where `converted` samples of `sample` go on the track: the samples to
    // skip at their start, or silence put in the fifo before them.
    bool alignAudio(AssetWriterInput::Encoder& e, const SampleBuffer& sample, int converted, size_t channels,
                    int& skip);
    // Sends a frame (null: the end) and writes what the encoder makes.
    bool encodeLocked(AssetWriterInput::Encoder& e, const AVFrame* frame);
    // The session's length in `timeBase` (0 when it has no length).
    int64_t sessionLength(AVRational timeBase) const;
    void failLocked(const std::string& message);

    std::string path_;
    std::string fileType_;
    std::vector<std::shared_ptr<AssetWriterInput>> inputs_;
    // One encoder per input, owned by this writer: an input handed on to the
    // next writer leaves this one's encoders to finish undisturbed.
    std::vector<std::unique_ptr<AssetWriterInput::Encoder>> encoders_;
    mutable std::mutex mutex_;
    Status status_ = Status::Unknown;
    std::string error_;
    bool optimizeForNetwork_ = false;
    MediaTime sessionStart_ = MediaTime::zero();
    MediaTime sessionEnd_ = MediaTime::invalid();
    std::unique_ptr<Muxer> muxer_;
};

}  // namespace qv
