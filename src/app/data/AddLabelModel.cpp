/*
 * Turns the service's label entry into a record, shifting its type up by one so that 0 stays free
 * for "no label".
 */
#include "app/data/AddLabelModel.h"

#include "app/data/ReplyFields.h"
#include "platform/base/Json.h"

namespace qv {

std::shared_ptr<AddLabelModel> AddLabelModel::initDataWithJsonDict(const Json& value) {
    // A discarded value is what the JSON library yields for text it could not parse without
    // throwing.
    if (value.is_null() || value.is_discarded()) return nullptr;
    auto label = std::make_shared<AddLabelModel>();
    label->objectedSelfWithDict(value);
    return label;
}

void AddLabelModel::objectedSelfWithDict(const Json& value) {
    if (!value.is_object()) return;
    labelId = ReplyFields::intValue(value, "id");
    labelName = ReplyFields::text(value, "name");
    int32_t serviceType = ReplyFields::intValue(value, "type");
    // Service type 0 becomes 1 and 1 becomes 2; the largest value is kept, since adding one would
    // overflow.
    type = serviceType == INT32_MAX ? serviceType : serviceType + 1;
}

void AddLabelModel::defaultStatus() {
    type = 1;
    labelId = 0;
    labelName.clear();
}

std::shared_ptr<AddLabelModel> AddLabelModel::deepCopy() const { return std::make_shared<AddLabelModel>(*this); }

}  // namespace qv
