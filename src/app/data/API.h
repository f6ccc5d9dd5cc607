#pragma once
// One method per request of the video service. Each method builds its
// parameters from its arguments and the settings store and hands them, with
// the request's path, to one send of ServerConnection; the reply reaches the
// delegate's result action (see ServerConnection.h).
//
// Every request but api_getServerStatus carries "clienttype" "16" and
// "version". Account rules: `required` sends nothing without a stored user
// id (the result action then receives a failure on the next pass of the main
// loop); `if logged in` adds "uid" and "token" when a user is logged in;
// `if known` adds "token" when stored and "uid" when a user id is stored;
// `none` adds neither. User texts (names, search words, comments) are sent
// as typed; the transport percent-encodes them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/data/ServerConnection.h"

namespace qv {

class PostModel;
class VideoModel;

// The message lists of the message centre.
enum MessageListType : int {
    MessageListType_Notification = 1,  // sent as "category" "1"
    MessageListType_Comment = 2,       // sent as "category" "0"
};

class API : public ServerConnection {
public:
    // What the messenger registration reads of the messenger profile; the
    // request writes "0" into fid and mobileNO when they are empty.
    struct MessengerProfile {
        std::optional<std::string> dataPhoto;  // portrait bytes
        std::string quelmoID;                  // messenger account id
        std::string name;                      // display name, percent-encoded
        std::string fid;
        std::string mobileNO;
    };
    // What the registration reads of a QQ, WeChat or Weibo login result.
    struct LoginResult {
        std::string urlPhoto;  // avatar address
        std::string name;      // set to "无名" when empty
        std::string ID;        // the outside service's user id
        int type = 0;          // login kind: 3 Weibo, 4 QQ, 5 WeChat
    };

    static constexpr const char* kClientType = "16";
    static constexpr const char* kNoNameUser = "无名";

    template <class D>
    static std::shared_ptr<API> initWithDelegate(const std::shared_ptr<D>& delegate, ResultSelector<D> action,
                                                 ProgressSelector<D> progress = nullptr) {
        auto api = std::make_shared<API>();
        api->setDelegate(delegate, action, progress);
        return api;
    }

    // --- accounts, uploads and service information ---
    void api_fileUpload(const PostModel& post);
    void api_postVideoInfo(PostModel& post);
    void api_htmlCreated(const PostModel& post);
    void api_postUploadVideoFiles(PostModel& post);
    void api_Register(MessengerProfile& profile);
    void api_RegisterWithInfo(LoginResult& result);
    void api_Login(const std::string& userId, const std::string& token);
    void api_GetSMSPassword(const std::string& phoneNumber);
    void api_LoginWithPhoneNum(const std::string& phoneNumber, const std::string& smsVerifyCode);
    void api_UploadRunCounterWithType(const std::string& type);
    void api_ShareCreate(const VideoModel& video);
    // counts: a list of {"videoid", "playcounter"} objects; null leaves "data" out.
    void api_UploadVideoPlayCount(const Json& counts);
    void api_getServerStatus();
    void api_updateMainPage();
    // entries: a list of {"id", "version"} objects, one per resource category.
    void api_getResourceList(const Json& entries);
    void api_downloadResourcezipFile(const std::string& resourceId);

    // --- videos, comments, follows and feeds ---
    void api_Love(const std::string& projectId, const std::string& videoId);
    void api_LoveCancel(const std::string& projectId, const std::string& videoId);
    void api_DeleteVideo(const std::string& videoId, const std::string& projectId);
    void api_Attention(const std::string& userId);
    void api_AttentionCancel(const std::string& userId);
    // content: "projectId", "videoId" (sent only when not empty), "content".
    void api_ReportProjectOrVideo(const Params& content);
    void api_getVideoDetailWithVideoId(const std::string& videoId);
    void api_releaseVideoCommentWithVideoId(const std::string& videoId, const std::string& replyTo,
                                            const std::string& comment);
    void api_deleteVideoCommentWithCommentId(const std::string& commentId);
    void api_getVideoCommentListWithVideoId(const std::string& videoId, const std::string& offsetCommentId,
                                            const std::string& size);
    void api_GetVideoListWithPjId(const std::string& projectId, const std::string& friendId, const std::string& offset,
                                  int pageSize);
    void api_GetProjectListByRecommondWithPageNum(int pageNum, int pageSize);
    void api_GetTheNewestViedoListWithPageNum(int pageNum, int pageSize);
    void api_GetActivityVideoListWithId(int activityId, int pageNum, int pageSize);

    // --- projects, activities and labels ---
    // content: "pjName", "dayNum", "categoryId", "privacyId", each sent when present.
    void api_CreateProject(const Params& content);
    // content: "projectId", "pjName", "durationNum", "typeId", "privacyId".
    void api_ModifyProjectInfoWithContent(const Params& content);
    void api_DeletePjWithPjId(const std::string& projectId);
    void api_GetConcernProjectListPageNum(int pageNum, int pageSize);
    void api_getProjectListByFriendid(const std::string& friendId, int pageNum, int pageSize);
    void api_getSettingProjectList(const std::string& unused = {});
    void api_SearchProject(const std::string& text, int pageNum, int pageSize);
    void api_SearchProjectList(const std::string& text, int pageNum, int pageSize);
    void api_GetChannelProjectList(int projectType, int pageNum, int pageSize);
    void api_GetLabelAndActivityList();
    void api_GetUnderwayActivityList();
    void api_GetFinishedActivityListWithPageNum(int pageNum, int pageSize);
    void api_GetActivityDetailWithId(int activityId);

    // --- messages and users ---
    void api_GetMessageNotification(const std::string& userId);
    void api_GetMessageListType(int listType, const std::string& offset, const std::string& count);
    void api_ClearMessageListType(int listType);
    void api_DeleteMessage(const std::string& messageId);
    void api_GetUserInfoWithId(const std::string& userId);
    void api_ModifyUserInfoWithContent(const std::string& text);
    void api_FeedbackWithContent(const std::string& text);
    void api_GetConcernAndFollowListPageNum(int pageNum, int pageSize, int type, const std::string& userId);
    void api_SearchUser(const std::string& text, int pageNum, int pageSize);

    // The "categorys" text of the resource list request.
    static std::string resourceCategoriesText(const Json& entries);

private:
    enum class Account { Required, IfLoggedIn, IfKnown, None };
    // Adds the common and account parameters; false when the rule refuses
    // to send (the failure is then delivered).
    bool prepare(Params& params, Account rule);
};

}  // namespace qv
