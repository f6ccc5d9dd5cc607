// The recording screen's capture: the record button held and released, the
// start countdown, the bar that follows the recorded time, and the
// recorder's reports of focus, frames and ended segments.
#include "app/capture/QVRecorderViewController.h"

#include <algorithm>

#include "app/capture/QVProgressBar.h"
#include "app/capture/TKRecordSession.h"
#include "app/capture/TKRecorderFocusView.h"
#include "app/capture/TKTouchDetector.h"
#include "platform/base/Log.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/MainQueue.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Color.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"

namespace qv {

namespace {

constexpr int kCountdownFrom = 3;

}  // namespace

double QVRecorderViewController::recordedSeconds() const {
    auto session = recorder_ ? recorder_->recordSession() : nullptr;
    return session ? session->currentRecordDuration().seconds() : 0.0;
}

bool QVRecorderViewController::readyToRecord() const {
    if (!recorder_ || !recordView_ || !recordView_->isEnabled() || reachMaxRecordTime_ || countDownView_ ||
        savingDraft_)
        return false;
    if (recorder_->isRecording() || !recorder_->receivesVideo()) return false;
    bool writing = false;
    recorder_->recordSessionQueue()->sync([&] {
        auto session = recorder_->recordSession();
        writing = session && session->recordSegmentBegan();
    });
    return !writing;
}

// --- recording --------------------------------------------------------------------

void QVRecorderViewController::dropCountdown() {
    if (!countDownView_) return;
    countDownView_->stop();
    countDownView_->removeFromSuperview();
    countDownView_.reset();
}

void QVRecorderViewController::beginRecording(bool byCountdown, double secondsAgo) {
    // Never past the maximum, whatever reaches the record button.
    if (reachMaxRecordTime_ || recordedSeconds() >= kMaxSeconds) {
        dropCountdown();
        return;
    }
    // No record folder, no recording (one is tried again first).
    if (!prepareCamera()) {
        dropCountdown();
        return;
    }
    progressBar_->setIsVideoRecording(true);
    if (progressBar_->isPreDelete()) {
        progressBar_->recover();
        retakeButton_->setSelected(false);
    }
    fadeViewsInRecord(true);
    dropCountdown();
    // From the press, however late it is handled: the pictures taken before
    // it are not the press's.
    recorder_->record(recorder_->captureTimeAgo(secondsAgo));
    recordView_->setSelected(true);
    retakeButton_->setEnabled(!byCountdown || progressBar_->progress() > 0);
}

void QVRecorderViewController::handleTouchDetected(GestureRecognizer& detector) {
    // How long ago the finger came down or lifted.
    const auto* touch = dynamic_cast<const TKTouchDetector*>(&detector);
    const double ago = touch ? std::max(0.0, RunLoop::main().now() - touch->touchedAt()) : 0.0;
    switch (detector.state()) {
        case GestureRecognizerState::Began: beginRecording(false, ago); break;
        case GestureRecognizerState::Ended: {
            const bool wasRecording = recorder_->isRecording();
            recordView_->setSelected(false);
            if (!wasRecording) break;  // a refused touch: nothing was recorded
            fadeViewsInRecord(false);
            // A press that met no camera picture recorded nothing, and no
            // segment's end tells the bar that recording stopped: this does.
            std::weak_ptr<QVRecorderViewController> weak = self();
            // The segment ends at the release, however late it is handled.
            recorder_->pause(recorder_->captureTimeAgo(ago), [weak] {
                auto s = weak.lock();
                if (s && !s->recorder_->isRecording()) s->progressBar_->setIsVideoRecording(false);
            });
            retakeButton_->setHidden(false);
            if (recordedSeconds() > kMinSeconds && guideLabel_) guideLabel_->setText("换个场景继续拍摄");
            break;
        }
        default: break;
    }
}

void QVRecorderViewController::updateTimeRecordedPreocessBar() {
    const double seconds = recordedSeconds();
    if (seconds > kMinSeconds && !stopButton_->isEnabled()) {
        stopButton_->setEnabled(true);
        saveButton_->setEnabled(true);
        if (guideLabel_) guideLabel_->setText("松开暂停");
    }
    progressBar_->setProgress(static_cast<float>(seconds / kMaxSeconds));
}

void QVRecorderViewController::delayButtonPress(Control&) {
    delayButton_->setEnabled(false);
    if (countDownView_) return;
    retakeButton_->setEnabled(false);
    countDownView_ = std::make_shared<QVCountDownView>(mainView_->bounds());
    countDownView_->setDelegate(
        std::shared_ptr<QVCountdownViewDelegate>(self(), static_cast<QVCountdownViewDelegate*>(this)));
    countDownView_->setBackgroundAlpha(0.2f);
    countDownView_->setCountdownColor(Color::whiteColor());
    countDownView_->setCountdownFrom(kCountdownFrom);
    mainView_->addSubview(countDownView_);
    countDownView_->updateAppearance();
    countDownView_->start();
}

void QVRecorderViewController::countdownFinished(QVCountDownView&) { beginRecording(true); }

// --- recorder delegate --------------------------------------------------------------

void QVRecorderViewController::recorderDidReconfigureVideoInput(TKRecorder& recorder, const ErrorRef&) {
    recorder.resetFlashModeStatus();
}

void QVRecorderViewController::recorderWillStartFocus(TKRecorder&) { recorderDidStartFocus(*recorder_); }

void QVRecorderViewController::recorderDidStartFocus(TKRecorder&) {
    // Focus reports come from the camera's thread; the mark is a view.
    std::weak_ptr<QVRecorderViewController> weak = self();
    dispatchMainAsync([weak] {
        if (auto s = weak.lock()) s->focusView_->showFocusAnimation();
    });
}

void QVRecorderViewController::recorderDidEndFocus(TKRecorder&) {
    std::weak_ptr<QVRecorderViewController> weak = self();
    dispatchMainAsync([weak] {
        if (auto s = weak.lock()) s->focusView_->hideFocusAnimation();
    });
}

void QVRecorderViewController::recorderDidBeginRecordSegment(TKRecorder& recorder, TKRecordSession& session,
                                                             const ErrorRef& error) {
    if (error && !session.recordSegmentBegan() && !recorder.isRecording()) recordingNotWritten();
}

void QVRecorderViewController::recorderDidEndRecordSegment(TKRecorder&, TKRecordSession&, int64_t segmentIndex,
                                                           const ErrorRef& error) {
    if (error && segmentIndex < 0) {
        recordingNotWritten();
        return;
    }
    progressBar_->setIsVideoRecording(false);
    progressBar_->addProgressFloat(progressBar_->progress());
}

void QVRecorderViewController::recordingNotWritten() {
    logMessage(LogLevel::Error, "recording: the clip cannot be written; recording stopped");
    if (recordView_->isSelected()) fadeViewsInRecord(false);
    recordView_->setSelected(false);
    progressBar_->setIsVideoRecording(false);
    // The bar goes back to the end of the last segment kept.
    const auto& kept = progressBar_->progressRecords();
    progressBar_->setProgress(kept.empty() ? 0.0f : kept.back());
    const float progress = progressBar_->progress();
    stopButton_->setEnabled(progress >= 0.4f);
    saveButton_->setEnabled(progress >= 0.4f);
    retakeButton_->setEnabled(progress != 0);
    retakeButton_->setHidden(false);
    ProgressHUD::showError(kWriteFailedText);
}

void QVRecorderViewController::recorderDidAppendVideoSampleBuffer(TKRecorder&, TKRecordSession&) {
    updateTimeRecordedPreocessBar();
}

}  // namespace qv
