/*
 * Starts server actions without making the caller wait. A call wraps its record in a fresh action
 * object, hands one operation of that object to a shared concurrent queue and returns; the queued
 * block's shared pointer keeps the action alive until the operation has returned. Because the
 * queue is concurrent, two actions started one after the other may overlap or end in either order.
 */
#include "app/data/GlobalAPI.h"

#include <vector>

#include "app/data/APIObject.h"
#include "app/data/DBManager.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Json.h"

namespace qv {

namespace {

// Declared without a body, so a record type that has no specialization below fails to build
// instead of running an action with no record set.
template <class Record>
std::shared_ptr<APIObject> actionFor(const std::shared_ptr<Record>& record);

template <>
std::shared_ptr<APIObject> actionFor(const std::shared_ptr<VideoModel>& video) {
    auto action = std::make_shared<APIObject>();
    action->videoModel = video;
    return action;
}

template <>
std::shared_ptr<APIObject> actionFor(const std::shared_ptr<ProjectListModel>& project) {
    auto action = std::make_shared<APIObject>();
    action->projectModel = project;
    return action;
}

void run(const std::shared_ptr<APIObject>& action, void (APIObject::*operation)()) {
    GlobalAPI::queue()->async([action, operation] { (action.get()->*operation)(); });
}

}  // namespace

const std::shared_ptr<DispatchQueue>& GlobalAPI::queue() {
    // The first caller makes the queue, even when several threads arrive at once, and later calls
    // share it.
    static const std::shared_ptr<DispatchQueue> q = DispatchQueue::concurrent("GlobalAPI");
    return q;
}

void GlobalAPI::praiseVideo(const std::shared_ptr<VideoModel>& video) {
    run(actionFor(video), &APIObject::praiseVideo);
}

void GlobalAPI::unPraiseVideo(const std::shared_ptr<VideoModel>& video) {
    run(actionFor(video), &APIObject::unPraiseVideo);
}

void GlobalAPI::deleteVideo(const std::shared_ptr<VideoModel>& video,
                            const std::shared_ptr<ProjectListModel>& project) {
    // The project is added before the action is queued; afterwards a worker may already be reading
    // it.
    auto action = actionFor(video);
    action->projectModel = project;
    run(action, &APIObject::deleteVideo);
}

void GlobalAPI::deleteVideo(const std::shared_ptr<VideoModel>& video, APIDelete::Success sucess,
                            APIDelete::Failure failed) {
    auto action = std::make_shared<APIDelete>();
    action->sucess = std::move(sucess);
    action->failed = std::move(failed);
    queue()->async([action, video] { action->deleteVideo(video); });
}

void GlobalAPI::deleteVideoInPjDetail(const std::shared_ptr<VideoModel>& video) {
    run(actionFor(video), &APIObject::deleteVideoInPjDetail);
}

void GlobalAPI::attentionUser(const std::shared_ptr<ProjectListModel>& project) {
    run(actionFor(project), &APIObject::attentionUser);
}

void GlobalAPI::unAttentionUser(const std::shared_ptr<ProjectListModel>& project) {
    run(actionFor(project), &APIObject::unAttentionUser);
}

void GlobalAPI::apiUploadVideoPlayCount() {
    // The counts are read on the database's queue: the main thread does not
    // wait for the disk, nor for the database's set-up at start.
    DBManager::readAllVideoCount([](std::vector<Json> counts) {
        if (counts.empty()) return;
        auto action = std::make_shared<APIObject>();
        // The counts move into the block, which owns them after this callback has returned.
        queue()->async([action, counts = std::move(counts)] { action->UploadVideoPlayCount(counts); });
    });
}

void GlobalAPI::apiGetBanAnonymousStatus() { run(std::make_shared<APIObject>(), &APIObject::apiGetBanAnonymousStatus); }

void GlobalAPI::createComment(const std::shared_ptr<CommentModel>& comment) {
    auto action = std::make_shared<APIObject>();
    action->commentModel = comment;
    run(action, &APIObject::createComment);
}

}  // namespace qv
