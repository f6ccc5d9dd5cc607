#include "app/publishing/QVUploadObject.h"

#include <any>
#include <map>
#include <string>

#include "app/accounts/QVLoginManager.h"
#include "app/accounts/QVShareManager.h"
#include "app/accounts/ShareInfoBuilder.h"
#include "app/accounts/ShareInfoModel.h"
#include "app/accounts/ShareViewController.h"
#include "app/capture/CommonCameraTool.h"
#include "app/capture/QVDownloadObject.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/data/API.h"
#include "app/data/DBManager.h"
#include "app/data/IdempotencyKey.h"
#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "app/data/ProjectListModel.h"
#include "app/data/QVStatistics.h"
#include "app/data/ReplyFields.h"
#include "app/data/UploadResultModel.h"
#include "app/data/VideoModel.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/MainQueue.h"
#include "platform/ui/Toast.h"

namespace qv {

namespace {

constexpr int64_t kResultSuccess = 200;
constexpr int64_t kResultAnonymousBanned = 218;
constexpr const char* kUploadSucceededText = "上传成功";

int64_t recordTimeOf(const std::shared_ptr<PostModel>& post) {
    return post && post->videoModel ? post->videoModel->recordTime : 0;
}

}  // namespace

QVUploadObject::QVUploadObject() = default;

std::shared_ptr<QVUploadObject> QVUploadObject::init() {
    std::shared_ptr<QVUploadObject> job(new QVUploadObject());
    job->APIUploadFiled_ =
        API::initWithDelegate(job, &QVUploadObject::uploadFiledDataReceived, &QVUploadObject::upLoadProgress);
    job->APIPostVideo_ = API::initWithDelegate(job, &QVUploadObject::postVideoDataReceived);
    job->APICreadtVideo_ = API::initWithDelegate(job, &QVUploadObject::DataHtmlReceived);
    job->APIFindCreated_ = API::initWithDelegate(job, &QVUploadObject::createdVideoListReceived);
    std::weak_ptr<QVUploadObject> weak = job;
    auto& center = NotificationCenter::defaultCenter();
    job->cancelObserver_ = center.addObserver(NotificationUploadVideoCancel, [weak](const Notification& n) {
        if (auto self = weak.lock()) self->upLoadCancel(n);
    });
    job->logoutObserver_ = center.addObserver(NotificationUploadVideoCancelWhenLogout, [weak](const Notification& n) {
        if (auto self = weak.lock()) self->upLoadCancelWhenLogout(n);
    });
    return job;
}

QVUploadObject::~QVUploadObject() {
    cancelObserver_.reset();
    logoutObserver_.reset();
    if (APIUploadFiled_) APIUploadFiled_->cancel();
}

int32_t QVUploadObject::failedTypeForCode(int64_t resultCode) {
    switch (resultCode) {
        case 207: return 2;
        case 217: return 1;
        case 214: return 3;
        default: return 4;
    }
}

// --- the start step (a worker thread of the upload queue) ---

void QVUploadObject::APIUploadVideoData() {
    if (!postModel_ || !postModel_->videoModel) {
        logMessage(LogLevel::Warning, "an upload job without a post does nothing");
        return;
    }
    const int32_t step = postModel_->uploadFileType;
    if (type_ == UploadJobType_Publish) {
        ensureCreateKey();
        // The create needs a signed-in user; without one it would never be
        // sent nor answered, so the publish fails now and stays a draft.
        if (!AppSetting::isLogin()) {
            auto self = shared_from_this();
            dispatchMainAsync([self] { self->postErrorWith(0); });
            return;
        }
        if (step == UploadFileType_None) {
            APIUploadFiled_->api_fileUpload(*postModel_);
        } else if (postModel_->createUnanswered) {
            APIFindCreatedVideo();
        } else {
            APIPostVideoInfo();
        }
    } else if (type_ == UploadJobType_Anonymous) {
        // A send of new files is a new action; one whose files are up
        // keeps the key its unanswered create went with.
        if (step == UploadFileType_None || postModel_->sendKey.empty()) postModel_->sendKey = makeIdempotencyKey();
        if (step == UploadFileType_None) {
            APIUploadFiled_->api_fileUpload(*postModel_);
        } else if (step == UploadFileType_FileUploaded) {
            APICreateVideoHtml();
        } else {
            auto self = shared_from_this();
            dispatchMainAsync([self] {
                if (self->sucess_) self->sucess_();
            });
        }
    }
}

void QVUploadObject::ensureCreateKey() {
    if (!postModel_->createKey.empty()) return;
    postModel_->createKey = DBManager::createKeyOfDraft(*postModel_);
    if (!postModel_->createKey.empty()) return;
    postModel_->createKey = makeIdempotencyKey();
    // Kept with the draft before the create goes out, so a create sent
    // again after a restart carries the same key.
    DBManager::saveCreateKeyOfDraft(*postModel_, postModel_->createKey);
}

void QVUploadObject::APIPostVideoInfo() {
    // Until the service answers, the clip may come to exist there.
    postModel_->createUnanswered = true;
    APIPostVideo_->setIdempotencyKey(postModel_->createKey);
    APIPostVideo_->api_postVideoInfo(*postModel_);
}

void QVUploadObject::APIFindCreatedVideo() {
    const std::string uid = AppSetting::getUserID().value_or(std::string());
    const std::string& project = postModel_->videoModel->projectID;
    if (!project.empty() && project != "0") {
        findPage_.reset();
        APIFindCreated_->api_GetVideoListWithPjId(project, uid, "0", kFindCreatedPageSize);
    } else {
        APIFindCreatedVideoOfUser(0);
    }
}

void QVUploadObject::APIFindCreatedVideoOfUser(int pageNum) {
    findPage_ = pageNum;
    APIFindCreated_->api_getProjectListByFriendid(AppSetting::getUserID().value_or(std::string()), pageNum,
                                                  kFindCreatedPageSize);
}

void QVUploadObject::APICreateVideoHtml() {
    APICreadtVideo_->setIdempotencyKey(postModel_->sendKey);
    APICreadtVideo_->api_htmlCreated(*postModel_);
}

// --- the file upload ---

void QVUploadObject::upLoadProgress(ServerConnection&, const Json& info) {
    if (type_ == UploadJobType_Publish) {
        if (info.is_object()) postUserInfoProgress(info);
        return;
    }
    if (type_ != UploadJobType_Anonymous) return;
    const int64_t written = ReplyFields::int64Value(info, "totalBytesWritten");
    const int64_t expected = ReplyFields::int64Value(info, "totalBytesExpectedToWrite");
    if (expected == 0) return;
    if (progress_) progress_(static_cast<double>(written) / static_cast<double>(expected));
}

void QVUploadObject::postUserInfoProgress(const Json& info) {
    std::map<std::string, std::any> userInfo;
    for (const char* key : {"totalBytesWritten", "totalBytesExpectedToWrite"}) {
        userInfo[key] = ReplyFields::int64Value(info, key);
    }
    userInfo["bytesWritten"] = ReplyFields::int64Value(info, "bytesWritten");
    NotificationCenter::defaultCenter().post(NotificationUploadVideoProgress, std::any(recordTimeOf(postModel_)),
                                             std::move(userInfo));
}

void QVUploadObject::uploadFiledDataReceived(ServerConnection& request, const Json*) {
    if (type_ == UploadJobType_Publish) {
        if (request.hasError() || request.statusCode() != kResultSuccess) {
            postErrorWith(request.statusCode());
            return;
        }
        fileUploadFinished(request);
        APIPostVideoInfo();
    } else if (type_ == UploadJobType_Anonymous) {
        if (request.hasError() || request.statusCode() != kResultSuccess) {
            if (fail_) fail_();
            return;
        }
        fileUploadFinished(request);
        APICreateVideoHtml();
    }
}

void QVUploadObject::fileUploadFinished(ServerConnection& request) {
    setUploadResult(request.dict());
    postModel_->uploadFileType = UploadFileType_FileUploaded;
}

void QVUploadObject::setUploadResult(const Json& data) {
    if (!postModel_->uploadModel) postModel_->uploadModel = std::make_shared<UploadResultModel>();
    UploadResultModel& paths = *postModel_->uploadModel;
    paths.urlVideo = ReplyFields::text(data, "video_path");
    paths.urlL = ReplyFields::text(data, "thumb_l_path");
    paths.urlM = ReplyFields::text(data, "thumb_m_path");
    paths.urlS = ReplyFields::text(data, "thumb_s_path");
}

// --- the creates ---

void QVUploadObject::postVideoDataReceived(ServerConnection& request, const Json* reply) {
    if (request.idempotencyKeyReused()) {
        // The key's create was done, from a request that differed (the files
        // uploaded again after a restart, the description changed since):
        // the service holds the clip. It is looked for, not made again.
        keyReused_ = true;
        APIFindCreatedVideo();
        return;
    }
    // Any answer of the service says whether it made the clip; without one
    // (a broken connection, a lost reply) it may have.
    if (reply) postModel_->createUnanswered = false;
    if (request.hasError() || request.statusCode() != kResultSuccess) {
        postErrorWith(reply ? request.statusCode() : 0);
        return;
    }
    published(request.dict());
}

void QVUploadObject::createdVideoListReceived(ServerConnection& request, const Json* reply) {
    // Without a sure answer nothing is created: a second clip is worse than
    // a retry later.
    if (!reply) {
        postErrorWith(0);
        return;
    }
    if (request.hasError() || request.statusCode() != kResultSuccess) {
        postErrorWith(request.statusCode());
        return;
    }
    const Json* data = reply->is_object() && reply->contains("data") ? &(*reply)["data"] : nullptr;
    if (const Json* video = data ? findVideoWithRecordTime(*data, recordTimeOf(postModel_)) : nullptr) {
        logMessage(LogLevel::Info, "the service made the clip of an unanswered create; it is published once");
        postModel_->createUnanswered = false;
        published(*video);
        return;
    }
    // Not there: the rest of the user's clips, page by page, until a page
    // that is not full.
    if (!findPage_) {
        APIFindCreatedVideoOfUser(0);
        return;
    }
    if (data && data->is_array() && data->size() >= static_cast<size_t>(kFindCreatedPageSize) &&
        *findPage_ + 1 < kFindCreatedMaxPages) {
        APIFindCreatedVideoOfUser(*findPage_ + 1);
        return;
    }
    postModel_->createUnanswered = false;
    if (keyReused_) {
        // The clip the key made is no longer among the user's: it was
        // deleted since. Publishing again is a new create.
        keyReused_ = false;
        postModel_->createKey = makeIdempotencyKey();
        DBManager::saveCreateKeyOfDraft(*postModel_, postModel_->createKey);
    }
    APIPostVideoInfo();
}

const Json* QVUploadObject::findVideoWithRecordTime(const Json& data, int64_t recordTime) {
    if (recordTime == 0) return nullptr;
    if (data.is_object()) {
        if (data.contains("videos")) return findVideoWithRecordTime(data["videos"], recordTime);
        if (data.contains("videoid") && ReplyFields::int64Value(data, "recordtime") == recordTime) return &data;
        return nullptr;
    }
    if (!data.is_array()) return nullptr;
    for (const Json& entry : data) {
        if (const Json* found = findVideoWithRecordTime(entry, recordTime)) return found;
    }
    return nullptr;
}

void QVUploadObject::published(const Json& data) {
    VideoModel& video = *postModel_->videoModel;
    video.videoID = ReplyFields::idText(data, "videoid");
    video.projectID = ReplyFields::idText(data, "projectid");
    video.videoUrl = ReplyFields::text(data, "url_video");
    video.thumbUrl = ReplyFields::text(data, "url_thumb");
    video.thumbUrlM = ReplyFields::text(data, "url_thumb_m");
    video.thumbUrlS = ReplyFields::text(data, "url_thumb_s");

    // Local copies, so the own clip plays without a download.
    CommonCameraTool::saveVideoToMovieCacheIfUploadSuccess(video.videoUrl, postModel_->videoFilterUrl());
    QVDownloadObject::trimMovieCache({});  // the copy is the newest: it stays
    CommonCameraTool::saveImageToTempPicCacheIfUploadSuccess(video.thumbUrl, postModel_->localImagePath);

    // The status goes out on its own; the job does not wait for it.
    auto payload = ShareInfoBuilder::modelWithPostModel(*postModel_);
    if (postModel_->isShareToWeibo) {
        payload->setUrlWebSource(UrlWebSource_WeiBo);
        auto shared = postModel_->videoModel;
        QVShareManager::shareQueue()->shareWeibo(
            QVMessageObject::messageWithShareInfoModel(*payload),
            [shared] {
                if (shared) QVLoginManager::shareInstance().ShareRecord(*shared);
            },
            // Nobody waits on a screen for this status: a refusal is said
            // as the share screen says it.
            [](const Json* reply) {
                if (reply && QVShareManager::errorCodeOf(*reply) == ShareViewController::kErrorRepeated) {
                    toast::showText(ShareViewController::kAlreadyShared);
                } else {
                    toast::showError(ShareViewController::kShareFailed);
                }
            });
    }
    QVStatistics::defaultStatistics().setStatisticsClick("5001", "500100020");

    postSucess();

    auto projects = AppSetting::getProjectList<ProjectListModel>();
    for (const auto& project : projects) {
        if (project && project->projectID == video.projectID) {
            project->isUploaded = 1;
            AppSetting::changeProjectList(*project);
            break;
        }
    }
    QVStatistics::defaultStatistics().setStatisticsClick("5001", "500100002");
}

void QVUploadObject::DataHtmlReceived(ServerConnection& request, const Json*) {
    if (request.hasError()) {
        if (fail_) fail_();
        return;
    }
    if (request.statusCode() == kResultSuccess) {
        postModel_->uploadFileType = UploadFileType_AnonCreated;
        const Json& data = request.dict();
        VideoModel& video = *postModel_->videoModel;
        video.videoID = ReplyFields::idText(data, "videoid");
        video.videoUrl = ReplyFields::text(data, "url_video");
        video.thumbUrl = ReplyFields::text(data, "url_thumb_l");
        video.thumbUrlM = ReplyFields::text(data, "url_thumb_m");
        video.thumbUrlS = ReplyFields::text(data, "url_thumb_s");
        if (sucess_) sucess_();
        return;
    }
    if (request.statusCode() == kResultAnonymousBanned) AppSetting::saveBanAnonymousStatus(true);
    if (fail_) fail_();
}

// --- the ends of a publish job ---

void QVUploadObject::postSucess() {
    postModel_->uploadType = UploadStatusType_Succeeded;
    GlobalData::sharedInstance().videoUploadSucceed(postModel_);
    toast::showText(kUploadSucceededText);
    NotificationCenter::defaultCenter().post(NotificationUploadVideoSucess);
}

void QVUploadObject::postErrorWith(int64_t resultCode) {
    // The state comes first: GlobalData takes only a post that no longer uploads.
    postModel_->uploadType = UploadStatusType_Failed;
    postModel_->failedType = failedTypeForCode(resultCode);
    GlobalData::sharedInstance().videoUploadFailed(postModel_);
    NotificationCenter::defaultCenter().post(NotificationUploadDataError);
}

// --- cancels (posted on the main thread) ---

void QVUploadObject::upLoadCancel(const Notification& notification) {
    const auto* post = std::any_cast<std::shared_ptr<PostModel>>(&notification.object);
    if (!post || !*post || !(*post)->videoModel || !postModel_) return;
    if (recordTimeOf(*post) != recordTimeOf(postModel_)) return;
    APIUploadFiled_->cancel();
}

void QVUploadObject::upLoadCancelWhenLogout(const Notification&) {
    APIUploadFiled_->cancel();
    APIPostVideo_->cancel();
    APICreadtVideo_->cancel();
    APIFindCreated_->cancel();
}

}  // namespace qv
