/*
 * Turns one clip into a new movie file by moving samples from an asset reader to an asset writer.
 * Creating the object queues the setup, which opens the source, clears the output path, builds the
 * reader and writer and asks each track's input for data. Each track then copies on its own serial
 * queue, and a dispatch group sends control back to the setup queue once both have ended. There
 * finishStep decides the outcome, and the result is stored under a mutex for callers that poll or
 * wait. Cancelling goes through the same queues, so it needs no further locking.
 */
#include "app/engine/Transcoding.h"

#include <chrono>

#include <cstdio>
#include <filesystem>

#include "app/core/FileUtil.h"
#include "platform/base/DispatchGroup.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/MediaAsset.h"

namespace qv {

namespace fs = std::filesystem;

std::shared_ptr<Transcoding> Transcoding::initWithUrl(const std::string& sourceUrl) {
    std::shared_ptr<Transcoding> t(new Transcoding());
    t->sourceUrl_ = sourceUrl;
    const std::string name = FileUtil::getFilePart(FileUtil::getFileName(sourceUrl), 0);
    char file[1024];
    // A source named "clip.mov" gives "clip_1.mp4".
    std::snprintf(file, sizeof(file), "%s_%d.mp4", name.c_str(), 1);
    t->outputURL_ = FileUtil::getRecordMoviePath() + "/" + file;
    // The queues must exist before loadResource puts its first block on one of them. Both calls
    // come after the shared pointer is made, because loadResource uses shared_from_this.
    t->initProcessQueue();
    t->loadResource();
    return t;
}

Transcoding::~Transcoding() = default;

std::string Transcoding::description() const {
    char text[64];
    std::snprintf(text, sizeof(text), "<Transcoding: %p>", static_cast<const void*>(this));
    return text;
}

std::optional<bool> Transcoding::finishedSuccessfully() const {
    std::lock_guard lock(resultMutex_);
    return result_;
}

std::optional<bool> Transcoding::waitUntilFinished(double seconds) const {
    std::unique_lock lock(resultMutex_);
    // The predicate guards against spurious wake-ups and returns at once when a result is already
    // there. On a timeout result_ is still empty, so the caller gets no value.
    resultChanged_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return result_.has_value(); });
    return result_;
}

void Transcoding::initProcessQueue() {
    // The description holds the object's address, which keeps the queue labels of several live
    // transcodings apart.
    const std::string me = description();
    mainSerializationQueue_ = DispatchQueue::serial(me + " serialization queue");
    rwAudioSerializationQueue_ = DispatchQueue::serial(me + " rw audio serialization queue");
    rwVideoSerializationQueue_ = DispatchQueue::serial(me + " rw video serialization queue");
}

void Transcoding::loadResource() {
    cancelled_ = false;
    // The captured pointer keeps the object alive until the queued block has run, even if the
    // caller lets go of it.
    auto self = shared_from_this();
    // Loading the asset's tracks; its completion runs on the setup queue.
    mainSerializationQueue_->async([self] {
        self->asset_ = MediaAsset::open(self->sourceUrl_);
        if (self->cancelled_) {
            return;
        }
        bool success = self->asset_->isReadable();
        std::string error = success ? std::string() : "\"" + self->sourceUrl_ + "\" cannot be read";
        if (success) {
            std::error_code ec;
            // symlink_status does not follow links, so a link left at the output path is found and
            // removed even when its target is gone.
            if (fs::exists(fs::symlink_status(self->outputURL_))) {
                success = fs::remove(self->outputURL_, ec) && !ec;
                if (!success) error = "cannot remove the old \"" + self->outputURL_ + "\": " + ec.message();
            }
        }
        // Each step runs only if the one before it succeeded, so error holds the first failure. A
        // good start reports nothing here; finishStep does that later.
        if (success) success = self->setupAssetReaderAndAssetWriter(&error);
        if (success) success = self->startAssetReaderAndWriter(&error);
        if (!success) self->readingAndWritingDidFinishSuccessfully(false, error);
    });
}

bool Transcoding::setupAssetReaderAndAssetWriter(std::string* error) {
    assetReader_ = AssetReader::assetReaderWithPath(sourceUrl_, error);
    if (!assetReader_) {
        return false;
    }
    assetWriter_ = AssetWriter::assetWriterWithPath(outputURL_, "mov", error);
    if (!assetWriter_) {
        return false;
    }
    const AssetTrack* audio = assetReader_->firstTrack(MediaType::Audio);
    const AssetTrack* video = assetReader_->firstTrack(MediaType::Video);
    // Either track may be absent. Its output and input then stay null, and the later steps test
    // the input before they use the track.
    if (audio) {
        assetReaderAudioOutput_ = assetReader_->addOutput(*audio);
        assetWriterAudioInput_ = AssetWriterInput::audioInput(AudioOutputSettings{128000, 44100, 2});
        assetWriter_->addInput(assetWriterAudioInput_);
    }
    if (video) {
        assetReaderVideoOutput_ = assetReader_->addOutput(*video);
        VideoOutputSettings settings;
        settings.width = video->width;
        settings.height = video->height;
        // Widening the first factor makes the whole product 64-bit. A 1280 x 720 track gets
        // 3,686,400 bit/s.
        settings.averageBitRate = static_cast<int64_t>(video->width) * video->height * 4;
        settings.transform = video->preferredTransform;
        if (asset_ && asset_->nominalFrameRate() > 0) settings.expectedSourceFrameRate = asset_->nominalFrameRate();
        assetWriterVideoInput_ = AssetWriterInput::videoInput(settings);
        assetWriter_->addInput(assetWriterVideoInput_);
    }
    return true;
}

bool Transcoding::startAssetReaderAndWriter(std::string* error) {
    if (!assetReader_->startReading()) {
        if (error) *error = assetReader_->error();
        return false;
    }
    if (!assetWriter_->startWriting()) {
        if (error) *error = assetWriter_->error();
        return false;
    }
    // The group has to be in place before an input is asked for data, since copyStep leaves it
    // when a track ends.
    dispatchGroup_ = std::make_unique<DispatchGroup>();
    assetWriter_->startSessionAtSourceTime(MediaTime::zero());
    // The flags are reset before the callbacks are registered, while no track queue is using them.
    audioFinished_ = false;
    videoFinished_ = false;
    auto self = shared_from_this();
    if (assetWriterAudioInput_) {
        // Entering comes before the request, so a very short track cannot leave the group before
        // it was counted.
        dispatchGroup_->enter();
        assetWriterAudioInput_->requestMediaDataWhenReadyOnQueue(rwAudioSerializationQueue_,
                                                                 [self] { self->copyStep(true); });
    }
    if (assetWriterVideoInput_) {
        dispatchGroup_->enter();
        assetWriterVideoInput_->requestMediaDataWhenReadyOnQueue(rwVideoSerializationQueue_,
                                                                 [self] { self->copyStep(false); });
    }
    // Registered after both tracks have entered, so that the group cannot count as empty between
    // the two.
    dispatchGroup_->notify(mainSerializationQueue_, [self] { self->finishStep(); });
    return true;
}

// Runs on the track's own queue when its input wants data, and copies until the input is full or
// the track ends. The finished flag turns later calls into no-ops.
void Transcoding::copyStep(bool audio) {
    bool& finished = audio ? audioFinished_ : videoFinished_;
    auto& input = audio ? assetWriterAudioInput_ : assetWriterVideoInput_;
    AssetReaderTrackOutput* output = audio ? assetReaderAudioOutput_ : assetReaderVideoOutput_;
    if (finished || !input->isReadyForMoreMediaData()) {
        return;
    }
    bool done = false;
    do {
        auto sample = output->copyNextSampleBuffer();
        // No sample means the end of the track or a reader that stopped, and a refused append
        // means the writer stopped. Both just end the track here; finishStep finds out which it
        // was.
        if (!sample) {
            done = true;
        } else if (!input->appendSampleBuffer(*sample)) {
            done = true;
        }
    } while (!done && input->isReadyForMoreMediaData());
    if (done) {
        if (!finished) {
            finished = true;
            input->markAsFinished();
        }
        // Balances the single enter made for this track at the start.
        dispatchGroup_->leave();
    }
}

void Transcoding::finishStep() {
    // Tested first, so that a cancelled run drops its partial movie instead of finalizing it.
    if (cancelled_) {
        assetReader_->cancelReading();
        assetWriter_->cancelWriting();
        readingAndWritingDidFinishSuccessfully(true, {});
        return;
    }
    // A failed reader ends its tracks just as a complete one does, so its status must be asked
    // before the movie is finalized.
    if (assetReader_->status() == AssetReader::Status::Failed) {
        readingAndWritingDidFinishSuccessfully(false, assetReader_->error());
        return;
    }
    if (assetWriter_->finishWriting()) {
        readingAndWritingDidFinishSuccessfully(true, {});
    } else {
        readingAndWritingDidFinishSuccessfully(false, assetWriter_->error());
    }
}

void Transcoding::readingAndWritingDidFinishSuccessfully(bool success, const std::string& error) {
    if (success) {
        cancelled_ = false;
        audioFinished_ = false;
        videoFinished_ = false;
    } else {
        // A failure during setup can arrive before the reader or the writer exists.
        if (assetReader_) assetReader_->cancelReading();
        if (assetWriter_) assetWriter_->cancelWriting();
        logMessage(LogLevel::Warning, "transcoding " + sourceUrl_ + " failed: " + error);
    }
    std::lock_guard lock(resultMutex_);
    result_ = success;
    error_ = error;
    resultChanged_.notify_all();
}

void Transcoding::cancel() {
    auto self = shared_from_this();
    // Queued behind the setup block, so the inputs and the group are settled by the time this
    // looks at them.
    mainSerializationQueue_->async([self] {
        auto stopTrack = [self](bool audio) {
            auto& queue = audio ? self->rwAudioSerializationQueue_ : self->rwVideoSerializationQueue_;
            // On the track's serial queue this runs between two copy steps, never during one.
            // Whichever side sets the flag first leaves the group, so each track leaves once.
            queue->async([self, audio] {
                bool& finished = audio ? self->audioFinished_ : self->videoFinished_;
                auto& input = audio ? self->assetWriterAudioInput_ : self->assetWriterVideoInput_;
                if (!finished && self->dispatchGroup_) {
                    finished = true;
                    input->markAsFinished();
                    self->dispatchGroup_->leave();
                }
            });
        };
        if (self->assetWriterAudioInput_) stopTrack(true);
        if (self->assetWriterVideoInput_) stopTrack(false);
        // finishStep needs this same serial queue, so it cannot start before the flag is set, even
        // if the tracks stop at once.
        self->cancelled_ = true;
    });
}

}  // namespace qv
