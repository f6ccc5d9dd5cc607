#include "app/accounts/ShareInfoModel.h"

#include <fstream>
#include <iterator>

#include "app/core/AppSetting.h"
#include "app/core/StringAddition.h"
#include "app/core/UIImageCompress.h"
#include "app/data/PostModel.h"
#include "app/data/ProjectListModel.h"
#include "app/data/ServerConnection.h"
#include "app/data/UserInfoModel.h"
#include "app/data/VideoModel.h"
#include "app/toolkit/NQImageCache.h"
#include "platform/base/Bundle.h"
#include "platform/ui/Image.h"

namespace qv {
namespace {

std::vector<std::uint8_t> defaultIconBytes() {
    auto path = Bundle::main().pathForResource("default_share_icon", "png");
    if (!path) return {};
    std::ifstream in(*path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool isMine(const VideoModel& video) { return video.userID == AppSetting::getUserID().value_or(std::string()); }

// The text under the title: "[project] description", "[project]",
// "description", or the placeholder.
std::string descriptionFor(const VideoModel& video, const std::string& placeholder) {
    const bool hasProject = isValidString(video.projectName);
    const bool hasText = isValidString(video.videoDes);
    if (hasProject && hasText) return "[" + video.projectName + "] " + video.videoDes;
    if (hasProject) return "[" + video.projectName + "]";
    if (hasText) return video.videoDes;
    return placeholder;
}

// The fields every form fills alike from the clip and the owner's name.
void fill(ShareInfoModel& model, const VideoModel& video, const std::string& owner, const std::string& placeholder) {
    model.userID = video.userID;
    model.name = owner + "的视频";
    model.author = owner;
    model.defaultPlaceHold = placeholder;
    model.thumb = video.thumbUrl;
    model.source = ShareInfoModel::kSource;
}

}  // namespace

std::string ShareInfoModel::webBase() { return VideoServerBaseURL(); }

std::shared_ptr<ShareInfoModel> ShareInfoModel::modelWithPostModel(const PostModel& post) {
    auto model = std::make_shared<ShareInfoModel>();
    const VideoModel empty;
    const VideoModel& video = post.videoModel ? *post.videoModel : empty;
    auto profile = AppSetting::getUserInfoModel<UserInfoModel>();
    const std::string owner = profile && isValidString(profile->userName) ? profile->userName : kDefaultUserName;
    model->projectID = video.projectID;
    fill(*model, video, owner, isMine(video) ? kMineText : kOthersText);
    model->desc = descriptionFor(video, model->defaultPlaceHold);
    model->setThumbFromFile(NQImageCache::filePathForKey(video.thumbUrl));
    model->urlWithOutWebSource = webBase() + "share/" + std::to_string(kClientType) + "/" + model->projectID + "/" +
                                 video.videoID;
    model->filePath = post.videoFilterUrl();
    return model;
}

std::shared_ptr<ShareInfoModel> ShareInfoModel::modelWithAnonymousPostModel(const PostModel& post) {
    auto model = std::make_shared<ShareInfoModel>();
    const VideoModel empty;
    const VideoModel& video = post.videoModel ? *post.videoModel : empty;
    model->projectID = video.projectID;
    fill(*model, video, kDefaultUserName, kOthersText);
    model->desc = kOthersText;
    model->setThumbFromFile(post.localImagePath);
    model->urlWithOutWebSource = webBase() + "anonvideo/play/" + std::to_string(kClientType) + "/" + video.videoID;
    model->filePath = post.videoFilterUrl();
    return model;
}

void ShareInfoModel::CopyWithProjectModel(const ProjectListModel& project, const VideoModel& video) {
    projectID = project.projectID;
    fill(*this, video, project.userName, isMine(video) ? kMineText : kOthersText);
    desc = descriptionFor(video, defaultPlaceHold);
    setThumbFromFile(NQImageCache::filePathForKey(video.thumbUrl));
    urlWithOutWebSource = webBase() + "share/" + std::to_string(kClientType) + "/" + projectID + "/" + video.videoID;
}

void ShareInfoModel::CopyWithProjectModel(const ProjectListModel& project) {
    const auto index = project.currentIndex;
    if (index < 0 || static_cast<std::size_t>(index) >= project.videosArr.size() || !project.videosArr[index]) return;
    CopyWithProjectModel(project, *project.videosArr[index]);
}

void ShareInfoModel::setUrlWebSource(std::int32_t code) {
    if (code == UrlWebSource_None) return;
    url_ = urlWithOutWebSource + "?shareto=" + std::to_string(code);
}

std::string ShareInfoModel::url() const { return url_.empty() ? urlWithOutWebSource : url_; }

void ShareInfoModel::setThumbImage(std::shared_ptr<const Image> scaled, std::vector<std::uint8_t> data) {
    if (scaled && !data.empty() && data.size() < kThumbDataLimit) {
        image = std::move(scaled);
        imageData = std::move(data);
        return;
    }
    image = Image::named("default_share_icon.png");
    imageData = defaultIconBytes();
}

void ShareInfoModel::setThumbFromFile(const std::string& path) {
    std::shared_ptr<const Image> cover = path.empty() ? nullptr : Image::fromFile(path);
    auto scaled = compressedImageWithPix(cover, kThumbMaxSide);
    std::vector<std::uint8_t> data;
    if (scaled) data = compressedData(*scaled);
    setThumbImage(std::move(scaled), std::move(data));
}

std::shared_ptr<QVImageObject> QVImageObject::object() { return std::make_shared<QVImageObject>(); }

std::shared_ptr<const Image> QVImageObject::image() const {
    if (imageData.empty()) return nullptr;
    return Image::decode(std::span<const std::uint8_t>(imageData.data(), imageData.size()));
}

std::shared_ptr<QVMediaObject> QVMediaObject::object() { return std::make_shared<QVMediaObject>(); }

std::shared_ptr<QVMessageObject> QVMessageObject::message() { return std::make_shared<QVMessageObject>(); }

std::shared_ptr<QVMessageObject> QVMessageObject::messageWithShareInfoModel(const ShareInfoModel& model) {
    auto message = std::make_shared<QVMessageObject>();
    message->text = model.defaultPlaceHold;
    auto media = std::make_shared<QVMediaObject>();
    media->objectID = model.projectID;
    media->title = model.name;
    media->description = model.desc;
    media->thumbnailData = model.imageData;
    media->videoUrl = model.url();
    message->mediaObject = std::move(media);
    return message;
}

}  // namespace qv
