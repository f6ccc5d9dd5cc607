#pragma once
// The outcome of one fire-and-forget action, carried as the object of its
// notification. The records it names are held weakly: a reader finds them
// empty when they are gone.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/JsonFwd.h"

namespace qv {

class CommentModel;
class ProjectListModel;
class VideoModel;

// Praise, follow and the deletes of the project detail page; the object is
// an APIResultNotiModel.
inline constexpr const char NOTIFICATIONVIDEOCELLAPIRESULT[] = "NOTIFICATIONVIDEOCELLAPIRESULT";
// Comments; the object is an APIResultNotiModel.
inline constexpr const char NOTIFICATION_COMMENT_RESULT[] = "NOTIFICATION_COMMENT_RESULT";
// The follow button of the friends list; the object is an int64_t outcome:
// 0 followed, 1 unfollowed, 2 follow failed, 3 unfollow failed.
inline constexpr const char NotificationFriendVCFollowAndUnfollowApiResult[] =
    "NotificationFriendVCFollowAndUnfollowApiResult";

enum APIResultType : int32_t {
    APIResultType_Praise = 101,
    APIResultType_UnPraise = 102,
    APIResultType_Follow = 103,
    APIResultType_UnFollow = 104,
    APIResultType_Delete = 105,
    APIResultType_DeleteInPjDetail = 106,
};

enum APIErrorType : int32_t {
    APIErrorType_RequestError = 101,  // the request failed; no toast of its own
    APIErrorType_Refused = 102,       // the service refused; errorMessage is shown
};

class APIResultNotiModel {
public:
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

}  // namespace qv
