#include "app/data/PostModel.h"

#include "app/core/ObjectParseJson.h"
#include "app/core/ScreenOpeners.h"
#include "app/data/UploadResultModel.h"
#include "app/data/VideoModel.h"
#include "platform/base/Json.h"

namespace qv {

PostModel::PostModel()
    : videoModel(std::make_shared<VideoModel>()), uploadModel(std::make_shared<UploadResultModel>()) {}

Json PostModel::filterDict() const {
    if (filterString.empty()) return nullptr;
    auto parsed = parseJSONStringToNSDictionary(filterString);
    return parsed ? *parsed : Json();
}

void PostModel::setFilterDict(const Json& dict) {
    auto text = convertToJsonString(dict);
    filterString = text ? *text : std::string();
}

std::string PostModel::videoFilterUrl() const {
    const auto& name = ScreenOpeners::shared().renderedVideoName;
    if (!name) {
        // Without the catalogue's rule the clip itself would be taken for
        // the rendered file, and an export would write over the recording.
        reportMissingHook("rendered-video name", "the post has no file to render into or upload");
        return {};
    }
    std::string rendered = name(filterDict(), filterType);
    if (rendered.empty() || localVideoPath.empty()) return localVideoPath;
    auto slash = localVideoPath.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : localVideoPath.substr(0, slash);
    return folder.empty() ? rendered : folder + "/" + rendered;
}

bool PostModel::isReadyProcess() const { return !htmlUrl.empty() && videoModel && !videoModel->videoUrl.empty(); }

std::shared_ptr<PostModel> PostModel::deepCopy() const {
    auto copy = std::make_shared<PostModel>();
    copy->htmlUrl = htmlUrl;
    copy->createKey = createKey;
    copy->sendKey = sendKey;
    copy->localVideoPath = localVideoPath;
    copy->localImagePath = localImagePath;
    copy->videoPathFolder = videoPathFolder;
    copy->filterType = filterType;
    copy->filterString = filterString;
    copy->uploadFileType = uploadFileType;
    copy->progress = progress;
    copy->uploadType = uploadType;
    copy->editTime = editTime;
    copy->isInQueue = isInQueue;
    copy->isShareToBesides = isShareToBesides;
    copy->isShareToWeibo = isShareToWeibo;
    copy->createUnanswered = createUnanswered;
    copy->videoModel = videoModel ? videoModel->deepCopy() : nullptr;
    copy->uploadModel = uploadModel ? uploadModel->deepCopy() : nullptr;
    return copy;
}

}  // namespace qv
