#pragma once
// One clip on its way to the video service: its public record, local files,
// effect choice, share flags, upload status and step, and the server paths
// of its uploaded files. Changed on the main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/JsonFwd.h"

namespace qv {

class UploadResultModel;
class VideoModel;

// The upload status of a post.
enum UploadStatusType : int32_t {
    UploadStatusType_None = 0,       // taken off the pending list
    UploadStatusType_Uploading = 1,  // queued or uploading
    UploadStatusType_Failed = 2,     // not uploading: new, a draft, or failed
    UploadStatusType_Succeeded = 3,  // created on the service
};

// The upload step a post has reached.
enum UploadFileType : int32_t {
    UploadFileType_None = 0,          // nothing uploaded yet
    UploadFileType_FileUploaded = 1,  // cover and video uploaded
    UploadFileType_AnonCreated = 2,   // the anonymous video was created
};

class PostModel {
public:
    PostModel();

    std::shared_ptr<VideoModel> videoModel;  // shared, not copied, when set
    std::string localVideoPath;
    std::string localImagePath;
    std::string videoPathFolder;
    int64_t filterType = 0;
    std::string filterString;  // the effect choice as JSON text
    int64_t editTime = 0;      // milliseconds since 1970
    double progress = 0;
    int32_t uploadType = UploadStatusType_Failed;
    int32_t failedType = 0;
    int32_t uploadFileType = UploadFileType_None;
    std::shared_ptr<UploadResultModel> uploadModel;  // shared, not copied
    bool isInQueue = false;                          // stored: a publish's job is under way (GlobalData)
    bool isShareToBesides = false;
    bool isShareToWeibo = false;
    std::string htmlUrl;
    // A publish create went out and no answer of the service came back (the
    // connection broke, the reply was lost): the service may hold the clip
    // already. Kept in memory only; the next publish job looks first.
    bool createUnanswered = false;
    // The key the clip's create is sent with (see IdempotencyKey.h): made
    // once per clip and kept in its draft row (DBManager::createKeyOfDraft),
    // so a create sent again, after a restart too, creates one clip.
    std::string createKey;
    // The key the anonymous create of a send to friends goes with: made when
    // the send uploads its files, kept while its create goes unanswered, so
    // a send tried again creates one linkable clip. In memory only.
    std::string sendKey;

    // The effect choice parsed anew from filterString on every call; null
    // when there is none or the text is not JSON. Its "music" is the song's
    // path now (see setFilterDict).
    Json filterDict() const;
    // Stores the dictionary's compact JSON text; null stores none. A song
    // under the resources, the caches or the container is kept relative to
    // that folder ("resources:music/a.m4a"), so that a draft's music
    // survives the folder's move; a whole path stored earlier is read too.
    void setFilterDict(const Json& dict);

    // The path of the file to upload: the rendered-video name of the effect
    // choice (the catalogue's rule, ScreenOpeners::renderedVideoName) next to
    // the clip, or the clip itself when the name is empty. None, logged as an
    // error, when the rule is not installed.
    std::string videoFilterUrl() const;
    bool isReadyProcess() const;

    // failedType is not copied; the video and upload records are deep copies.
    std::shared_ptr<PostModel> deepCopy() const;
};

}  // namespace qv
