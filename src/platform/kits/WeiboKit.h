#pragma once
// Stand-in of the Weibo share kit. The application registers its Weibo
// application key; an authorisation switches to the Weibo application, or,
// when it is absent, to Weibo's web login; a message is handed to the Weibo
// application. Both come back as a URL of the scheme "wb" followed by the
// key, which the kit's URL handler decodes for the given delegate. The kit
// also makes the web requests of the Weibo web interfaces with a user's
// token (WBHttpRequest) and revokes a token at logout.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qv {

struct WBAuthorizeRequest {
    std::string redirectURI;
    std::string scope;
    std::map<std::string, std::string> userInfo;
};

struct WBVideoObject {
    std::string objectID;
    std::string title;
    std::string description;
    std::vector<std::uint8_t> thumbnailData;
    std::string videoUrl;
    std::string scheme;
};

struct WBMessageObject {
    std::string text;
    std::shared_ptr<WBVideoObject> mediaObject;
};

struct WBSendMessageToWeiboRequest {
    WBMessageObject message;
    std::map<std::string, std::string> userInfo;
    bool shouldOpenWeiboAppInstallPageIfNotInstalled = true;
};

// What Weibo answered.
struct WBBaseResponse {
    enum class Kind { Authorize, SendMessage, Other };
    Kind kind = Kind::Other;
    int statusCode = 0;       // 0 success, -1 cancelled by the user, -3 failed
    std::string accessToken;  // Authorize
    std::string userID;       // Authorize
    std::string expiresIn;    // Authorize
};

class WeiboKitDelegate {
public:
    virtual ~WeiboKitDelegate() = default;
    virtual void didReceiveWeiboRequest() {}
    virtual void didReceiveWeiboResponse(const WBBaseResponse& /*response*/) {}
};

// One value of a web request: text, or bytes sent as a file part.
struct WBHttpParam {
    std::string text;
    std::vector<std::uint8_t> data;
    bool isData = false;
    WBHttpParam(std::string value = {}) : text(std::move(value)) {}  // NOLINT: a text converts
    static WBHttpParam bytes(std::vector<std::uint8_t> value) {
        WBHttpParam p;
        p.data = std::move(value);
        p.isData = true;
        return p;
    }
};

// The answers of a web request, on the main loop; the tag tells requests apart.
class WBHttpRequestDelegate {
public:
    virtual ~WBHttpRequestDelegate() = default;
    virtual void didReceiveResponse(int /*statusCode*/, const std::string& /*tag*/) {}
    // Every reply that arrived, whatever its status.
    virtual void didFinishLoadingWithResult(const std::string& /*result*/, const std::string& /*tag*/) {}
    virtual void didFinishLoadingWithDataResult(const std::vector<std::uint8_t>& /*data*/, const std::string& /*tag*/) {
    }
    // No reply arrived.
    virtual void didFailWithError(const std::string& /*error*/, const std::string& /*tag*/) {}
};

class WeiboKit {
public:
    // Keeps the key; false (nothing kept) for an empty one.
    static bool registerApp(const std::string& appKey);
    static std::string registeredAppKey();
    static void enableDebugMode(bool enabled);
    static bool isWeiboAppInstalled();
    // The authorisation, in the Weibo application or on its web login;
    // false without a registered key.
    static bool sendRequest(const WBAuthorizeRequest& request);
    // Hands the message to the Weibo application; false when it is absent
    // (or no key is registered).
    static bool sendRequest(const WBSendMessageToWeiboRequest& request);
    // True when the URL's scheme is "wb" + the registered key; the delegate
    // (when given) then hears the answer the URL carries.
    static bool handleOpenURL(const std::string& url, const std::shared_ptr<WeiboKitDelegate>& delegate);

    // A web request with a user's token: GET with the parameters in the
    // query, POST as a form, or as a multipart form when a value is bytes.
    static void requestWithAccessToken(const std::string& accessToken, const std::string& url,
                                       const std::string& httpMethod, const std::map<std::string, WBHttpParam>& params,
                                       std::weak_ptr<WBHttpRequestDelegate> delegate, const std::string& tag);
    // Revokes the token at the Weibo web interface; the delegate hears the
    // reply (or the failure) under the tag.
    static void logOutWithToken(const std::string& token, std::weak_ptr<WBHttpRequestDelegate> delegate,
                                const std::string& tag);
    // Forgets the registration (tests).
    static void reset();
};

}  // namespace qv
