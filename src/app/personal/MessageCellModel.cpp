#include "app/personal/MessageCellModel.h"

#include "app/core/Utf16Text.h"
#include "app/data/ReplyFields.h"
#include "platform/base/Json.h"

namespace qv {

std::shared_ptr<MessageCellModel> MessageCellModel::initWithMessageDict(const Json* dict) {
    if (!dict || !dict->is_object()) return nullptr;
    auto model = std::make_shared<MessageCellModel>();
    model->objectedSelfWithDict(*dict);
    return model;
}

int32_t MessageCellModel::kindOfMidType(int64_t midType) {
    switch (midType) {
        case 0: return MessageKind_Plain;
        case 1:
        case 2:
        case 3:
        case 4: return static_cast<int32_t>(midType);
        default: return MessageKind_Unknown;
    }
}

void MessageCellModel::objectedSelfWithDict(const Json& dict) {
    messageID = ReplyFields::idText(dict, "mid");
    type = kindOfMidType(ReplyFields::int64Value(dict, "midtype"));
    otherID = ReplyFields::idText(dict, "userid");
    otherName = ReplyFields::text(dict, "username");
    otherPhotoUrl = ReplyFields::text(dict, "userportrait");
    userID = ReplyFields::idText(dict, "relationuid");
    videoThumbUrl = ReplyFields::text(dict, "urlthumb");
    videoID = ReplyFields::idText(dict, "videoid");
    // Lines are joined without a space.
    std::string text = ReplyFields::text(dict, "content");
    text = replaceAll(text, "\r\n", "");
    text = replaceAll(text, "\n", "");
    content = replaceAll(text, "\r", "");
    creatTime = ReplyFields::int64Value(dict, "createtime");
}

}  // namespace qv
