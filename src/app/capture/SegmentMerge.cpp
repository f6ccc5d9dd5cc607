/*
 * Turns a list of segment files into one clip at an output path, working on a global queue so that
 * the caller goes on at once. A lone segment is copied; several are laid end to end in a
 * composition, which an export session then writes with the given preset. Both ways, and the
 * failures before them, report through a completion posted to the main queue. The composition
 * builder and the preset choice also stand alone, so a caller can measure the segments or pick a
 * preset without merging.
 */
#include "app/capture/SegmentMerge.h"

#include <filesystem>
#include <system_error>

#include "platform/base/DeviceProfile.h"
#include "platform/base/DispatchQueue.h"
#include "platform/media/Composition.h"
#include "platform/media/ExportSession.h"
#include "platform/media/MediaAsset.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Posts the error instead of calling back directly, so the completion does not run inside the
// caller's own call. The void result lets a caller leave with "return failOnMain(...)".
void failOnMain(const SegmentMergeCompletion& completion, TKError error) {
    if (!completion) return;
    DispatchQueue::main()->async([completion, error = std::move(error)] { completion(error); });
}

}  // namespace

std::shared_ptr<Composition> compositionOfSegments(const std::vector<std::string>& segments, std::string* failure) {
    auto composition = Composition::composition();
    for (const auto& path : segments) {
        const auto asset = MediaAsset::open(path);
        std::string insertError;
        // Each segment goes in at the composition's present end: after clips of 2 s and 3 s the
        // next starts at 5 s. One that is left out takes no time, so the following segment closes
        // up to the one before it.
        const bool placed =
            asset->isReadable() && composition->insertTimeRange({MediaTime::zero(), asset->duration()}, *asset,
                                                                composition->duration(), &insertError);
        if (!placed && failure) {
            *failure = "the segment " + fs::path(path).filename().string() + " cannot be read" +
                       (insertError.empty() ? "" : ": " + insertError);
            return nullptr;
        }
    }
    return composition;
}

std::string segmentMergePreset(const std::string& fileType) {
    if (fileType == FileTypeM4A) return ExportPresetM4A;
    if (fileType == FileTypeMPEG4 || fileType == FileTypeQuickTime || fileType == FileTypeM4V) {
        return DeviceProfile::current().screenHeight < 500 ? ExportPresetPassthrough : ExportPresetHighestQuality;
    }
    // Only an export needs a preset, so an empty answer does not stand in the way of a single
    // segment, which is copied.
    return {};
}

void mergeSegmentFiles(const std::vector<std::string>& segments, const std::string& output, const std::string& fileType,
                       const std::string& preset, SegmentMergeCompletion completion) {
    if (segments.empty()) return failOnMain(completion, platformError("Composition", "there is no segment to merge"));
    // Copying a clip of several megabytes, or reading every segment to lay
    // the composition out, would hold the caller's screen still: both run on
    // a queue of their own, and the completion comes back on the main queue.
    DispatchQueue::global()->async([segments, output, fileType, preset, completion] {
        if (segments.size() == 1) {
            // The temporary name lies in the output's own folder, so the rename stays on one file
            // system and puts the finished copy in place in one step.
            const std::string temporary = output + ".part";
            std::error_code ec;
            fs::copy_file(segments.front(), temporary, fs::copy_options::overwrite_existing, ec);
            if (!ec) fs::rename(temporary, output, ec);
            if (ec) {
                std::error_code ignored;
                // The clean-up has its own error code, so that ec still holds the reason the copy
                // or the rename failed when the message is built.
                fs::remove(temporary, ignored);
                return failOnMain(completion, platformError("FileManager", "cannot copy the segment: " + ec.message()));
            }
            if (completion) DispatchQueue::main()->async([completion] { completion(std::nullopt); });
            return;
        }
        std::string failure;
        auto composition = compositionOfSegments(segments, &failure);
        if (!composition) return failOnMain(completion, platformError("MediaAsset", failure));
        auto exporter = ExportSession::exportSessionWithAsset(composition, preset);
        if (!exporter) return failOnMain(completion, platformError("ExportSession", "unknown export preset " + preset));
        exporter->setOutputURL(output);
        exporter->setOutputFileType(fileType);
        exporter->setShouldOptimizeForNetworkUse(true);
        exporter->setTimeRange({MediaTime::zero(), composition->duration()});
        // The handler holds the exporter, which is otherwise a local of this block, until the
        // export has ended and its status has been read on the main queue.
        exporter->exportAsynchronouslyWithCompletionHandler([exporter, completion] {
            DispatchQueue::main()->async([exporter, completion] {
                std::optional<TKError> error;
                if (exporter->status() != ExportSession::Status::Completed)
                    error = platformError("ExportSession", exporter->error());
                if (completion) completion(error);
            });
        });
    });
}

}  // namespace qv
