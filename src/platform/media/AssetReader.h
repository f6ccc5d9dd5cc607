#pragma once
// Reads the decoded samples of a clip's tracks: one output per track, each
// with its own demuxer and decoder, so the outputs may be drained from
// different threads at the same time. Video comes out as packed 4:2:2 at the
// track's encoded size, audio as interleaved 16-bit PCM at the track's rate
// and channel count.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/SampleBuffer.h"

namespace qv {

struct AssetTrack {
    int streamIndex = -1;
    MediaType mediaType = MediaType::Video;
    // Video: the encoded picture size (no pixel aspect, no clean aperture).
    int width = 0;
    int height = 0;
    TrackTransform preferredTransform;
    // Audio.
    int sampleRate = 0;
    int channels = 0;
};

// What an audio output hands out: by default the track's own rate and
// channels as interleaved 16-bit PCM; or 32-bit float samples, one plane per
// channel, converted to a given rate and channel count.
struct AudioReadSettings {
    bool floatNonInterleaved = false;
    int sampleRate = 0;  // 0: the track's own
    int channels = 0;    // 0: the track's own
};

class AssetReaderTrackOutput {
public:
    ~AssetReaderTrackOutput();
    const AssetTrack& track() const { return track_; }
    // The next sample in presentation order; nullptr at the end of the track,
    // after a failure (the reader's status says which) or before reading starts.
    std::shared_ptr<SampleBuffer> copyNextSampleBuffer();

private:
    friend class AssetReader;
    struct Decoder;
    AssetReaderTrackOutput(class AssetReader* reader, AssetTrack track, AudioReadSettings audio);
    // The decoded audio frame in the output's format; nullptr on failure.
    std::shared_ptr<SampleBuffer> convertAudio();
    // The decoded picture as packed 4:2:2 at `at`; null when it cannot be converted.
    std::shared_ptr<SampleBuffer> convertPicture(const MediaTime& at);
    // Sends the decoder the next packet of this output's stream, or the end;
    // false (the reader failed) when the clip cannot be read or decoded.
    bool feedDecoder();
    // What the rate converter still holds at the end of the track, or nullptr.
    std::shared_ptr<SampleBuffer> flushAudio();

    class AssetReader* reader_;
    AssetTrack track_;
    AudioReadSettings audio_;
    std::unique_ptr<Decoder> decoder_;
    bool ended_ = false;
};

class AssetReader {
public:
    enum class Status { Unknown, Reading, Completed, Failed, Cancelled };

    // Opens the clip; nullptr and an error text when it cannot be read.
    static std::unique_ptr<AssetReader> assetReaderWithPath(const std::string& path, std::string* error = nullptr);
    ~AssetReader();

    const std::vector<AssetTrack>& tracks() const { return tracks_; }
    // The first track of the kind, or nullptr.
    const AssetTrack* firstTrack(MediaType type) const;
    // Adds an output for a track; only before reading starts. The audio
    // settings apply to an audio track's output.
    AssetReaderTrackOutput* addOutput(const AssetTrack& track, const AudioReadSettings& audio = {});

    // Opens every output's decoder; false (status Failed, error set) when one
    // cannot be opened.
    bool startReading();
    void cancelReading();
    Status status() const;
    std::string error() const;

private:
    friend class AssetReaderTrackOutput;
    AssetReader() = default;
    void outputEnded();
    void fail(const std::string& message);

    std::string path_;
    std::vector<AssetTrack> tracks_;
    std::vector<std::unique_ptr<AssetReaderTrackOutput>> outputs_;
    mutable std::mutex mutex_;
    Status status_ = Status::Unknown;
    std::string error_;
    size_t ended_ = 0;
};

}  // namespace qv
