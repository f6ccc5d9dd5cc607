#pragma once
// Writes a composition into one file with a preset:
// - pass-through copies the clips' encoded streams as they are, their time
//   stamps moved to where each piece stands on the timeline;
// - highest quality decodes and encodes again (H.264 at constant quality
//   and AAC at the first clip's sound rate and channels); with a video
//   composition the pictures are laid out by it (rendered with libavfilter)
//   and the sound is the writer's AAC stereo at 44.1 kHz, silence where the
//   composition has none;
// - M4A keeps only the sound, encoded as AAC.
// The output is written under a temporary name next to it and renamed when
// complete; a failed or cancelled export leaves no output file.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/MediaTime.h"
#include "platform/media/VideoComposition.h"

namespace qv {

class Composition;

extern const char* const ExportPresetPassthrough;
extern const char* const ExportPresetHighestQuality;
extern const char* const ExportPresetM4A;

// File types understood by the writer and the export session.
extern const char* const FileTypeMPEG4;      // "mp4"
extern const char* const FileTypeQuickTime;  // "mov"
extern const char* const FileTypeM4V;        // "m4v"
extern const char* const FileTypeM4A;        // "m4a"

class ExportSession : public std::enable_shared_from_this<ExportSession> {
public:
    enum class Status { Unknown, Waiting, Exporting, Completed, Failed, Cancelled };

    // nullptr for an unknown preset or no composition.
    static std::shared_ptr<ExportSession> exportSessionWithAsset(std::shared_ptr<const Composition> asset,
                                                                 const std::string& presetName);
    static std::vector<std::string> allExportPresets();
    ~ExportSession();

    const std::string& presetName() const { return preset_; }
    std::vector<std::string> supportedFileTypes() const;

    // Set before exporting.
    void setOutputURL(const std::string& path) { output_ = path; }
    const std::string& outputURL() const { return output_; }
    void setOutputFileType(const std::string& type) { fileType_ = type; }
    const std::string& outputFileType() const { return fileType_; }
    void setShouldOptimizeForNetworkUse(bool optimize) { optimize_ = optimize; }
    bool shouldOptimizeForNetworkUse() const { return optimize_; }
    // The part of the composition written; invalid (the default): all of it.
    void setTimeRange(const MediaTimeRange& range) { timeRange_ = range; }
    // Highest quality only (the other presets ignore it).
    void setVideoComposition(const std::optional<VideoComposition>& composition) { videoComposition_ = composition; }
    const std::optional<VideoComposition>& videoComposition() const { return videoComposition_; }

    // Runs the export on a worker queue and then calls handler there; status()
    // and error() tell how it went. A second call while one runs is ignored.
    void exportAsynchronouslyWithCompletionHandler(std::function<void()> handler);
    // Stops a running export (its handler still runs, status Cancelled).
    void cancelExport();

    Status status() const;
    std::string error() const;
    float progress() const { return progress_.load(); }

private:
    ExportSession() = default;
    void run();
    bool passThrough(const Composition& piece, const std::string& temporary, std::string* error);
    bool reencode(const Composition& piece, const std::string& temporary, bool soundOnly, std::string* error);
    void finish(Status status, const std::string& error);

    std::shared_ptr<const Composition> asset_;
    std::string preset_;
    std::string output_;
    std::string fileType_;
    bool optimize_ = false;
    MediaTimeRange timeRange_{MediaTime::invalid(), MediaTime::invalid()};
    std::optional<VideoComposition> videoComposition_;
    mutable std::mutex mutex_;
    Status status_ = Status::Unknown;
    std::string error_;
    std::atomic<bool> cancelled_{false};
    std::atomic<float> progress_{0.f};
};

}  // namespace qv
