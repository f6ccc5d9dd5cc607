/*
 * Feeds camera and microphone buffers into the current record session and reports what happens to
 * a delegate. A buffer arrives on its feed's own serial queue, hops to the record-session queue,
 * sets up its track there if need be, opens a segment when none is open and is appended. Starting,
 * pausing and swapping the session enter that same queue synchronously, so they fall between two
 * buffers and not inside one. The capture session must be opened before it is run, and its changes
 * are bracketed by a counted begin and commit so that nested changes are committed together.
 * Blocks that outlive a call hold the recorder weakly and do nothing for it once it is gone.
 */
#include "app/capture/TKRecorder.h"

#include <any>

#include "app/capture/TKRecordSession.h"
#include "app/capture/TKSampleBufferHolder.h"
#include "app/capture/TKRecorderSnapshot.h"
#include "platform/audio/AudioSession.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/DeviceOrientation.h"
#include "platform/base/DeviceProfile.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/MainQueue.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/PreviewLayer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace qv {

TKError TKRecorder::createError(const std::string& message) { return TKError{kErrorDomain, kErrorCode, message}; }

// Construction takes two steps because weak_from_this() gives an empty pointer until a shared_ptr
// owns the object. The observers registered in init() need a working one, so init() cannot be
// called from the constructor.
std::shared_ptr<TKRecorder> TKRecorder::recorder() {
    std::shared_ptr<TKRecorder> r(new TKRecorder());
    r->init();
    return r;
}

TKRecorder::TKRecorder()
    : previewLayer_(CaptureVideoPreviewLayer::make()),
      lastVideoBuffer_(TKSampleBufferHolder::sampleBufferHolder()),
      lastAppendedVideoBuffer_(TKSampleBufferHolder::sampleBufferHolder()),
      videoQueue_(DispatchQueue::serial("TKRecorder.Video")),
      audioQueue_(DispatchQueue::serial("TKRecorder.Audio")),
      recordSessionQueue_(DispatchQueue::serial("TKRecorder.RecordSession")) {
    previewLayer_->setVideoGravity(AVLayerVideoGravityResizeAspectFill);
}

void TKRecorder::init() {
    std::weak_ptr<TKRecorder> weak = weak_from_this();
    auto& center = NotificationCenter::defaultCenter();
    // Each handler locks the weak pointer first, so a notification that arrives while the recorder
    // is being destroyed finds nothing to call.
    auto on = [&](const char* name, std::function<void(TKRecorder&, const Notification&)> fn) {
        observers_.push_back(center.addObserver(name, [weak, fn](const Notification& n) {
            if (auto self = weak.lock()) fn(*self, n);
        }));
    };
    on(AudioSession::InterruptionNotification, [](TKRecorder& r, const Notification& n) { r.sessionInterrupted(n); });
    on(UIApplicationDidEnterBackgroundNotification,
       [](TKRecorder& r, const Notification&) { r.applicationDidEnterBackground(); });
    // This only sets a flag, which the destructor reads to decide whether the recording on disk is
    // kept.
    on(UIApplicationWillTerminateNotification,
       [](TKRecorder& r, const Notification&) { r.applicationTerminating_ = true; });
    on(UIApplicationDidBecomeActiveNotification,
       [](TKRecorder& r, const Notification&) { r.applicationDidBecomeActive(); });
    on(AVCaptureSessionRuntimeErrorNotification,
       [](TKRecorder& r, const Notification& n) { r.sessionRuntimeError(n); });
    on(UIDeviceOrientationDidChangeNotification,
       [](TKRecorder& r, const Notification&) { r.deviceOrientationChanged(); });
    device_ = 1;
    videoEnabled = audioEnabled = photoEnabled = true;
}

TKRecorder::~TKRecorder() {
    for (auto& o : observers_) o.reset();
    // Releasing the recorder closes its session: the recording is thrown
    // away (its folder stays while a saved draft names it). One still held
    // when the process ends is left on disk.
    if (!applicationTerminating_) {
        // The weak pointers to this object have already expired here, so completions still under
        // way that lock one skip the delegate.
        if (auto session = recordSession()) session->cancelSession(nullptr);
    }
    // The outputs and inputs go.
    if (captureSession_) tearDownCaptureSession();
}

void TKRecorder::setDelegate(std::weak_ptr<TKRecorderDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

// Hands out a strong pointer, so the delegate cannot vanish between the check and the call made on
// it. The lock is needed because setting and reading may happen on different threads.
std::shared_ptr<TKRecorderDelegate> TKRecorder::delegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
}

// The delegate is looked up when the block runs, not when it is posted: one that was replaced in
// between gets no message, and its successor does.
template <typename Fn>
void TKRecorder::tellDelegateOnMain(Fn fn) {
    std::weak_ptr<TKRecorder> weak = weak_from_this();
    dispatchMainAsync([weak, fn] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate()) fn(*self, *d);
    });
}

// --- life ---------------------------------------------------------------------

void TKRecorder::openSession(const OpenCompletion& completion) {
    // closeSession() resets the pointer, after which opening is allowed again.
    if (captureSession_) throw TKRecorderException("TKCameraException", "The session is already opened");
    ErrorRef sessionError, audioError, videoError, photoError;
    captureSession_ = CaptureSession::make();
    beginSessionConfigurationCount_ = 0;
    // Keeps everything up to the last commit in one configuration change. The count goes to 1
    // here, to 2 and back to 1 inside reconfigureVideoInput, and to 0 at the commit below, where
    // the capture session is really told.
    beginSessionConfiguration();
    // Capture leaves the application's audio session to the application.
    captureSession_->setUsesApplicationAudioSession(false);
    if (captureSession_->canSetSessionPreset(sessionPreset_)) captureSession_->setSessionPreset(sessionPreset_);
    else sessionError = createError("Cannot set session preset");
    // On a short screen this replaces the preset just set, while sessionPreset_ keeps the
    // requested one.
    if (Screen::mainScreen().bounds().size.height < 500)
        captureSession_->setSessionPreset(AVCaptureSessionPresetMedium);

    if (videoEnabled) {
        // The output objects survive closeSession(), so a second opening adds the same ones again
        // instead of making new ones.
        if (!videoOutput_) {
            videoOutput_ = CaptureVideoDataOutput::make();
            // Late pictures are still delivered, so a slow moment delays them instead of leaving
            // holes in the recording.
            videoOutput_->setAlwaysDiscardsLateVideoFrames(false);
            videoOutput_->setSampleBufferDelegate(weak_from_this(), videoQueue_);
        }
        if (captureSession_->canAddOutput(videoOutput_)) {
            captureSession_->addOutput(videoOutput_);
            hasVideo_ = true;
        } else {
            videoError = createError("Cannot add videoOutput inside the session");
        }
    }
    if (audioEnabled) {
        if (!audioOutput_) {
            audioOutput_ = CaptureAudioDataOutput::make();
            audioOutput_->setSampleBufferDelegate(weak_from_this(), audioQueue_);
        }
        if (captureSession_->canAddOutput(audioOutput_)) {
            captureSession_->addOutput(audioOutput_);
            // Tells handleSample to expect sound, and so to hold pictures back until the audio
            // track is settled.
            hasAudio_ = true;
        } else {
            audioError = createError("Cannot add audioOutput inside the sesssion");
        }
    }
    if (photoEnabled) {
        if (!photoOutput_) {
            photoOutput_ = CaptureStillImageOutput::make();
            // Set on creation only, so settings changed later through setPhotoOutputSettings are
            // still in force after closing and opening again.
            photoOutput_->setOutputSettings({{AVVideoCodecKey, AVVideoCodecJPEG}});
        }
        if (captureSession_->canAddOutput(photoOutput_)) captureSession_->addOutput(photoOutput_);
        else photoError = createError("Cannot add photoOutput inside the session");
    }
    previewLayer_->setSession(captureSession_);
    reconfigureVideoInput(videoEnabled, audioEnabled);
    commitSessionConfiguration();
    // Called before this method returns. The errors cover the preset and the three outputs; a
    // camera or microphone that could not be attached is reported through the delegate by
    // reconfigureVideoInput.
    if (completion) completion(sessionError, audioError, videoError, photoError);
}

void TKRecorder::beginSessionConfiguration() {
    if (!captureSession_) return;
    if (beginSessionConfigurationCount_++ == 0) captureSession_->beginConfiguration();
}

void TKRecorder::commitSessionConfiguration() {
    // A commit without a matching begin is ignored, so the count cannot drop below zero.
    if (!captureSession_ || beginSessionConfigurationCount_ == 0) return;
    if (--beginSessionConfigurationCount_ == 0) captureSession_->commitConfiguration();
}

void TKRecorder::startRunningSession() {
    if (!captureSession_) throw TKRecorderException("TKCamera", "Session was not opened before");
    if (captureSession_->isRunning()) return;
    // Cleared before the start, so that receivesVideo() turns true with a picture of this run and
    // not one of the last.
    receivesVideo_ = false;
    captureSession_->startRunning();
}

bool TKRecorder::receivesVideo() const {
    return captureSession_ && captureSession_->isRunning() && receivesVideo_.load();
}

void TKRecorder::endRunningSession() {
    if (captureSession_) captureSession_->stopRunning();
    // Cleared after the stop, because pictures that arrive while the session is stopping set it
    // again.
    receivesVideo_ = false;
}

void TKRecorder::closeSession() {
    // The recording is cancelled even when no capture session is open. The record session object
    // itself stays set on the recorder.
    if (auto session = recordSession()) session->cancelSession(nullptr);
    if (!captureSession_) return;
    tearDownCaptureSession();
    // If hasAudio_ stayed true, a later opening without the microphone would make handleSample
    // hold back pictures while it waits for sound that never comes.
    hasVideo_ = hasAudio_ = false;
    captureSession_.reset();
    receivesVideo_ = false;
}

void TKRecorder::tearDownCaptureSession() {
    // The session stops first: its feeds' threads then end on a worker and
    // no sample reaches the recorder once this returns. Taking inputs and
    // outputs out of a running session would restart its feeds for each
    // one, every restart ending the old threads here, on the caller's
    // (the main) thread, and opening sources no one will read.
    captureSession_->stopRunning();
    for (auto& input : captureSession_->inputs()) {
        // Undoes the addVideoObservers call that configureDevice made when it attached this
        // camera.
        if (input->mediaType() == MediaType::Video) removeVideoObservers(input->device());
        captureSession_->removeInput(input);
    }
    for (auto& output : captureSession_->outputs()) captureSession_->removeOutput(output);
    previewLayer_->setSession(nullptr);
}

// --- settings -----------------------------------------------------------------

void TKRecorder::setSessionPreset(const std::string& preset) {
    // Before opening, the preset is only remembered, without a check or a delegate call;
    // openSession tests whether it can be used.
    if (!captureSession_) {
        sessionPreset_ = preset;
        return;
    }
    ErrorRef error;
    if (captureSession_->canSetSessionPreset(preset)) {
        captureSession_->beginConfiguration();
        captureSession_->setSessionPreset(preset);
        captureSession_->commitConfiguration();
        sessionPreset_ = preset;
    } else {
        error = createError("Failed to set session preset");
    }
    // The delegate gets the requested preset even when it was refused. In that case the error is
    // set and sessionPreset_ keeps its old value.
    tellDelegate([&](TKRecorderDelegate& d) { d.recorderDidChangeSessionPreset(*this, preset, error); });
}

void TKRecorder::setPreviewView(std::shared_ptr<View> view) {
    previewLayer_->removeFromSuperlayer();
    previewView_ = std::move(view);
    if (previewView_) {
        previewLayer_->setFrame(previewView_->bounds());
        // Index 0 puts the picture beneath the view's other sublayers, so controls drawn there
        // stay visible.
        previewView_->layer()->insertSublayer(previewLayer_, 0);
    }
}

void TKRecorder::previewViewFrameChanged() {
    if (previewView_) previewLayer_->setFrame(previewView_->bounds());
}

std::map<std::string, std::string> TKRecorder::photoOutputSettings() const {
    return photoOutput_ ? photoOutput_->outputSettings() : std::map<std::string, std::string>{};
}

void TKRecorder::setPhotoOutputSettings(std::map<std::string, std::string> settings) {
    // Takes effect only once openSession has made the photo output; earlier calls change nothing.
    if (photoOutput_) photoOutput_->setOutputSettings(std::move(settings));
}

// --- inputs -------------------------------------------------------------------

std::shared_ptr<CaptureDevice> TKRecorder::videoDevice() const {
    // A null result, for a disabled camera or no camera at the wanted position, makes
    // configureDevice take the current camera input out.
    if (!videoEnabled) return nullptr;
    for (auto& camera : CaptureDevice::devicesWithMediaType(MediaType::Video))
        if (static_cast<int64_t>(camera->position()) == device_) return camera;
    return nullptr;
}

std::shared_ptr<CaptureDevice> TKRecorder::audioDevice() const {
    return audioEnabled ? CaptureDevice::defaultDeviceWithMediaType(MediaType::Audio) : nullptr;
}

std::shared_ptr<CaptureDeviceInput> TKRecorder::currentDeviceInputForMediaType(MediaType type) const {
    if (!captureSession_) return nullptr;
    for (auto& input : captureSession_->inputs())
        if (input->device()->hasMediaType(type)) return input;
    return nullptr;
}

std::shared_ptr<CaptureDeviceInput> TKRecorder::currentVideoDeviceInput() const {
    return currentDeviceInputForMediaType(MediaType::Video);
}

std::shared_ptr<CaptureDeviceInput> TKRecorder::currentAudioDeviceInput() const {
    return currentDeviceInputForMediaType(MediaType::Audio);
}

// Makes `device` the one input of its media type. A null device means none of that type is wanted.
// Returns true when the session ends up as asked, including when nothing had to change.
bool TKRecorder::configureDevice(const std::shared_ptr<CaptureDevice>& device, MediaType type, ErrorRef* error) {
    if (!captureSession_) return false;
    auto current = currentDeviceInputForMediaType(type);
    // Covers the case of no input and no device as well, since both sides are then null.
    if ((current ? current->device() : nullptr) == device) return true;
    std::shared_ptr<CaptureDeviceInput> input;
    if (device) {
        std::string why;
        // The new input is made before the old one is touched, so a device that cannot be opened
        // leaves the current input working.
        input = CaptureDeviceInput::deviceInputWithDevice(device, &why);
        if (!input) {
            if (error) *error = TKError{"AVFoundationErrorDomain", -11852, why};
            return false;
        }
    }
    if (current) {
        // The old input goes first, as the check below is made against a session that no longer
        // holds it. If the new input is then refused, the session has no input of this type.
        captureSession_->removeInput(current);
        if (type == MediaType::Video) removeVideoObservers(current->device());
    }
    if (!input) return true;
    if (!captureSession_->canAddInput(input)) {
        if (error) *error = createError("Failed to add input to capture session");
        return false;
    }
    captureSession_->addInput(input);
    if (type == MediaType::Video) addVideoObservers(device);
    return true;
}

// The flags choose which inputs to look at, not which to switch on: false leaves that input as it
// is. Whether a device is attached follows from videoEnabled and audioEnabled through
// videoDevice() and audioDevice().
void TKRecorder::reconfigureVideoInput(bool video, bool audio) {
    if (!captureSession_) return;
    ErrorRef videoError, audioError;
    beginSessionConfiguration();
    if (video) {
        configureDevice(videoDevice(), MediaType::Video, &videoError);
        // Runs between two buffers on the record-session queue. The caller must not be on that
        // queue itself, as it would wait for its own end.
        recordSessionQueue_->sync([this] { updateVideoOrientation(); });
    }
    if (audio) configureDevice(audioDevice(), MediaType::Audio, &audioError);
    commitSessionConfiguration();
    if (audio) tellDelegate([&](TKRecorderDelegate& d) { d.recorderDidReconfigureAudioInput(*this, audioError); });
    if (video) tellDelegate([&](TKRecorderDelegate& d) { d.recorderDidReconfigureVideoInput(*this, videoError); });
}

// --- sample-buffer path -------------------------------------------------------

MediaTime TKRecorder::frameDurationFromConnection(const CaptureConnection* connection) const {
    // The device's active duration is preferred, then the connection's; without a connection a
    // frame counts as 1/30 s.
    auto input = connection ? connection->input() : nullptr;
    if (input && input->device()->reportsActiveFrameDurations()) return input->device()->activeVideoMinFrameDuration();
    return connection ? connection->videoMinFrameDuration() : MediaTime::make(1, 30);
}

void TKRecorder::captureOutputDidOutputSampleBuffer(CaptureOutput& output, const std::shared_ptr<SampleBuffer>& sample,
                                                    CaptureConnection& connection) {
    // The feed is told apart by the identity of its output; whatever does not come from the video
    // output is treated as sound.
    const bool isVideo = &output == static_cast<CaptureOutput*>(videoOutput_.get());
    if (isVideo) {
        // Kept whether or not a recording runs, so snapshotOfLastVideoBuffer() also works before
        // the first one.
        lastVideoBuffer_->setSampleBuffer(sample);
        receivesVideo_ = true;
    }
    // Spares the hop for buffers no one wants. handleSample tests again, because a pause may come
    // in while the buffer waits in the queue.
    if (lazy_ && !isRecording_) return;
    // The buffer is kept alive for the hop by the copy of its pointer.
    std::weak_ptr<TKRecorder> weak = weak_from_this();
    std::shared_ptr<CaptureConnection> link;
    // Finds the owning pointer of the connection passed by reference, so the block can keep it
    // alive. If none matches, `link` stays null and the default frame duration applies.
    for (auto& c : output.connections())
        if (c.get() == &connection) link = c;
    recordSessionQueue_->async([weak, isVideo, sample, link] {
        if (auto self = weak.lock()) self->handleSample(isVideo, sample, link);
    });
}

// Runs on the record-session queue. The first buffer of each kind sets up its track, and a segment
// is opened only when the other expected track is set up, failed or ignored. With both feeds on, a
// first picture sets up video and is dropped; the first sound buffer then sets up audio, finds
// video ready and opens the segment.
void TKRecorder::handleSample(bool isVideo, const std::shared_ptr<SampleBuffer>& sample,
                              const std::shared_ptr<CaptureConnection>& connection) {
    auto session = recordSession();
    if (!session || (lazy_ && !isRecording_)) return;
    if (isVideo) {
        // A track that failed to set up is not tried again; its buffers are dropped while the
        // other track goes on recording.
        if (session->videoInitializationFailed() || session->shouldIgnoreVideo) return;
        if (!session->videoInitialized()) {
            ErrorRef error;
            session->initializeVideoUsingSampleBuffer(*sample, hasAudio_, &error);
            tellDelegateOnMain([session, error](TKRecorder& r, TKRecorderDelegate& d) {
                d.recorderDidInitializeVideoInRecordSession(r, *session, error);
            });
        }
        // Without this wait the segment would be begun while the session has no audio input yet.
        if (hasAudio_ && !session->audioInitialized() && !session->shouldIgnoreAudio &&
            !session->audioInitializationFailed())
            return;
        // A picture taken before the press is not the press's.
        if (recordFrom_.isValid() && sample->presentationTime < recordFrom_) return;
        // Comes before the isRecording_ test on purpose: when lazy_ is off, the writer is already
        // prepared before recording starts.
        beginRecordSegmentIfNeeded(session);
        // isRecording_ has to be read after the call above, which clears it when no segment could
        // be begun.
        if (!isRecording_ || !session->recordSegmentReady()) return;
        if (session->appendVideoSampleBuffer(*sample, frameDurationFromConnection(connection.get()))) {
            // Written on this queue, which is why snapshotOf reads this holder here and not on the
            // video queue.
            lastAppendedVideoBuffer_->setSampleBuffer(sample);
            tellDelegateOnMain(
                [session](TKRecorder& r, TKRecorderDelegate& d) { d.recorderDidAppendVideoSampleBuffer(r, *session); });
            checkRecordSessionDuration(session);
        } else {
            tellDelegateOnMain(
                [session](TKRecorder& r, TKRecorderDelegate& d) { d.recorderDidSkipVideoSampleBuffer(r, *session); });
            // A skipped buffer alone does not end anything; the call acts only if the writer has
            // failed.
            endFailedSegmentOf(session);
        }
        return;
    }
    if (session->audioInitializationFailed() || session->shouldIgnoreAudio) return;
    if (!session->audioInitialized()) {
        ErrorRef error;
        session->initializeAudioUsingSampleBuffer(*sample, hasVideo_, &error);
        tellDelegateOnMain([session, error](TKRecorder& r, TKRecorderDelegate& d) {
            d.recorderDidInitializeAudioInRecordSession(r, *session, error);
        });
    }
    if (hasVideo_ && !session->videoInitialized() && !session->shouldIgnoreVideo &&
        !session->videoInitializationFailed())
        return;
    // Nor sound that ended before it.
    if (const MediaTime end = sample->presentationTime + sample->totalDuration();
        recordFrom_.isValid() && end.isValid() && !(recordFrom_ < end))
        return;
    // Sound that straddles the start is kept whole. With a start at 10.00 s, a buffer from 9.99 to
    // 10.01 s passes and one that ends at exactly 10.00 s is dropped. A buffer whose end is not a
    // valid time passes too.
    beginRecordSegmentIfNeeded(session);
    if (!isRecording_ || !session->recordSegmentReady()) return;
    if (session->appendAudioSampleBuffer(*sample)) {
        tellDelegateOnMain(
            [session](TKRecorder& r, TKRecorderDelegate& d) { d.recorderDidAppendAudioSampleBuffer(r, *session); });
        checkRecordSessionDuration(session);
    } else {
        tellDelegateOnMain(
            [session](TKRecorder& r, TKRecorderDelegate& d) { d.recorderDidSkipAudioSampleBuffer(r, *session); });
        endFailedSegmentOf(session);
    }
}

void TKRecorder::beginRecordSegmentIfNeeded(const std::shared_ptr<TKRecordSession>& session) {
    if (session->recordSegmentBegan()) return;
    const ErrorRef error = session->beginRecordSegment();
    // A segment that cannot be begun (a full disk) cannot be begun with the
    // next buffer either: the recording stops, told once, instead of trying
    // again with every buffer until the finger lifts.
    if (error && !session->recordSegmentBegan()) isRecording_ = false;
    // Sent for success and failure alike; the delegate tells them apart by the error.
    tellDelegateOnMain([session, error](TKRecorder& r, TKRecorderDelegate& d) {
        d.recorderDidBeginRecordSegment(r, *session, error);
    });
}

void TKRecorder::endFailedSegmentOf(const std::shared_ptr<TKRecordSession>& session) {
    auto writer = session->assetWriter();
    if (!writer || writer->status() != AssetWriter::Status::Failed || !session->recordSegmentReady()) return;
    // The writer gave up (a full disk): the recording stops and the
    // segment's end tells the delegate why.
    isRecording_ = false;
    // The block holds the session strongly, so it lives until its segment is finished, but does
    // not keep the recorder alive.
    std::weak_ptr<TKRecorder> weak = weak_from_this();
    session->endRecordSegment([weak, session](int64_t index, ErrorRef error) {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate()) d->recorderDidEndRecordSegment(*self, *session, index, error);
    });
}

void TKRecorder::checkRecordSessionDuration(const std::shared_ptr<TKRecordSession>& session) {
    const MediaTime max = session->suggestedMaxRecordDuration;
    // An invalid maximum means no limit. With a maximum of 15 s, recording goes on at 14.98 s and
    // ends with the buffer that brings it to 15 s or more.
    if (!max.isValid() || session->currentRecordDuration() < max) return;
    // Only the call that turns the flag from true to false goes on, so a recording already stopped
    // is not ended and reported a second time.
    if (!isRecording_.exchange(false)) return;
    std::weak_ptr<TKRecorder> weak = weak_from_this();
    session->endRecordSegment([weak, session](int64_t index, ErrorRef error) {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate()) {
            d->recorderDidEndRecordSegment(*self, *session, index, error);
            // Told after the segment's end, so the delegate hears of the last segment before the
            // session counts as complete.
            d->recorderDidCompleteRecordSession(*self, *session);
        }
    });
}

// --- recording ----------------------------------------------------------------

void TKRecorder::record() { record(captureTimeAgo(0)); }

// `at` is the start on the capture clock, and buffers from before it are dropped. Because the call
// is synchronous, buffers queued earlier have been handled under the old state by the time it
// returns. An invalid time switches the filter off.
void TKRecorder::record(MediaTime at) {
    recordSessionQueue_->sync([this, at] {
        recordFrom_ = at;
        isRecording_ = true;
    });
}

MediaTime TKRecorder::captureTimeAgo(double secondsAgo) const {
    const MediaTime now = captureSession_ ? captureSession_->hostTime() : MediaTime::invalid();
    // Without a capture session or a clock reading the result is invalid: record() then filters
    // nothing, and pause() passes on the same value endRecordSegment has as its default.
    if (!now.isValid()) return now;
    // Negative ages count as zero, so the result is never in the future. At a timescale of 600,
    // 0.25 s ago means 150 ticks before now.
    return now - MediaTime::makeWithSeconds(std::max(0.0, secondsAgo), now.timescale);
}

void TKRecorder::pause() { pause(nullptr); }

void TKRecorder::pause(std::function<void()> completion) { pause(captureTimeAgo(0), std::move(completion)); }

// Stops recording and ends the open segment at time `at`. The completion is called on the main
// queue after this method has returned the work to it, also when there was nothing to end.
void TKRecorder::pause(MediaTime at, std::function<void()> completion) {
    std::weak_ptr<TKRecorder> weak = weak_from_this();
    // Becomes true once the completion has been handed to endRecordSegment; otherwise it is posted
    // at the bottom, so it does not run twice.
    bool handled = false;
    recordSessionQueue_->sync([&] {
        isRecording_ = false;
        auto session = recordSession();
        if (!session) return;
        if (!session->shouldTrackRecordSegments) {
            // Without tracked segments the file stays open across the pause. Marking the offset
            // dirty has it worked out anew, so that the pause leaves no gap in the timeline.
            session->makeTimeOffsetDirty();
            return;
        }
        if (!session->recordSegmentReady()) return;
        handled = true;
        session->endRecordSegment(
            [weak, session, completion](int64_t index, ErrorRef error) {
                if (auto self = weak.lock())
                    if (auto d = self->delegate()) d->recorderDidEndRecordSegment(*self, *session, index, error);
                // Outside the test for the recorder, so the caller hears back even if the recorder
                // or its delegate has gone.
                if (completion) completion();
            },
            at);
    });
    if (!handled && completion) dispatchMainAsync(completion);
}

// Returns a copy made under the lock, so a buffer being handled keeps its session alive even if
// another one is set meanwhile.
std::shared_ptr<TKRecordSession> TKRecorder::recordSession() const {
    std::lock_guard lock(sessionMutex_);
    return recordSession_;
}

void TKRecorder::endOpenSegmentOf(const std::shared_ptr<TKRecordSession>& session) {
    // A segment still being written is finished (and listed in its session)
    // before the session is let go, so no half-written file is left behind.
    if (!session || !session->recordSegmentReady()) return;
    // The empty completion matters for what it captures: it keeps the session alive until the file
    // has been listed. The delegate is not told of this end.
    session->endRecordSegment([session](int64_t, ErrorRef) {});
}

void TKRecorder::setRecordSession(std::shared_ptr<TKRecordSession> session) {
    recordSessionQueue_->sync([&] {
        std::shared_ptr<TKRecordSession> old = recordSession();
        // Setting the same session again leaves its open segment running.
        if (old == session) return;
        endOpenSegmentOf(old);
        // The clock has moved on since this session last took a buffer, so its old offset no
        // longer fits. isRecording_ is not touched: a recording in progress continues in the new
        // session with the next buffer.
        if (session) session->makeTimeOffsetDirty();
        // Taken only for the swap, because recordSession() above locks the same mutex. It is
        // released before `old` goes out of scope, so a session destroyed here is destroyed
        // outside the lock.
        std::lock_guard lock(sessionMutex_);
        recordSession_ = std::move(session);
    });
}

// --- pictures -----------------------------------------------------------------

std::shared_ptr<Image> TKRecorder::snapshotOf(const std::shared_ptr<TKSampleBufferHolder>& holder) {
    std::shared_ptr<const SampleBuffer> buffer;
    // Each holder is read on the queue that writes it: the last camera frame
    // on the video queue, the last written frame on the record-session queue.
    auto& queue = holder == lastAppendedVideoBuffer_ ? recordSessionQueue_ : videoQueue_;
    // Only the pointer is fetched on the queue; the conversion happens afterwards on the caller's
    // thread and does not hold up buffers. Must not be called from the queue being read.
    queue->sync([&] { buffer = holder->sampleBuffer(); });
    if (!buffer) return nullptr;
    // Snapshots asked for on different threads share context_, so they are drawn one at a time.
    std::lock_guard lock(contextMutex_);
    return imageOfSampleBufferThroughGL(*buffer, context_);
}

std::shared_ptr<Image> TKRecorder::snapshotOfLastVideoBuffer() { return snapshotOf(lastVideoBuffer_); }

std::shared_ptr<Image> TKRecorder::snapshotOfLastAppendedVideoBuffer() { return snapshotOf(lastAppendedVideoBuffer_); }

void TKRecorder::capturePhoto(std::function<void(const ErrorRef&, std::shared_ptr<Image>)> completion) {
    auto connection = photoOutput_ ? photoOutput_->connectionWithMediaType(MediaType::Video) : nullptr;
    if (!connection || !captureSession_) {
        // This failure is reported at once on the caller's thread, before the method returns.
        if (completion) completion(createError("Camera session not started or Photo disabled"), nullptr);
        return;
    }
    photoOutput_->captureStillImageAsynchronously(
        connection, [completion](std::vector<uint8_t> jpeg, std::string error) {
            if (!completion) return;
            // Empty data counts as a failure even when no error text came with it.
            if (!error.empty() || jpeg.empty()) {
                completion(TKError{"AVFoundationErrorDomain", -11800, error.empty() ? "No picture" : error}, nullptr);
                return;
            }
            auto image = Image::decode(std::span<const uint8_t>(jpeg));
            if (!image) {
                completion(createError("Failed to create jpeg data"), nullptr);
                return;
            }
            completion(std::nullopt, image);
        });
}

// --- application life ---------------------------------------------------------

void TKRecorder::applicationDidEnterBackground() {
    // Must be read before pause(), which clears isRecording_.
    shouldAutoresumeRecording_ = isRecording_;
    pause();
}

void TKRecorder::applicationDidBecomeActive() {
    // Inputs are put right before recording resumes. For a device that is still attached,
    // configureDevice changes nothing, though the delegate is told all the same.
    reconfigureVideoInput(videoEnabled, audioEnabled);
    if (shouldAutoresumeRecording_) {
        // Cleared so that becoming active again without a background stay does not start a
        // recording.
        shouldAutoresumeRecording_ = false;
        record();
    }
}

void TKRecorder::sessionInterrupted(const Notification& notification) {
    auto it = notification.userInfo.find(AudioSession::InterruptionOptionKey);
    if (it == notification.userInfo.end()) return;
    int64_t option = 0;
    // any_cast matches the exact type only, so each integer type the value may have is tried. Any
    // other type leaves 0, which does nothing.
    if (auto* i = std::any_cast<int>(&it->second)) option = *i;
    else if (auto* l = std::any_cast<int64_t>(&it->second)) option = *l;
    else if (auto* u = std::any_cast<unsigned>(&it->second)) option = *u;
    // Passing false for video leaves the camera input alone; only the microphone is looked at
    // again.
    if (option == 1) reconfigureVideoInput(false, audioEnabled);
}

void TKRecorder::sessionRuntimeError(const Notification& notification) {
    // The notification comes from the capture session's own queue; the
    // restart happens on the main thread, where the session is looked after.
    auto session = std::any_cast<std::shared_ptr<CaptureSession>>(&notification.object);
    std::weak_ptr<TKRecorder> weak = weak_from_this();
    // Held weakly so that the waiting block does not keep a closed capture session alive.
    std::weak_ptr<CaptureSession> failed = session ? *session : nullptr;
    dispatchMainAsync([weak, failed] {
        auto self = weak.lock();
        // A session closed or replaced in the meantime is not restarted. A notification without a
        // session gives a null pointer, which does not match either.
        if (!self || !self->captureSession_ || self->captureSession_ != failed.lock()) return;
        self->startRunningSession();
    });
}

}  // namespace qv
