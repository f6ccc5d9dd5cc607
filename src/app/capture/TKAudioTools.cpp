/*
 * Puts a sound under the picture of a video file by way of a composition, and sets how the app's
 * audio session shares the output with other sound. The mix lays the audio and video tracks from
 * time zero, sets the display matrix and hands the composition to a pass-through export. Failures
 * while tracks are laid come back during the call; the export's result comes later through its
 * handler.
 */
#include "app/capture/TKAudioTools.h"

#include "app/capture/TKRecordSession.h"
#include "platform/audio/AudioSession.h"
#include "platform/media/Composition.h"
#include "platform/media/ExportSession.h"
#include "platform/media/MediaAsset.h"

namespace qv {

void TKAudioTools::overrideCategoryMixWithOthers() {
    auto& session = AudioSession::sharedInstance();
    // The option is added to those already set, since setting it alone would drop the others.
    session.setCategory(session.category(), session.categoryOptions() | AudioSession::CategoryOptionMixWithOthers);
}

void TKAudioTools::mixAudio(const std::shared_ptr<MediaAsset>& audio, MediaTime startTime, const std::string& videoUrl,
                            const AffineTransform& transform, const std::string& outputUrl,
                            const std::string& outputFileType, MediaTime maxDuration, Completion completion) {
    // This lambda refers to the caller's completion, so it serves only the steps before the
    // export, where completion is still in place; the handler below moves it away.
    auto fail = [&](const std::string& message) {
        if (completion) completion(TKError{"Composition", -1, message, {}});
    };
    auto video = MediaAsset::open(videoUrl);
    if (video->videoTrackTimeRanges().empty()) return fail("\"" + videoUrl + "\" has no video track");
    // A 12 s picture with a maxDuration of 10 s gives 10 s; with an invalid maxDuration it stays
    // at 12 s.
    MediaTime length = video->videoTrackTimeRanges().front().duration;
    if (maxDuration.isValid() && maxDuration < length) length = maxDuration;

    auto composition = Composition::composition();
    std::string error;
    // With no audio given the loop runs zero times and the result has a picture without sound: the
    // video file's own sound is not taken over.
    const size_t soundTracks = audio ? audio->audioTrackTimeRanges().size() : 0;
    // The sound is read from startTime but placed at zero: with a start of 3 s and a length of 10
    // s, seconds 3 to 13 play under the whole picture.
    for (size_t i = 0; i < soundTracks; ++i)
        if (!composition->insertTimeRangeOfTrack(MediaType::Audio, static_cast<int>(i), {startTime, length}, *audio,
                                                 MediaTime::zero(), &error))
            return fail(error);
    for (size_t i = 0; i < video->videoTrackTimeRanges().size(); ++i)
        if (!composition->insertTimeRangeOfTrack(MediaType::Video, static_cast<int>(i), {MediaTime::zero(), length},
                                                 *video, MediaTime::zero(), &error))
            return fail(error);
    composition->setPreferredTransform(trackTransformFromAffineTransform(transform));

    auto exporter = ExportSession::exportSessionWithAsset(composition, ExportPresetPassthrough);
    exporter->setOutputURL(outputUrl);
    exporter->setOutputFileType(outputFileType);
    exporter->setShouldOptimizeForNetworkUse(true);
    // The exporter is captured so that it outlives this call and its status and error can be read
    // at the end.
    exporter->exportAsynchronouslyWithCompletionHandler(
        [exporter, outputUrl, outputFileType, completion = std::move(completion)] {
            if (!completion) return;
            if (exporter->status() == ExportSession::Status::Completed) return completion(std::nullopt);
            TKError e{kErrorDomain, kErrorCode, "Failed to mix audio and video", {}};
            e.userInfo[kOutputFileTypeKey] = outputFileType;
            e.userInfo[kOutputUrlKey] = outputUrl;
            if (const std::string cause = exporter->error(); !cause.empty())
                e.userInfo[kCauseLocalizedDescriptionKey] = cause;
            e.userInfo[kAllExportSessionsKey] = PlistValue::stringArray(ExportSession::allExportPresets());
            completion(e);
        });
}

}  // namespace qv
