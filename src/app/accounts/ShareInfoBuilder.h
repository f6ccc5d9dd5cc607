#pragma once
// Fills the share payload (app/data/ShareInfoModel.h) of a clip: from a post
// just published under the user's account or anonymously, or from a project
// and one of its clips; with the cover scaled and compressed into the
// thumbnail, or the default share icon.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class Image;
class PostModel;
class ProjectListModel;
class ShareInfoModel;
class VideoModel;

class ShareInfoBuilder {
public:
    // A clip just posted under the user's account.
    static std::shared_ptr<ShareInfoModel> modelWithPostModel(const PostModel& post);
    // A clip posted anonymously: its page is the anonymous play page.
    static std::shared_ptr<ShareInfoModel> modelWithAnonymousPostModel(const PostModel& post);
    // Refills every field of the payload but filePath and url from a project
    // and one of its clips.
    static void CopyWithProjectModel(ShareInfoModel& model, const ProjectListModel& project, const VideoModel& video);
    // The same with the project's clip at its current index (nothing when
    // the index is outside its list).
    static void CopyWithProjectModel(ShareInfoModel& model, const ProjectListModel& project);

    // Takes the scaled cover and its compressed data when the data stays
    // under the limit; otherwise the default share icon and its file bytes.
    static void setThumbImage(ShareInfoModel& model, std::shared_ptr<const Image> scaled,
                              std::vector<std::uint8_t> data);
    // The cover file at path, scaled and compressed, or the default icon.
    static void setThumbFromFile(ShareInfoModel& model, const std::string& path);

    // The video service's web base ("…/snsvideo/").
    static std::string webBase();
};

}  // namespace qv
