#pragma once
// One clip: a published clip as the feeds, the detail page and the profile
// pages show it, and the clip of a post or draft on its way to the service.
// A plain mutable record shared by reference.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/JsonFwd.h"

namespace qv {

class AddLabelModel;

class VideoModel {
public:
    // A new local clip: 480 by 480 pixels, public project, an empty label.
    VideoModel();

    std::string userID;
    std::string videoID;
    std::string projectID;
    std::string projectName;
    bool isPublicProject = false;
    std::string thumbUrl;
    std::string thumbUrlM;
    std::string thumbUrlS;
    std::string videoUrl;
    std::string recordSessonKey;
    std::shared_ptr<AddLabelModel> labelModel;  // shared, not copied, when set
    bool isPartVideos = false;
    int32_t isComposite = 0;
    double videoLength = 0;
    int32_t videoPixelW = 0;
    int32_t videoPixelH = 0;
    int32_t currentDay = 0;
    int32_t status = 0;
    int32_t isPraised = 0;
    bool isPraisedLoading = false;
    int32_t praiseCount = 0;
    int32_t shareCount = 0;
    int32_t playCount = 0;
    int32_t bitrate = 0;
    int64_t recordTime = 0;   // milliseconds since 1970; the local identity
    int64_t publishTime = 0;  // milliseconds since 1970
    // Fold state of the description in a list cell: 101 fits, 102 unfolded,
    // 103 folded.
    int32_t typeFold = 0;
    bool isDeleteLoading = false;
    std::string videoDes;
    std::string userName;
    std::string portrait;
    int32_t commentCounter = 0;
    bool isConcerned = false;
    bool isOpenDesc = false;

    // The clip of a reply: all fields empty, then the reply's keys. A value
    // that is not a JSON object gives no record.
    static std::shared_ptr<VideoModel> initDataWithJsonDict(const Json& dict);
    void objectedSelfWithDict(const Json& dict);
    // Every field copied but isOpenDesc; the label copied by its own deepCopy.
    std::shared_ptr<VideoModel> deepCopy() const;
    bool isExistPlayUrl() const;
    // Always the empty text; the fallback path of an upgraded draft.
    std::string videoFilterUrl_useFor_2_0() const { return {}; }

private:
    struct Empty {};
    explicit VideoModel(Empty);
};

}  // namespace qv
