#pragma once
// The application's wrapper around the messenger open-platform SDK. The
// application delegate hands it the URLs with which the messenger
// application comes back, and the token refresh goes through it.
//
// The SDK itself attaches through setOpenPlatform(); until it does, no URL
// is the SDK's (answered NO) and a refresh has nowhere to go (logged).
#include <functional>
#include <memory>
#include <string>

namespace qv {

class HttpClient;

class QuelmoSDK : public std::enable_shared_from_this<QuelmoSDK> {
public:
    // What the wrapper needs of the SDK.
    struct OpenPlatform {
        // Whether the SDK took the URL.
        std::function<bool(const std::string& url, const std::string& appId, const std::string& appKey)> handleOpenURL;
        // Asks for a new access token; the answer comes back to the wrapper.
        std::function<void(const std::string& appId, const std::string& appKey, const std::string& refreshToken)>
            refreshToken;
    };

    static std::shared_ptr<QuelmoSDK> shareInstance();

    // Whether the messenger application is on the device.
    static bool isQuelmoAppInstalled();
    // Starts the messenger login with the application identifier.
    void openQuelmoAppWithappid(const std::string& appid);

    void setOpenPlatform(OpenPlatform platform) { platform_ = std::move(platform); }

    // A login through the messenger application is under way.
    bool isQuelmoAppLoginPending() const { return loginPending_; }
    void setQuelmoAppLoginPending(bool pending) { loginPending_ = pending; }

    // With a messenger-application login pending: shows the masked progress
    // overlay (it takes every touch) and clears the pending mark. Then answers what the SDK answers
    // for the URL, the application identifier and key.
    bool handleOpenURL(const std::string& url, const std::string& appid, const std::string& appkey);
    // Asks the SDK to refresh the access token.
    void refreshTokenWithappId(const std::string& appId, const std::string& appKey, const std::string& refreshToken);
    // Asks the messenger open platform to revoke the access token; posts
    // NotificationLogoutTokenSucceed when it does, NotificationLogoutTokenFailed
    // on an error (refused, or no reply).
    void logOutWithToken(const std::string& accessToken, const std::string& appid);
    QuelmoSDK();
    ~QuelmoSDK();

private:
    OpenPlatform platform_;
    std::unique_ptr<HttpClient> client_;
    bool loginPending_ = false;
};

}  // namespace qv
