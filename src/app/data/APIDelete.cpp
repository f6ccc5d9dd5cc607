/*
 * Deletes one clip and reports the end through one of two blocks. deleteVideo keeps the clip and
 * sends the request; the reply arrives in dataDeleteReceived, which either drops the matching
 * draft and calls sucess, or resets the clip's loading flag and calls failed with a result. The
 * blocks have to be set before the reply arrives, since an empty one is skipped.
 */
#include "app/data/APIDelete.h"

#include "app/data/API.h"
#include "app/data/APIResultNotiModel.h"
#include "app/data/GlobalData.h"
#include "app/data/VideoModel.h"
#include "platform/base/Bundle.h"
#include "platform/base/Json.h"

namespace qv {

// The object must already be owned by a shared_ptr, or shared_from_this throws. A null clip
// replaces the stored one but sends nothing and calls neither block.
void APIDelete::deleteVideo(const std::shared_ptr<VideoModel>& video) {
    videoModel = video;
    if (!video) return;
    deleteAPI_ = API::initWithDelegate(shared_from_this(), &APIDelete::dataDeleteReceived);
    deleteAPI_->api_DeleteVideo(video->videoID, video->projectID);
}

void APIDelete::dataDeleteReceived(ServerConnection& request, const Json*) {
    auto result = std::make_shared<APIResultNotiModel>();
    result->type = APIResultType_Delete;
    result->hasError = true;
    if (request.hasError()) {
        result->errorType = APIErrorType_Transport;
    } else if (request.statusCode() == 200 || request.statusCode() == 213) {
        // 213: already deleted, as by a delete whose reply was lost; the
        // clip is gone either way.
        if (videoModel) GlobalData::sharedInstance().deleteDraftifExistWith(videoModel->recordTime);
        if (sucess) sucess();
        return;
    } else {
        // 207 fails here with a text of its own; another code, say 500, gets the general one.
        int64_t code = request.statusCode();
        result->errorType = APIErrorType_ResultCode;
        result->errorCode = code;
        result->errorMessage = code == 207 ? Bundle::main().localizedString("DataHasDeleted")
                                           : Bundle::main().localizedString("ActionFailed");
    }
    // The clip is no longer being deleted; the caller hears why.
    if (videoModel) videoModel->isDeleteLoading = false;
    if (failed) failed(result);
}

}  // namespace qv
