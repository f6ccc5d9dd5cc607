#pragma once
// One notification as observers receive it.
#include <any>
#include <map>
#include <string>

namespace qv {

struct Notification {
    std::string name;
    std::any object;
    std::map<std::string, std::any> userInfo;
};

}  // namespace qv
