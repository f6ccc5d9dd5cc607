#pragma once
// Re-encodes a clip: its first audio track to AAC (128 kbit/s, 44.1 kHz,
// stereo) and its first video track to H.264 Baseline 4.1 at the track's own
// size and an average of width x height x 4 bit/s, keeping the track's
// display transform, into "<name>_1.mp4" in the record folder (a QuickTime
// movie file). Setup and completion run on one serial queue, each track's
// copying on a queue of its own; a work group joins the tracks.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qv {

class AssetReader;
class AssetReaderTrackOutput;
class AssetWriter;
class AssetWriterInput;
class DispatchGroup;
class DispatchQueue;
class MediaAsset;

class Transcoding : public std::enable_shared_from_this<Transcoding> {
public:
    // Opens the clip, sets the source and output, makes the queues and starts
    // loading on the setup queue.
    static std::shared_ptr<Transcoding> initWithUrl(const std::string& sourceUrl);
    ~Transcoding();

    void initProcessQueue();
    void loadResource();
    bool setupAssetReaderAndAssetWriter(std::string* error);
    bool startAssetReaderAndWriter(std::string* error);
    void readingAndWritingDidFinishSuccessfully(bool success, const std::string& error);
    void cancel();

    const std::string& assetUrl() const { return assetUrl_; }
    void setAssetUrl(const std::string& url) { assetUrl_ = url; }

    const std::string& sourceUrl() const { return sourceUrl_; }
    const std::string& outputURL() const { return outputURL_; }
    std::string description() const;
    // Once the work has ended: whether it ended well (a cancelled run counts
    // as ended well). No value while it runs.
    std::optional<bool> finishedSuccessfully() const;
    // Blocks until the work has ended, at most `seconds`; the result as above.
    std::optional<bool> waitUntilFinished(double seconds) const;

private:
    Transcoding() = default;
    void copyStep(bool audio);
    void finishStep();

    std::string sourceUrl_;
    std::shared_ptr<MediaAsset> asset_;
    std::string outputURL_;
    std::string assetUrl_;
    std::unique_ptr<AssetReader> assetReader_;
    std::shared_ptr<AssetWriter> assetWriter_;
    AssetReaderTrackOutput* assetReaderAudioOutput_ = nullptr;
    AssetReaderTrackOutput* assetReaderVideoOutput_ = nullptr;
    std::shared_ptr<AssetWriterInput> assetWriterAudioInput_;
    std::shared_ptr<AssetWriterInput> assetWriterVideoInput_;
    std::shared_ptr<DispatchQueue> mainSerializationQueue_;
    std::shared_ptr<DispatchQueue> rwAudioSerializationQueue_;
    std::shared_ptr<DispatchQueue> rwVideoSerializationQueue_;
    std::unique_ptr<DispatchGroup> dispatchGroup_;
    std::atomic<bool> cancelled_{false};
    bool audioFinished_ = false;  // on the audio queue
    bool videoFinished_ = false;  // on the video queue
    mutable std::mutex resultMutex_;
    mutable std::condition_variable resultChanged_;
    std::optional<bool> result_;
    std::string error_;
};

}  // namespace qv
