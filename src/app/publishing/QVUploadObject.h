#pragma once
// One upload of a post to the video service: the clip and its cover in one
// multipart request, then the creation of the video record from the server
// paths that came back. A publish job creates a video in the user's project
// and reports through application notifications and GlobalData; an
// anonymous job (sending to friends) creates a video reachable by its link
// and reports only to its three callbacks.
//
// The job keeps nothing between runs: the post carries its upload state,
// the step it reached and the server paths of its files, so a retried post
// skips what already succeeded. The start step runs on a worker thread of
// the upload queue; replies, progress, notifications and callbacks arrive
// on the main thread. A running request keeps its job alive.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/data/ServerConnection.h"
#include "platform/base/ObserverToken.h"
#include "platform/base/JsonFwd.h"

namespace qv {

class API;
class PostModel;
struct Notification;

// The kind of an upload job.
enum UploadJobType : int32_t {
    UploadJobType_Anonymous = 1,  // sending to friends: "api/v3/anonvideo/create"
    UploadJobType_Publish = 2,    // publishing into the user's project: "api/v3/video/create"
};

class QVUploadObject : public ServerConnectionDelegate, public std::enable_shared_from_this<QVUploadObject> {
public:
    using Callback = std::function<void()>;
    using Progress = std::function<void(double)>;

    // Creates the three requests and starts observing the two cancels.
    static std::shared_ptr<QVUploadObject> init();
    ~QVUploadObject() override;

    const std::shared_ptr<PostModel>& postModel() const { return postModel_; }
    void setPostModel(std::shared_ptr<PostModel> post) { postModel_ = std::move(post); }
    int32_t type() const { return type_; }
    void setType(int32_t type) { type_ = type; }
    void setSucess(Callback callback) { sucess_ = std::move(callback); }
    void setFail(Callback callback) { fail_ = std::move(callback); }
    void setProgress(Progress callback) { progress_ = std::move(callback); }

    // The start step: the first request the post still needs (file upload,
    // or the create when the files are up), or, for an anonymous post whose
    // video exists, the success callback at once. Sends and returns.
    void APIUploadVideoData();
    void APIPostVideoInfo();
    // Gives the post its create key: the one its draft row keeps, or a new
    // one stored there. Before the first create goes out.
    void ensureCreateKey();
    void APICreateVideoHtml();
    // Asks the service for the user's newest clips to learn whether an
    // earlier create whose answer was lost made the clip: those of the
    // post's project first, then every page of the user's projects and
    // clips (the draft may have been moved to another project since the
    // create went out, or out of any).
    void APIFindCreatedVideo();
    void APIFindCreatedVideoOfUser(int pageNum);

    // Replies of the three requests (main thread).
    void uploadFiledDataReceived(ServerConnection& request, const Json* reply);
    void upLoadProgress(ServerConnection& request, const Json& info);
    void postVideoDataReceived(ServerConnection& request, const Json* reply);
    void DataHtmlReceived(ServerConnection& request, const Json* reply);
    void createdVideoListReceived(ServerConnection& request, const Json* reply);

    // The clip record among a list reply's data (project records with their
    // "videos", one-clip entries, or an object with "videos") whose
    // "recordtime" is the given one; null when none is.
    static const Json* findVideoWithRecordTime(const Json& data, int64_t recordTime);
    // How many of the newest clips (or the user's projects) a page of the
    // look asks for, and the most pages of the user's it reads.
    static constexpr int kFindCreatedPageSize = 20;
    static constexpr int kFindCreatedMaxPages = 50;

    void setUploadResult(const Json& data);
    void postUserInfoProgress(const Json& info);
    void postSucess();
    void postErrorWith(int64_t resultCode);

    void upLoadCancel(const Notification& notification);
    void upLoadCancelWhenLogout(const Notification& notification);

    // The failure kind recorded for a result code of a failed publish.
    static int32_t failedTypeForCode(int64_t resultCode);

private:
    QVUploadObject();
    void fileUploadFinished(ServerConnection& request);
    // The publish create's end once the service holds the clip: the
    // create's reply data or the clip's record in a list have the same keys.
    void published(const Json& data);

    std::shared_ptr<API> APIUploadFiled_;
    std::shared_ptr<API> APIPostVideo_;
    std::shared_ptr<API> APICreadtVideo_;
    std::shared_ptr<API> APIFindCreated_;
    int32_t type_ = 0;
    // The service refused the create's key as used by another request: the
    // look that follows finishes the clip the key made.
    bool keyReused_ = false;
    // The page of the user's list the look reads; none while it reads the
    // post's project.
    std::optional<int> findPage_;
    std::shared_ptr<PostModel> postModel_;
    Callback sucess_;
    Callback fail_;
    Progress progress_;
    ObserverToken cancelObserver_;
    ObserverToken logoutObserver_;
};

}  // namespace qv
