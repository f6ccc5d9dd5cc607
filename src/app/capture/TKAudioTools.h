#pragma once
// Audio helpers of the capture subsystem (class methods only).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/capture/TKError.h"
#include "platform/media/MediaTime.h"
#include "platform/ui/AffineTransform.h"

namespace qv {

class MediaAsset;

class TKAudioTools {
public:
    static constexpr const char* kErrorDomain = "TKAudioVideoRecorder";
    static constexpr int kErrorCode = 500;
    // User-information keys of a failed mix.
    static constexpr const char* kOutputFileTypeKey = "OutputFileType";
    static constexpr const char* kOutputUrlKey = "OutputUrl";
    static constexpr const char* kCauseLocalizedDescriptionKey = "CauseLocalizedDescription";
    static constexpr const char* kAllExportSessionsKey = "AllExportSessions";

    using Completion = std::function<void(std::optional<TKError>)>;

    // Lets other applications' sound keep playing beside this one's: the
    // audio session's category gains the mix-with-others option.
    static void overrideCategoryMixWithOthers();

    // Writes outputUrl (of outputFileType) with the picture of the video file
    // and, under it from time zero, the sound of audio from startTime on.
    // The length is that of the video's first video track, cut to
    // maxDuration when that is valid and shorter. The picture carries
    // transform as its display matrix. Streams are copied, not encoded
    // again. The completion gets none on success; an insertion error as it
    // is, at once on the caller's thread; a failed export as a
    // "TKAudioVideoRecorder" error on the export's thread. A video file
    // without a picture gives an insertion error.
    static void mixAudio(const std::shared_ptr<MediaAsset>& audio, MediaTime startTime, const std::string& videoUrl,
                         const AffineTransform& transform, const std::string& outputUrl,
                         const std::string& outputFileType, MediaTime maxDuration, Completion completion);
};

}  // namespace qv
