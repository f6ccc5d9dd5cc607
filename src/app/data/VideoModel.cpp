/*
 * Builds a clip record from a service reply and makes independent copies of it. Parsing overwrites
 * the reply-backed fields in place, so the same method serves a new record and the refresh of an
 * existing one. The state flags and typeFold are set only by the factory, after parsing, and a
 * refresh leaves them alone.
 */
#include "app/data/VideoModel.h"

#include "app/data/AddLabelModel.h"
#include "app/data/ReplyFields.h"
#include "platform/base/Json.h"

namespace qv {

VideoModel::VideoModel()
    : isPublicProject(true), labelModel(std::make_shared<AddLabelModel>()), videoPixelW(480), videoPixelH(480) {}

// Allocates no label model, because parsing replaces or clears that pointer anyway.
VideoModel::VideoModel(Empty) {}

std::shared_ptr<VideoModel> VideoModel::initDataWithJsonDict(const Json& dict) {
    if (!dict.is_object()) return nullptr;
    auto video = std::shared_ptr<VideoModel>(new VideoModel(Empty{}));
    video->objectedSelfWithDict(dict);
    video->isPraisedLoading = false;
    video->isDeleteLoading = false;
    video->isPartVideos = false;
    video->typeFold = 103;
    return video;
}

void VideoModel::objectedSelfWithDict(const Json& dict) {
    using F = ReplyFields;
    userID = F::idText(dict, "userid");
    videoID = F::idText(dict, "videoid");
    projectID = F::idText(dict, "projectid");
    thumbUrl = F::text(dict, "url_thumb");
    thumbUrlM = F::text(dict, "url_thumb_m");
    thumbUrlS = F::text(dict, "url_thumb_s");
    videoUrl = F::text(dict, "url_video");
    if (F::has(dict, "labelDetail")) {
        const Json& label = F::value(dict, "labelDetail");
        labelModel = std::make_shared<AddLabelModel>();
        labelModel->objectedSelfWithDict(label);
    } else {
        // Clears the label of an earlier parse; otherwise a refreshed record would keep one the
        // reply no longer has.
        labelModel.reset();
    }
    isComposite = F::intValue(dict, "isComposite");
    videoLength = F::floatValue(dict, "length");
    videoPixelW = F::intValue(dict, "pixelw");
    videoPixelH = F::intValue(dict, "pixelh");
    currentDay = F::intValue(dict, "currentday");
    status = F::intValue(dict, "status");
    isPraised = F::intValue(dict, "ispraised");
    praiseCount = F::intValue(dict, "praisecounter");
    shareCount = F::intValue(dict, "sharecounter");
    playCount = F::intValue(dict, "playcounter");
    bitrate = F::intValue(dict, "bitrate");
    recordTime = F::int64Value(dict, "recordtime");
    publishTime = F::int64Value(dict, "createtime");
    videoDes = F::cleanText(dict, "description");
    userName = F::text(dict, "username");
    portrait = F::text(dict, "portrait");
    commentCounter = F::intValue(dict, "commentcounter");
    isConcerned = F::boolValue(dict, "isconcerned");
}

std::shared_ptr<VideoModel> VideoModel::deepCopy() const {
    auto copy = std::make_shared<VideoModel>(*this);
    // The copy constructor shares the label pointer, so without this step an edit to the copy's
    // label would also change the original.
    copy->labelModel = labelModel ? labelModel->deepCopy() : nullptr;
    copy->isOpenDesc = false;
    return copy;
}

// Requires the video address and all three thumbnail sizes; a clip with a video address but no
// small thumbnail gives false.
bool VideoModel::isExistPlayUrl() const {
    if (videoUrl.empty()) return false;
    return !thumbUrl.empty() && !thumbUrlM.empty() && !thumbUrlS.empty();
}

}  // namespace qv
