#pragma once
// An activity (a campaign run by the service) as the screens that record or
// post for it know it.
#include <cstdint>
#include <string>

namespace qv {

class ActivityModel {
public:
    int32_t activityId = 0;
    std::string activityName;
};

}  // namespace qv
