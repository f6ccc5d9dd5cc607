#pragma once
// One account request against the video service and the handling of its
// reply: the registration of a messenger identity or of a Weibo, QQ or
// WeChat identity, the login with a messenger token, the share record, and
// the signed-in user's profile asked right after a login.
// A login object serves one request; its request object keeps it alive
// until the reply has been handled on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/data/ServerConnection.h"

namespace qv {

class API;
class LoginModel;
class QuelmoUserInfo;
class VideoModel;

class QVLoginObject : public ServerConnectionDelegate, public std::enable_shared_from_this<QVLoginObject> {
public:
    static constexpr const char* kLoginSucceed = "登录成功";
    static constexpr const char* kLoginFailed = "登录失败";
    // A sign-in the service accepted whose settings could not be written.
    static constexpr const char* kLoginNotKept = "登录信息保存失败，请检查存储空间";
    // How long the avatar of an outside identity may take to download.
    static constexpr double kAvatarTimeout = 15.0;

    // Makes the four request objects with this object as their delegate.
    static std::shared_ptr<QVLoginObject> init();

    // Sends the registration of the messenger identity; an empty fid or
    // mobileNO is set to "0" in the record first.
    void Register(const std::shared_ptr<QuelmoUserInfo>& info);
    // Sends the registration of an outside identity; an empty name becomes
    // "无名" in the model first. Downloads the avatar on the calling thread.
    void registerWithInfo(const std::shared_ptr<LoginModel>& model);
    // The token login with the stored user id.
    void loginWithToken(const std::string& token);
    // Records a share of the clip; the reply is ignored.
    void ShareRecord(const VideoModel& video);
    // Asks the messenger wrapper to refresh the stored messenger token.
    void refreshToken();
    // Asks the service for the profile of the user just signed in; the
    // reply is stored as the signed-in user's profile while that user is
    // still the one signed in.
    void loadUserInfo(const std::string& userID);

    // A login that ends before the service named the user leaves nothing
    // of itself: the login kind and the tokens its steps stored (the
    // service token, the messenger token) go. A user who is logged in
    // keeps them, so a late failing reply never undoes a login.
    static void forgetUnfinishedLogin();
    // Keeps a sign-in the service accepted: the login kind, then the user
    // id, the mark of a signed-in user, last, so that a settings file that
    // took the id took everything stored before it. The settings are then
    // forced to the disk on the store's writer, and kept runs on the main
    // queue: with false when they did not reach it (a full disk): the
    // sign-in would be gone after a restart, so it is not kept now either
    // (the unfinished login is forgotten) and must not be shown as done.
    // A progress overlay holds the screen until then; kept shows what
    // replaces it.
    static void keepSignIn(const std::string& userID, std::int64_t loginType, std::function<void(bool kept)> kept);
    // Forgets every token and account record of the outside services
    // (Weibo, WeChat, QQ, the messenger): those kept in the settings, the
    // messenger's token file and the last login's records in the share
    // managers. The logout runs it, and so does a login that did not finish.
    static void forgetOutsideAccounts();

    void receivedDataRegister(ServerConnection& request, const Json* reply);
    void receivedDataShare(ServerConnection& request, const Json* reply);
    void receivedDataTokenLogin(ServerConnection& request, const Json* reply);
    void receivedDataRegisterOther(ServerConnection& request, const Json* reply);
    void receivedDataUserInfo(ServerConnection& request, const Json* reply);

    const std::shared_ptr<QuelmoUserInfo>& userInfo() const { return userInfo_; }
    const std::shared_ptr<LoginModel>& infoModel() const { return infoModel_; }

    QVLoginObject() = default;

private:
    enum class Stored { Kept, NoUser, NotKept };
    // The steps of a successful registration; NoUser (nothing stored) when
    // the reply carries no usable user id, NotKept when the settings could
    // not be written.
    // Runs ended on the main queue with the outcome (at once for NoUser).
    void storeRegistration(ServerConnection& request, std::int64_t loginType, std::function<void(Stored)> ended);
    // Tells how a registration ended, forgetting an unfinished one.
    static void registrationEnded(Stored stored);

    std::shared_ptr<API> apiRegister_;
    std::shared_ptr<API> apiShare_;
    std::shared_ptr<API> apiTokenLogin_;
    std::shared_ptr<API> apiRegisterOther_;
    std::shared_ptr<API> apiUserInfo_;
    std::string userInfoID_;
    std::shared_ptr<QuelmoUserInfo> userInfo_;
    std::shared_ptr<LoginModel> infoModel_;
};

}  // namespace qv
