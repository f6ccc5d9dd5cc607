/*
 * Builds activity records from three sources: a JSON reply, a clip's label and an archived
 * dictionary. The reply path allocates a record and hands it to the filling method, so an existing
 * record can be refreshed by the same code. The two archive methods must agree on their key names,
 * because the reader skips a key it does not find and leaves that field at its default.
 */
#include "app/data/ActivityModel.h"

#include "app/data/AddLabelModel.h"
#include "app/data/ReplyFields.h"
#include "platform/base/Json.h"
#include "platform/base/PlistValue.h"

namespace qv {

std::shared_ptr<ActivityModel> ActivityModel::initWithJsonDict(const Json& dict) {
    if (!dict.is_object()) return nullptr;
    auto model = std::make_shared<ActivityModel>();
    model->objectedSelfWithDict(dict);
    return model;
}

void ActivityModel::objectedSelfWithDict(const Json& dict) {
    if (!dict.is_object()) return;
    activityId = ReplyFields::intValue(dict, "id");
    activityName = ReplyFields::text(dict, "name");
    goingActivityImageUrl = ReplyFields::text(dict, "picture");
    // One reply key feeds both image fields, so they are equal after every fill.
    pastActivityImageUrl = goingActivityImageUrl;
    activityDescription = ReplyFields::text(dict, "description");
    startDate = ReplyFields::text(dict, "startdate");
    endDate = ReplyFields::text(dict, "enddate");
    isFinished = ReplyFields::boolValue(dict, "isfinish");
}

std::shared_ptr<ActivityModel> ActivityModel::deepCopy() const {
    auto copy = std::make_shared<ActivityModel>(*this);
    // The copy constructor has carried the flag over, so a copy taken from a plain label has to be
    // reset here.
    copy->isLabelOrActivity = false;
    return copy;
}

std::shared_ptr<ActivityModel> ActivityModel::initWithLabelModel(const AddLabelModel& label) {
    auto model = std::make_shared<ActivityModel>();
    model->activityId = label.labelId;
    model->activityName = label.labelName;
    if (label.type == 1) {
        model->isLabelOrActivity = true;
        model->isFinished = true;
    }
    return model;
}

PlistValue ActivityModel::encodeWithCoder() const {
    PlistValue::Dictionary d;
    d["activityId"] = PlistValue(static_cast<std::int64_t>(activityId));
    d["activityName"] = activityName;
    return PlistValue(std::move(d));
}

std::shared_ptr<ActivityModel> ActivityModel::initWithCoder(const PlistValue& coder) {
    if (!coder.isDictionary()) return nullptr;
    auto model = std::make_shared<ActivityModel>();
    if (const PlistValue* id = coder.find("activityId")) {
        // The id is archived as 64 bits and narrowed back to the 32-bit field; an entry that
        // yields no integer leaves it 0.
        if (auto i = id->integer()) model->activityId = static_cast<int32_t>(*i);
    }
    if (const PlistValue* name = coder.find("activityName")) {
        if (name->string()) model->activityName = *name->string();
    }
    return model;
}

}  // namespace qv
