#pragma once
// The names of the application notifications, shared by every subsystem.
namespace qv {

inline constexpr const char* NotificationCreateDiarySucceedToPostView = "NotificationCreateDiarySucceedToPostView";
inline constexpr const char* NotificationDismissAllPresentedController = "NotificationDismissAllPresentedController";
inline constexpr const char* NotificationDraftBoxStatusChanged = "NotificationDraftBoxStatusChanged";
inline constexpr const char* NotificationFriendVCFollowAndUnfollowApiResult =
    "NotificationFriendVCFollowAndUnfollowApiResult";
inline constexpr const char* NotificationHomePageAttentionSucess = "NotificationHomePageAttentionSucess";
inline constexpr const char* NotificationHomePageCancelAttentionSucess = "NotificationHomePageCancelAttentionSucess";
inline constexpr const char* NotificationLogoutTokenFailed = "NotificationLogoutTokenFailed";
inline constexpr const char* NotificationLogoutTokenSucceed = "NotificationLogoutTokenSucceed";
inline constexpr const char* NotificationMessageReceived = "NotificationMessageReceived";
inline constexpr const char* NotificationRegisterOrLoginSucceed = "NotificationRegisterOrLoginSucceed";
inline constexpr const char* NotificationReleaseVCWhenClearCache = "NotificationReleaseVCWhenClearCache";
inline constexpr const char* NotificationTokenInvalidToLoginVC = "NotificationTokenInvalidToLoginVC";
inline constexpr const char* NotificationUploadDataError = "NotificationUploadDataError";
inline constexpr const char* NotificationUploadVideoBegin = "NotificationUploadVideoBegin";
inline constexpr const char* NotificationUploadVideoCancel = "NotificationUploadVideoCancel";
inline constexpr const char* NotificationUploadVideoCancelWhenLogout = "NotificationUploadVideoCancelWhenLogout";
inline constexpr const char* NotificationUploadVideoProgress = "NotificationUploadVideoProgress";
inline constexpr const char* NotificationUploadVideoSucess = "NotificationUploadVideoSucess";
inline constexpr const char* NotificationWebPageSSOSucceed = "NotificationWebPageSSOSucceed";
inline constexpr const char* NOTIFICATIONVIDEOCELLAPIRESULT = "NOTIFICATIONVIDEOCELLAPIRESULT";
inline constexpr const char* NOTIFICATION_COMMENT_RESULT = "NOTIFICATION_COMMENT_RESULT";
// The detail page got a clip's comment count from the service (the object:
// the page's std::shared_ptr<VideoModel>); rows showing that clip take it.
inline constexpr const char* NotificationVideoCommentCounterChanged = "NotificationVideoCommentCounterChanged";
// A play counted on this phone could not be stored and is taken back (the
// object: the clip's id, a std::string); what shows that clip's play count
// shows it again.
inline constexpr const char* NotificationVideoPlayCountTakenBack = "NotificationVideoPlayCountTakenBack";
inline constexpr const char* LEEncodingFinished = "LEEncodingFinished";
inline constexpr const char* LEEncodingFailed = "LEEncodingFailed";

}  // namespace qv
