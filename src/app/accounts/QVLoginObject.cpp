/*
 * Sends one account request and carries its reply through to a stored or abandoned sign-in. A
 * successful registration goes from its reply handler to storeRegistration, then keepSignIn, whose
 * disk answer decides between announcing the login and undoing it. The stored user id in
 * AppSetting is the shared state that late answers are checked against, so that they do not
 * disturb a newer login. The failure paths meet in forgetUnfinishedLogin, which does nothing while
 * a user is signed in.
 */
#include "app/accounts/QVLoginObject.h"

#include "app/accounts/LoginModel.h"
#include "app/accounts/QVLoginManager.h"
#include "app/accounts/QuelmoSDK.h"
#include "app/accounts/QVQQShareManager.h"
#include "app/accounts/QVShareManager.h"
#include "app/accounts/QVWeiXinManager.h"
#include "app/accounts/QuelmoUserInfo.h"
#include "app/accounts/ShareKitConfig.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/data/API.h"
#include "app/data/GlobalData.h"
#include "app/data/QuelmoTokenModel.h"
#include "app/data/ReplyFields.h"
#include "app/data/UserInfoModel.h"
#include "app/data/VideoModel.h"
#include "app/messenger/TokenData.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Toast.h"

namespace qv {

std::shared_ptr<QVLoginObject> QVLoginObject::init() {
    auto object = std::make_shared<QVLoginObject>();
    // The delegates take a shared pointer to the object, which does not exist yet inside a
    // constructor, so the requests are made here after make_shared.
    object->apiRegister_ = API::initWithDelegate(object, &QVLoginObject::receivedDataRegister);
    object->apiShare_ = API::initWithDelegate(object, &QVLoginObject::receivedDataShare);
    object->apiTokenLogin_ = API::initWithDelegate(object, &QVLoginObject::receivedDataTokenLogin);
    object->apiRegisterOther_ = API::initWithDelegate(object, &QVLoginObject::receivedDataRegisterOther);
    object->apiUserInfo_ = API::initWithDelegate(object, &QVLoginObject::receivedDataUserInfo);
    return object;
}

void QVLoginObject::Register(const std::shared_ptr<QuelmoUserInfo>& info) {
    userInfo_ = info;
    if (!info) return;
    API::MessengerProfile profile;
    profile.dataPhoto = info->dataPhoto;
    profile.quelmoID = info->quelmoID;
    profile.name = info->name;
    profile.fid = info->fid;
    profile.mobileNO = info->mobileNO;
    apiRegister_->api_Register(profile);
    // The request sets a missing account or mobile number to "0"; the
    // record keeps what was sent.
    info->fid = profile.fid;
    info->mobileNO = profile.mobileNO;
}

void QVLoginObject::registerWithInfo(const std::shared_ptr<LoginModel>& model) {
    infoModel_ = model;
    if (!model) return;
    API::LoginResult result;
    result.urlPhoto = model->urlPhoto;
    result.name = model->name;
    result.ID = model->ID;
    result.type = model->type;
    if (result.name.empty()) model->name = API::kNoNameUser;  // before the slow avatar download
    apiRegisterOther_->api_RegisterWithInfo(result);
}

void QVLoginObject::loginWithToken(const std::string& token) {
    // With no stored user id the request goes out with an empty one.
    apiTokenLogin_->api_Login(AppSetting::getUserID().value_or(std::string()), token);
}

void QVLoginObject::ShareRecord(const VideoModel& video) {
    apiShare_->api_ShareCreate(video);
    apiShare_->setShowNetErrToast(false);
}

void QVLoginObject::refreshToken() {
    auto token = AppSetting::getQuelmoToken<QuelmoTokenModel>();
    // The wrapper is called even when no token is stored; it then gets an empty refresh token.
    QuelmoSDK::shareInstance()->refreshTokenWithappId(kQuelmoAppID, kQuelmoAppKey,
                                                      token ? token->refreshToken : std::string());
}

void QVLoginObject::keepSignIn(const std::string& userID, std::int64_t loginType, std::function<void(bool kept)> kept) {
    AppSetting::saveLoginType(loginType);
    const bool held = AppSetting::saveUserID(userID);
    // The main thread does not wait for the disk: the store's writer forces
    // the settings to it and answers here. The overlay takes the touches
    // meanwhile, so that the same sign-in is not asked for twice; what the
    // answer shows takes its place.
    toast::showProgress();
    // The answer comes after this method has returned, so the lambda keeps its own copies of the
    // id and of the first save's result.
    AppSetting::keepOnDisk([userID, held, kept = std::move(kept)](bool written) {
        // A successful write is not enough: the id must have been accepted and must still be the
        // stored one. If user 42's write ends after user 57 has signed in, the answer for 42
        // counts as not kept.
        if (held && written && AppSetting::getUserID() == userID) {
            kept(true);
            return;
        }
        logMessage(LogLevel::Error,
                   "the sign-in of user " + userID + " cannot be kept: the settings cannot be written; it is not kept");
        // Removes the id only if it is still this sign-in's, so a newer login survives. It must
        // come before forgetUnfinishedLogin, which returns early while a user counts as logged in.
        if (AppSetting::getUserID() == userID) AppSetting::removeUserID();
        forgetUnfinishedLogin();
        kept(false);
    });
}

void QVLoginObject::storeRegistration(ServerConnection& request, std::int64_t loginType,
                                      std::function<void(Stored)> ended) {
    const Json& data = request.dict();
    const std::string userID = ReplyFields::idText(data, "userid");
    // A success without a user id would leave a login nobody can use.
    if (userID.empty()) {
        ended(Stored::NoUser);
        return;
    }
    // The profile is saved before the id, so the forced write that confirms the id covers the
    // profile too; the failure branch below deletes it again.
    if (auto profile = UserInfoModel::initWithUserInfoDict(data)) AppSetting::saveUserInfoModel(profile);
    keepSignIn(userID, loginType, [userID, ended = std::move(ended)](bool kept) {
        if (!kept) {
            AppSetting::deleteMyUserInfo();
            ended(Stored::NotKept);
            return;
        }
        // These steps wait for the disk's answer, so observers of the notification never hear of a
        // login that is then taken back.
        GlobalData::sharedInstance().videosInit();
        QVLoginManager::shareInstance().loadUserInfo(userID);
        NotificationCenter::defaultCenter().post(NotificationRegisterOrLoginSucceed);
        ended(Stored::Kept);
    });
}

// For NotKept, keepSignIn has already forgotten the login and the second call finds little left to
// do; for NoUser this is the call that clears it. In each case the toast shown here is the outcome
// message.
void QVLoginObject::registrationEnded(Stored stored) {
    if (stored == Stored::Kept) {
        toast::showSuccess(kLoginSucceed);
        return;
    }
    forgetUnfinishedLogin();
    toast::showError(stored == Stored::NotKept ? kLoginNotKept : kLoginFailed);
}

void QVLoginObject::loadUserInfo(const std::string& userID) {
    // Remembered before sending, because the reply handler compares both the signed-in user and
    // the returned profile with it.
    userInfoID_ = userID;
    apiUserInfo_->api_GetUserInfoWithId(userID);
}

void QVLoginObject::receivedDataUserInfo(ServerConnection& request, const Json* /*reply*/) {
    if (request.hasError() || request.statusCode() != 200) return;
    // A reply that comes after a logout or another login is no longer
    // about the signed-in user.
    if (!AppSetting::isLogin() || AppSetting::getUserID().value_or(std::string()) != userInfoID_) return;
    auto profile = UserInfoModel::initWithUserInfoDict(request.dict());
    // The profile must also name the requested user: a reply for 57 to a request for 42 is dropped
    // even while 42 is signed in.
    if (!profile || profile->userID != userInfoID_) return;
    AppSetting::saveUserInfoModel(*profile);
}

void QVLoginObject::forgetUnfinishedLogin() {
    if (AppSetting::isLogin()) return;
    AppSetting::saveLoginType(LoginType_None);
    AppSetting::removeToken();
    forgetOutsideAccounts();
}

void QVLoginObject::forgetOutsideAccounts() {
    AppSetting::removeOutsideAccounts();
    TokenData::removeTokenFile();
    GlobalData::sharedInstance().cleanGlobalQuelmoToken();
    QVShareManager::shareQueue()->infoModel()->defaultStatus();
    QVQQShareManager::shareInstance()->infoModel()->defaultStatus();
    QVWeiXinManager::shareInstance()->forgetAccount();
}

void QVLoginObject::receivedDataRegister(ServerConnection& request, const Json* /*reply*/) {
    if (request.hasError()) {
        // A request error ends here without an outcome toast, whereas a bad status goes through
        // registrationEnded, which shows the failed login.
        forgetUnfinishedLogin();
        return;
    }
    if (request.statusCode() != 200) {
        registrationEnded(Stored::NoUser);
        return;
    }
    storeRegistration(request, LoginType_Quelmo, registrationEnded);
}

void QVLoginObject::receivedDataRegisterOther(ServerConnection& request, const Json* /*reply*/) {
    if (request.hasError()) {
        forgetUnfinishedLogin();
        // No outcome message follows on this path, so a toast still on screen has to be taken down
        // explicitly.
        if (toast::isVisible()) toast::dismiss();
        return;
    }
    // Both branches are cast to int64 so that the conditional has one type; without a model the
    // kind falls back to LoginType_None.
    const std::int64_t kind = infoModel_ ? std::int64_t{infoModel_->type} : std::int64_t{LoginType_None};
    if (request.statusCode() != 200) {
        registrationEnded(Stored::NoUser);
        return;
    }
    // registrationEnded is static, so the callback holds no reference to this object and can run
    // after the object is gone.
    storeRegistration(request, kind, registrationEnded);
}

void QVLoginObject::receivedDataTokenLogin(ServerConnection& request, const Json* /*reply*/) {
    auto& global = GlobalData::sharedInstance();
    if (!request.hasError() && request.statusCode() == 200 && global.tokenModel()) {
        AppSetting::saveQuelmoToken(*global.tokenModel());
        AppSetting::saveToken(global.tokenModel()->accessToken);
    }
    // Runs on success and failure alike: the global token is only a hand-over, saved to the
    // settings above when the service accepted it, and a rejected one must not linger.
    global.cleanGlobalQuelmoToken();
}

void QVLoginObject::receivedDataShare(ServerConnection& /*request*/, const Json* /*reply*/) {}

}  // namespace qv
