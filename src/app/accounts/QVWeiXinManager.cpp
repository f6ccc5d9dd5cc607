/*
 * Signs a user in through WeChat and shares clips to it as a video link or a file. The login goes
 * step by step: loginWithWXSucess asks the application for a code, onResp takes it, getAccessToken
 * trades it for a token and openid, and getWXUserInfo uses both to fill infoModel_. Each web reply
 * passes through wxReply, which sends failures to loginFailed. Logins and shares keep their block
 * in the same sucess_ slot, so the latest call replaces the earlier block.
 */
#include "app/accounts/QVWeiXinManager.h"

#include <fstream>
#include <iterator>

#include "app/accounts/LoginModel.h"
#include "app/accounts/QVLoginObject.h"
#include "app/accounts/ShareKitConfig.h"
#include "app/core/AppSetting.h"
#include "app/data/ReplyFields.h"
#include "app/data/ShareInfoModel.h"
#include "platform/base/MainQueue.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/Toast.h"

namespace qv {
namespace {

// A reply of the WeChat web interface that reports an error: a non-zero
// "errcode" (its errors come with HTTP 200).
bool isRefusal(const Json& body) {
    // Anything but an object is refused, so the `use` handlers can look up fields without checking
    // the kind again.
    if (!body.is_object()) return true;
    auto it = body.find("errcode");
    // A missing errcode or the integer 0 passes. A non-zero number is a refusal, and so is the
    // text "0", because only integers are accepted.
    return it != body.end() && !(it->is_number_integer() && it->get<long long>() == 0);
}

// The handler of a reply of the WeChat web interface: one that came back
// (HTTP 200) and is no refusal goes to `use` while the manager lives, and
// `use` answers whether it held what the login needs. Anything else ends the
// login through `failed`.
HttpOperation::Completion wxReply(std::weak_ptr<QVWeiXinManager> weak, void (*failed)(),
                                  std::function<bool(QVWeiXinManager&, const Json&)> use) {
    // Holding the manager weakly lets a pending request outlive it; the reply is then ignored
    // without reporting a failure. `failed` is a plain function pointer, so it can only be a
    // static or free function and has no manager to work on.
    return [weak = std::move(weak), failed, use = std::move(use)](const HttpResult& result) {
        auto self = weak.lock();
        if (!self) return;
        if (result.response.statusCode != 200) {
            failed();
            return;
        }
        const Json body = parseJson(result.response.body);
        // The order matters: `use` runs only for a reply that is no refusal, and its false leads
        // to the same single call of failed().
        if (isRefusal(body) || !use(*self, body)) failed();
    };
}

}  // namespace

QVWeiXinManager::QVWeiXinManager() : infoModel_(std::make_shared<LoginModel>()) {}
QVWeiXinManager::~QVWeiXinManager() = default;

std::shared_ptr<QVWeiXinManager> QVWeiXinManager::shareInstance() {
    static const auto* instance = new std::shared_ptr<QVWeiXinManager>(
        std::make_shared<QVWeiXinManager>());  // never destroyed: lives until the process ends
    return *instance;
}

HttpClient& QVWeiXinManager::client() {
    // Made on first use and then kept, so the timeout is set once and applies to both web
    // requests.
    if (!client_) {
        client_ = std::make_unique<HttpClient>();
        client_->setTimeoutInterval(kRequestTimeout);
    }
    return *client_;
}

bool QVWeiXinManager::isWXAppInstalled() { return WeChatKit::isWXAppInstalled(); }

void QVWeiXinManager::registerApp() { WeChatKit::registerApp(kWeiXinAppID); }

void QVWeiXinManager::loginFailed() {
    QVLoginObject::forgetUnfinishedLogin();
    toast::showError(kLoginFailed);
}

void QVWeiXinManager::loginWithWXSucess(Success success) {
    sucess_ = std::move(success);
    // Registers only when the kit has no application id yet, which must come before sendReq
    // because WeChat requests need a registered application.
    if (WeChatKit::registeredAppId().empty()) registerApp();
    if (!WeChatKit::sendReq(SendAuthReq{kScope, kState})) {
        logMessage(LogLevel::Warning, "WeChat cannot be reached for the authorisation");
    }
}

void QVWeiXinManager::onResp(const WXBaseResp& resp) {
    if (resp.kind == WXBaseResp::Kind::SendMessage) {
        // A share that was cancelled or failed ends quietly here; loginFailed is kept for
        // authorisation answers.
        if (resp.errCode != 0) return;
        std::weak_ptr<QVWeiXinManager> weak = weak_from_this();
        dispatchMainAsync([weak] {
            auto self = weak.lock();
            if (self && self->sucess_) self->sucess_();
        });
        return;
    }
    if (resp.kind != WXBaseResp::Kind::Auth) return;
    if (resp.errCode != 0) {
        loginFailed();
        return;
    }
    code_ = resp.code;
    // The token and openid of an earlier login are dropped before the exchange, so if it fails
    // nothing of the previous account is left in them. The code must be stored first, as
    // getAccessToken sends it.
    accessToken_.clear();
    openid_.clear();
    toast::showProgress();
    getAccessToken();
}

void QVWeiXinManager::getAccessToken() {
    client().GET(
        ServiceHosts::current().wechatApiBase() + "/sns/oauth2/access_token",
        {{"appid", kWeiXinAppID}, {"secret", kWeiXinAppSecret}, {"code", code_}, {"grant_type", "authorization_code"}},
        wxReply(weak_from_this(), &loginFailed, [](QVWeiXinManager& self, const Json& body) {
            const std::string token = ReplyFields::stringValue(body, "access_token");
            const std::string openid = ReplyFields::stringValue(body, "openid");
            // A reply without the two values is no login: nothing
            // is kept and the login ends here.
            if (token.empty() || openid.empty()) return false;
            // Both values are stored before the block runs, because the block may call
            // getWXUserInfo at once and that request sends them.
            self.accessToken_ = token;
            self.openid_ = openid;
            AppSetting::saveToken(token);
            if (self.sucess_) self.sucess_();
            return true;
        }));
}

// Call this after getAccessToken has succeeded, for instance from the login block; the request
// takes whatever accessToken_ and openid_ hold at that moment.
void QVWeiXinManager::getWXUserInfo(UserInfoSuccess success) {
    sucessUserInfo_ = std::move(success);
    client().GET(ServiceHosts::current().wechatApiBase() + "/sns/userinfo",
                 {{"access_token", accessToken_}, {"openid", openid_}},
                 wxReply(weak_from_this(), &loginFailed, [](QVWeiXinManager& self, const Json& body) {
                     const std::string unionid = ReplyFields::stringValue(body, "unionid");
                     // The union id is the user's identity at the video
                     // service: without it nobody could be registered.
                     if (unionid.empty()) return false;
                     // The record is touched only after the unionid check, so a rejected reply
                     // leaves it unchanged. Its token is the access token from the exchange, but
                     // its ID is the unionid, not the openid used for the request.
                     auto& model = *self.infoModel_;
                     model.type = 5;
                     model.token = self.accessToken_;
                     model.name = ReplyFields::stringValue(body, "nickname");
                     model.urlPhoto = ReplyFields::stringValue(body, "headimgurl");
                     model.ID = unionid;
                     if (self.sucessUserInfo_) self.sucessUserInfo_(self.infoModel_);
                     return true;
                 }));
}

void QVWeiXinManager::forgetAccount() {
    code_.clear();
    accessToken_.clear();
    openid_.clear();
    // The record is reset in place rather than replaced, so holders of the shared pointer keep
    // seeing the same object.
    if (infoModel_) infoModel_->defaultStatus();
}

void QVWeiXinManager::logoutWithSucess(Success success, Success failed) {
    logoutSucess_ = std::move(success);
    logoutFailed_ = std::move(failed);
    // No request is made: the block runs before this method returns, on the caller's thread, and
    // the stored failure block is not called.
    if (logoutSucess_) logoutSucess_();
}

void QVWeiXinManager::shareVideoToSession(const ShareInfoModel& model, Success success) {
    sucess_ = std::move(success);
    // Chat and timeline shares differ only in this scene number, 0 here and 1 in
    // shareVideoToTimeLine.
    shareVideoWithType(0, model);
}

void QVWeiXinManager::shareVideoToTimeLine(const ShareInfoModel& model, Success success) {
    sucess_ = std::move(success);
    shareVideoWithType(1, model);
}

void QVWeiXinManager::shareVideoWithType(int scene, const ShareInfoModel& model) {
    SendMessageToWXReq request;
    // False tells WeChat to take the media message below instead of a plain text.
    request.bText = false;
    request.scene = scene;
    request.message.title = model.name;
    request.message.description = model.desc;
    request.message.thumbData = model.imageData;
    request.message.kind = WXMediaMessage::Kind::Video;
    request.message.videoUrl = model.url();
    if (!WeChatKit::sendReq(request)) logMessage(LogLevel::Warning, "WeChat cannot be reached for the share");
}

void QVWeiXinManager::shareVideoFilesToSession(const ShareInfoModel& model, Success success) {
    sucess_ = std::move(success);
    std::ifstream in(model.filePath, std::ios::binary);
    // An empty path and a file that will not open are treated alike: nothing is sent and the
    // success block is not called. Binary mode keeps the clip's bytes unaltered.
    if (model.filePath.empty() || !in) {
        logMessage(LogLevel::Warning, "the clip \"" + model.filePath + "\" cannot be read for WeChat");
        return;
    }
    SendMessageToWXReq request;
    request.bText = false;
    request.scene = 0;
    request.message.title = model.name;
    request.message.description = model.desc;
    request.message.thumbData = model.imageData;
    request.message.kind = WXMediaMessage::Kind::File;
    // The whole clip is read into memory before sending, so the memory needed grows with the file
    // size.
    request.message.fileData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    request.message.fileExtension = ".mp4";
    if (!WeChatKit::sendReq(request)) logMessage(LogLevel::Warning, "WeChat cannot be reached for the share");
}

bool QVWeiXinManager::handleOpenURL(const std::string& url) {
    // An answer contained in the URL comes back through onResp, with this manager passed as
    // delegate; shared_from_this() needs the shared ownership set up in shareInstance.
    return WeChatKit::handleOpenURL(url, shared_from_this());
}

}  // namespace qv
