/*
 * Writes live picture and sound buffers into numbered segment files, keeps the list of finished
 * ones and joins them into one clip. The writer inputs are set up from a first buffer, then a
 * segment is begun, fed and ended; each begin makes a new writer from the inputs present at that
 * moment. Buffers are moved from the capture clock to the session's own timeline through
 * timeOffset_, with lastTime_ marking where the written media ends. Ending a segment is
 * asynchronous: its file joins the list on the main queue once the writer has finished, and
 * callers that need the full list wait for that. The session can also be stored as a dictionary
 * and rebuilt from one.
 */
#include "app/capture/TKRecordSession.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "app/capture/SegmentMerge.h"
#include "app/data/GlobalData.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/media/Composition.h"
#include "platform/media/ExportSession.h"

namespace qv {

namespace fs = std::filesystem;

// Lays the transform out as the nine numbers of a movie track's matrix: 16.16 fixed point, except
// the last, which is 2.30. So 1.0 becomes 65536 and 0.5 becomes 32768, while the closing 1 is 1 <<
// 30. A quarter turn with b = 1 and c = -1 gives 65536 and -65536 there.
TrackTransform trackTransformFromAffineTransform(const AffineTransform& t) {
    auto fixed = [](double v, int shift) { return static_cast<int32_t>(std::lround(v * (1 << shift))); };
    TrackTransform m;
    m.matrix[0] = fixed(t.a, 16);
    m.matrix[1] = fixed(t.b, 16);
    m.matrix[2] = 0;
    m.matrix[3] = fixed(t.c, 16);
    m.matrix[4] = fixed(t.d, 16);
    m.matrix[5] = 0;
    m.matrix[6] = fixed(t.tx, 16);
    m.matrix[7] = fixed(t.ty, 16);
    m.matrix[8] = 1 << 30;
    return m;
}

// These keys are both written and read back here; changing one would make a dictionary stored
// earlier lose that entry when it is restored.
const char* const TKRecordSessionSegmentsKey = "RecordSegments";
const char* const TKRecordSessionOutputUrlKey = "OutputUrl";
const char* const TKRecordSessionDurationKey = "Duration";
const char* const TKRecordSessionIdentifierKey = "Identifier";
const char* const TKRecordSessionDateKey = "Date";

namespace {

// The queue the caller runs on, so work after an asynchronous step comes
// back to the same queue; the main queue when the caller runs on none.
std::shared_ptr<DispatchQueue> callerQueue() {
    auto current = DispatchQueue::current();
    return current ? current : DispatchQueue::main();
}

// A copy of the buffer with every timing entry moved earlier by offset
// (its media copied into a buffer of pool when one is given).
std::shared_ptr<SampleBuffer> adjustBuffer(const SampleBuffer& buffer, MediaTime offset,
                                           SampleBufferPool* pool = nullptr) {
    // With an offset of 100 s a picture stamped 100.5 s moves to 0.5 s. An invalid decode time
    // means there is none, so it is left alone rather than turned into a number.
    auto timing = buffer.sampleTimingInfoArray();
    for (auto& entry : timing) {
        entry.presentationTimeStamp = entry.presentationTimeStamp - offset;
        if (entry.decodeTimeStamp.isValid()) entry.decodeTimeStamp = entry.decodeTimeStamp - offset;
    }
    return buffer.createCopyWithNewTiming(timing, pool);
}

}  // namespace

TKRecordSession::TKRecordSession() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    date_ = std::chrono::duration<double>(now).count();
    // The identifier is the creation time cut to whole seconds: 12.75 gives "12".
    identifier_ = std::to_string(static_cast<int64_t>(date_));
}

TKRecordSession::~TKRecordSession() = default;

std::shared_ptr<TKRecordSession> TKRecordSession::recordSession() { return std::make_shared<TKRecordSession>(); }

// Rebuilds a session from dictionaryRepresentation's form. Entries that are absent or of the wrong
// type are passed over, and listed files that no longer exist are left out, so the result may hold
// fewer segments than the dictionary names.
std::shared_ptr<TKRecordSession> TKRecordSession::recordSession(const PlistValue::Dictionary& dictionary) {
    auto session = recordSession();
    auto find = [&](const char* key) -> const PlistValue* {
        auto it = dictionary.find(key);
        return it == dictionary.end() ? nullptr : &it->second;
    };
    if (const auto* list = find(TKRecordSessionSegmentsKey); list && list->array()) {
        for (const auto& item : *list->array()) {
            // Every listed name counts, so a new segment never reuses one.
            ++session->currentSegmentCount_;
            // The count has already gone up here, so a list of four with one file missing moves
            // the count by four while three segments are kept.
            const std::string* path = item.string();
            if (!path) continue;
            std::error_code ec;
            // Listed paths can later be deleted with the session, so one that does not lie in the
            // recordings is not taken in.
            if (!GlobalData::isRecordFolder(*path)) {
                logMessage(LogLevel::Warning, "record session: dropping segment outside the recordings: " + *path);
                continue;
            }
            // The error-code form makes a path that cannot be examined count as absent instead of
            // throwing.
            if (fs::is_regular_file(*path, ec)) session->recordSegments_.push_back(*path);
        }
    }
    if (const auto* output = find(TKRecordSessionOutputUrlKey); output && output->string()) {
        if (GlobalData::isRecordFolder(*output->string())) session->outputUrl = *output->string();
        else
            logMessage(LogLevel::Warning,
                       "record session: dropping output outside the recordings: " + *output->string());
    }
    if (const auto* duration = find(TKRecordSessionDurationKey)) {
        // Infinity and NaN are turned away because the seconds are converted to a count of 1/10000
        // s: 2.5 becomes 25000.
        if (auto seconds = duration->real(); seconds && std::isfinite(*seconds)) {
            const MediaTime t = MediaTime::makeWithSeconds(*seconds, 10000);
            std::lock_guard lock(session->durationMutex_);
            session->currentRecordDuration_ = t;
            // No segment is open yet, so the base and the total are the same; the next segment's
            // time is added to this base.
            session->currentRecordDurationWithoutCurrentSegment_ = t;
        }
    }
    // The constructor has already filled in a fresh identifier and date. Both are replaced even
    // when the dictionary lacks them, so a restored session does not pass for one made now.
    const auto* identifier = find(TKRecordSessionIdentifierKey);
    session->identifier_ = identifier && identifier->string() ? *identifier->string() : std::string();
    const auto* date = find(TKRecordSessionDateKey);
    session->date_ = date && date->dateValue() ? *date->dateValue() : 0;
    return session;
}

// Lists finished segments alone, while the duration also counts one still open or being finished.
// A caller that wants the two to agree first waits through notifyWhenSegmentEnded.
PlistValue::Dictionary TKRecordSession::dictionaryRepresentation() const {
    PlistValue::Dictionary d;
    d[TKRecordSessionSegmentsKey] = PlistValue::stringArray(recordSegments_);
    d[TKRecordSessionOutputUrlKey] = outputUrl;
    d[TKRecordSessionDurationKey] = currentRecordDuration().seconds();
    d[TKRecordSessionIdentifierKey] = identifier_;
    d[TKRecordSessionDateKey] = PlistValue::date(date_);
    return d;
}

TKError TKRecordSession::createError(const std::string& message) { return TKError{"TKRecordSession", 200, message}; }

int64_t TKRecordSession::getBitsPerSecondForOutputVideoSize(double width, double height, float bitsPerPixel) {
    // A 640 x 480 picture has 307200 pixels; with a factor of 2 the rate is 614400 bits per
    // second.
    const auto pixels = static_cast<int64_t>(width * height);
    return static_cast<int64_t>(static_cast<float>(pixels) * bitsPerPixel);
}

// Tells whether a segment is to have a picture. A failed set-up turns this false, so that the
// session can go on with sound and endRecordSegment does not wait for a picture that cannot come.
bool TKRecordSession::videoUsable() const {
    return recorderHasVideo_ && !shouldIgnoreVideo && !videoInitializationFailed_;
}
bool TKRecordSession::audioUsable() const {
    return recorderHasAudio_ && !shouldIgnoreAudio && !audioInitializationFailed_;
}

std::string TKRecordSession::suggestedFileType() const {
    // A type set by the owner wins; otherwise a picture makes the file a movie, and sound alone an
    // "m4a". Unlike videoUsable, this does not look at a failed set-up, so a recorder with a
    // picture keeps the movie type.
    if (!fileType.empty()) return fileType;
    if (recorderHasVideo_ && !shouldIgnoreVideo) return FileTypeMPEG4;
    if (recorderHasAudio_ && !shouldIgnoreAudio) return FileTypeM4A;
    return {};
}

// Deletions of single files go through here, so the check that a path lies in the recordings holds
// for segments and output alike. A file that is already gone is no error.
void TKRecordSession::removeFile(const std::string& path) {
    if (path.empty()) return;
    if (!GlobalData::isRecordFolder(path)) {
        logMessage(LogLevel::Warning, "record session: not deleting " + path + ": outside the recordings");
        return;
    }
    std::error_code ec;
    fs::remove(path, ec);
}

// --- writer inputs ---

bool TKRecordSession::initializeVideoUsingSampleBuffer(const SampleBuffer& buffer, bool hasAudio,
                                                       std::optional<TKError>* error) {
    // The size comes from the owner's full settings, else from videoSize, else from the buffer.
    // The square cut applies only to the buffer's size: 1280 x 720 becomes 720 x 720.
    VideoOutputSettings settings;
    if (videoOutputSettings) {
        settings = *videoOutputSettings;
    } else {
        double width = videoSize.width, height = videoSize.height;
        if (width <= 0 || height <= 0) {
            width = buffer.width;
            height = buffer.height;
            if (videoSizeAsSquare) width = height = std::min(width, height);
        }
        settings.width = static_cast<int>(width);
        settings.height = static_cast<int>(height);
        settings.averageBitRate =
            static_cast<int32_t>(getBitsPerSecondForOutputVideoSize(width, height, videoBitsPerPixel));
        settings.profile = "baseline";
        settings.level = "4.1";
        settings.scaleAspectFill = videoScalingMode == "ResizeAspectFill";
    }
    // The transform is set last, so it also replaces the one in settings given by the owner.
    settings.transform = trackTransformFromAffineTransform(videoAffineTransform);
    std::string reason;
    // The codec name matters only when the settings are built here. Odd sides are refused because
    // the encoder's colour planes have half the width and height of the picture.
    if (videoCodec != "avc1" && !videoOutputSettings) reason = "unsupported video codec " + videoCodec;
    else if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2)
        reason = "invalid video size " + std::to_string(settings.width) + "x" + std::to_string(settings.height);
    if (!reason.empty()) {
        if (error) *error = createError(reason);
        // The failure is remembered, so videoUsable keeps later segments from expecting a picture.
        videoInitializationFailed_ = true;
    } else {
        videoInput_ = AssetWriterInput::videoInput(settings);
        videoInput_->setExpectsMediaDataInRealTime(true);
        videoInitializationFailed_ = false;
        if (error) error->reset();
    }
    // What the recorder delivers is noted on failure too, since suggestedFileType chooses the
    // container from it.
    recorderHasVideo_ = true;
    recorderHasAudio_ = hasAudio;
    return reason.empty();
}

bool TKRecordSession::initializeAudioUsingSampleBuffer(const SampleBuffer& buffer, bool hasVideo,
                                                       std::optional<TKError>* error) {
    // Values of zero or less for the rate or the channels mean "as in the buffer": with
    // audioSampleRate 0, a buffer at 44100 Hz gives 44100. Full settings from the owner skip this
    // and the format check, but not the range check.
    AudioOutputSettings settings;
    if (audioOutputSettings) {
        settings = *audioOutputSettings;
    } else {
        settings.bitRate = audioBitRate;
        settings.sampleRate =
            audioSampleRate > 0 ? static_cast<int>(static_cast<float>(audioSampleRate)) : buffer.sampleRate;
        settings.channels = audioChannels > 0 ? audioChannels : buffer.channels;
    }
    std::string reason;
    if (audioEncodeType != kTKAudioFormatMPEG4AAC && !audioOutputSettings)
        reason = "unsupported audio format " + std::to_string(audioEncodeType);
    else if (settings.sampleRate <= 0 || settings.channels <= 0 || settings.channels > 8)
        reason = "invalid audio format: " + std::to_string(settings.sampleRate) + " Hz, " +
                 std::to_string(settings.channels) + " channels";
    if (!reason.empty()) {
        if (error) *error = createError(reason);
        // As with the picture, a failed set-up makes audioUsable false, so segments can be
        // finished without sound.
        audioInitializationFailed_ = true;
    } else {
        audioInput_ = AssetWriterInput::audioInput(settings);
        audioInput_->setExpectsMediaDataInRealTime(true);
        audioInitializationFailed_ = false;
        if (error) error->reset();
    }
    recorderHasAudio_ = true;
    recorderHasVideo_ = hasVideo;
    return reason.empty();
}

// --- segments ---

std::shared_ptr<AssetWriter> TKRecordSession::createWriter(std::optional<TKError>* error) {
    // Makes and starts the writer of the next segment file. Nothing of the session's timeline
    // changes until the writer has started, so a failed try leaves the earlier segments and the
    // duration as they were.
    if (outputUrl.empty()) {
        *error = createError("No outputUrl has been set in the TKRecordSession");
        return nullptr;
    }
    const fs::path output(outputUrl);
    // With an output named "clip.mp4" and a count of 2 the segment is "clip.2.mp4", beside the
    // output.
    const fs::path segment =
        output.parent_path() /
        (output.stem().string() + "." + std::to_string(currentSegmentCount_) + output.extension().string());
    // The number may have been tried before without a start, so a file left under this name is
    // cleared away first.
    removeFile(segment.string());
    const std::string type = suggestedFileType();
    if (type.empty()) {
        *error = createError("No fileType has been set in the TKRecordSession");
        return nullptr;
    }
    std::string why;
    auto writer = AssetWriter::assetWriterWithPath(segment.string(), type, &why);
    if (!writer) {
        *error = platformError("AssetWriter", why);
        return nullptr;
    }
    writer->setShouldOptimizeForNetworkUse(true);
    // Inputs have to be added before the writer starts; one made later is first used by the next
    // segment.
    if (videoInput_) {
        if (writer->canAddInput(*videoInput_)) writer->addInput(videoInput_);
        else *error = createError("Cannot add videoInput to the assetWriter with the currently applied settings");
    }
    if (audioInput_) {
        if (writer->canAddInput(*audioInput_)) writer->addInput(audioInput_);
        else *error = createError("Cannot add audioInput to the assetWriter with the currently applied settings");
    }
    // A segment's number is used up by a file begun under it. A writer that
    // could not start left no file: its number is the next try's, so that
    // tries on a full disk do not run the numbers up.
    if (writer->startWriting()) {
        ++currentSegmentCount_;
        // The segment starts at lastTime_, and the starting point and the ends of picture and
        // sound are set to the same instant, so that its length begins at zero.
        writer->startSessionAtSourceTime(lastTime_);
        sessionStartedTime_ = lastTimeVideo_ = lastTimeAudio_ = lastTime_;
        // The frame grid belongs to one segment: its step is chosen by the first picture, and a
        // picture held from the segment before must not be repeated in this one.
        frameStep_ = MediaTime::invalid();
        nextFrameSlot_ = 0;
        lastPicture_.reset();
        {
            std::lock_guard lock(durationMutex_);
            // The total so far becomes the base of the new segment: after 3 s of earlier segments,
            // 1.5 s of this one give 4.5 s.
            currentRecordDurationWithoutCurrentSegment_ = currentRecordDuration_;
        }
        // Set last, once the segment can take buffers. A writer present while this is false means
        // the segment is being ended.
        recordSegmentReady_ = true;
        return writer;
    }
    *error = platformError("AssetWriter", writer->error());
    return nullptr;
}

std::optional<TKError> TKRecordSession::beginRecordSegment() {
    // The writer stays in place until its file is finished, so a begin that comes too early after
    // an end is refused as well.
    if (assetWriter_) return createError("A record segment has already began.");
    std::optional<TKError> error;
    assetWriter_ = createWriter(&error);
    currentSegmentHasAudio_ = currentSegmentHasVideo_ = false;
    return error;
}

// The next buffer taken works out the offset anew, which closes the gap in the capture clock left
// by a pause.
void TKRecordSession::makeTimeOffsetDirty() { shouldRecomputeTimeOffset_ = true; }

MediaTime TKRecordSession::frameSlotTime(int64_t slot) const {
    // Multiplying the step by the slot keeps the time exact, where adding steps up could gather
    // rounding: slot 45 at 1/30 is 45/30, which is 1.5 s.
    return sessionStartedTime_ + MediaTime::make(slot * frameStep_.value, frameStep_.timescale);
}

// Fills the free slots before the given one with the last picture. With slot 5 free next and 8
// asked for, it is written at 5, 6 and 7. Without a last picture nothing is written and the answer
// is true, so a segment's first picture may stand in a later slot.
bool TKRecordSession::holdLastPictureUntil(int64_t slot) {
    for (; lastPicture_ && nextFrameSlot_ < slot; ++nextFrameSlot_) {
        lastPicture_->presentationTime = frameSlotTime(nextFrameSlot_);
        if (!videoInput_->appendSampleBuffer(*lastPicture_)) return false;
    }
    return true;
}

// Takes one picture into the open segment. False means that it was not written: the input is
// missing or busy, its slot is already taken, or an append was refused.
bool TKRecordSession::appendVideoSampleBuffer(const SampleBuffer& buffer, MediaTime frameDuration) {
    if (!videoInput_ || !videoInput_->isReadyForMoreMediaData()) return false;
    const MediaTime t = buffer.presentationTime;
    if (shouldRecomputeTimeOffset_) {
        shouldRecomputeTimeOffset_ = false;
        // If the written media ends at 0 s and this picture is stamped 100 s, the offset is 100 s
        // and the picture lands at 0 s. Later buffers of both kinds use the same offset, which
        // keeps sound and picture together.
        timeOffset_ = t - lastTime_;
    }
    // The copy comes from a pool because it is kept as the last picture after this call.
    auto adjusted = adjustBuffer(buffer, timeOffset_, &retimed_);
    if (!adjusted) return false;
    // The length comes from the buffer, else from the highest frame rate set, else from the
    // caller.
    MediaTime d = buffer.duration;
    if (!d.isValid()) d = videoMaxFrameRate != 0 ? MediaTime::make(1, videoMaxFrameRate) : frameDuration;
    MediaTime scaled = d;
    if (videoTimeScale != 1.0 && d.isValid()) {
        // With a scale of 0.5 a length of 20/600 s becomes 10/600 s, and the offset grows by the
        // other 10/600 s, so the next picture is placed that much earlier. This one was already
        // moved with the old offset.
        scaled = MediaTime::make(std::llround(static_cast<double>(d.value) * videoTimeScale), d.timescale);
        timeOffset_ = timeOffset_ + (d - scaled);
    }
    // Every picture of a segment takes a slot of a grid of whole frames from
    // the segment's start, later than the one before: the camera's own times
    // drift on a busy device, and a reader that lays the pictures out at the
    // frame rate would put two of them at one time. A picture for a slot
    // already taken is skipped; slots that a camera fell behind on keep the
    // picture before them.
    if (!frameStep_.isValid()) {
        // A length that is unknown or has been scaled down to zero cannot divide the timeline, so
        // 1/30 s takes its place.
        frameStep_ = scaled.isValid() && scaled.value > 0 ? scaled : MediaTime::make(1, 30);
        nextFrameSlot_ = 0;
    }
    // The nearest slot is taken: at a step of 1/30 s a picture at 0.110 s works out at 3.3 and
    // goes to slot 3. A time before the start counts as slot 0.
    const int64_t slot = std::max<int64_t>(
        0, std::llround((adjusted->presentationTime - sessionStartedTime_).seconds() / frameStep_.seconds()));
    if (slot < nextFrameSlot_) return false;
    if (!holdLastPictureUntil(slot)) return false;
    adjusted->presentationTime = frameSlotTime(slot);
    adjusted->duration = frameStep_;
    nextFrameSlot_ = slot + 1;
    // The end of the picture is the start of the next slot: after slot 3 at 1/30 s it is 4/30 s.
    lastTimeVideo_ = lastTime_ = frameSlotTime(nextFrameSlot_);
    updateRecordDuration();
    const bool appended = videoInput_->appendSampleBuffer(*adjusted);
    // Kept for holdLastPictureUntil, which repeats it if the camera falls behind. The move comes
    // after the append, which still needs the picture.
    lastPicture_ = std::move(adjusted);
    currentSegmentHasVideo_ = true;
    return appended;
}

// Takes one sound buffer. At the start of a segment with a picture, sound is turned away until the
// first picture has come, so it is the picture that sets the time offset there; without a picture
// the sound sets it.
bool TKRecordSession::appendAudioSampleBuffer(const SampleBuffer& buffer) {
    if (videoUsable() && !currentSegmentHasVideo_) return false;  // a segment never begins with sound
    if (!audioInput_ || !audioInput_->isReadyForMoreMediaData()) return false;
    const MediaTime t = buffer.presentationTime;
    if (shouldRecomputeTimeOffset_) {
        shouldRecomputeTimeOffset_ = false;
        timeOffset_ = t - lastTime_;
    }
    const MediaTime d = buffer.totalDuration();
    auto adjusted = adjustBuffer(buffer, timeOffset_);
    if (!adjusted) return false;
    const MediaTime end = adjusted->presentationTime + d;
    // Dropping counts as done, so the answer is true. Sound that straddles the start goes on to
    // the writer; sound that ends exactly at it is dropped.
    if (!(sessionStartedTime_ < end)) return true;  // before the segment's start: dropped
    // The writer cuts what lies before the segment's start. Sound that comes
    // in late (the microphone fell behind when the segment began) has
    // silence before it, so the sound track starts with the picture.
    if (!currentSegmentHasAudio_ && videoUsable() && !appendSilenceBefore(*adjusted)) return false;
    lastTimeAudio_ = end;
    // With a picture, lastTime_ follows the frame grid alone; only in a segment of pure sound does
    // the sound move it.
    if (!videoUsable()) lastTime_ = lastTimeAudio_;
    currentSegmentHasAudio_ = true;
    updateRecordDuration();
    return audioInput_->appendSampleBuffer(*adjusted);
}

// Writes zeros from the segment's start up to the first sound. A gap of 0.05 s at 44100 Hz is 2205
// frames, or 4410 bytes for one channel of 16-bit samples. No gap, or no known sample rate, writes
// nothing and still succeeds.
bool TKRecordSession::appendSilenceBefore(const SampleBuffer& sound) {
    const MediaTime gap = sound.presentationTime - sessionStartedTime_;
    const int64_t frames = sound.sampleRate > 0 ? std::llround(gap.seconds() * sound.sampleRate) : 0;
    if (frames <= 0) return true;
    SampleBuffer silence;
    // The sound's format is taken over first; its time and data are then replaced, so the writer
    // sees the silence as part of the same stream.
    silence.assignFieldsFrom(sound);
    silence.presentationTime = sessionStartedTime_;
    silence.decodeTime = MediaTime::invalid();
    const size_t bytes = sound.floatNonInterleaved ? 4 : 2;
    silence.data.assign(static_cast<size_t>(frames) * static_cast<size_t>(sound.channels) * bytes, 0);
    return audioInput_->appendSampleBuffer(silence);
}

// Ends the open segment in one of three ways: a failed writer is dropped with an error, a segment
// with the media it should have is finished, and one that lacks a usable track is thrown away. The
// completion runs on the main queue with the segment's index in the list, or with -1; a segment
// thrown away gives -1 without an error.
void TKRecordSession::endRecordSegment(SegmentCompletion completion, MediaTime releasedAt) {
    auto main = DispatchQueue::main();
    if (!recordSegmentReady_) {
        main->async([completion] {
            if (completion) completion(-1, createError("The current record segment is not ready for this operation"));
        });
        return;
    }
    // Cleared before anything else, so a second call gets the error above and
    // notifyWhenSegmentEnded can tell that an end is under way.
    recordSegmentReady_ = false;
    makeTimeOffsetDirty();
    auto writer = assetWriter_;
    // A kind of media that is not in use does not count; one that is in use must have reached this
    // segment.
    const bool audioDone = !audioUsable() || currentSegmentHasAudio_;
    const bool videoDone = !videoUsable() || currentSegmentHasVideo_;
    std::weak_ptr<TKRecordSession> weak = weak_from_this();
    auto home = callerQueue();
    if (writer && writer->status() == AssetWriter::Status::Failed) {
        // The writer gave up on the way (a full disk): its unfinished file
        // goes, and the segment's time with it.
        const std::string why = writer->error();
        writer->cancelWriting();
        assetWriter_.reset();
        currentSegmentHasAudio_ = currentSegmentHasVideo_ = false;
        // The end goes back to the start before the duration is worked out again on the main
        // queue, so the failed segment adds nothing to it.
        lastTime_ = sessionStartedTime_;
        lastPicture_.reset();
        main->async([weak, why, completion] {
            if (auto self = weak.lock()) self->recomputeRecordDuration();
            if (completion) completion(-1, platformError("AssetWriter", why));
        });
        return;
    }
    if (writer && audioDone && videoDone) {
        // The picture lasts as long as the sound, no longer than the
        // recording was held: a camera that fell behind has its last picture
        // held to the sound's end (or the release), in whole frames, and the
        // sound is cut where the picture ends.
        MediaTime heldTo = currentSegmentHasAudio_ ? lastTimeAudio_ : lastTime_;
        if (releasedAt.isValid() && currentSegmentHasVideo_) {
            // The release is given in the capture clock; the offset brings it to the timeline of
            // the written media.
            const MediaTime released = releasedAt - timeOffset_;
            if (released < heldTo) heldTo = released;
        }
        if (lastPicture_ && lastTime_ < heldTo) {
            const double frames = (heldTo - sessionStartedTime_).seconds() / frameStep_.seconds();
            // The small allowance keeps a rounding error in the division from adding a whole frame
            // when the end falls exactly on a slot.
            holdLastPictureUntil(static_cast<int64_t>(std::ceil(frames - 1e-6)));
            lastTimeVideo_ = lastTime_ = frameSlotTime(nextFrameSlot_);
        }
        if (lastPicture_ && lastTime_ < lastTimeAudio_) lastTimeAudio_ = lastTime_;
        // The final length is noted while lastTime_ still marks the end; it is put back to the
        // start at the bottom of this method.
        updateRecordDuration();
        writer->endSessionAtSourceTime(lastTime_);
        // The writer is held by its own handler until the file is done, while the session is held
        // weakly and may go in the meantime.
        writer->finishWritingWithCompletionHandler([weak, writer, home, main, completion] {
            // Back on the caller's queue to let the writer go; then the list
            // and the caller's completion on the main queue.
            home->async([weak, writer, main, completion] {
                auto self = weak.lock();
                // The comparison makes sure that this handler clears the writer it belongs to and
                // not another one.
                if (self && self->assetWriter_ == writer) {
                    self->assetWriter_.reset();
                    self->currentSegmentHasAudio_ = self->currentSegmentHasVideo_ = false;
                }
                main->async([weak, writer, completion]() mutable {
                    int64_t index = -1;
                    std::optional<TKError> error;
                    if (writer->status() == AssetWriter::Status::Completed) {
                        if (auto self = weak.lock()) {
                            // The index is the list's size before the file is added, so the first
                            // segment gets 0. The list grows here, on the main queue, and only for
                            // a file that was completed.
                            index = static_cast<int64_t>(self->recordSegments_.size());
                            self->recordSegments_.push_back(writer->path());
                        }
                    } else {
                        error = platformError("AssetWriter", writer->error());
                    }
                    if (completion) completion(index, error);
                    // The waiters run after the file has been listed and the caller's completion
                    // has been called, so they find both done.
                    if (auto self = weak.lock()) self->runSegmentEndWaiters();
                    // The writer's encoder is closed where the last hold on it
                    // goes, which waits for its threads to end: not here.
                    DispatchQueue::global()->async([gone = std::move(writer)] {});
                });
            });
        });
    } else {
        // The writer is cancelled before its file is deleted, so it is no longer writing there.
        if (writer) {
            writer->cancelWriting();
            removeFile(writer->path());
        }
        assetWriter_.reset();
        currentSegmentHasAudio_ = currentSegmentHasVideo_ = false;
        main->async([completion] {
            if (completion) completion(-1, std::nullopt);
        });
    }
    // Each segment starts from the same source time, so the end is put back. The finishing steps
    // above do not need it any more: the writer was already given its end time.
    lastTime_ = sessionStartedTime_;
    lastPicture_.reset();
}

// Runs done on the main queue once no segment is being ended. Called on the serial queue that
// ended the segment, it cannot fall between the writer's release and the posting of the list
// update, so even the direct post below runs after the file is listed. A segment that is still
// open is not waited for.
void TKRecordSession::notifyWhenSegmentEnded(std::function<void()> done) {
    if (!done) return;
    {
        std::lock_guard lock(waitersMutex_);
        if (assetWriter_ && !recordSegmentReady_) {
            segmentEndWaiters_.push_back(std::move(done));
            return;
        }
    }
    DispatchQueue::main()->async(std::move(done));
}

void TKRecordSession::runSegmentEndWaiters() {
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard lock(waitersMutex_);
        // The list is emptied under the lock and run outside it, so a waiter may register again
        // without meeting a lock that its own thread holds.
        waiters.swap(segmentEndWaiters_);
    }
    for (auto& w : waiters) w();
}

void TKRecordSession::uninitialize() {
    // The segment is ended before the inputs go, since ending may still append the held picture to
    // the video input.
    if (assetWriter_) endRecordSegment(nullptr);
    videoInput_.reset();
    audioInput_.reset();
}

// --- durations ---

void TKRecordSession::updateRecordDuration() {
    // A segment lasts to its picture's end, or to its sound's when the
    // camera has fallen behind (the picture is held that long).
    MediaTime end = lastTime_;
    if (videoUsable() && currentSegmentHasAudio_ && end < lastTimeAudio_) end = lastTimeAudio_;
    std::lock_guard lock(durationMutex_);
    // The open segment's length is added to the base afresh each time, so repeated calls do not
    // add up: 3 s before and 1.5 s now give 4.5 s.
    currentRecordDuration_ = currentRecordDurationWithoutCurrentSegment_ + (end - sessionStartedTime_);
}

// Measures the listed files themselves, which is needed when the list changes. A file that cannot
// be read adds no time. The composition is built before the lock is taken, so readers of the
// duration do not wait while files are opened.
void TKRecordSession::recomputeRecordDuration() {
    const auto asset = assetRepresentingRecordSegments();
    {
        std::lock_guard lock(durationMutex_);
        currentRecordDurationWithoutCurrentSegment_ = asset ? asset->duration() : MediaTime::zero();
    }
    // Adds what an open segment has so far to the new base.
    updateRecordDuration();
}

MediaTime TKRecordSession::currentRecordDuration() const {
    std::lock_guard lock(durationMutex_);
    return currentRecordDuration_;
}

double TKRecordSession::ratioRecorded() const {
    // Without a limit there is nothing to measure against, so the ratio is 0. With a limit of 15
    // s, 6 s give 0.4; a recording past its limit gives more than 1.
    if (!suggestedMaxRecordDuration.isValid() || suggestedMaxRecordDuration.seconds() == 0) return 0;
    return currentRecordDuration().seconds() / suggestedMaxRecordDuration.seconds();
}

// --- segment list ---

void TKRecordSession::addSegment(const std::string& path) {
    recordSegments_.push_back(path);
    recomputeRecordDuration();
}

void TKRecordSession::insertSegment(const std::string& path, size_t index) {
    // An index past the end is brought down to the list's size, which appends the segment.
    recordSegments_.insert(
        recordSegments_.begin() + static_cast<std::ptrdiff_t>(std::min(index, recordSegments_.size())), path);
    recomputeRecordDuration();
}

void TKRecordSession::removeSegmentAtIndex(size_t index, bool deleteFile) {
    // An index out of range, as with an empty list, changes nothing.
    if (index >= recordSegments_.size()) return;
    // The file goes first, because its path is read from the entry that is erased next.
    if (deleteFile) removeFile(recordSegments_[index]);
    recordSegments_.erase(recordSegments_.begin() + static_cast<std::ptrdiff_t>(index));
    recomputeRecordDuration();
}

// Leaves the duration alone; removeAllSegments works it out once after the whole list is gone
// instead of after each file.
void TKRecordSession::removeSegmentFiles() {
    while (!recordSegments_.empty()) {
        removeFile(recordSegments_.front());
        recordSegments_.erase(recordSegments_.begin());
    }
}

void TKRecordSession::removeAllSegments() {
    removeSegmentFiles();
    recomputeRecordDuration();
}

std::shared_ptr<Composition> TKRecordSession::assetRepresentingRecordSegments() const {
    return compositionOfSegments(recordSegments_);
}

// Joins the listed segments into outputUrl. A missing type or output is reported at once on the
// caller's thread; the later results come on the main queue. A segment still open or being
// finished is not in the list, so callers end it first.
void TKRecordSession::mergeRecordSegments(ErrorCompletion completion) {
    auto done = [&completion](std::optional<TKError> error) {
        if (completion) completion(std::move(error));
    };
    const std::string type = suggestedFileType();
    if (type.empty()) return done(createError("No output fileType was set"));
    if (outputUrl.empty()) return done(createError("No outputUrl was set"));
    removeFile(outputUrl);
    auto main = DispatchQueue::main();
    if (recordSegments_.empty()) {
        main->async([completion] {
            if (completion) completion(createError("There is no record segment to merge"));
        });
        return;
    }
    std::string preset = recordSegmentsMergePreset.empty() ? segmentMergePreset(type) : recordSegmentsMergePreset;
    // A single segment is copied and needs no preset, so an unknown type stops the merge only when
    // there are several.
    if (preset.empty() && recordSegments_.size() > 1) {
        main->async([completion, type] {
            if (completion)
                completion(
                    createError("Cannot figure out which preset to use for the AVAssetExportSession using "
                                "fileType " +
                                type + ". Please set one manually"));
        });
        return;
    }
    // The list is copied for the work on the queue, so later changes to it do not reach this
    // merge. The completion is moved here, after its last use above.
    mergeSegmentFiles(recordSegments_, outputUrl, type, preset, std::move(completion));
}

// Ends the open segment if there is one, then merges, then deletes the segment files. An error
// while ending stops it before the merge; a last segment thrown away without an error does not,
// and the earlier ones are still joined.
void TKRecordSession::endSession(ErrorCompletion completion) {
    std::weak_ptr<TKRecordSession> weak = weak_from_this();
    auto mergeThenClean = [weak, completion] {
        auto self = weak.lock();
        if (!self) return;
        self->mergeRecordSegments([weak, completion](std::optional<TKError> error) {
            auto self = weak.lock();
            // The segments are deleted only once the clip exists, so after a failed merge they are
            // still there for another try.
            if (self && !error) self->removeAllSegments();
            if (completion) completion(error);
        });
    };
    if (assetWriter_) {
        endRecordSegment([mergeThenClean, completion](int64_t, std::optional<TKError> error) {
            if (error) {
                if (completion) completion(error);
                return;
            }
            mergeThenClean();
        });
    } else {
        mergeThenClean();
    }
}

// Gives the recording up. With a segment open, the listed files and the output are deleted after
// it has ended; otherwise the whole folder goes, unless a draft uses it or the drafts cannot be
// read.
void TKRecordSession::cancelSession(std::function<void()> completion) {
    if (assetWriter_) {
        // The session is held until its open segment has ended, so a
        // session let go right after the cancel still deletes its files.
        auto self = shared_from_this();
        // The result is ignored on purpose: the files go whether or not the segment was finished.
        // A finished one is already listed when this runs, so its file is deleted with the others.
        endRecordSegment([self, completion](int64_t, std::optional<TKError>) {
            self->removeAllSegments();
            removeFile(self->outputUrl);
            if (completion) completion();
        });
        return;
    }
    if (!outputUrl.empty()) {
        const std::string folder = fs::path(outputUrl).parent_path().string();
        const DraftListing listing = GlobalData::sharedInstance().isExistVideoPathFolder(folder);
        if (listing == DraftListing::Unknown) {
            // A draft may still use it: the folder stays until the drafts
            // can be read again (the start-up tidying judges it then).
            logMessage(LogLevel::Warning, "record session: the drafts cannot be read; " + folder + " stays");
        } else if (listing == DraftListing::Unlisted) {
            // The deletion takes in the whole folder, so it must lie in the recordings.
            if (GlobalData::isRecordFolder(folder)) {
                std::error_code ec;
                fs::remove_all(folder, ec);
            } else {
                logMessage(LogLevel::Warning, "record session: not deleting " + folder + ": outside the recordings");
            }
        }
    }
    // Here the completion runs before the call returns, on the caller's thread; with an open
    // segment it comes later on the main queue.
    if (completion) completion();
}

}  // namespace qv
