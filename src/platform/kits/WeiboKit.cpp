/*
 * Sends authorisations and messages to Weibo as URLs, decodes its answer URLs, and makes web
 * requests with a user's token. The two URL directions share the registered key, guarded by a
 * mutex: sendRequest() puts it in the request, and handleOpenURL() accepts only a scheme built
 * from it. The web requests don't use the key; they go through one shared HTTP client, and
 * deliver() turns each result into calls on the delegate.
 */
#include "platform/kits/WeiboKit.h"

#include <cstdlib>
#include <mutex>

#include "platform/base/Pasteboard.h"
#include "platform/base/RunLoop.h"
#include "platform/base/URLSchemeRegistry.h"
#include "platform/kits/KitURL.h"
#include "platform/kits/OutsideApplications.h"
#include "platform/kits/StandInApplications.h"
#include "platform/net/HttpClient.h"
#include "platform/net/MultipartFormData.h"
#include "platform/net/ServiceHosts.h"

namespace qv {
namespace {

std::mutex& weiboMutex() {
    static std::mutex m;
    return m;
}
// The reference is to shared state, so callers hold weiboMutex() for as long as they use it.
std::string& keyRef() {
    static std::string key;
    return key;
}

HttpClient& weiboClient() {
    static auto* c = new HttpClient();  // lives until the process ends
    return *c;
}

std::string weiboField(const kits::URLFields& fields, const char* key) {
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

// Builds the completion of a web request. It holds the delegate weakly, so a pending request does
// not keep it alive, and a result that arrives after the delegate is gone is dropped. Once locked,
// the delegate stays alive through all the calls below.
HttpOperation::Completion deliver(std::weak_ptr<WBHttpRequestDelegate> delegate, std::string tag) {
    return [delegate = std::move(delegate), tag = std::move(tag)](const HttpResult& result) {
        auto d = delegate.lock();
        if (!d) return;
        // Status 0 means that no HTTP reply came. An error status such as 404 is still a reply and
        // takes the path below, so the delegate has to look at the status itself.
        if (result.response.statusCode == 0) {
            d->didFailWithError(result.error.message.empty() ? "no reply" : result.error.message, tag);
            return;
        }
        d->didReceiveResponse(result.response.statusCode, tag);
        d->didFinishLoadingWithResult(result.response.body, tag);
        d->didFinishLoadingWithDataResult(
            std::vector<std::uint8_t>(result.response.body.begin(), result.response.body.end()), tag);
    };
}

}  // namespace

bool WeiboKit::registerApp(const std::string& appKey) {
    if (appKey.empty()) return false;
    std::lock_guard<std::mutex> lock(weiboMutex());
    keyRef() = appKey;
    return true;
}

std::string WeiboKit::registeredAppKey() {
    std::lock_guard<std::mutex> lock(weiboMutex());
    return keyRef();
}

void WeiboKit::enableDebugMode(bool /*enabled*/) {}

bool WeiboKit::isWeiboAppInstalled() { return OutsideApplications::isPresent(OutsideApplications::kWeibo); }

bool WeiboKit::sendRequest(const WBAuthorizeRequest& request) {
    const std::string key = registeredAppKey();
    if (key.empty()) return false;
    const std::string url = kits::withFields(
        std::string(StandInApplications::kWeiboScheme) + "://request?",
        {{"type", "auth"}, {"client_id", key}, {"redirect_uri", request.redirectURI}, {"scope", request.scope}});
    // With the application present, the result of openURL() is returned. Otherwise the web login
    // is posted to the main loop with its own copy of the URL, so it does not run inside this
    // call, and true only says that it was queued.
    if (isWeiboAppInstalled()) {
        StandInApplications::install();
        return URLSchemeRegistry::shared().openURL(url, key);
    }
    // Weibo's web login page, answering the same way.
    RunLoop::main().post([url] { StandInApplications::handleRequest(url, "browser"); });
    return true;
}

bool WeiboKit::sendRequest(const WBSendMessageToWeiboRequest& request) {
    const std::string key = registeredAppKey();
    // Unlike an authorisation, a message has no web fallback, so an absent application ends it
    // before the pasteboard is touched.
    if (key.empty() || !isWeiboAppInstalled()) return false;
    kits::URLFields fields{{"text", request.message.text}};
    Pasteboard::Bytes thumb;
    // Without a media object only the text is sent, and the thumbnail entry on the pasteboard is
    // empty.
    if (const auto& video = request.message.mediaObject) {
        fields["objectID"] = video->objectID;
        fields["title"] = video->title;
        fields["description"] = video->description;
        fields["videoUrl"] = video->videoUrl;
        fields["scheme"] = video->scheme;
        thumb = video->thumbnailData;
    }
    const std::string encoded = kits::withFields("", fields);
    Pasteboard::named(StandInApplications::kWeiboPasteboard)
        .setItems({{{StandInApplications::kFieldsType, Pasteboard::Bytes(encoded.begin(), encoded.end())},
                    {StandInApplications::kThumbType, thumb}}});
    // Runs after the pasteboard is filled: the URL names only the request type and the key, and
    // the application finds the message itself on the pasteboard.
    StandInApplications::install();
    return URLSchemeRegistry::shared().openURL(
        kits::withFields(std::string(StandInApplications::kWeiboScheme) + "://request?",
                         {{"type", "message"}, {"client_id", key}}),
        key);
}

// With the key "123" only URLs of the scheme "wb123" are taken; others return false, so the caller
// can offer them elsewhere. A matching URL returns true even without a delegate or with an unknown
// type, which is reported as Other.
bool WeiboKit::handleOpenURL(const std::string& url, const std::shared_ptr<WeiboKitDelegate>& delegate) {
    const std::string key = registeredAppKey();
    if (key.empty() || kits::schemeOf(url) != "wb" + key) return false;
    const auto fields = kits::fieldsOf(url);
    WBBaseResponse response;
    const std::string type = weiboField(fields, "type");
    response.kind = type == "auth"      ? WBBaseResponse::Kind::Authorize
                    : type == "message" ? WBBaseResponse::Kind::SendMessage
                                        : WBBaseResponse::Kind::Other;
    const std::string status = weiboField(fields, "statusCode");
    char* end = nullptr;
    const long code = std::strtol(status.c_str(), &end, 10);
    // An empty status, or one with trailing characters such as "0x", becomes -3, so a damaged
    // answer is never taken for the success value 0.
    response.statusCode = status.empty() || *end != '\0' ? -3 : static_cast<int>(code);
    response.accessToken = weiboField(fields, "access_token");
    response.userID = weiboField(fields, "uid");
    response.expiresIn = weiboField(fields, "expires_in");
    if (delegate) delegate->didReceiveWeiboResponse(response);
    return true;
}

void WeiboKit::requestWithAccessToken(const std::string& accessToken, const std::string& url,
                                      const std::string& httpMethod, const std::map<std::string, WBHttpParam>& params,
                                      std::weak_ptr<WBHttpRequestDelegate> delegate, const std::string& tag) {
    // Text and byte values are separated first, because a single byte value turns a POST into a
    // multipart form.
    HttpParams texts;
    MultipartFormData form;
    bool multipart = false;
    for (const auto& [name, value] : params) {
        if (value.isData) {
            multipart = true;
            // The part is named after its parameter and labelled as JPEG whatever the bytes are:
            // "pic" is sent as "pic.jpg".
            form.appendFile(name, name + ".jpg", "image/jpeg", std::string(value.data.begin(), value.data.end()));
        } else {
            texts[name] = value.text;
        }
    }
    // A text parameter already called "access_token" wins over the argument, and an empty token
    // adds no parameter.
    if (!accessToken.empty() && !texts.count("access_token")) texts["access_token"] = accessToken;
    auto completion = deliver(std::move(delegate), tag);
    // Only the exact string "GET" makes a GET; other methods are sent as a POST.
    if (httpMethod == "GET") {
        weiboClient().GET(url, texts, std::move(completion));
    } else if (multipart) {
        weiboClient().POSTMultipart(url, texts, form, std::move(completion));
    } else {
        weiboClient().POST(url, texts, std::move(completion));
    }
}

void WeiboKit::logOutWithToken(const std::string& token, std::weak_ptr<WBHttpRequestDelegate> delegate,
                               const std::string& tag) {
    weiboClient().GET(ServiceHosts::current().weiboApiBase() + "/oauth2/revokeoauth2", {{"access_token", token}},
                      deliver(std::move(delegate), tag));
}

void WeiboKit::reset() {
    std::lock_guard<std::mutex> lock(weiboMutex());
    keyRef().clear();
}

}  // namespace qv
