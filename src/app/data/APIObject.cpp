/*
 * Carries out the actions of a clip, project or comment cell against the service and announces how
 * they ended. The sending methods lock a weakly held model, create an API with this object as
 * delegate and send; the reply handlers lock the model again, update it and post an
 * APIResultNotiModel. Play counts and the anonymous-publishing setting take no model and post
 * nothing: their replies only change stored data. A model that has gone by the time of the reply
 * ends the handler without a notification.
 */
#include "app/data/APIObject.h"

#include <algorithm>

#include "app/core/AppSetting.h"
#include "app/data/API.h"
#include "app/data/APIResultNotiModel.h"
#include "app/data/FollowState.h"
#include "app/data/CommentModel.h"
#include "app/data/DBManager.h"
#include "app/data/ProjectListModel.h"
#include "app/data/ReplyFields.h"
#include "app/data/VideoModel.h"
#include "platform/base/Bundle.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Toast.h"

namespace qv {

namespace {

// The codes that praise, follow and both deletes treat as done. Comment creation does not use this
// test and accepts 200 alone.
bool isAccepted(int64_t code) { return code == 200 || code == 207 || code == 213; }

std::string localized(const char* key) { return Bundle::main().localizedString(key); }

// A result for a request error (errorType 101).
std::shared_ptr<APIResultNotiModel> requestError(int32_t type) {
    auto result = std::make_shared<APIResultNotiModel>();
    result->type = type;
    result->hasError = true;
    result->errorType = APIErrorType_Transport;
    return result;
}

// A result for a refused code (errorType 102) with the text to show.
std::shared_ptr<APIResultNotiModel> refused(int32_t type, int64_t code, std::string message) {
    auto result = std::make_shared<APIResultNotiModel>();
    result->type = type;
    result->hasError = true;
    result->errorType = APIErrorType_ResultCode;
    result->errorCode = code;
    result->errorMessage = std::move(message);
    return result;
}

// Leaves the error fields at their defaults; callers attach the model they want observers to see.
std::shared_ptr<APIResultNotiModel> success(int32_t type) {
    auto result = std::make_shared<APIResultNotiModel>();
    result->type = type;
    return result;
}

// The result code of a reply that the request layer does not interpret.
bool isObjectWithCode200(const Json* reply) {
    // The null and object tests come first, so a true result also tells the caller that reply may
    // be dereferenced.
    return reply && reply->is_object() && ReplyFields::int64Value(*reply, "resultcode") == 200;
}

}  // namespace

APIObject::APIObject() = default;
APIObject::~APIObject() = default;

// ------------------------------------------------------------ sending

void APIObject::praiseVideo() {
    // The weak model is locked once and held to the end of the method, so it cannot vanish between
    // the test and the reading of its ids.
    auto video = videoModel.lock();
    if (!video) return;
    praiseAPI_ = API::initWithDelegate(shared_from_this(), &APIObject::dataPraiseReceived);
    // api_Love takes the project id first, while api_DeleteVideo takes the video id first. Both
    // are strings, so a swapped pair would still compile.
    praiseAPI_->api_Love(video->projectID, video->videoID);
}

void APIObject::unPraiseVideo() {
    auto video = videoModel.lock();
    if (!video) return;
    unPraiseAPI_ = API::initWithDelegate(shared_from_this(), &APIObject::dataUnPraiseReceived);
    unPraiseAPI_->api_LoveCancel(video->projectID, video->videoID);
}

void APIObject::deleteVideo() {
    auto video = videoModel.lock();
    if (!video) return;
    deleteAPI_ = API::initWithDelegate(shared_from_this(), &APIObject::dataDeleteReceived);
    deleteAPI_->api_DeleteVideo(video->videoID, video->projectID);
}

// Sends the same request as deleteVideo but with its own reply handler, which posts another result
// type and leaves the project's clip list untouched.
void APIObject::deleteVideoInPjDetail() {
    auto video = videoModel.lock();
    if (!video) return;
    deleteInPjDetailAPI_ = API::initWithDelegate(shared_from_this(), &APIObject::dataDeleteInPjDetailReceived);
    deleteInPjDetailAPI_->api_DeleteVideo(video->videoID, video->projectID);
}

void APIObject::attentionUser() {
    auto project = projectModel.lock();
    if (!project) return;
    followAPI_ = API::initWithDelegate(shared_from_this(), &APIObject::dataFollowReceived);
    // The user followed is the project's owner id, not the project itself.
    followAPI_->api_Attention(project->userID);
}

void APIObject::unAttentionUser() {
    auto project = projectModel.lock();
    if (!project) return;
    unFollowAPI_ = API::initWithDelegate(shared_from_this(), &APIObject::dataUnFollowReceived);
    unFollowAPI_->api_AttentionCancel(project->userID);
}

void APIObject::UploadVideoPlayCount(const std::vector<Json>& counts) {
    if (counts.empty()) return;
    // Kept until the reply, because the rows to clear are those that were sent, and the reply
    // handler receives no list.
    uploadedCounts_ = counts;
    playCountAPI_ = API::initWithDelegate(shared_from_this(), &APIObject::dataPlayCountReceived);
    playCountAPI_->api_UploadVideoPlayCount(Json(counts));
}

void APIObject::apiGetBanAnonymousStatus() {
    serverStatusAPI_ = API::initWithDelegate(shared_from_this(), &APIObject::dataBanStatusReceived);
    serverStatusAPI_->api_getServerStatus();
}

void APIObject::createComment() {
    // A comment whose record is already gone is not sent: nobody would see
    // its result.
    auto comment = commentModel.lock();
    if (!comment) return;
    commentAPI_ = API::initWithDelegate(shared_from_this(), &APIObject::createCommentAPIDataReceived);
    // Set before the next call, which sends the request. The key belongs to the comment record, so
    // sending the same record again carries the same key while createKey is unchanged.
    commentAPI_->setIdempotencyKey(comment->createKey);
    commentAPI_->api_releaseVideoCommentWithVideoId(comment->videoId, comment->commentedUserId,
                                                    comment->commentContent);
}

// ------------------------------------------------------------ replies

void APIObject::praiseReceived(Praise kind, ServerConnection& request) {
    // Shared end of praise and its withdrawal; kind picks the result type and the direction of the
    // change.
    auto video = videoModel.lock();
    if (!video) return;
    int32_t type = kind == Praise::Praise ? APIResultType_Praise : APIResultType_UnPraise;
    // Cleared before the outcome is examined, so a failed request also releases the clip for
    // another tap.
    video->isPraisedLoading = false;
    std::shared_ptr<APIResultNotiModel> result;
    if (request.hasError()) {
        result = requestError(type);
    } else if (isAccepted(request.statusCode())) {
        if (kind == Praise::Praise) {
            // The reply body is not passed in, so the count is moved locally: 5 becomes 6 on
            // praise, and 6 becomes 5 on withdrawal. A failure leaves both fields as they were.
            video->praiseCount += 1;
            video->isPraised = 1;
        } else {
            video->praiseCount -= 1;
            video->isPraised = 0;
        }
        result = success(type);
    } else {
        result = refused(type, request.statusCode(), localized("ActionFailed"));
    }
    result->videoModel = video;
    postAPIResultWithNotiModel(result);
}

void APIObject::dataPraiseReceived(ServerConnection& request, const Json*) { praiseReceived(Praise::Praise, request); }

void APIObject::dataUnPraiseReceived(ServerConnection& request, const Json*) {
    praiseReceived(Praise::UnPraise, request);
}

void APIObject::followReceived(Follow kind, ServerConnection& request, const Json* reply) {
    auto project = projectModel.lock();
    if (!project) return;
    int32_t type = kind == Follow::Follow ? APIResultType_Follow : APIResultType_UnFollow;
    // Has to come before the ordinary handling, which would report a request error at once. Until
    // FollowState answers, isConcernedLoading stays set and nothing is posted.
    if (FollowState::outcomeUnknown(request, reply)) {
        // The service may have done it: what it holds decides what the
        // row offers next, not the state from before the tap.
        std::weak_ptr<ProjectListModel> weak = project;
        // The callback holds the project weakly and does not capture this object, so a late answer
        // for a project that has gone is simply dropped.
        FollowState::ask(project->userID, [weak, kind, type](std::optional<bool> follows) {
            auto project = weak.lock();
            if (!project) return;
            project->isConcernedLoading = false;
            std::shared_ptr<APIResultNotiModel> result;
            // Success means that the state held by the service equals the one asked for: an
            // unfollow answered with false gives isConcerned 0 and a success.
            if (follows && *follows == (kind == Follow::Follow)) {
                project->isConcerned = *follows ? 1 : 0;
                result = success(type);
            } else {
                // A follow answered with false still corrects isConcerned to 0 but is reported as
                // a request error. Without an answer isConcerned keeps its value.
                if (follows) project->isConcerned = *follows ? 1 : 0;
                result = requestError(type);
            }
            result->projectModel = project;
            postAPIResultWithNotiModel(result);
        });
        return;
    }
    project->isConcernedLoading = false;
    std::shared_ptr<APIResultNotiModel> result;
    if (request.hasError()) {
        result = requestError(type);
    } else if (isAccepted(request.statusCode())) {
        project->isConcerned = kind == Follow::Follow ? 1 : 0;
        result = success(type);
    } else {
        result = refused(type, request.statusCode(), localized("ActionFailed"));
    }
    result->projectModel = project;
    postAPIResultWithNotiModel(result);
}

void APIObject::dataFollowReceived(ServerConnection& request, const Json* reply) {
    followReceived(Follow::Follow, request, reply);
}

void APIObject::dataUnFollowReceived(ServerConnection& request, const Json* reply) {
    followReceived(Follow::UnFollow, request, reply);
}

void APIObject::dataDeleteReceived(ServerConnection& request, const Json*) {
    // This strong reference also keeps the clip alive while it is erased from the project's list
    // below.
    auto video = videoModel.lock();
    if (!video) return;
    std::shared_ptr<APIResultNotiModel> result;
    if (request.hasError()) {
        // The loading flag is reset only on the failing paths; after a successful delete it is
        // left as it stands.
        video->isDeleteLoading = false;
        result = requestError(APIResultType_Delete);
        result->videoModel = video;
    } else if (isAccepted(request.statusCode())) {
        result = success(APIResultType_Delete);
        // The project is optional. With it gone the success is still posted, only without a
        // projectModel; the deleted clip is not attached in either case.
        if (auto project = projectModel.lock()) {
            auto& clips = project->videosArr;
            // Matched by id rather than by pointer, so another VideoModel object for the same clip
            // is found too. Null entries are skipped, and only the first match is removed.
            auto it = std::find_if(clips.begin(), clips.end(), [&](const std::shared_ptr<VideoModel>& v) {
                return v && v->videoID == video->videoID;
            });
            if (it != clips.end()) clips.erase(it);
            // Keeps the index inside the shortened list: with three clips and index 2, removing
            // one leaves 2 < 3 and the index becomes 1; with index 0 the test 2 < 1 fails and it
            // stays. The casts keep the comparison signed.
            if (static_cast<int64_t>(clips.size()) < static_cast<int64_t>(project->currentIndex) + 1) {
                project->currentIndex -= 1;
            }
            result->projectModel = project;
        }
    } else {
        video->isDeleteLoading = false;
        result = refused(APIResultType_Delete, request.statusCode(), localized("ActionFailed"));
        result->videoModel = video;
    }
    postAPIResultWithNotiModel(result);
}

void APIObject::dataDeleteInPjDetailReceived(ServerConnection& request, const Json*) {
    auto video = videoModel.lock();
    if (!video) return;
    std::shared_ptr<APIResultNotiModel> result;
    int64_t code = request.statusCode();
    if (request.hasError()) {
        video->isDeleteLoading = false;
        result = requestError(APIResultType_DeleteInPjDetail);
    } else if (code == 200 || code == 207 || code == 213) {
        // Both codes count as a success and differ from 200 only in the toast shown.
        if (code == 207) toast::showText(localized("DataHasDeleted"));
        if (code == 213) toast::showText("视频已被删除");
        result = success(APIResultType_DeleteInPjDetail);
    } else {
        video->isDeleteLoading = false;
        result = refused(APIResultType_DeleteInPjDetail, code, localized("ActionFailed"));
    }
    // Unlike dataDeleteReceived, attaches the clip on success as well, and never a project.
    result->videoModel = video;
    postAPIResultWithNotiModel(result);
}

void APIObject::dataPlayCountReceived(ServerConnection& request, const Json* reply) {
    // statusCode is not consulted here; the code is read from the raw reply instead.
    if (request.hasError() || !isObjectWithCode200(reply)) return;  // kept for the next upload
    DBManager::clearVideoCountTable(uploadedCounts_);
}

void APIObject::dataBanStatusReceived(ServerConnection& request, const Json* reply) {
    if (request.hasError() || !isObjectWithCode200(reply)) return;
    // The stored flag is the inverse of the service's: allowPublishAnonVideo true saves a ban of
    // false. After a failed request the earlier setting remains.
    AppSetting::saveBanAnonymousStatus(!ReplyFields::boolValue(*reply, "allowPublishAnonVideo"));
}

void APIObject::createCommentAPIDataReceived(ServerConnection& request, const Json*) {
    auto comment = commentModel.lock();
    if (!comment) return;
    std::shared_ptr<APIResultNotiModel> result;
    if (request.hasError()) {
        // Comment results carry type 0 on every path; observers tell them apart by the
        // notification name.
        result = requestError(0);
    } else if (request.statusCode() == 200) {
        result = success(0);
        // The reply's fields travel in a Json of their own, which observers can keep after the
        // request has ended.
        result->dict = std::make_shared<Json>(request.dict());
    } else {
        result = refused(0, request.statusCode(), localized("ActionFailed"));
    }
    result->commentModel = comment;
    postCreateCommentAPIResultWithModel(result);
}

// Used for praise, follow and delete results alike, so observers have to check type and the
// attached model. The callback in followReceived calls it without an object, so it must stay
// static.
void APIObject::postAPIResultWithNotiModel(const std::shared_ptr<APIResultNotiModel>& result) {
    NotificationCenter::defaultCenter().post(NOTIFICATIONVIDEOCELLAPIRESULT, result, {});
}

// Posts under a separate name, so observers of the cell results do not receive comment results.
void APIObject::postCreateCommentAPIResultWithModel(const std::shared_ptr<APIResultNotiModel>& result) {
    NotificationCenter::defaultCenter().post(NOTIFICATION_COMMENT_RESULT, result, {});
}

}  // namespace qv
