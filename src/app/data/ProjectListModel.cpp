/*
 * Builds project records from service JSON, moves them to and from a keyed archive, and gives the
 * height of a record's list row. A feed entry fills the project's own fields first and its clips
 * second; the detail page goes the other way round and takes the project's fields from a clip
 * built first. The archive holds plain fields only, so a record read back has no clips and
 * measures as an empty project until some are added.
 */
#include "app/data/ProjectListModel.h"

#include <cstdio>

#include "app/core/CommonToolsMethods.h"
#include "app/core/ScreenOpeners.h"
#include "app/data/ReplyFields.h"
#include "app/data/VideoModel.h"
#include "platform/base/Json.h"
#include "platform/base/PlistValue.h"

namespace qv {

std::shared_ptr<ProjectListModel> ProjectListModel::initDataWithJsonDict(const Json& dict) {
    if (!dict.is_object()) return nullptr;
    auto project = std::make_shared<ProjectListModel>();
    project->objectedSelfWithDict(dict);
    project->currentIndex = 0;
    project->videosArr.clear();
    // A null "videos" counts as absent and makes a one-clip entry. An empty list does not: that
    // entry stays a project without clips and keeps the category it was sent with.
    if (ReplyFields::has(dict, "videos") && !ReplyFields::value(dict, "videos").is_null()) {
        project->objectedDataToVideosArr(ReplyFields::value(dict, "videos"));
    } else {
        project->objectedDataToActivityVideosArr(dict);
        // Set after objectedSelfWithDict, whose own reading of "category" would otherwise replace
        // the mark.
        project->category = 1;
    }
    project->isSelected = false;
    project->defaultSelected = false;
    project->isOpenDesc = false;
    project->isConcernedLoading = false;
    return project;
}

void ProjectListModel::objectedSelfWithDict(const Json& dict) {
    using F = ReplyFields;
    projectID = F::idText(dict, "projectid");
    typeID = F::intValue(dict, "typeid");
    projectName = F::cleanText(dict, "projectname");
    projectInfo = F::cleanText(dict, "projectinfo");
    category = F::intValue(dict, "category");
    // An entry that does not say is public, although the member itself starts at 0.
    isPublic = F::has(dict, "ispublic") ? F::intValue(dict, "ispublic") : 1;
    durationDay = F::intValue(dict, "durationday");
    currentDay = F::intValue(dict, "currentday");
    status = F::intValue(dict, "status");
    userName = F::cleanText(dict, "username");
    userPhoto = F::text(dict, "portrait");
    userID = F::idText(dict, "userid");
    isConcerned = F::intValue(dict, "isconcerned");
    isUploaded = F::intValue(dict, "isuploaded");
    double created = F::doubleValue(dict, "createtime");
    // "createtime" is in milliseconds. "%.0f" writes it without exponent or decimals, so
    // 1500000000000 is kept as those thirteen digits, while the date text is made from 1500000000
    // seconds.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", created);
    createTime = buffer;
    createTimeDate = CommonToolsMethods::NSDateToNSStringSince1970(created / 1000.0);
    isPerfect = F::intValue(dict, "isperfect") != 0;
}

// Appends without clearing, so the caller empties videosArr first. Elements that are not objects,
// or that give no clip, are left out, and a clip's index may therefore differ from its place in
// the reply.
void ProjectListModel::objectedDataToVideosArr(const Json& list) {
    if (!list.is_array()) return;
    for (const Json& element : list) {
        if (!element.is_object()) continue;
        if (auto video = VideoModel::initDataWithJsonDict(element)) videosArr.push_back(std::move(video));
    }
}

void ProjectListModel::objectedDataToActivityVideosArr(const Json& dict) {
    if (auto video = VideoModel::initDataWithJsonDict(dict)) videosArr.push_back(std::move(video));
}

std::shared_ptr<ProjectListModel> ProjectListModel::initDetailVCDataWithJsonDict(const Json& dict) {
    auto project = std::make_shared<ProjectListModel>();
    // The lines below read the clip's fields directly, so a value that is not an object is
    // replaced by an empty object instead of being passed on.
    auto video = VideoModel::initDataWithJsonDict(dict.is_object() ? dict : Json::object());
    project->currentIndex = 0;
    project->category = 1;
    project->isPublic = 1;
    project->isConcerned = video->isConcerned ? 1 : 0;
    project->userID = video->userID;
    project->userName = video->userName;
    project->projectID = video->projectID;
    project->userPhoto = video->portrait;
    // The move empties the local pointer, so this comes after the last field is copied from the
    // clip.
    project->videosArr.push_back(std::move(video));
    return project;
}

double ProjectListModel::getModelHeightIsHomePage(bool isHomePage) const {
    if (!videosArr.empty()) {
        const auto& measure = ScreenOpeners::shared().videoCellHeight;
        if (!measure) {
            reportMissingHook("clip row height", "the row is not shown");
            return 0.0;
        }
        return measure(*this, isHomePage);
    }
    return kNoVideoCellHeight;
}

}  // namespace qv

namespace qv {

namespace {

// Reads a number archived as an integer or as a real, the integer form winning when there is one;
// a missing key gives 0.
int32_t archivedInt(const PlistValue& coder, const char* key) {
    const PlistValue* v = coder.find(key);
    if (!v) return 0;
    double d = v->real().value_or(0.0);
    if (auto i = v->integer()) d = static_cast<double>(*i);
    // Only NaN differs from itself. It and values outside the 32-bit range are dealt with before
    // the cast, which is undefined for them: 3000000000 becomes 2147483647, and
    // kDurationWithoutEnd comes back unchanged.
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

}  // namespace

PlistValue ProjectListModel::encodeWithCoder() const {
    // Two of the flags are archived as reals, the other numbers as integers; archivedInt accepts
    // both forms.
    auto asFloat = [](int32_t v) { return PlistValue(static_cast<double>(static_cast<float>(v))); };
    PlistValue::Dictionary d;
    d["projectID"] = projectID;
    d["typeID"] = typeID;
    d["projectName"] = projectName;
    d["projectInfo"] = projectInfo;
    d["category"] = category;
    d["isPublic"] = asFloat(isPublic);
    d["durationDay"] = durationDay;
    d["currentDay"] = currentDay;
    d["status"] = status;
    d["userName"] = userName;
    d["userPhoto"] = userPhoto;
    d["userID"] = userID;
    d["isConcerned"] = isConcerned;
    // This key and "isperfect" are lower case, unlike their members. initWithCoder looks them up
    // in the same spelling, so a change on one side alone would read back as 0.
    d["isuploaded"] = asFloat(isUploaded);
    d["createTime"] = createTime;
    d["createTimeDate"] = createTimeDate;
    d["isperfect"] = isPerfect ? 1 : 0;
    return PlistValue(std::move(d));
}

// The clips, currentIndex and the selection and loading flags are not archived and keep their
// starting values here.
std::shared_ptr<ProjectListModel> ProjectListModel::initWithCoder(const PlistValue& coder) {
    if (!coder.isDictionary()) return nullptr;
    auto p = std::make_shared<ProjectListModel>();
    p->projectID = coder.textAt("projectID");
    p->typeID = archivedInt(coder, "typeID");
    p->projectName = coder.textAt("projectName");
    p->projectInfo = coder.textAt("projectInfo");
    p->category = archivedInt(coder, "category");
    p->isPublic = archivedInt(coder, "isPublic");
    p->durationDay = archivedInt(coder, "durationDay");
    p->currentDay = archivedInt(coder, "currentDay");
    p->status = archivedInt(coder, "status");
    p->userName = coder.textAt("userName");
    p->userPhoto = coder.textAt("userPhoto");
    p->userID = coder.textAt("userID");
    p->isConcerned = archivedInt(coder, "isConcerned");
    p->isUploaded = archivedInt(coder, "isuploaded");
    p->createTime = coder.textAt("createTime");
    p->createTimeDate = coder.textAt("createTimeDate");
    p->isPerfect = archivedInt(coder, "isperfect") != 0;
    return p;
}

}  // namespace qv
