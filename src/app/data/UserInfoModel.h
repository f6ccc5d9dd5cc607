#pragma once
// A user's public profile.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/JsonFwd.h"

namespace qv {

class PlistValue;

class UserInfoModel {
public:
    std::string userID;
    std::string userName;
    std::string photoUrl;
    // Relation to the signed-in user: 1 not followed, 2 followed, 3 followed
    // as well, 4 the signed-in user's own profile.
    int32_t type = 0;
    bool hasMedal = false;
    int64_t countAttention = 0;
    int64_t countFans = 0;
    int64_t runProjectNum = 0;
    std::string description;

    // A value that is not a JSON object gives no record.
    static std::shared_ptr<UserInfoModel> initWithUserInfoDict(const Json& dict);
    void objectedSelfWithDict(const Json& dict);
    void defaultInit();

    PlistValue encodeWithCoder() const;
    static std::shared_ptr<UserInfoModel> initWithCoder(const PlistValue& coder);
};

}  // namespace qv
