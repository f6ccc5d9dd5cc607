#pragma once
// One fire-and-forget action of the shared action queue: it sends one
// request for its (weakly held) clip, project or comment and, when the reply
// arrives on the main thread, updates the record, clears its busy flag and
// reports the outcome as an application notification.
#include <memory>
#include <vector>

#include "app/data/ServerConnection.h"
#include "platform/base/JsonFwd.h"

namespace qv {

class API;
class APIResultNotiModel;
class CommentModel;
class ProjectListModel;
class VideoModel;

class APIObject : public ServerConnectionDelegate, public std::enable_shared_from_this<APIObject> {
public:
    APIObject();
    ~APIObject() override;

    std::weak_ptr<VideoModel> videoModel;
    std::weak_ptr<ProjectListModel> projectModel;
    std::weak_ptr<CommentModel> commentModel;

    // Sending methods, run on the action queue; each reads its record's ids
    // and sends one request (nothing when the record is gone).
    void praiseVideo();
    void unPraiseVideo();
    void deleteVideo();
    void deleteVideoInPjDetail();
    void attentionUser();
    void unAttentionUser();
    void UploadVideoPlayCount(const std::vector<Json>& counts);
    void apiGetBanAnonymousStatus();
    void createComment();

    // Reply handlers, on the main thread.
    void dataPraiseReceived(ServerConnection& request, const Json* reply);
    void dataUnPraiseReceived(ServerConnection& request, const Json* reply);
    void dataDeleteReceived(ServerConnection& request, const Json* reply);
    void dataDeleteInPjDetailReceived(ServerConnection& request, const Json* reply);
    void dataFollowReceived(ServerConnection& request, const Json* reply);
    void dataUnFollowReceived(ServerConnection& request, const Json* reply);
    void dataPlayCountReceived(ServerConnection& request, const Json* reply);
    void dataBanStatusReceived(ServerConnection& request, const Json* reply);
    void createCommentAPIDataReceived(ServerConnection& request, const Json* reply);

    static void postAPIResultWithNotiModel(const std::shared_ptr<APIResultNotiModel>& result);
    static void postCreateCommentAPIResultWithModel(const std::shared_ptr<APIResultNotiModel>& result);

private:
    enum class Praise { Praise, UnPraise };
    enum class Follow { Follow, UnFollow };
    void praiseReceived(Praise kind, ServerConnection& request);
    void followReceived(Follow kind, ServerConnection& request, const Json* reply);

    std::shared_ptr<API> praiseAPI_, unPraiseAPI_, deleteAPI_, deleteInPjDetailAPI_, followAPI_, unFollowAPI_,
        playCountAPI_, serverStatusAPI_, commentAPI_;
    std::vector<Json> uploadedCounts_;
};

}  // namespace qv
