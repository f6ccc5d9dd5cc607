#pragma once
// One project (a diary that collects clips day by day) with its clips and
// the index of the clip a list cell shows. Every entry of a paged feed
// becomes one; an entry without a clip list of its own is a one-clip entry.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/JsonFwd.h"

namespace qv {

class PlistValue;
class VideoModel;

class ProjectListModel {
public:
    std::string projectID;
    int32_t typeID = 0;
    std::string projectName;
    std::string projectInfo;
    int32_t category = 0;     // 1 marks a one-clip entry
    int32_t isPublic = 0;     // 1 public, 0 private
    int32_t durationDay = 0;  // 2147483647: a project without end
    int32_t currentDay = 0;
    int32_t status = 0;  // 0 running, 1 ended
    std::string userName;
    std::string userPhoto;
    std::string userID;
    int32_t isConcerned = 0;
    bool isConcernedLoading = false;
    int32_t currentIndex = 0;
    std::vector<std::shared_ptr<VideoModel>> videosArr;
    int32_t isUploaded = 0;
    std::string createTime;      // milliseconds as text
    std::string createTimeDate;  // "yyyy-MM-dd HH:mm:ss"
    bool isSelected = false;
    bool defaultSelected = false;
    bool isOpenDesc = false;
    bool isPerfect = false;

    static constexpr int32_t kDurationWithoutEnd = 2147483647;

    // The record of one feed or list entry; a value that is not a JSON
    // object gives no record.
    static std::shared_ptr<ProjectListModel> initDataWithJsonDict(const Json& dict);
    void objectedSelfWithDict(const Json& dict);
    void objectedDataToVideosArr(const Json& list);
    void objectedDataToActivityVideosArr(const Json& dict);
    // The one-clip project of the video detail page.
    static std::shared_ptr<ProjectListModel> initDetailVCDataWithJsonDict(const Json& dict);

    // Keyed archive: the seventeen archived fields as a dictionary.
    PlistValue encodeWithCoder() const;
    // A value that is not a dictionary gives no record; a missing key reads
    // as no text or 0.
    static std::shared_ptr<ProjectListModel> initWithCoder(const PlistValue& coder);

    double getModelHeight() const { return getModelHeightIsHomePage(false); }
    double getModelHeightIsHomePage(bool isHomePage) const;

    // A project with clips is as high as the feeds' clip cell
    // (ScreenOpeners::videoCellHeight); without that measure it is 0, logged
    // as an error.
    // The height of the empty-project cell, the same for every project.
    static constexpr double kNoVideoCellHeight = 78;
};

}  // namespace qv
