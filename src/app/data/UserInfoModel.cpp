/*
 * Fills a user profile from a service reply and converts it to and from a property-list
 * dictionary. Reply keys and stored keys are separate sets, so a change in the service's naming
 * need not touch saved records. The two coder methods have to agree on every key.
 */
#include "app/data/UserInfoModel.h"

#include "app/data/ReplyFields.h"
#include "platform/base/Json.h"
#include "platform/base/PlistValue.h"

namespace qv {

std::shared_ptr<UserInfoModel> UserInfoModel::initWithUserInfoDict(const Json& dict) {
    if (!dict.is_object()) return nullptr;
    auto user = std::make_shared<UserInfoModel>();
    user->objectedSelfWithDict(dict);
    return user;
}

void UserInfoModel::objectedSelfWithDict(const Json& dict) {
    using F = ReplyFields;
    userID = F::idText(dict, "userid");
    userName = F::text(dict, "username");
    photoUrl = F::text(dict, "portrait");
    // The reply's -1, 1 and 0 become 4, 2 and 1. Any other number leaves type as it was, which is
    // 0 on a new record.
    switch (F::int64Value(dict, "isconcerned")) {
        case -1: type = 4; break;
        case 1: type = 2; break;
        case 0: type = 1; break;
        default: break;
    }
    hasMedal = F::intValue(dict, "ismedal") != 0;
    countAttention = F::int64Value(dict, "councerncounter");
    countFans = F::int64Value(dict, "fanscounter");
    runProjectNum = F::int64Value(dict, "runpronum");
    description = F::text(dict, "userinfo");
}

void UserInfoModel::defaultInit() { *this = UserInfoModel{}; }

}  // namespace qv

namespace qv {

PlistValue UserInfoModel::encodeWithCoder() const {
    PlistValue::Dictionary d;
    d["userID"] = userID;
    d["username"] = userName;
    // The spelling "potrait" is part of the stored format; initWithCoder reads the same key, and
    // correcting only one side would lose the photo address.
    d["potrait"] = photoUrl;
    d["type"] = static_cast<int64_t>(type);
    d["councerncounter"] = countAttention;
    d["fanscounter"] = countFans;
    d["runProjectNum"] = runProjectNum;
    d["description"] = description;
    return PlistValue(std::move(d));
}

std::shared_ptr<UserInfoModel> UserInfoModel::initWithCoder(const PlistValue& coder) {
    if (!coder.isDictionary()) return nullptr;
    auto u = std::make_shared<UserInfoModel>();
    u->userID = coder.textAt("userID");
    u->userName = coder.textAt("username");
    u->photoUrl = coder.textAt("potrait");
    int64_t type = coder.integerAt("type");
    // Checked before narrowing: a stored 4294967298 would otherwise typically wrap to 2 and read
    // as "followed"; it becomes 0 instead.
    u->type = type > INT32_MAX || type < INT32_MIN ? 0 : static_cast<int32_t>(type);
    u->countAttention = coder.integerAt("councerncounter");
    u->countFans = coder.integerAt("fanscounter");
    u->runProjectNum = coder.integerAt("runProjectNum");
    u->description = coder.textAt("description");
    return u;
}

}  // namespace qv
