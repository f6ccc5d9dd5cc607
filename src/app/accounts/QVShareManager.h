#pragma once
// The Weibo manager: registers the application with the Weibo kit on its
// first use, keeps the pending blocks and the login record, receives every
// answer of the Weibo kit and of the Weibo web interfaces, and runs all
// Weibo work on its own operation queue (at most 5 at a time), one
// QVWeiboObject per operation. Authorisations and shares share one success
// slot and one purpose flag.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/JsonFwd.h"
#include "platform/kits/WeiboKit.h"

namespace qv {

class LoginModel;
class OperationQueue;
class QVMessageObject;

// The notifications of the Weibo work (posted on the thread of the answer).
inline constexpr const char* NotificationRequestSSOSucceed = "NOTIFICATION_REQUEST_SSO_SUCCEED";
inline constexpr const char* NotificationRequestShareSucceed = "NOTIFICATION_REQUEST_SHARE_SUCCEED";
// Object: the reply dictionary (a Json) when the service refused the
// status; none when the request itself failed.
inline constexpr const char* NotificationRequestShareFailed = "NOTIFICATION_REQUEST_SHARE_FAILID";

class QVShareManager : public WeiboKitDelegate,
                       public WBHttpRequestDelegate,
                       public std::enable_shared_from_this<QVShareManager> {
public:
    using Success = std::function<void()>;
    using UserInfoSuccess = std::function<void(const std::shared_ptr<LoginModel>&)>;
    // The reply dictionary when the service refused the status; nullptr
    // when it could not be sent at all.
    using ShareFailure = std::function<void(const Json* reply)>;

    static constexpr const char* kTagUserInfo = "APISinaRequestTag_UserInfo";
    static constexpr const char* kTagUploadText = "APISinaRequestTag_UploadText";
    static constexpr const char* kTagUploadImage = "APISinaRequestTag_UploadImage";
    static constexpr const char* kTagLogout = "APISinaRequestTag_Logout";
    static constexpr int kMaxConcurrentOperations = 5;
    static constexpr int kErrorTokenInvalid = 21332;

    // The "error_code" of a Weibo refusal: a whole number or a numeric text;
    // any other kind, or none, is 0.
    static std::int64_t errorCodeOf(const Json& reply);

    // The one instance, made on first use (which registers the Weibo kit).
    static std::shared_ptr<QVShareManager> shareQueue();

    // The Weibo authorisation (for a login when forLogin); the block runs
    // when it succeeds.
    void weiboSSOGrantForLogin(bool forLogin, Success success);
    // The authorisation with the flag and block of the last request.
    void weiboSSOGrant();
    // The signed-in Weibo user as a login result.
    void weiboGetUserInfoSuccess(UserInfoSuccess success);
    void weiboGetUserInfo();
    // A status of the message's text followed by its page address, with the
    // stored Weibo token; the block runs when it was posted, `failure` (on
    // the main queue, besides the failure notification) when it was not.
    // Like the success block, the failure block is kept until the next share.
    void shareWeibo(const std::shared_ptr<QVMessageObject>& message, Success success, ShareFailure failure = {});
    // The message handed to the Weibo application; the block runs when it
    // answers with success.
    void shareWeiboVideo(const std::shared_ptr<QVMessageObject>& message, Success success);
    void cancel();
    // Revokes the stored Weibo token; success runs when the reply arrives.
    // Nothing calls failed.
    void logoutWithSucess(Success success, Success failed);

    void didReceiveWeiboResponse(const WBBaseResponse& response) override;
    void didFinishLoadingWithResult(const std::string& result, const std::string& tag) override;
    void didFailWithError(const std::string& error, const std::string& tag) override;

    // A status that did not go out: the failure notification (with the
    // reply when there is one) and the failure block of the last share.
    void shareFailed(const Json* reply);

    bool isForLogin() const { return isForLogin_; }
    const std::shared_ptr<LoginModel>& infoModel() const { return infoModel_; }
    OperationQueue& queue() { return *queue_; }

    QVShareManager();
    ~QVShareManager() override;

private:
    std::unique_ptr<OperationQueue> queue_;
    Success success_;
    ShareFailure shareFailure_;
    UserInfoSuccess successUserInfo_;
    Success logoutSucess_;
    Success logoutFailed_;
    bool isForLogin_ = false;
    std::shared_ptr<LoginModel> infoModel_;
};

// One unit of Weibo work; the manager makes a new one for every operation.
class QVWeiboObject {
public:
    std::shared_ptr<QVMessageObject> messageModel;

    void ssAPIWeiboGrant();
    void ssAPIWeiboGetUserInfo(const std::shared_ptr<LoginModel>& model);
    void ssAPIWeiboShare();
    void ssAPIWeiboVideoShare();
    void ssAPIWeiboShareCancel();
    // The kit's message of messageModel, always with the default share icon.
    WBMessageObject getWeiboObject() const;
};

}  // namespace qv
