#include "app/publishing/QVUploadManager.h"

#include "app/data/GlobalData.h"
#include "app/publishing/QVUploadObject.h"

namespace qv {

QVUploadManager::QVUploadManager() { setMaxConcurrentOperationCount(kMaxConcurrentStartSteps); }

QVUploadManager& QVUploadManager::shareInstance() {
    // Never destroyed: worker threads may still be finishing a start step
    // while the process ends.
    static QVUploadManager* const queue = new QVUploadManager();
    return *queue;
}

void QVUploadManager::uploadVideoData(const std::shared_ptr<PostModel>& post) {
    uploadVideoData(post, UploadJobType_Publish, nullptr, nullptr, nullptr);
}

void QVUploadManager::uploadVideoData(const std::shared_ptr<PostModel>& post, int kind, std::function<void()> sucess,
                                      std::function<void()> fail, std::function<void(double)> progress) {
    auto job = QVUploadObject::init();
    job->setPostModel(post);
    job->setType(kind);
    job->setSucess(std::move(sucess));
    job->setFail(std::move(fail));
    job->setProgress(std::move(progress));
    // The operation owns the job until its start step has run; the job's
    // running requests keep it alive from then on.
    addOperation([job]() mutable {
        job->APIUploadVideoData();
        job.reset();
    });
}

}  // namespace qv
