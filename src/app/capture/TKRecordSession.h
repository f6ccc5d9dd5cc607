#pragma once
// One recording in progress: an ordered list of segment files, the asset
// writer of the segment being written, the clock arithmetic that turns live
// camera and microphone buffers into gap-free segment timelines, the encoder
// settings, the merge of all segments into one file and a dictionary form
// of itself (written as "sessionConfig.dat" into the record folder).
//
// Threads: buffer work (initialisation, beginRecordSegment, the appends,
// uninitialize, makeTimeOffsetDirty) runs on the recorder's serial
// record-session queue; the segment list, merge and dictionary operations on
// the main thread. Completions of endRecordSegment always reach the main
// queue. The durations may be read from any thread.
//
// Files are only ever deleted inside the recordings root: a segment or
// output path from a restored dictionary that lies elsewhere is dropped.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/capture/TKError.h"
#include "platform/base/PlistValue.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/SampleBufferPool.h"
#include "platform/ui/AffineTransform.h"
#include "platform/ui/Geometry.h"

namespace qv {

class Composition;

// The container's display matrix (16.16 and 2.30 fixed point) of a transform.
TrackTransform trackTransformFromAffineTransform(const AffineTransform& transform);

extern const char* const TKRecordSessionSegmentsKey;    // "RecordSegments"
extern const char* const TKRecordSessionOutputUrlKey;   // "OutputUrl"
extern const char* const TKRecordSessionDurationKey;    // "Duration"
extern const char* const TKRecordSessionIdentifierKey;  // "Identifier"
extern const char* const TKRecordSessionDateKey;        // "Date"

// The MPEG-4 AAC format code of `audioEncodeType`.
constexpr int32_t kTKAudioFormatMPEG4AAC = 1633772320;  // 'aac '

class TKRecordSession : public std::enable_shared_from_this<TKRecordSession> {
public:
    using SegmentCompletion = std::function<void(int64_t index, std::optional<TKError> error)>;
    using ErrorCompletion = std::function<void(std::optional<TKError> error)>;

    static std::shared_ptr<TKRecordSession> recordSession();
    static std::shared_ptr<TKRecordSession> recordSession(const PlistValue::Dictionary& dictionary);
    PlistValue::Dictionary dictionaryRepresentation() const;

    // --- buffer work, on the record-session queue ---
    bool initializeVideoUsingSampleBuffer(const SampleBuffer& buffer, bool hasAudio, std::optional<TKError>* error);
    bool initializeAudioUsingSampleBuffer(const SampleBuffer& buffer, bool hasVideo, std::optional<TKError>* error);
    // Creates the writer of a new segment; the error when none could start.
    std::optional<TKError> beginRecordSegment();
    // True when the buffer was taken; false when it must count as skipped.
    bool appendVideoSampleBuffer(const SampleBuffer& buffer, MediaTime frameDuration);
    bool appendAudioSampleBuffer(const SampleBuffer& buffer);
    // Finishes the current segment; the completion runs on the main queue
    // with the new segment's index (or -1) and an error or none. With
    // `releasedAt` (the capture clock's time the recording was let go),
    // the picture is held no further than that and the sound is cut where
    // the picture ends.
    void endRecordSegment(SegmentCompletion completion, MediaTime releasedAt = MediaTime::invalid());
    void makeTimeOffsetDirty();
    // On the record-session queue: runs `done` on the main queue once a
    // segment end already asked for has put its file in the list (at once
    // when none is pending).
    void notifyWhenSegmentEnded(std::function<void()> done);
    // Ends the current segment without completion and drops both inputs.
    void uninitialize();

    // --- segment list and results, on the main thread ---
    void addSegment(const std::string& path);
    void insertSegment(const std::string& path, size_t index);
    void removeSegmentAtIndex(size_t index, bool deleteFile);
    void removeAllSegments();
    const std::vector<std::string>& recordSegments() const { return recordSegments_; }
    // All segments end to end (one segment: that file alone).
    std::shared_ptr<Composition> assetRepresentingRecordSegments() const;
    void mergeRecordSegments(ErrorCompletion completion);
    void endSession(ErrorCompletion completion);
    void cancelSession(std::function<void()> completion);

    // --- utilities ---
    static TKError createError(const std::string& message);
    static int64_t getBitsPerSecondForOutputVideoSize(double width, double height, float bitsPerPixel);
    // fileType, else MPEG-4 with usable video, else M4A with usable sound, else empty.
    std::string suggestedFileType() const;
    // Deletes a file inside the recordings root; anything else is left alone.
    static void removeFile(const std::string& path);

    // --- state ---
    bool recordSegmentBegan() const { return assetWriter_ != nullptr; }
    bool recordSegmentReady() const { return recordSegmentReady_; }
    bool videoInitialized() const { return videoInput_ != nullptr; }
    bool audioInitialized() const { return audioInput_ != nullptr; }
    bool videoInitializationFailed() const { return videoInitializationFailed_; }
    bool audioInitializationFailed() const { return audioInitializationFailed_; }
    bool currentSegmentHasVideo() const { return currentSegmentHasVideo_; }
    bool currentSegmentHasAudio() const { return currentSegmentHasAudio_; }
    bool recorderHasVideo() const { return recorderHasVideo_; }
    bool recorderHasAudio() const { return recorderHasAudio_; }
    int32_t currentSegmentCount() const { return currentSegmentCount_; }
    MediaTime currentRecordDuration() const;
    double ratioRecorded() const;
    const std::string& identifier() const { return identifier_; }
    double date() const { return date_; }  // seconds since 1970
    std::shared_ptr<AssetWriter> assetWriter() const { return assetWriter_; }
    std::shared_ptr<AssetWriterInput> videoInput() const { return videoInput_; }
    std::shared_ptr<AssetWriterInput> audioInput() const { return audioInput_; }

    // --- settings (public fields, set before recording) ---
    std::string outputUrl;  // absolute path of the merged file; empty: none
    std::string fileType = "mp4";
    bool shouldTrackRecordSegments = true;
    bool shouldIgnoreVideo = false;
    bool videoSizeAsSquare = false;
    bool shouldIgnoreAudio = false;
    float videoBitsPerPixel = 12.0f;
    int32_t videoMaxFrameRate = 0;
    int32_t audioChannels = 0;
    int32_t audioBitRate = 128000;
    int32_t audioEncodeType = kTKAudioFormatMPEG4AAC;
    std::optional<VideoOutputSettings> videoOutputSettings;
    std::optional<AudioOutputSettings> audioOutputSettings;
    std::string recordSegmentsMergePreset;  // empty: chosen by file type
    std::string videoCodec = "avc1";
    std::string videoScalingMode = "ResizeAspectFill";
    double videoTimeScale = 1.0;
    double audioSampleRate = 0;
    Size videoSize{480, 480};
    MediaTime suggestedMaxRecordDuration = MediaTime::invalid();
    AffineTransform videoAffineTransform;

    TKRecordSession();
    ~TKRecordSession();

private:
    struct WriterOutcome;
    std::shared_ptr<AssetWriter> createWriter(std::optional<TKError>* error);
    void updateRecordDuration();
    void recomputeRecordDuration();
    bool audioUsable() const;
    bool videoUsable() const;
    void removeSegmentFiles();
    // The time of a slot of the current segment's frame grid.
    MediaTime frameSlotTime(int64_t slot) const;
    // Writes the last picture again into every slot before `slot` still
    // free; false when the writer refuses one.
    bool holdLastPictureUntil(int64_t slot);
    // Silence from the segment's start up to `sound`; false when refused.
    bool appendSilenceBefore(const SampleBuffer& sound);

    std::shared_ptr<AssetWriter> assetWriter_;
    std::shared_ptr<AssetWriterInput> videoInput_;
    std::shared_ptr<AssetWriterInput> audioInput_;
    // Re-timed copies of the appended pictures, reused from one to the next.
    SampleBufferPool retimed_{2};
    std::vector<std::string> recordSegments_;
    bool audioInitializationFailed_ = false;
    bool videoInitializationFailed_ = false;
    bool shouldRecomputeTimeOffset_ = false;
    bool recordSegmentReady_ = false;
    bool currentSegmentHasVideo_ = false;
    bool currentSegmentHasAudio_ = false;
    bool recorderHasAudio_ = false;
    bool recorderHasVideo_ = false;
    int32_t currentSegmentCount_ = 0;
    MediaTime timeOffset_ = MediaTime::zero();
    MediaTime lastTime_ = MediaTime::zero();
    MediaTime lastTimeVideo_ = MediaTime::zero();
    MediaTime lastTimeAudio_ = MediaTime::zero();
    MediaTime sessionStartedTime_ = MediaTime::zero();
    // The current segment's frame grid: the length of a frame, the slot the
    // next picture may take at the earliest, and the picture written last.
    MediaTime frameStep_ = MediaTime::invalid();
    int64_t nextFrameSlot_ = 0;
    std::shared_ptr<SampleBuffer> lastPicture_;
    std::string identifier_;
    double date_ = 0;
    // The durations are read by the screen while the record queue writes them.
    mutable std::mutex durationMutex_;
    MediaTime currentRecordDurationWithoutCurrentSegment_ = MediaTime::zero();
    MediaTime currentRecordDuration_ = MediaTime::zero();
    std::mutex waitersMutex_;
    std::vector<std::function<void()>> segmentEndWaiters_;
    void runSegmentEndWaiters();
};

}  // namespace qv
