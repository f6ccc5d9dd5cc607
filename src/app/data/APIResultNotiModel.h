#pragma once
// The outcome of one fire-and-forget action, carried as the object of its
// notification. The records it names are held weakly: a reader finds them
// empty when they are gone.
#include <cstdint>
#include <memory>
#include <string>

#include "app/core/AppNotifications.h"
#include "platform/base/JsonFwd.h"
#include "platform/base/Notification.h"

namespace qv {

class CommentModel;
class ProjectListModel;
class VideoModel;

// The outcomes go out under NOTIFICATIONVIDEOCELLAPIRESULT (praise, follow
// and the deletes of the project detail page) and NOTIFICATION_COMMENT_RESULT
// (comments), each with an APIResultNotiModel as object, and under
// NotificationFriendVCFollowAndUnfollowApiResult (the follow button of the
// friends list) with an int64_t outcome: 0 followed, 1 unfollowed, 2 follow
// failed, 3 unfollow failed.

enum APIResultType : int32_t {
    APIResultType_Praise = 101,
    APIResultType_UnPraise = 102,
    APIResultType_Follow = 103,
    APIResultType_UnFollow = 104,
    APIResultType_Delete = 105,
    APIResultType_DeleteInPjDetail = 106,
};

enum APIErrorType : int32_t {
    APIErrorType_Transport = 101,   // the request failed (no reply, no body, or a code the transport flags)
    APIErrorType_ResultCode = 102,  // a result code the action does not accept; errorMessage is shown
};

class APIResultNotiModel {
public:
    // The outcome a notification carries as its object; none when it carries
    // another object or none.
    static const APIResultNotiModel* from(const Notification& notification);

    std::weak_ptr<VideoModel> videoModel;
    std::weak_ptr<ProjectListModel> projectModel;
    int32_t type = 0;
    std::string errorMessage;
    int64_t errorCode = 0;
    bool hasError = false;
    int32_t errorType = 0;
    std::weak_ptr<CommentModel> commentModel;
    std::shared_ptr<Json> dict;  // a posted comment: the reply's data dictionary
    std::shared_ptr<Json> arr;   // set by no action
};

inline const APIResultNotiModel* APIResultNotiModel::from(const Notification& notification) {
    auto* held = std::any_cast<std::shared_ptr<APIResultNotiModel>>(&notification.object);
    return held ? held->get() : nullptr;
}

}  // namespace qv
