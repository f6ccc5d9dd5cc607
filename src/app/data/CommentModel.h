#pragma once
// One comment on a clip.
#include <memory>
#include <string>

#include "platform/base/JsonFwd.h"

namespace qv {

class CommentModel {
public:
    std::string videoId;
    std::string commentUserId;
    std::string commentUserName;
    std::string commentUserPortraitUrl;
    std::string commentTime;  // milliseconds since 1970 as decimal text
    std::string commentContent;
    std::string commentedUserId;
    std::string commentedUserName;
    std::string commentId;
    std::string fakeCommentId;  // local id of an unconfirmed comment
    bool isFakeComment = false;
    // The key its create is sent with (see IdempotencyKey.h); empty sends none.
    std::string createKey;

    // A value that is not a JSON object gives no record.
    static std::shared_ptr<CommentModel> initWithJsonDict(const Json& dict);
    void objectedSelfWithDict(const Json& dict);
};

}  // namespace qv
