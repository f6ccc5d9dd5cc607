/*
 * Assembles what a share needs from a clip: texts, thumbnail and page address. The three full
 * builders follow one order: the project id first, because the address may use it, then fill,
 * whose placeholder the description can fall back on, then the thumbnail and the address. They
 * differ in where the owner's name and the cover come from. Every thumbnail ends in setThumbImage,
 * which decides between the cover and the default icon.
 */
#include "app/accounts/ShareInfoBuilder.h"

#include <fstream>
#include <iterator>

#include "app/core/AppSetting.h"
#include "app/core/StringAddition.h"
#include "app/core/UIImageCompress.h"
#include "app/data/PostModel.h"
#include "app/data/ProjectListModel.h"
#include "app/data/ServerConnection.h"
#include "app/data/ShareInfoModel.h"
#include "app/data/UserInfoModel.h"
#include "app/data/VideoModel.h"
#include "app/toolkit/NQImageCache.h"
#include "platform/base/Bundle.h"
#include "platform/ui/Image.h"

namespace qv {
namespace {

// A resource that is missing or cannot be opened gives an empty vector, not an error.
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
    // The title is built from the owner's name: "Ann" gives "Ann的视频".
    model.name = owner + "的视频";
    model.author = owner;
    model.defaultPlaceHold = placeholder;
    model.thumb = video.thumbUrl;
    model.source = ShareInfoModel::kSource;
}

}  // namespace

std::string ShareInfoBuilder::webBase() { return VideoServerBaseURL(); }

std::shared_ptr<ShareInfoModel> ShareInfoBuilder::modelWithPostModel(const PostModel& post) {
    auto model = std::make_shared<ShareInfoModel>();
    // Stands in for a post without a clip, so the fields come out with their defaults. It must
    // live as long as the reference below.
    const VideoModel empty;
    const VideoModel& video = post.videoModel ? *post.videoModel : empty;
    auto profile = AppSetting::getUserInfoModel<UserInfoModel>();
    // The name comes from the stored profile, not from the clip; a missing profile or an unusable
    // name gives the default.
    const std::string owner =
        profile && isValidString(profile->userName) ? profile->userName : ShareInfoModel::kDefaultUserName;
    model->projectID = video.projectID;
    fill(*model, video, owner, isMine(video) ? ShareInfoModel::kMineText : ShareInfoModel::kOthersText);
    model->desc = descriptionFor(video, model->defaultPlaceHold);
    // The cover is looked up in the image cache under its address; nothing is downloaded here.
    setThumbFromFile(*model, NQImageCache::filePathForKey(video.thumbUrl));
    // The base must end in a slash, as the path is appended directly. Project 7 and clip 9 give an
    // address ending in "/7/9".
    model->urlWithOutWebSource = webBase() + "share/" + std::to_string(ShareInfoModel::kClientType) + "/" +
                                 model->projectID + "/" + video.videoID;
    model->filePath = post.videoFilterUrl();
    return model;
}

std::shared_ptr<ShareInfoModel> ShareInfoBuilder::modelWithAnonymousPostModel(const PostModel& post) {
    auto model = std::make_shared<ShareInfoModel>();
    const VideoModel empty;
    const VideoModel& video = post.videoModel ? *post.videoModel : empty;
    model->projectID = video.projectID;
    // The stored profile is not read here: the default name stands in for the owner, and the
    // clip's own description and project name stay out of the text.
    fill(*model, video, ShareInfoModel::kDefaultUserName, ShareInfoModel::kOthersText);
    model->desc = ShareInfoModel::kOthersText;
    // The cover is the post's local image file, not a cached download.
    setThumbFromFile(*model, post.localImagePath);
    model->urlWithOutWebSource =
        webBase() + "anonvideo/play/" + std::to_string(ShareInfoModel::kClientType) + "/" + video.videoID;
    model->filePath = post.videoFilterUrl();
    return model;
}

void ShareInfoBuilder::CopyWithProjectModel(ShareInfoModel& model, const ProjectListModel& project,
                                            const VideoModel& video) {
    model.projectID = project.projectID;
    // The owner is the project's user name as it stands, without the fallback to a default name
    // that a post gets.
    fill(model, video, project.userName, isMine(video) ? ShareInfoModel::kMineText : ShareInfoModel::kOthersText);
    model.desc = descriptionFor(video, model.defaultPlaceHold);
    setThumbFromFile(model, NQImageCache::filePathForKey(video.thumbUrl));
    model.urlWithOutWebSource = webBase() + "share/" + std::to_string(ShareInfoModel::kClientType) + "/" +
                                model.projectID + "/" + video.videoID;
}

void ShareInfoBuilder::CopyWithProjectModel(ShareInfoModel& model, const ProjectListModel& project) {
    const auto index = project.currentIndex;
    // With three clips, indexes 0 to 2 pass and 3 does not. An empty slot in the list is refused
    // as well, and the payload then keeps its earlier content.
    if (index < 0 || static_cast<std::size_t>(index) >= project.videosArr.size() || !project.videosArr[index]) return;
    CopyWithProjectModel(model, project, *project.videosArr[index]);
}

void ShareInfoBuilder::setThumbImage(ShareInfoModel& model, std::shared_ptr<const Image> scaled,
                                     std::vector<std::uint8_t> data) {
    // The limit itself is already too much: data of exactly kThumbDataLimit bytes gets the icon.
    // Image and bytes are set together in both cases, so they do not come from different pictures.
    if (scaled && !data.empty() && data.size() < ShareInfoModel::kThumbDataLimit) {
        model.image = std::move(scaled);
        model.imageData = std::move(data);
        return;
    }
    model.image = Image::named("default_share_icon.png");
    model.imageData = defaultIconBytes();
}

void ShareInfoBuilder::setThumbFromFile(ShareInfoModel& model, const std::string& path) {
    std::shared_ptr<const Image> cover = path.empty() ? nullptr : Image::fromFile(path);
    auto scaled = compressedImageWithPix(cover, ShareInfoModel::kThumbMaxSide);
    std::vector<std::uint8_t> data;
    // Without a scaled image the data stays empty, which makes setThumbImage choose the default
    // icon. The bytes must be made before the image is moved away below.
    if (scaled) data = compressedData(*scaled);
    setThumbImage(model, std::move(scaled), std::move(data));
}

}  // namespace qv
