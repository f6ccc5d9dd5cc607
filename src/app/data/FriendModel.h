#pragma once
// One entry of a follow or fan list.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/JsonFwd.h"

namespace qv {

class FriendModel {
public:
    std::string userID;
    std::string userName;
    std::string userPortrait;
    std::string userInfo;
    int64_t followStatus = 0;  // 0 not followed, 1 followed, 2 each other
    int64_t isOperating = 0;   // 1 while a follow request is under way

    // A value that is not a JSON object gives no record.
    static std::shared_ptr<FriendModel> initWithFriendModelDict(const Json& dict);
    void objectedSelfWithDict(const Json& dict);
};

}  // namespace qv
