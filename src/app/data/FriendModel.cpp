/*
 * Builds a friend record from a reply's JSON: the factory checks the value's shape, and the
 * filling method, which does not, overwrites five fields and leaves isOperating as it was.
 */
#include "app/data/FriendModel.h"

#include "app/data/ReplyFields.h"
#include "platform/base/Json.h"

namespace qv {

std::shared_ptr<FriendModel> FriendModel::initWithFriendModelDict(const Json& dict) {
    if (!dict.is_object()) return nullptr;
    auto entry = std::make_shared<FriendModel>();
    entry->objectedSelfWithDict(dict);
    return entry;
}

void FriendModel::objectedSelfWithDict(const Json& dict) {
    using F = ReplyFields;
    userID = F::idText(dict, "userid");
    userName = F::cleanText(dict, "username");
    userPortrait = F::text(dict, "portrait");
    userInfo = F::cleanText(dict, "userinfo");
    followStatus = F::int64Value(dict, "status");
}

}  // namespace qv
