#include "app/editing/DraftOnClose.h"

#include <algorithm>

#include "app/data/DBManager.h"
#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"
#include "platform/base/Log.h"

namespace qv {

namespace {

// Whether the own-video list holds the post as uploading or published: a
// failed post there is a draft still.
bool isPublishedThisRun(const PostModel& post) {
    if (!post.videoModel) return false;
    const int64_t recordTime = post.videoModel->recordTime;
    const auto& videos = GlobalData::sharedInstance().marrayVideos();
    return std::any_of(videos.begin(), videos.end(), [&](const std::shared_ptr<PostModel>& entry) {
        return entry && entry->videoModel && entry->videoModel->recordTime == recordTime &&
               entry->uploadType != UploadStatusType_Failed;
    });
}

}  // namespace

bool keepDraftOnClose(const std::shared_ptr<PostModel>& post) {
    if (!post || !post->videoModel || isPublishedThisRun(*post)) return false;
    // The save tells its outcome on the main queue, which runs no more: the
    // close waits for the queue to be idle instead.
    GlobalData::sharedInstance().saveVideoDraft(post, nullptr);
    if (DBManager::finishPlayCountWrites(kDraftOnCloseWait)) return true;
    logMessage(LogLevel::Warning,
               "the draft of " + post->videoPathFolder + " is not known to be stored as the application ends");
    return false;
}

}  // namespace qv
