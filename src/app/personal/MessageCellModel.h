#pragma once
// One message of the message centre, read from one object of the `data`
// array of the message-list reply.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/JsonFwd.h"

namespace qv {

// The kind of a message, from the reply's "midtype".
enum MessageKind : int32_t {
    MessageKind_Unknown = 0,  // a midtype this system does not handle
    MessageKind_Praise = 1,   // "赞了你的视频"
    MessageKind_Follow = 2,   // "关注了你"
    MessageKind_Comment = 3,  // "评论了我：" and the comment
    MessageKind_Reply = 4,    // "回复了我：" and the reply
    MessageKind_Plain = 5,    // midtype 0: no kind of its own
};

class MessageCellModel {
public:
    // No record for a value that is not an object.
    static std::shared_ptr<MessageCellModel> initWithMessageDict(const Json* dict);
    void objectedSelfWithDict(const Json& dict);
    // The kind of a "midtype" value.
    static int32_t kindOfMidType(int64_t midType);

    std::string messageID;
    int32_t type = MessageKind_Plain;
    std::string otherID;
    std::string otherName;
    std::string otherPhotoUrl;
    std::string userID;
    std::string videoThumbUrl;
    std::string videoID;
    std::string content;
    int64_t creatTime = 0;
};

}  // namespace qv
