#pragma once
// The upload queue: the one place where upload jobs are made and started.
// At most three start steps run at once, on the queue's worker threads; a
// start step returns as soon as its first request is sent, so the width
// bounds the start steps, not the uploads in flight.
#include <functional>
#include <memory>

#include "platform/base/OperationQueue.h"

namespace qv {

class PostModel;

class QVUploadManager : public OperationQueue {
public:
    static constexpr int kMaxConcurrentStartSteps = 3;

    // The one queue, made on first use with a width of 3. Making it also
    // makes it the queue GlobalData hands its posts to.
    static QVUploadManager& shareInstance();

    // A publish job without callbacks.
    void uploadVideoData(const std::shared_ptr<PostModel>& post);
    // A new job of the kind with the post and the callbacks (each may be
    // empty), its start step queued. A kind other than 1 or 2 does nothing.
    void uploadVideoData(const std::shared_ptr<PostModel>& post, int kind, std::function<void()> sucess,
                         std::function<void()> fail, std::function<void(double)> progress);

private:
    QVUploadManager();
};

}  // namespace qv
