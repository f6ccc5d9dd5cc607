/*
 * Wraps the QQ kit for login, profile reading, sharing and logout, and turns the kit's delegate
 * callbacks into stored blocks. A login runs from loginWithQQ through tencentDidLogin, which fills
 * the shared LoginModel; getQQUserInfo then adds the name and avatar to that same record. A share
 * fills one video object, picks chat or QZone by type, and reports a refused send by alert, while
 * its success is known only when onResp arrives. Callbacks pass through onMain, so the record and
 * the blocks are touched on the main thread there.
 */
#include "app/accounts/QVQQShareManager.h"

#include "app/accounts/LoginModel.h"
#include "app/accounts/QVLoginObject.h"
#include "app/accounts/ShareKitConfig.h"
#include "app/core/AppSetting.h"
#include "app/data/ReplyFields.h"
#include "app/data/ShareInfoModel.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Toast.h"

namespace qv {
namespace {

void dismissQQOverlay() {
    if (toast::isVisible()) toast::dismiss();
}

}  // namespace

const std::vector<std::string>& QVQQShareManager::permissions() {
    static const std::vector<std::string> list{"get_user_info",
                                               "get_simple_userinfo",
                                               "add_album",
                                               "add_idol",
                                               "add_one_blog",
                                               "add_pic_t",
                                               "add_share",
                                               "add_topic",
                                               "check_page_fans",
                                               "del_idol",
                                               "del_t",
                                               "get_fanslist",
                                               "get_idollist",
                                               "get_info",
                                               "get_other_info",
                                               "get_repost_list",
                                               "list_album",
                                               "upload_pic",
                                               "get_vip_info",
                                               "get_vip_rich_info",
                                               "get_intimate_friends_weibo",
                                               "match_nick_tips_weibo"};
    return list;
}

// An empty string means "show nothing", which handleSendResult relies on. The default case covers
// success and also any code not listed, so a new kit error stays silent until it gets a case here.
// Three different message errors share one text.
std::string QVQQShareManager::messageForSendResult(std::int32_t result) {
    switch (result) {
        case EQQAPISENDFAILD: return "发送失败";
        case EQQAPIQQNOTINSTALLED: return "未安装手Q";
        case EQQAPIQQNOTSUPPORTAPI: return "API接口不支持";
        case EQQAPIMESSAGETYPEINVALID:
        case EQQAPIMESSAGECONTENTNULL:
        case EQQAPIMESSAGECONTENTINVALID: return "发送参数错误";
        case EQQAPIAPPNOTREGISTED: return "App未注册";
        case EQQAPIQZONENOTSUPPORTTEXT: return "空间分享不支持纯文本分享，请使用图文分享";
        case EQQAPIQZONENOTSUPPORTIMAGE: return "空间分享不支持纯图片分享，请使用图文分享";
        default: return {};
    }
}

QVQQShareManager::QVQQShareManager() : infoModel_(std::make_shared<LoginModel>()) {}

std::shared_ptr<QVQQShareManager> QVQQShareManager::shareInstance() {
    // The manager must be owned by a shared_ptr, because weak_from_this() and shared_from_this()
    // are used to hand it to the kit as delegate. The local static makes the first call create it
    // exactly once, even with several threads calling.
    static const auto* instance = new std::shared_ptr<QVQQShareManager>(
        std::make_shared<QVQQShareManager>());  // never destroyed: lives until the process ends
    return *instance;
}

// On the main thread the work finishes before onMain returns; from another thread it is queued and
// onMain returns first. Callers therefore cannot count on the work being done afterwards.
void QVQQShareManager::onMain(std::function<void(QVQQShareManager&)> work) {
    if (RunLoop::isMainThread()) {
        work(*this);
        return;
    }
    // The queued work holds only a weak reference, so it does not prolong the manager's life and
    // is dropped if the manager is gone by then.
    std::weak_ptr<QVQQShareManager> weak = weak_from_this();
    dispatchMainAsync([weak, work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

void QVQQShareManager::registerQQApp() { tencentOAuth_ = QQOAuth::initWithAppId(kQQAppID, weak_from_this()); }

bool QVQQShareManager::iphoneQQInstalled() { return QQOAuth::iphoneQQInstalled(); }

bool QVQQShareManager::iphoneQQSupportSSOLogin() { return QQOAuth::iphoneQQSupportSSOLogin(); }

void QVQQShareManager::loginWithQQ(Success success) {
    // Stored before authorize() is called, so that the block is in place whenever tencentDidLogin
    // arrives. It replaces any block a previous login or share left in the slot.
    success_ = std::move(success);
    if (!tencentOAuth_) registerQQApp();
    if (!tencentOAuth_->authorize(permissions(), true)) {
        logMessage(LogLevel::Warning, "QQ cannot be reached for the authorisation");
    }
}

void QVQQShareManager::getQQUserInfo(UserInfoSuccess success) {
    userInfoSuccess_ = std::move(success);
    // Having no OAuth object is handled like a request the kit would not start: the unfinished
    // login is forgotten and the error toast shown, and the success block does not run.
    if (!tencentOAuth_ || !tencentOAuth_->getUserInfo()) {
        onMain([](QVQQShareManager&) {
            QVLoginObject::forgetUnfinishedLogin();
            toast::showError(kLoginFailed);
        });
    }
}

void QVQQShareManager::tencentDidLogin() {
    onMain([](QVQQShareManager& self) {
        // Token and id go into the record before the block runs, so the block can already read
        // them through infoModel().
        self.infoModel_->token = self.tencentOAuth_ ? self.tencentOAuth_->accessToken() : std::string();
        self.infoModel_->ID = self.tencentOAuth_ ? self.tencentOAuth_->openId() : std::string();
        self.infoModel_->type = 4;
        AppSetting::saveToken(self.infoModel_->token);
        if (self.success_) self.success_();
    });
}

void QVQQShareManager::tencentDidNotLogin(bool /*cancelled*/) {
    onMain([](QVQQShareManager&) { dismissQQOverlay(); });
}

void QVQQShareManager::tencentDidNotNetWork() {
    onMain([](QVQQShareManager&) { dismissQQOverlay(); });
}

void QVQQShareManager::getUserInfoResponse(const QQAPIResponse& response) {
    // The response is captured by value because the work may run after this callback has returned,
    // when the reference could no longer be used.
    onMain([response](QVQQShareManager& self) {
        if (response.retCode != 0) {
            QVLoginObject::forgetUnfinishedLogin();
            toast::showError(kLoginFailed);
            return;
        }
        const Json body = parseJson(response.jsonText);
        self.infoModel_->name = ReplyFields::stringValue(body, "nickname");
        self.infoModel_->urlPhoto = ReplyFields::stringValue(body, "figureurl_qq_2");
        // The block receives the same record that tencentDidLogin filled, so token, ID and type
        // come along with the name and avatar set here.
        if (self.userInfoSuccess_) self.userInfoSuccess_(self.infoModel_);
    });
}

void QVQQShareManager::shareVideoToQQ(const ShareInfoModel& model, Success success) {
    success_ = std::move(success);
    shareVideoWithQQType(1, model);
}

void QVQQShareManager::shareVideoToQQZone(const ShareInfoModel& model, Success success) {
    success_ = std::move(success);
    shareVideoWithQQType(2, model);
}

void QVQQShareManager::shareVideoWithQQType(std::int32_t type, const ShareInfoModel& model) {
    QQApiVideoObject object;
    object.url = model.url();
    object.title = model.name;
    object.description = model.desc;
    object.previewImageData = model.imageData;
    object.previewImageURL = model.thumb;
    // Starts as success so that a type other than 1 or 2 passes through handleSendResult without
    // an alert.
    std::int32_t result = EQQAPISENDSUCESS;
    if (type == 2) {
        result = QQApiInterface::SendReqToQZone(object);
    } else if (type == 1) {
        result = QQApiInterface::sendReq(object);
    }
    handleSendResult(result);
}

void QVQQShareManager::handleSendResult(std::int32_t result) {
    // For example, EQQAPIQQNOTINSTALLED yields a text and raises the alert, while EQQAPISENDSUCESS
    // yields an empty one and returns. The success block is not run here, since an accepted send
    // does not yet mean a finished share.
    const std::string message = messageForSendResult(result);
    if (message.empty()) return;
    alert::showNotice(kAlertTitle, message, kAlertCancel);
}

void QVQQShareManager::sucessShared() {
    if (success_) success_();
}

void QVQQShareManager::onResp(const QQBaseResp& resp) {
    if (resp.type != 2) return;
    // The result is text, so it is compared with "0" rather than a number. It is evaluated before
    // queueing, which leaves the work with a plain bool instead of a reference to resp.
    const bool ok = resp.result == "0";
    onMain([ok](QVQQShareManager& self) {
        if (ok) {
            self.sucessShared();
        } else {
            dismissQQOverlay();
        }
    });
}

void QVQQShareManager::logoutWithSucess(Success success, Success failed) {
    logoutSuccess_ = std::move(success);
    logoutFailed_ = std::move(failed);
    if (!tencentOAuth_) registerQQApp();
    tencentOAuth_->logout(weak_from_this());
}

void QVQQShareManager::tencentDidLogout() {
    onMain([](QVQQShareManager& self) {
        // The block is taken out of its slot before it runs, so it runs once per logout, and a new
        // logout started inside it can store its own block without having it cleared afterwards.
        // The explicit nullptr is needed because a moved-from std::function is not guaranteed to
        // be empty.
        auto success = std::move(self.logoutSuccess_);
        self.logoutSuccess_ = nullptr;
        if (success) success();
    });
}

bool QVQQShareManager::handleOpenURL(const std::string& url) {
    // The API interface sees every URL first, with this manager as delegate; the OAuth class is
    // asked afterwards, and only its answer can make the result false.
    QQApiInterface::handleOpenURL(url, shared_from_this());
    if (QQOAuth::CanHandleOpenURL(url)) return QQOAuth::HandleOpenURL(url);
    return true;
}

}  // namespace qv
