#pragma once
// The application's only door to the messenger SDK (QuelmoApi): the
// messenger login (through the messenger application, a stored token, or
// the SDK's web login page) followed by user information, portrait and the
// registration with the video service; card messages to one messenger
// friend or to the friends side; logout; token refresh. It makes itself the
// SDK's delegate before every call and turns the SDK's replies into the
// application's steps. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "app/messenger/QuelmoApi.h"

namespace qv {

class QuelmoUserInfo;
class ShareInfoModel;

class QuelmoSDK : public QuelmoApiDelegate, public std::enable_shared_from_this<QuelmoSDK> {
public:
    static constexpr const char* kLoggingIn = "正在登录...";
    static constexpr const char* kAuthorisationFailed = "授权失败";
    static constexpr const char* kLoginFailed = "登录失败";

    // A stand-in for the SDK's URL handling and token refresh (tests of the
    // callers); with none set, both go to the SDK.
    struct OpenPlatform {
        std::function<bool(const std::string& url, const std::string& appId, const std::string& appKey)> handleOpenURL;
        std::function<void(const std::string& appId, const std::string& appKey, const std::string& refreshToken)>
            refreshToken;
    };

    static std::shared_ptr<QuelmoSDK> shareInstance();

    // Whether the messenger application is on the device.
    static bool isQuelmoAppInstalled();
    // Starts the messenger login with the application identifier.
    void openQuelmoAppWithappid(const std::string& appid);
    // A URL from the messenger; with a login started in the messenger the
    // progress overlay shows first. Answers what the SDK answers.
    bool handleOpenURL(const std::string& url, const std::string& appid, const std::string& appkey);
    void getUserInfoWithToken(const std::string& accessToken);
    void getUserPortraitWithaccessToken(const std::string& accessToken, const std::string& portraitType,
                                        const std::string& size);
    void loadUserInfo();
    void loadPhotoData();
    // Card messages made from a share payload.
    void sendDataWithAppid(const std::string& appid, const ShareInfoModel& model);
    void sendDataToFriendsSideWithAppid(const std::string& appid, const ShareInfoModel& model);
    // Revokes the token; NotificationLogoutTokenSucceed or
    // NotificationLogoutTokenFailed follows.
    void logOutWithToken(const std::string& accessToken, const std::string& appid);
    void refreshTokenWithappId(const std::string& appId, const std::string& appKey, const std::string& refreshToken);

    void onResponse(const std::shared_ptr<QLBaseResp>& response) override;
    void onRespErr(const std::shared_ptr<QLBaseResp>& response) override;
    void availableTokenData(const PlistValue::Dictionary& token) override;
    void userCancledOauth() override;
    void QuelmoApiViewController(const std::shared_ptr<ViewController>& controller, bool animated) override;

    // Set when a login started in the messenger application.
    bool isSSO() const { return isSSO_; }
    void setIsSSO(bool value) { isSSO_ = value; }
    // Older names of the same mark.
    bool isQuelmoAppLoginPending() const { return isSSO_; }
    void setQuelmoAppLoginPending(bool pending) { isSSO_ = pending; }
    const std::shared_ptr<QuelmoUserInfo>& userInfo() const { return userInfo_; }

    void setOpenPlatform(OpenPlatform platform) { platform_ = std::move(platform); }

    QuelmoSDK();
    ~QuelmoSDK() override;

private:
    QuelmoApi& api();
    void storeToken(const std::string& accessToken, const std::string& refreshToken, int64_t expiresTime);
    void registerUser();

    OpenPlatform platform_;
    bool isSSO_ = false;
    std::shared_ptr<QuelmoUserInfo> userInfo_;
};

}  // namespace qv
