/*
 * Queues Weibo work and routes the answers back to the blocks of the caller. A public method
 * stores its blocks, then adds an operation in which a QVWeiboObject builds the request and sends
 * it on the main thread. Answers from the Weibo application arrive in didReceiveWeiboResponse and
 * are told apart by kind; web replies arrive in didFinishLoadingWithResult or didFailWithError and
 * are told apart by tag. A login needs the authorisation first, because the user request reads the
 * token and id that it leaves in infoModel_.
 */
#include "app/accounts/QVShareManager.h"

#include <fstream>
#include <iterator>
#include <optional>

#include "app/accounts/LoginModel.h"
#include "app/accounts/QVLoginObject.h"
#include "app/accounts/ShareInfoModel.h"
#include "app/accounts/ShareKitConfig.h"
#include "app/core/AppSetting.h"
#include "app/data/ReplyFields.h"
#include "platform/base/Bundle.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/OperationQueue.h"
#include "platform/base/MainQueue.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/Toast.h"

namespace qv {
namespace {

constexpr const char* kRedirectPath = "/oauth2/default.html";

std::map<std::string, std::string> sampleUserInfo() {
    return {{"SSO_From", "QVShareManager"}, {"Other_Info_1", "1"}, {"Other_Info_2", "2"}, {"Other_Info_3", "3"}};
}

void dismissOverlay() {
    if (toast::isVisible()) toast::dismiss();
}

// Builds a kit request on the main thread and waits for it, as every Weibo
// operation but the hand-over does.
void onMainAndWait(const std::function<void()>& work) { DispatchQueue::main()->sync(work); }

// An empty result means the reply holds no error text; callers use that as the test for an
// accepted reply.
std::string errorOf(const Json& reply) { return ReplyFields::stringValue(reply, "error"); }

}  // namespace

std::int64_t QVShareManager::errorCodeOf(const Json& reply) {
    const Json& code = ReplyFields::value(reply, "error_code");
    // The kind is checked first so that only integers and strings are converted. An error_code of
    // 21332 or "21332" gives 21332, while true, null, 1.5 or a missing field gives 0.
    return code.is_number_integer() || code.is_string() ? ReplyFields::int64Value(reply, "error_code") : 0;
}

std::shared_ptr<QVShareManager> QVShareManager::shareQueue() {
    // Building the instance registers the kit, so the first call from anywhere has that effect.
    // Shared ownership is required because weak_from_this() is used for delegates and queued
    // blocks.
    static const auto* instance = new std::shared_ptr<QVShareManager>(
        std::make_shared<QVShareManager>());  // never destroyed: lives until the process ends
    return *instance;
}

QVShareManager::QVShareManager()
    : queue_(std::make_unique<OperationQueue>()), infoModel_(std::make_shared<LoginModel>()) {
    queue_->setMaxConcurrentOperationCount(kMaxConcurrentOperations);
    WeiboKit::enableDebugMode(false);
    WeiboKit::registerApp(kWeiboAppKey);
}

QVShareManager::~QVShareManager() = default;

void QVShareManager::weiboSSOGrantForLogin(bool forLogin, Success success) {
    // Flag and block must be set before the operation is queued: didReceiveWeiboResponse reads
    // both when the authorisation answer comes, and the flag decides whether it is treated as a
    // login.
    isForLogin_ = forLogin;
    success_ = std::move(success);
    weiboSSOGrant();
}

void QVShareManager::weiboSSOGrant() {
    auto object = std::make_shared<QVWeiboObject>();
    // The lambda shares ownership of the object, which keeps it alive until the operation has run,
    // after this method has returned.
    queue_->addOperation([object] { object->ssAPIWeiboGrant(); });
}

void QVShareManager::weiboGetUserInfoSuccess(UserInfoSuccess success) {
    successUserInfo_ = std::move(success);
    weiboGetUserInfo();
}

void QVShareManager::weiboGetUserInfo() {
    auto object = std::make_shared<QVWeiboObject>();
    auto model = infoModel_;
    // The operation gets the record itself, not a snapshot, so token and ID are read when it runs
    // rather than when it is queued.
    queue_->addOperation([object, model] { object->ssAPIWeiboGetUserInfo(model); });
}

void QVShareManager::shareWeibo(const std::shared_ptr<QVMessageObject>& message, Success success,
                                ShareFailure failure) {
    success_ = std::move(success);
    shareFailure_ = std::move(failure);
    auto object = std::make_shared<QVWeiboObject>();
    // Set before the operation is added, since another thread may start it at once.
    object->messageModel = message;
    queue_->addOperation([object] { object->ssAPIWeiboShare(); });
}

void QVShareManager::shareWeiboVideo(const std::shared_ptr<QVMessageObject>& message, Success success) {
    success_ = std::move(success);
    auto object = std::make_shared<QVWeiboObject>();
    object->messageModel = message;
    queue_->addOperation([object] { object->ssAPIWeiboVideoShare(); });
}

void QVShareManager::cancel() {
    auto object = std::make_shared<QVWeiboObject>();
    queue_->addOperation([object] { object->ssAPIWeiboShareCancel(); });
}

void QVShareManager::logoutWithSucess(Success success, Success failed) {
    logoutSucess_ = std::move(success);
    logoutFailed_ = std::move(failed);
    // The tag brings the reply back to the logout branch of didFinishLoadingWithResult, which runs
    // the success block.
    WeiboKit::logOutWithToken(AppSetting::getSinaToken().value_or(""), weak_from_this(), kTagLogout);
}

void QVShareManager::didReceiveWeiboResponse(const WBBaseResponse& response) {
    if (response.kind == WBBaseResponse::Kind::SendMessage) {
        // Only a message Weibo took counts as shared.
        if (response.statusCode != 0) return;
        std::weak_ptr<QVShareManager> weak = weak_from_this();
        dispatchMainAsync([weak] {
            // The slot is read when the queued work runs, so the block called is the one stored at
            // that moment.
            auto self = weak.lock();
            if (self && self->success_) self->success_();
        });
        return;
    }
    if (response.kind != WBBaseResponse::Kind::Authorize) return;
    // An authorisation counts only with status 0 and a token. Otherwise the overlay is removed and
    // nothing is saved, so an earlier stored token stays as it was.
    if (response.statusCode != 0 || response.accessToken.empty()) {
        dismissOverlay();
        return;
    }
    // Saved for both purposes, because ssAPIWeiboShare reads this token. Only a login goes on to
    // save it as the application's own token with login type 3.
    AppSetting::saveSinaToken(response.accessToken);
    if (isForLogin_) {
        AppSetting::saveToken(response.accessToken);
        AppSetting::saveLoginType(3);
        // Comes before the assignments so that whatever it sets cannot overwrite the new token, ID
        // and type.
        infoModel_->defaultStatus();
        infoModel_->token = response.accessToken;
        infoModel_->ID = response.userID;
        infoModel_->type = 3;
        // Runs after the record is complete, so the block may go straight on to
        // weiboGetUserInfoSuccess, which sends that token and ID.
        if (success_) success_();
        return;
    }
    if (success_) success_();
    NotificationCenter::defaultCenter().post(NotificationRequestSSOSucceed);
}

void QVShareManager::didFinishLoadingWithResult(const std::string& result, const std::string& tag) {
    // Handled before the reply is parsed: any reply to the logout request counts as done, whatever
    // its content.
    if (tag == kTagLogout) {
        if (logoutSucess_) logoutSucess_();
        return;
    }
    const Json reply = parseJson(result);
    if (tag == kTagUserInfo) {
        // A reply that is no user (refused, or not JSON at all) ends the login.
        if (!reply.is_object() || !errorOf(reply).empty()) {
            QVLoginObject::forgetUnfinishedLogin();
            dismissOverlay();
            return;
        }
        // Completes the record the authorisation began, so the block gets token, ID and type
        // together with name and avatar.
        infoModel_->name = ReplyFields::stringValue(reply, "name");
        infoModel_->urlPhoto = ReplyFields::stringValue(reply, "profile_image_url");
        if (successUserInfo_) successUserInfo_(infoModel_);
        return;
    }
    if (tag == kTagUploadText) {
        if (!reply.is_object()) {
            shareFailed(nullptr);
            return;
        }
        if (!errorOf(reply).empty()) {
            // With an error text and error_code 21332, the stored token is removed before the
            // failure is reported. The next shareWeibo then finds no token and stops before
            // sending anything. Other codes leave the token in place.
            if (errorCodeOf(reply) == kErrorTokenInvalid) AppSetting::removeSinaToken();
            shareFailed(&reply);
            return;
        }
        // The notification goes out on the thread that delivered the reply, whereas the block is
        // queued for the main thread, so observers must not assume the main thread.
        NotificationCenter::defaultCenter().post(NotificationRequestShareSucceed);
        std::weak_ptr<QVShareManager> weak = weak_from_this();
        dispatchMainAsync([weak] {
            auto self = weak.lock();
            if (self && self->success_) self->success_();
        });
    }
}

void QVShareManager::shareFailed(const Json* reply) {
    if (reply) {
        NotificationCenter::defaultCenter().post(NotificationRequestShareFailed, *reply);
    } else {
        NotificationCenter::defaultCenter().post(NotificationRequestShareFailed);
    }
    std::optional<Json> copy;
    // The block runs later, when the Json the caller points to, a local of
    // didFinishLoadingWithResult, may be gone; hence the copy. The optional keeps "no reply"
    // distinct from a reply.
    if (reply) copy = *reply;
    std::weak_ptr<QVShareManager> weak = weak_from_this();
    dispatchMainAsync([weak, copy = std::move(copy)] {
        auto self = weak.lock();
        // The pointer refers to the copy inside this queued work, so the failure block must not
        // keep it beyond the call.
        if (self && self->shareFailure_) self->shareFailure_(copy ? &*copy : nullptr);
    });
}

void QVShareManager::didFailWithError(const std::string& /*error*/, const std::string& tag) {
    if (tag == kTagUploadText) {
        // No reply exists here, which the null pointer tells the failure block and the missing
        // object tells the observers.
        shareFailed(nullptr);
    } else if (tag == kTagUserInfo) {
        QVLoginObject::forgetUnfinishedLogin();
        dismissOverlay();
    }
}

// Returning from here means only that the request was handed over; the outcome arrives later in
// didReceiveWeiboResponse. The operation waits for the main thread, so it holds one of the queue's
// five places meanwhile.
void QVWeiboObject::ssAPIWeiboGrant() {
    onMainAndWait([] {
        WBAuthorizeRequest request;
        request.redirectURI = ServiceHosts::current().weiboApiBase() + kRedirectPath;
        request.scope = "all";
        request.userInfo = sampleUserInfo();
        if (!WeiboKit::sendRequest(request)) logMessage(LogLevel::Warning, "Weibo cannot be reached");
    });
}

void QVWeiboObject::ssAPIWeiboGetUserInfo(const std::shared_ptr<LoginModel>& model) {
    // Without a model both values stay empty and the request is still made. They are copied into
    // locals so that the main-thread work does not read the record.
    const std::string token = model ? model->token : std::string();
    const std::string uid = model ? model->ID : std::string();
    onMainAndWait([token, uid] {
        WeiboKit::requestWithAccessToken(token, ServiceHosts::current().weiboApiBase() + "/2/users/show.json", "GET",
                                         {{"access_token", token}, {"uid", uid}}, QVShareManager::shareQueue(),
                                         QVShareManager::kTagUserInfo);
    });
}

void QVWeiboObject::ssAPIWeiboShare() {
    const std::string token = AppSetting::getSinaToken().value_or("");
    if (token.empty()) {
        // Only an authorised user's token posts; without one nothing is sent.
        logMessage(LogLevel::Error, "no Weibo token: the status is not posted");
        // Queued for the main thread because this runs on the operation queue; here the
        // notification is therefore posted on the main thread too, not just the block.
        dispatchMainAsync([] { QVShareManager::shareQueue()->shareFailed(nullptr); });
        return;
    }
    std::string status = messageModel ? messageModel->text : std::string();
    // The address is appended without a separator: text "Look" and address "A" give "LookA", so
    // any space must already be in the text.
    if (messageModel && messageModel->mediaObject) status += messageModel->mediaObject->videoUrl;
    const auto hosts = ServiceHosts::current();
    // An image selects the upload host and its own tag, with the picture sent as raw bytes. The
    // return below keeps the same status from also being posted as plain text.
    if (messageModel && messageModel->imageObject) {
        std::map<std::string, WBHttpParam> params{{"source", std::string(kWeiboAppKey)},
                                                  {"status", status},
                                                  {"access_token", token},
                                                  {"pic", WBHttpParam::bytes(messageModel->imageObject->imageData)}};
        onMainAndWait([&] {
            WeiboKit::requestWithAccessToken(token, hosts.weiboUploadBase() + "/2/statuses/upload.json", "POST", params,
                                             QVShareManager::shareQueue(), QVShareManager::kTagUploadImage);
        });
        return;
    }
    std::map<std::string, WBHttpParam> params{
        {"source", std::string(kWeiboAppKey)}, {"status", status}, {"access_token", token}};
    // Capturing by reference works because onMainAndWait returns only after the work has run,
    // while token, hosts and params still exist.
    onMainAndWait([&] {
        WeiboKit::requestWithAccessToken(token, hosts.weiboApiBase() + "/2/statuses/update.json", "POST", params,
                                         QVShareManager::shareQueue(), QVShareManager::kTagUploadText);
    });
}

WBMessageObject QVWeiboObject::getWeiboObject() const {
    WBMessageObject message;
    // Without a messageModel the result has neither text nor media. With one, a video object is
    // attached even when mediaObject is null, and then it carries only the icon.
    if (!messageModel) return message;
    message.text = messageModel->text;
    auto video = std::make_shared<WBVideoObject>();
    if (const auto& media = messageModel->mediaObject) {
        video->objectID = media->objectID;
        video->title = media->title;
        video->description = media->description;
        video->videoUrl = media->videoUrl;
        video->scheme = media->videoUrl;
    }
    // If the icon is not in the bundle, the thumbnail simply stays empty and the message is still
    // built.
    if (auto path = Bundle::main().pathForResource("default_share_icon", "png")) {
        std::ifstream in(*path, std::ios::binary);
        video->thumbnailData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    message.mediaObject = std::move(video);
    return message;
}

void QVWeiboObject::ssAPIWeiboVideoShare() {
    WBSendMessageToWeiboRequest request;
    request.message = getWeiboObject();
    request.userInfo = sampleUserInfo();
    request.shouldOpenWeiboAppInstallPageIfNotInstalled = false;
    // The kit hands the message over on the main thread, where URLs open.
    dispatchMainAsync([request] {
        if (!WeiboKit::sendRequest(request)) logMessage(LogLevel::Warning, "Weibo cannot be reached for the share");
    });
}

void QVWeiboObject::ssAPIWeiboShareCancel() {}

}  // namespace qv
