#pragma once
// An activity (a campaign run by the video service) or a plain label of a
// clip, as the banner, the activity page, the past list, the clip lists,
// the recording screen and the photo-movie preview know it.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/JsonFwd.h"

namespace qv {

class AddLabelModel;
class PlistValue;

class ActivityModel {
public:
    int32_t activityId = 0;             // "id"
    std::string activityName;           // "name"
    std::string goingActivityImageUrl;  // "picture": banner and activity page
    std::string pastActivityImageUrl;   // "picture": past list
    std::string activityDescription;    // "description"
    std::string startDate;              // "startdate", as delivered
    std::string endDate;                // "enddate", as delivered
    bool isFinished = false;            // "isfinish"
    bool isLabelOrActivity = false;     // true: a plain label

    // Null for a value that is not an object.
    static std::shared_ptr<ActivityModel> initWithJsonDict(const Json& dict);
    // Fills the fields from the reply keys; isLabelOrActivity is kept.
    void objectedSelfWithDict(const Json& dict);
    // Every field but isLabelOrActivity, which stays false.
    std::shared_ptr<ActivityModel> deepCopy() const;
    // The record a tapped label strip opens: label type 1 (a plain label)
    // is a label and finished, type 2 an activity, other types neither.
    static std::shared_ptr<ActivityModel> initWithLabelModel(const AddLabelModel& label);

    // Archive form: the id and the name only.
    PlistValue encodeWithCoder() const;
    static std::shared_ptr<ActivityModel> initWithCoder(const PlistValue& coder);
};

}  // namespace qv
