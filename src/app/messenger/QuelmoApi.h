#pragma once
// The messenger SDK's facade: whether the messenger application is
// installed, the login through it (a URL out, a URL and an enciphered
// pasteboard item back) or through the open platform's web page in the
// SDK's own screen, the token file, the open-platform requests of a login
// (verify, token, refresh, revoke, user information, portrait) and card
// messages handed to the messenger. Every result leaves through the
// delegate. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/KeyedArchive.h"
#include "platform/base/ObserverToken.h"
#include "platform/base/PlistValue.h"

namespace qv {

class QDMessage;
class QLBaseResp;
class ViewController;

// Receiver of the SDK's results; every operation is optional.
class QuelmoApiDelegate {
public:
    virtual ~QuelmoApiDelegate() = default;
    virtual void onResponse(const std::shared_ptr<QLBaseResp>& /*response*/) {}
    virtual void onRespErr(const std::shared_ptr<QLBaseResp>& /*response*/) {}
    virtual void availableTokenData(const PlistValue::Dictionary& /*token*/) {}
    virtual void userCancledOauth() {}
    virtual void QuelmoApiViewController(const std::shared_ptr<ViewController>& /*controller*/, bool /*animated*/) {}
};

// Client types: the word placed between a messenger URL's fixed part and
// the application id.
inline constexpr const char* clientTypeList[] = {"app", "gms"};

class QuelmoApi {
public:
    // The redirect address of the web login and of every token request
    // (20 characters), and the prefix by which the login screen sees the end
    // of the login (22 characters). It lies on the device itself, so the
    // one request that still goes to it after the login ends goes nowhere.
    static constexpr const char* kRedirectUri = "http://127.0.0.1:9/q";
    static constexpr const char* kRedirectPrefix = "http://127.0.0.1:9/q/?";
    // The page of the web login and the confirmation page, under the open
    // platform's base address.
    static constexpr const char* kLoginPagePath = "oms-oauth2/auth/oauth2/wap";
    static constexpr const char* kConfirmPagePath = "oms-oauth2/auth/oauth2/wap_authz";
    // The notification by which the web login screen hands over the
    // redirect's query (object: std::map<std::string, std::string>).
    static constexpr const char* kGetItemNotification = "getitem";
    // A stored token is trusted for a week after it was written.
    static constexpr int64_t kTokenFileLifetime = 604800;

    // The facade; the first call creates it, it lives for the whole run.
    static QuelmoApi& sharedInstance();

    // Not retained: a delegate that went away is skipped.
    std::shared_ptr<QuelmoApiDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<QuelmoApiDelegate>& delegate) { delegate_ = delegate; }

    const std::string& appid() const { return appid_; }
    void setAppid(std::string value) { appid_ = std::move(value); }
    const std::string& key() const { return key_; }
    void setKey(std::string value) { key_ = std::move(value); }
    // Authorisation code of the last hand-back from the messenger.
    const std::string& code() const { return code_; }
    void setCode(std::string value) { code_ = std::move(value); }
    // Messenger user id of the last hand-back; empty when none (as after a
    // login through the web page). The token file records it.
    const std::string& uid() const { return uid_; }
    void setUid(std::string value) { uid_ = std::move(value); }
    const std::string& appid2() const { return appid2_; }
    void setAppid2(std::string value) { appid2_ = std::move(value); }
    int32_t clientType() const { return clientType_; }
    void setClientType(int32_t value) { clientType_ = value; }
    bool isTokenAvailable() const { return isTokenAvailable_; }
    void setIsTokenAvailable(bool value) { isTokenAvailable_ = value; }

    // Whether the system can open "Quelmo://".
    static bool isQuelmoAppInstalled();
    // Opens the messenger's download page in the browser.
    static void getQuelmoAppInstallUrl();
    // The download page's address.
    static std::string installUrl();
    // The word of a client type ("app" for 0, "gms" for 1); "app" for
    // any other number.
    static std::string clientTypeWord(int32_t clientType);

    // The login through the messenger: a stored token of the last week is
    // verified (isTokenAvailable YES), else the messenger is opened.
    void openQuelmoAppWithappid(const std::string& appid, int32_t clientType);
    void openToQuelmoAppWithappid(const std::string& appid, int32_t clientType);
    // The login through the web page: the delegate gets the screen to present.
    void loginOauthwithAppid(const std::string& appid, const std::string& appKey);
    // The address of the web login page (values percent-encoded).
    std::string loginPageUrl(const std::string& appid, const std::string& state) const;
    // The messenger's hand-back; always true.
    bool handleOpenURL(const std::string& url, const std::string& appid, const std::string& appkey);
    // The redirect's query handed over by the web login screen. Its "state"
    // must be the one the page was opened with: any other (a redirect made
    // for another login, another account's code) fails as a token request
    // (onRespErr with R_GETTOKEN) and asks for no token.
    void getCode(const std::map<std::string, std::string>& query);
    // The state the open web login page was given; empty when none is open.
    const std::string& webLoginState() const { return webLoginState_; }

    // The token file, or nothing when it is absent or unreadable.
    std::optional<PlistValue::Dictionary> getDocumentfile() const;
    // The "uid" of the token file; empty when none.
    std::string getQuelmoUid() const;

    void logOutWithToken(const std::string& token, const std::string& appid);
    void refreshTokenWithappId(const std::string& appid, const std::string& appKey, const std::string& refreshToken);
    void getUserInfoWithToken(const std::string& token);
    void getUserPortraitWithaccessToken(const std::string& token, const std::string& portraitType,
                                        const std::string& size);

    // Card messages: the package goes onto the pasteboard under type 0 and
    // "quelmo://share" + word + id is opened, or the download page when the
    // messenger cannot take it.
    void sendDataWithAppid(const std::string& appid, int32_t clientType, const QDMessage& message);
    void sendDataWithAppid(const std::string& appid, int32_t clientType, const KeyedValue::Dictionary& package);

    // 3 to 14 decimal digits.
    static std::string generateRandom();

    // The results of every request.
    void finished(const std::shared_ptr<QLBaseResp>& response);
    void failed(const std::shared_ptr<QLBaseResp>& response);

    // Whole seconds since 1970; tests set their own source.
    int64_t now() const;
    void setTimeSource(std::function<int64_t()> source) { timeSource_ = std::move(source); }

    // Back to the state of a new facade (tests).
    void reset();

private:
    QuelmoApi() = default;
    std::shared_ptr<void> target();
    void requestToken(const std::string& appid, const std::string& appkey, const std::string& code);
    void openLoginURL(const std::string& appid, int32_t clientType);

    std::weak_ptr<QuelmoApiDelegate> delegate_;
    std::string appid_, key_, code_, uid_, appid2_;
    std::string webLoginState_;
    int32_t clientType_ = 0;
    bool isTokenAvailable_ = false;
    std::function<int64_t()> timeSource_;
    ObserverToken getItemObserver_;
};

}  // namespace qv
