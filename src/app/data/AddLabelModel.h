#pragma once
// The label or activity tag of a clip.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/JsonFwd.h"

namespace qv {

class AddLabelModel {
public:
    int32_t labelId = 0;
    std::string labelName;
    // 0 no label, 1 a label (the service's type 0), 2 an activity (its type 1).
    int32_t type = 0;

    // No value (null) gives no record; any other value gives a record filled
    // by objectedSelfWithDict (a value that is not an object stays empty).
    static std::shared_ptr<AddLabelModel> initDataWithJsonDict(const Json& value);
    void objectedSelfWithDict(const Json& value);
    void defaultStatus();
    std::shared_ptr<AddLabelModel> deepCopy() const;
};

}  // namespace qv
