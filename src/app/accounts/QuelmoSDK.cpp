/*
 * Runs the messenger login as a chain of requests and replies, where each reply handled in
 * onResponse starts the next step. A token is stored and used to ask for the user information,
 * that reply fills userInfo_ and asks for the portrait, and the portrait, or its failure in
 * onRespErr, leads to registerUser. Between the steps the state lives in the settings store, from
 * which the access token is read again for each request, and in userInfo_. A refreshed token takes
 * a shorter way, through GlobalData straight to QVLoginManager. Sharing and logout stand outside
 * this chain.
 */
#include "app/accounts/QuelmoSDK.h"

#include <chrono>

#include "app/accounts/QVLoginManager.h"
#include "app/accounts/QVLoginObject.h"
#include "app/accounts/QuelmoShareTypeModel.h"
#include "app/accounts/QuelmoUserInfo.h"
#include "app/accounts/ShareKitConfig.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/data/GlobalData.h"
#include "app/data/QuelmoTokenModel.h"
#include "app/data/ShareInfoModel.h"
#include "app/messenger/ProtoEngine.h"
#include "app/messenger/QDMessage.h"
#include "app/messenger/QLBaseResp.h"
#include "app/messenger/TokenData.h"
#include "app/messenger/UserInfoData.h"
#include "app/messenger/UserPortrait.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Toast.h"
#include "platform/ui/ViewController.h"

namespace qv {
namespace {

// Wall-clock time cut to whole seconds: 1700000000.9 s gives 1700000000. It stamps a token on
// arrival, so that expiresTime has a base to be counted from.
int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Copies the payload into a card; the caller then adds the recipient, as fid or uid. sendType is 0
// for a chat and 1 for the friends side.
std::shared_ptr<QLOutCardMessage> cardOf(const ShareInfoModel& model, int sendType) {
    auto message = std::dynamic_pointer_cast<QLOutCardMessage>(createMessage(0));
    message->sendType = sendType;
    message->name = model.name;
    message->desc = model.desc;
    message->thumb = model.thumb;
    message->source = model.source;
    message->url = model.url();
    message->author = model.author;
    return message;
}

}  // namespace

QuelmoSDK::QuelmoSDK() = default;
QuelmoSDK::~QuelmoSDK() = default;

// The instance has to be owned by a shared_ptr, because api() calls shared_from_this, which throws
// std::bad_weak_ptr on an object created any other way.
std::shared_ptr<QuelmoSDK> QuelmoSDK::shareInstance() {
    static const auto* instance =
        new std::shared_ptr<QuelmoSDK>(std::make_shared<QuelmoSDK>());  // never destroyed: lives until the process ends
    return *instance;
}

QuelmoApi& QuelmoSDK::api() {
    QuelmoApi& sdk = QuelmoApi::sharedInstance();
    sdk.setDelegate(shared_from_this());
    return sdk;
}

bool QuelmoSDK::isQuelmoAppInstalled() { return QuelmoApi::isQuelmoAppInstalled(); }

// With the messenger installed, the login goes through it and isSSO_ is set for the URL that comes
// back. Otherwise the SDK's own login is started and isSSO_ stays as it was.
void QuelmoSDK::openQuelmoAppWithappid(const std::string& appid) {
    if (isQuelmoAppInstalled()) {
        QuelmoApi& sdk = api();
        sdk.openQuelmoAppWithappid(appid, 0);
        if (sdk.isTokenAvailable()) toast::showProgress();
        isSSO_ = true;
        return;
    }
    api().loginOauthwithAppid(appid, kQuelmoAppKey);
}

bool QuelmoSDK::handleOpenURL(const std::string& url, const std::string& appid, const std::string& appkey) {
    if (isSSO_) {
        toast::showProgress();
        isSSO_ = false;
    }
    if (platform_.handleOpenURL) return platform_.handleOpenURL(url, appid, appkey);
    return api().handleOpenURL(url, appid, appkey);
}

void QuelmoSDK::getUserInfoWithToken(const std::string& accessToken) { api().getUserInfoWithToken(accessToken); }

void QuelmoSDK::getUserPortraitWithaccessToken(const std::string& accessToken, const std::string& portraitType,
                                               const std::string& size) {
    api().getUserPortraitWithaccessToken(accessToken, portraitType, size);
}

void QuelmoSDK::loadUserInfo() {
    auto token = AppSetting::getQuelmoToken<QuelmoTokenModel>();
    // Without a stored token the request still goes out, with an empty access token.
    getUserInfoWithToken(token ? token->accessToken : std::string());
}

void QuelmoSDK::loadPhotoData() {
    auto token = AppSetting::getQuelmoToken<QuelmoTokenModel>();
    getUserPortraitWithaccessToken(token ? token->accessToken : std::string(), "*/*", "64");
}

void QuelmoSDK::sendDataWithAppid(const std::string& appid, const ShareInfoModel& model) {
    // Cleared so that a URL coming back after this share is not taken for a login answer and does
    // not raise the progress overlay.
    isSSO_ = false;
    auto message = cardOf(model, 0);
    auto& target = GlobalData::sharedInstance().shareTypeModel();
    // Only a target of type 1 addresses the card: ID "42" with type 1 sets fid to "42", while the
    // same ID with type 2 leaves fid alone.
    if (target && !target->ID.empty() && target->type == 1) message->fid = target->ID;
    api().sendDataWithAppid(appid, 0, *message);
    // The target serves one card. It is released even when its type did not fit, so a later share
    // does not inherit it.
    if (target) target->releaseModel();
}

void QuelmoSDK::sendDataToFriendsSideWithAppid(const std::string& appid, const ShareInfoModel& model) {
    auto message = cardOf(model, 1);
    QuelmoApi& sdk = api();
    // The card carries the user id the SDK itself holds; the chat target in GlobalData is neither
    // read nor released here.
    message->uid = sdk.getQuelmoUid();
    sdk.sendDataWithAppid(appid, 0, *message);
    isSSO_ = false;
}

void QuelmoSDK::logOutWithToken(const std::string& accessToken, const std::string& appid) {
    api().logOutWithToken(accessToken, appid);
}

void QuelmoSDK::refreshTokenWithappId(const std::string& appId, const std::string& appKey,
                                      const std::string& refreshToken) {
    if (platform_.refreshToken) {
        platform_.refreshToken(appId, appKey, refreshToken);
        return;
    }
    api().refreshTokenWithappId(appId, appKey, refreshToken);
}

void QuelmoSDK::storeToken(const std::string& accessToken, const std::string& refreshToken, int64_t expiresTime) {
    QuelmoTokenModel token;
    token.accessToken = accessToken;
    token.refreshToken = refreshToken;
    token.expiresTime = expiresTime;
    token.expiresBaseTime = nowSeconds();
    // Both saves must come before loadUserInfo, which reads the access token back from the
    // settings instead of taking it as an argument.
    AppSetting::saveQuelmoToken(token);
    AppSetting::saveToken(accessToken);
    loadUserInfo();
    toast::showProgress(kLoggingIn);
}

// Last step of the login chain. userInfo_ must be set, which both callers check first; the record
// is saved before it is handed to the login manager.
void QuelmoSDK::registerUser() {
    AppSetting::saveQuelmoUserInfoModel(*userInfo_);
    QVLoginManager::shareInstance().Register(userInfo_);
}

// The type selects the step and the cast confirms the payload: a reply whose class does not match
// its type is dropped without any change.
void QuelmoSDK::onResponse(const std::shared_ptr<QLBaseResp>& response) {
    if (!response) return;
    switch (response->type) {
        case R_SSOLOGIN:
        case R_GETTOKEN:
            if (auto token = std::dynamic_pointer_cast<TokenData>(response)) {
                storeToken(token->accessToken, token->refreshToken, token->expiresTime);
            }
            break;
        case R_SSOLOGOUT: NotificationCenter::defaultCenter().post(NotificationLogoutTokenSucceed); break;
        case R_REFRESHTOKEN:
            if (auto token = std::dynamic_pointer_cast<TokenData>(response)) {
                auto& global = GlobalData::sharedInstance();
                if (!global.tokenModel()) global.setTokenModel(std::make_shared<QuelmoTokenModel>());
                // The held model is changed in place, so whoever shares the pointer sees the new
                // token. This branch writes nothing to the settings itself.
                auto& held = *global.tokenModel();
                held.accessToken = token->accessToken;
                held.refreshToken = token->refreshToken;
                held.expiresTime = token->expiresTime;
                held.expiresBaseTime = nowSeconds();
                QVLoginManager::shareInstance().loginWithToken(held.accessToken);
            }
            break;
        case R_USERINFO:
            if (auto info = std::dynamic_pointer_cast<UserInfoData>(response)) {
                // A reply that names no user is no identity to register.
                if (info->uid.empty()) {
                    QVLoginObject::forgetUnfinishedLogin();
                    toast::showError(kLoginFailed);
                    break;
                }
                // A new record for each login, so that the portrait and flags of an earlier user
                // cannot carry over.
                userInfo_ = std::make_shared<QuelmoUserInfo>();
                userInfo_->name = info->nickname.empty() ? QuelmoUserInfo::kDefaultName : info->nickname;
                // The names cross here: the reply's uid becomes quelmoID, and the reply's quelmoid
                // becomes fid.
                userInfo_->quelmoID = info->uid;
                userInfo_->fid = info->quelmoid;
                userInfo_->mobileNO = info->mobileno;
                userInfo_->isUserInfoSucceed = true;
                loadPhotoData();
            }
            break;
        case R_GETPORTRAIT:
            if (auto portrait = std::dynamic_pointer_cast<UserPortrait>(response)) {
                // A portrait can only complete a record begun by the user information reply;
                // without one there is nobody to register.
                if (!userInfo_) break;
                userInfo_->dataPhoto = std::string(portrait->portraitData.begin(), portrait->portraitData.end());
                userInfo_->isImagePhotoSucceed = true;
                registerUser();
            }
            break;
        default: break;
    }
}

void QuelmoSDK::onRespErr(const std::shared_ptr<QLBaseResp>& response) {
    // A missing response counts as type 0.
    const int32_t state = response ? response->type : 0;
    switch (state) {
        case R_SSOLOGIN:
        case R_GETTOKEN: toast::showError(kAuthorisationFailed); break;
        case R_SSOLOGOUT: NotificationCenter::defaultCenter().post(NotificationLogoutTokenFailed); break;
        case R_REFRESHTOKEN: break;
        case R_USERINFO:
            // The chain ends here: the token stored for it goes.
            QVLoginObject::forgetUnfinishedLogin();
            toast::showError(kLoginFailed);
            break;
        case R_VERIFYTOKEN: toast::showError(kLoginFailed); break;
        case R_GETPORTRAIT:
            // The portrait is optional: when it fails, the user is registered with the record as
            // it stands, and the login goes on.
            if (userInfo_) registerUser();
            break;
        default:
            if (toast::isVisible()) toast::dismiss();
            break;
    }
}

// Feeds a token found by the SDK into the same chain as a fresh login. An entry that is absent, or
// that yields no value of the expected type, leaves its default: an empty token or 0.
void QuelmoSDK::availableTokenData(const PlistValue::Dictionary& token) {
    std::string accessToken;
    int64_t expires = 0;
    if (auto it = token.find("accessToken"); it != token.end() && it->second.string())
        accessToken = *it->second.string();
    if (auto it = token.find("expires_in"); it != token.end() && it->second.integer()) expires = *it->second.integer();
    // The token file keeps no refresh token; the record keeps none either.
    storeToken(accessToken, std::string(), expires);
}

void QuelmoSDK::userCancledOauth() {
    if (toast::isVisible()) toast::dismiss();
}

void QuelmoSDK::QuelmoApiViewController(const std::shared_ptr<ViewController>& controller, bool /*animated*/) {
    // Nothing is presented here; the controller travels with the notification, and showing it is
    // left to the observers.
    NotificationCenter::defaultCenter().post(NotificationWebPageSSOSucceed, controller);
}

}  // namespace qv
