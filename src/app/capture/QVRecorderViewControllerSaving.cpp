// The recording screen's drafts: the session written as "sessionConfig.dat"
// into its record folder, its picture made, and the draft listed.
#include "app/capture/QVRecorderViewController.h"

#include <cmath>
#include <filesystem>

#include "app/capture/CommonCameraTool.h"
#include "app/capture/QVProgressBar.h"
#include "app/capture/TKRecordSession.h"
#include "app/core/AppSetting.h"
#include "app/core/DateFormatting.h"
#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "app/data/RecordSessionFile.h"
#include "app/data/VideoModel.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/MainQueue.h"
#include "platform/ui/Button.h"
#include "platform/ui/ProgressHUD.h"

namespace qv {

// --- drafts -----------------------------------------------------------------------

void QVRecorderViewController::saveVideoButtonPressed(Control&) {
    auto session = recorder_->recordSession();
    if (!session || savingDraft_) return;
    removeGuideViewSave();
    savingDraft_ = true;
    saveButton_->setEnabled(false);
    std::weak_ptr<QVRecorderViewController> weak = self();
    // A segment ended by the release just before is still being written:
    // the draft waits for it, so the session file lists every segment.
    recorder_->recordSessionQueue()->sync([&] {
        session->notifyWhenSegmentEnded([weak, session] {
            if (auto s = weak.lock()) s->saveDraft(session);
        });
    });
}

void QVRecorderViewController::saveDraft(const std::shared_ptr<TKRecordSession>& session) {
    if (recorder_->recordSession() != session) {  // finished or replaced meanwhile
        savingDraft_ = false;
        return;
    }
    const std::string folder = std::filesystem::path(session->outputUrl).parent_path().string();
    PlistValue::Dictionary dictionary = session->dictionaryRepresentation();
    // The recording keeps the user it was made for, named when its folder
    // was made.
    const std::string owner =
        RecordSessionFile::recordingUser(folder).value_or(AppSetting::getUserID().value_or(std::string()));
    dictionary[RecordSessionFile::kUserIDKey] = owner;
    const auto segments = dictionary.find(TKRecordSessionSegmentsKey);
    const auto paths = segments != dictionary.end() ? segments->second.stringArrayValue() : std::nullopt;
    const std::string first = paths && !paths->empty() ? paths->front() : std::string();
    // The session file (which waits for the disk) and the draft's picture,
    // decoded from its first segment, are written on a queue, and the row
    // on the database's; the overlay takes the touches meanwhile, so that
    // the recording stays as saved until the draft is listed.
    std::weak_ptr<ProgressHUD> overlay = ProgressHUD::showProgress();
    std::weak_ptr<QVRecorderViewController> weak = self();
    DispatchQueue::global()->async([weak, overlay, session, folder, owner, first, dictionary] {
        std::string error;
        const bool written =
            !folder.empty() && PropertyList::writeFile(folder + "/" + kSessionFileName, PlistValue(dictionary), &error);
        std::string thumb;
        if (written && !first.empty() && CommonCameraTool::createAndSaveThumbImageWithPath(first))
            thumb = CommonCameraTool::getThumbPathWithPath(first).value_or(std::string());
        dispatchMainAsync([weak, overlay, session, folder, owner, thumb, written, error] {
            auto s = weak.lock();
            if (written && s) {
                s->listDraft(session, folder, owner, thumb, overlay);
                return;
            }
            if (auto shown = overlay.lock(); shown && ProgressHUD::current() == shown) ProgressHUD::dismiss();
            if (!s) return;
            // Nothing is lost: the session, its files and the bar stay as they were.
            s->savingDraft_ = false;
            logMessage(LogLevel::Warning, "cannot write the draft's session file in " + folder + ": " + error);
            ProgressHUD::showError(kDraftFailedText);
            s->saveButton_->setEnabled(s->stopButton_->isEnabled());
        });
    });
}

void QVRecorderViewController::listDraft(const std::shared_ptr<TKRecordSession>& session, const std::string& folder,
                                         const std::string& owner, const std::string& thumb,
                                         const std::weak_ptr<ProgressHUD>& overlay) {
    auto post = std::make_shared<PostModel>();
    post->videoModel = std::make_shared<VideoModel>();
    post->videoModel->recordTime = static_cast<int64_t>(std::floor(currentTimeSince1970()));
    post->videoModel->isPartVideos = true;
    post->videoPathFolder = folder;
    post->localImagePath = thumb;
    std::weak_ptr<QVRecorderViewController> weak = self();
    GlobalData::sharedInstance().saveVideoDraft(post, [weak, overlay, session, folder, owner](bool saved) {
        if (auto shown = overlay.lock(); shown && ProgressHUD::current() == shown) ProgressHUD::dismiss();
        if (auto s = weak.lock()) s->draftListed(session, folder, owner, saved);
    });
}

void QVRecorderViewController::draftListed(const std::shared_ptr<TKRecordSession>& session, const std::string& folder,
                                           const std::string& owner, bool saved) {
    savingDraft_ = false;
    if (!saved) {
        // The draft table did not take it: the session, its files and the
        // bar stay, to be saved again or taken on to the editor. The session
        // file goes back to naming the user alone, so that segments recorded
        // after this still count when the next start offers the folder.
        std::string restoreError;
        if (!RecordSessionFile::writeRecordingUser(folder, owner, &restoreError))
            logMessage(LogLevel::Warning, "cannot rewrite the session file in " + folder + ": " + restoreError);
        ProgressHUD::showError(kDraftFailedText);
        saveButton_->setEnabled(stopButton_->isEnabled());
        return;
    }
    progressBar_->resetProgress();
    if (recorder_->recordSession() == session) recorder_->setRecordSession(nullptr);

    reachMaxRecordTime_ = false;
    recordView_->setEnabled(true);
    delayButton_->setEnabled(true);
    saveButton_->setEnabled(false);
    retakeButton_->setEnabled(false);
    stopButton_->setEnabled(false);
    prepareCamera();
}

}  // namespace qv
