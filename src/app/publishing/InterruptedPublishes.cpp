#include "app/publishing/InterruptedPublishes.h"

#include <string>

#include "app/data/DBManager.h"
#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Alert.h"

namespace qv {

namespace {

using Posts = std::vector<std::shared_ptr<PostModel>>;
using Done = std::function<void(Posts)>;

// The failure kind of a publish that ended without an answer.
constexpr int32_t kNoAnswerFailure = 4;

void tellKeptAsDrafts(const Posts& kept, const Done& done) {
    if (!kept.empty()) {
        alert::showNotice(kInterruptedPublishText, std::string(), kInterruptedPublishButton);
    }
    if (done) done(kept);
}

// On the main queue: the posts a job of this run carries are this run's.
void markFailed(Posts uploading, const Done& done) {
    Posts kept;
    for (auto& post : uploading) {
        if (GlobalData::sharedInstance().isExistInQueueModel(post)) continue;
        post->isInQueue = false;
        post->uploadType = UploadStatusType_Failed;
        post->failedType = kNoAnswerFailure;
        post->progress = 0;
        kept.push_back(post);
    }
    if (kept.empty()) {
        tellKeptAsDrafts(kept, done);
        return;
    }
    // The rows keep their edit times (the draft box's order); the last
    // write's answer comes after the others', as the queue runs in order.
    for (size_t i = 0; i < kept.size(); ++i) {
        const bool last = i + 1 == kept.size();
        DBManager::saveVideoDraft(*kept[i], [post = kept[i], kept, done, last](bool saved) {
            if (!saved)
                logMessage(LogLevel::Warning, "the publish of " + post->videoPathFolder +
                                                  " that the last run left is not marked failed; its draft stays");
            if (last) tellKeptAsDrafts(kept, done);
        });
    }
}

}  // namespace

void keepInterruptedPublishesAsDrafts(Done done) {
    DispatchQueue::global()->async([done = std::move(done)] {
        Posts drafts;
        Posts uploading;
        if (DBManager::readVideoDraftTo(drafts)) {
            for (auto& post : drafts)
                if (post->isInQueue) uploading.push_back(std::move(post));
        }
        dispatchMainAsync([uploading = std::move(uploading), done] { markFailed(uploading, done); });
    });
}

}  // namespace qv
