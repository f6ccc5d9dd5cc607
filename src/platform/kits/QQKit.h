#pragma once
// Stand-in of the QQ share kit. Login goes through an OAuth object made with
// the QQ application identifier; the QQ application comes back by opening a
// URL of the scheme "tencent" followed by that identifier. Two handlers
// answer such URLs: the OAuth class's (login replies) and the API
// interface's (share replies).
#include <memory>
#include <string>

namespace qv {

class QQKitDelegate {
public:
    virtual ~QQKitDelegate() = default;
    // The QQ application came back with this URL.
    virtual void onResp(const std::string& /*url*/) {}
    // The OAuth object logged out (on the main loop after logout).
    virtual void tencentDidLogout() {}
};

class QQOAuth {
public:
    // The newest OAuth object is the one the class's URL handlers serve.
    static std::shared_ptr<QQOAuth> initWithAppId(const std::string& appId, std::weak_ptr<QQKitDelegate> delegate);
    const std::string& appId() const { return appId_; }

    // Whether the URL's scheme is "tencent" + the identifier of the newest
    // OAuth object.
    static bool CanHandleOpenURL(const std::string& url);
    // Hands a URL that CanHandleOpenURL accepts to that object's delegate;
    // false for any other URL.
    static bool HandleOpenURL(const std::string& url);
    // Forgets the newest object (tests).
    static void reset();

    QQOAuth(std::string appId, std::weak_ptr<QQKitDelegate> delegate);

    // Forgets the login on the device; the delegate hears tencentDidLogout
    // on the next pass of the main loop.
    void logout(std::weak_ptr<QQKitDelegate> delegate);

private:
    std::string appId_;
    std::weak_ptr<QQKitDelegate> delegate_;
};

class QQApiInterface {
public:
    // True, telling the delegate, when the URL is one of the kit's
    // (CanHandleOpenURL); false otherwise.
    static bool handleOpenURL(const std::string& url, const std::shared_ptr<QQKitDelegate>& delegate);
};

}  // namespace qv
