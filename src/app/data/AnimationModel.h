#pragma once
// A start and end point with a duration (point texts as the platform writes
// points).
#include <string>

namespace qv {

class AnimationModel {
public:
    std::string startPoint;
    std::string endPoint;
    double time = 0;  // seconds
};

}  // namespace qv
