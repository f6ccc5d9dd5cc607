// The recording screen's segments: taking the last one back, and finishing
// (the open segment ended, the segments merged into one clip and the
// editing screen pushed with it).
#include "app/capture/QVRecorderViewController.h"

#include "app/capture/QVProgressBar.h"
#include "app/capture/TKRecordSession.h"
#include "app/core/ScreenOpeners.h"
#include "app/data/ActivityModel.h"
#include "app/data/AddLabelModel.h"
#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"
#include "app/engine/LEAnimeEngine.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/MainQueue.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace qv {

// --- segments ---------------------------------------------------------------------

void QVRecorderViewController::handleRetakeButtonTapped(Control&) {
    if (progressBar_->progress() == 0) return;
    if (!progressBar_->isPreDelete()) {
        progressBar_->deleteProgress();
        retakeButton_->setSelected(true);
        return;
    }
    auto session = recorder_->recordSession();
    if (session && !session->recordSegments().empty())
        session->removeSegmentAtIndex(session->recordSegments().size() - 1, true);
    progressBar_->deleteProgress();
    retakeButton_->setSelected(false);
    if (reachMaxRecordTime_) {
        reachMaxRecordTime_ = false;
        recordView_->setEnabled(true);
        delayButton_->setEnabled(true);
    }
    const float progress = progressBar_->progress();
    stopButton_->setEnabled(progress >= 0.4f);
    saveButton_->setEnabled(progress >= 0.4f);
    retakeButton_->setEnabled(progress != 0);
}

void QVRecorderViewController::handleStopButtonTapped(Control&) {
    if (recorder_->isRecording()) {
        fadeViewsInRecord(false);
        recordView_->setSelected(false);
        recorder_->pause();
        retakeButton_->setHidden(false);
    }
    if (countDownView_) {
        dropCountdown();
        delayButton_->setEnabled(true);
    }
    if (auto session = recorder_->recordSession()) finishSession(session);
}

void QVRecorderViewController::recorderDidCompleteRecordSession(TKRecorder&, TKRecordSession& session) {
    reachMaxRecordTime_ = true;
    fadeViewsInRecord(false);
    delayButton_->setEnabled(false);
    recordView_->setEnabled(false);
    finishSession(session.shared_from_this());
}

void QVRecorderViewController::finishSession(const std::shared_ptr<TKRecordSession>& session) {
    if (!session) return;
    removeGuideViewSave();
    removeGuideLabelView();
    ProgressHUD::showProgress("正在处理...");
    std::weak_ptr<QVRecorderViewController> weak = self();
    // The segment still open is ended; one whose end is already under way
    // (a release just before) is waited for, so the merge sees every file.
    // That runs on the record-session queue behind the frames still being
    // written, and the merge follows on the main queue: the screen is not
    // held meanwhile.
    recorder_->recordSessionQueue()->async([weak, session] {
        if (session->recordSegmentReady()) session->endRecordSegment([](int64_t, std::optional<TKError>) {});
        session->notifyWhenSegmentEnded([weak, session] {
            auto s = weak.lock();
            if (!s) return;
            s->recordSession_ = session;
            s->showVideo();
            s->prepareCamera();
        });
    });
}

void QVRecorderViewController::showVideo() {
    auto session = recordSession_;
    if (!session) return;
    std::weak_ptr<QVRecorderViewController> weak = self();
    session->mergeRecordSegments([weak, session](std::optional<TKError> error) {
        auto s = weak.lock();
        if (!s || error) {
            if (ProgressHUD::isVisible()) ProgressHUD::dismiss();
        }
        if (!s) return;
        if (error) {
            logMessage(LogLevel::Warning, "merging the segments failed: " + error->localizedDescription);
            ProgressHUD::showError(kMergeFailedText);
            return;
        }
        auto post = std::make_shared<PostModel>();
        if (!post->videoModel) post->videoModel = std::make_shared<VideoModel>();
        auto current = s->recorder_->recordSession();
        post->videoModel->videoLength = current ? current->currentRecordDuration().seconds() : 0.0;
        if (s->activityModel_) {
            auto label = std::make_shared<AddLabelModel>();
            label->labelId = s->activityModel_->activityId;
            label->labelName = s->activityModel_->activityName;
            label->type = 2;
            post->videoModel->labelModel = label;
        }
        // The clip is looked at and its sound decoded on a queue; then the
        // editor is built in one turn of the main loop and pushed in the
        // next, so that no turn holds the loop with another's work. The
        // overlay stays up (and takes the touches) until the push.
        const std::string clip = session->outputUrl;
        LEAnimeEngine::sharedInstance().preloadVideoGroup({clip}, [weak, clip, post] {
            auto s = weak.lock();
            auto editor = s ? openScreen(ScreenOpeners::shared().editor, "editing screen", clip, post) : nullptr;
            if (!editor) {
                if (ProgressHUD::isVisible()) ProgressHUD::dismiss();
                return;
            }
            editor->view();
            dispatchAfter(0, [weak, editor] {
                if (ProgressHUD::isVisible()) ProgressHUD::dismiss();
                auto s = weak.lock();
                auto nav = s ? s->navigationController() : nullptr;
                if (nav) nav->pushViewController(editor, true);
            });
        });
    });
}

}  // namespace qv
