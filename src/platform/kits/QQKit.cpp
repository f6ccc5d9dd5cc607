/*
 * Sends logins and shares to QQ by opening URLs of its scheme, and takes the answers from URLs
 * whose scheme is "tencent" plus the application id. Login answers go through HandleOpenURL to
 * receiveLogin, which stores the token and tells the delegate; share answers go through
 * QQApiInterface::handleOpenURL. initWithAppId has to come first, because sending and both
 * handlers work with the newest OAuth object. One mutex guards that object's pointer and the
 * tokens of every object.
 */
#include "platform/kits/QQKit.h"

#include <mutex>

#include "platform/base/DispatchQueue.h"
#include "platform/base/Json.h"
#include "platform/base/Pasteboard.h"
#include "platform/base/RunLoop.h"
#include "platform/base/URLSchemeRegistry.h"
#include "platform/kits/KitURL.h"
#include "platform/kits/OutsideApplications.h"
#include "platform/kits/StandInApplications.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ServiceHosts.h"

namespace qv {
namespace {

// Not recursive: code that holds it must not call current(), accessToken() or openId(), which lock
// it again.
std::mutex& qqMutex() {
    static std::mutex m;
    return m;
}
// Callers hold qqMutex while they use the returned reference.
std::shared_ptr<QQOAuth>& newest() {
    static auto* oauth = new std::shared_ptr<QQOAuth>();  // never destroyed: lives until the process ends
    return *oauth;
}
// The returned copy keeps the object alive after the lock is released, even if reset or a newer
// login object replaces it.
std::shared_ptr<QQOAuth> current() {
    std::lock_guard<std::mutex> lock(qqMutex());
    return newest();
}

// The kit's web requests complete on its own serial queue.
HttpClient& qqClient() {
    static auto* c = [] {
        auto* made = new HttpClient();  // lives until the process ends
        auto queue = DispatchQueue::serial("qq.kit");
        made->setCompletionExecutor([queue](std::function<void()> work) { queue->async(std::move(work)); });
        return made;
    }();
    return *c;
}

std::string qqField(const kits::URLFields& fields, const char* key) {
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

std::int32_t send(const QQApiVideoObject& object, const char* target) {
    // The checks run in order and the first failure decides the result, so a missing QQ is
    // reported before a missing application id or an empty message.
    if (!QQOAuth::iphoneQQInstalled()) return EQQAPIQQNOTINSTALLED;
    auto oauth = current();
    if (!oauth || oauth->appId().empty()) return EQQAPIAPPNOTREGISTED;
    if (object.url.empty()) return EQQAPIMESSAGECONTENTNULL;
    // Either a title or a description is enough; only a message without both is refused.
    if (object.title.empty() && object.description.empty()) return EQQAPIQZONENOTSUPPORTIMAGE;
    const std::string encoded = kits::withFields("", {{"url", object.url},
                                                      {"title", object.title},
                                                      {"description", object.description},
                                                      {"previewImageURL", object.previewImageURL}});
    Pasteboard::named(StandInApplications::kQQPasteboard)
        .setItems({{{StandInApplications::kFieldsType, Pasteboard::Bytes(encoded.begin(), encoded.end())},
                    {StandInApplications::kThumbType, object.previewImageData}}});
    // Registers the schemes anew, so a change in the present applications since the last call
    // takes effect before the URL is opened.
    StandInApplications::install();
    const bool opened = URLSchemeRegistry::shared().openURL(
        kits::withFields(std::string(StandInApplications::kQQScheme) + "://share/" + target + "?",
                         {{"appid", oauth->appId()}}),
        oauth->appId());
    return opened ? EQQAPISENDSUCESS : EQQAPISENDFAILD;
}

}  // namespace

QQOAuth::QQOAuth(std::string appId, std::weak_ptr<QQKitDelegate> delegate)
    : appId_(std::move(appId)), delegate_(std::move(delegate)) {}

bool QQOAuth::iphoneQQInstalled() {
    return OutsideApplications::isPresent(OutsideApplications::kQQ) ||
           OutsideApplications::isPresent(OutsideApplications::kQQOld);
}

bool QQOAuth::iphoneQQSupportSSOLogin() { return OutsideApplications::isPresent(OutsideApplications::kQQ); }

bool QQOAuth::authorize(const std::vector<std::string>& permissions, bool inSafari) {
    if (appId_.empty()) return false;
    std::string scope;
    // Joins with commas and none in front: "a" and "b" give "a,b".
    for (const auto& p : permissions) scope += (scope.empty() ? "" : ",") + p;
    const std::string url = kits::withFields(std::string(StandInApplications::kQQScheme) + "://qzapp/mqzone/0?",
                                             {{"appid", appId_}, {"scope", scope}});
    if (iphoneQQSupportSSOLogin()) {
        StandInApplications::install();
        // True means the request was opened, not that the user signed in; that comes later through
        // receiveLogin.
        return URLSchemeRegistry::shared().openURL(url, appId_);
    }
    if (!inSafari) return false;
    // QQ's web login page in the browser, answering the same way.
    RunLoop::main().post([url] { StandInApplications::handleRequest(url, "browser"); });
    // True here means only that the web login was queued on the main loop.
    return true;
}

void QQOAuth::receiveLogin(const std::string& url) {
    const auto fields = kits::fieldsOf(url);
    // The delegate may be gone by now; a successful login is stored all the same, with nobody
    // told.
    auto delegate = delegate_.lock();
    const std::string error = qqField(fields, "error");
    if (error == "0" && !qqField(fields, "access_token").empty() && !qqField(fields, "openid").empty()) {
        {
            // The lock ends before the delegate is called, since tencentDidLogin may well read
            // accessToken(), which takes the same mutex.
            std::lock_guard<std::mutex> lock(qqMutex());
            accessToken_ = qqField(fields, "access_token");
            openId_ = qqField(fields, "openid");
        }
        if (delegate) delegate->tencentDidLogin();
        return;
    }
    if (!delegate) return;
    if (error == "1") {
        delegate->tencentDidNotLogin(true);
    } else if (error == "2") {
        delegate->tencentDidNotNetWork();
    } else {
        delegate->tencentDidNotLogin(false);
    }
}

std::string QQOAuth::accessToken() const {
    std::lock_guard<std::mutex> lock(qqMutex());
    return accessToken_;
}

std::string QQOAuth::openId() const {
    std::lock_guard<std::mutex> lock(qqMutex());
    return openId_;
}

bool QQOAuth::getUserInfo() {
    const std::string token = accessToken();
    if (token.empty()) return false;
    // The reply captures the delegate weakly and not this object, so either may be destroyed while
    // the request runs.
    std::weak_ptr<QQKitDelegate> delegate = delegate_;
    qqClient().GET(ServiceHosts::current().qqApiBase() + "/user/get_user_info",
                   {{"access_token", token}, {"oauth_consumer_key", appId_}, {"openid", openId()}},
                   [delegate](const HttpResult& result) {
                       QQAPIResponse response;
                       response.jsonText = result.response.body;
                       const Json body = parseJson(result.response.body);
                       // Status 0 means no HTTP reply came, so the transport's error is the
                       // message. Here, and for a body without an integer "ret", retCode keeps its
                       // initial -1.
                       if (result.response.statusCode == 0) {
                           response.message = result.error.message;
                       } else if (body.is_object() && body.contains("ret") && body["ret"].is_number_integer()) {
                           response.retCode = body["ret"].get<int>();
                           if (body.contains("msg") && body["msg"].is_string()) response.message = body["msg"];
                       }
                       if (auto d = delegate.lock()) d->getUserInfoResponse(response);
                   });
    return true;
}

void QQOAuth::logout(std::weak_ptr<QQKitDelegate> delegate) {
    {
        std::lock_guard<std::mutex> lock(qqMutex());
        accessToken_.clear();
        openId_.clear();
    }
    // The delegate told is the one passed to logout, not the one given at construction.
    RunLoop::main().post([delegate = std::move(delegate)] {
        if (auto d = delegate.lock()) d->tencentDidLogout();
    });
}

std::shared_ptr<QQOAuth> QQOAuth::initWithAppId(const std::string& appId, std::weak_ptr<QQKitDelegate> delegate) {
    auto oauth = std::make_shared<QQOAuth>(appId, std::move(delegate));
    std::lock_guard<std::mutex> lock(qqMutex());
    // An earlier object lives on for its holders but no longer receives URLs.
    newest() = oauth;
    return oauth;
}

bool QQOAuth::CanHandleOpenURL(const std::string& url) {
    auto oauth = current();
    // The whole scheme is compared: with id "1001", "tencent1001" matches and "tencent10012" does
    // not. An empty id is refused first, or a bare "tencent" would match.
    return oauth && !oauth->appId_.empty() && kits::schemeOf(url) == "tencent" + oauth->appId_;
}

bool QQOAuth::HandleOpenURL(const std::string& url) {
    if (!CanHandleOpenURL(url)) return false;
    // Only login answers are the OAuth object's.
    if (url.find("://qzapp") != std::string::npos) current()->receiveLogin(url);
    return true;
}

void QQOAuth::reset() {
    std::lock_guard<std::mutex> lock(qqMutex());
    newest().reset();
}

std::int32_t QQApiInterface::sendReq(const QQApiVideoObject& object) { return send(object, "to_fri"); }

std::int32_t QQApiInterface::SendReqToQZone(const QQApiVideoObject& object) { return send(object, "to_qzone"); }

bool QQApiInterface::handleOpenURL(const std::string& url, const std::shared_ptr<QQKitDelegate>& delegate) {
    if (!QQOAuth::CanHandleOpenURL(url)) return false;
    // Without a delegate, or for a login answer, the URL is still claimed as the kit's but nobody
    // is told.
    if (url.find("://response_from_qq") != std::string::npos && delegate) {
        const auto fields = kits::fieldsOf(url);
        QQBaseResp resp;
        resp.type = 2;
        resp.result = qqField(fields, "error");
        resp.errorDescription = qqField(fields, "error_description");
        delegate->onResp(resp);
    }
    return true;
}

}  // namespace qv
