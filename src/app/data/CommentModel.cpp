/*
 * Fills a comment record from one entry of a reply, reading the ids and the publish time as id
 * text and the names, portrait and content as plain text.
 */
#include "app/data/CommentModel.h"

#include "app/data/ReplyFields.h"
#include "platform/base/Json.h"

namespace qv {

std::shared_ptr<CommentModel> CommentModel::initWithJsonDict(const Json& dict) {
    if (!dict.is_object()) return nullptr;
    auto comment = std::make_shared<CommentModel>();
    comment->objectedSelfWithDict(dict);
    return comment;
}

// The local fields (fakeCommentId, isFakeComment, createKey) are not touched, so they survive
// refilling a record.
void CommentModel::objectedSelfWithDict(const Json& dict) {
    using F = ReplyFields;
    videoId = F::idText(dict, "videoid");
    commentUserId = F::idText(dict, "commenter");
    commentUserName = F::text(dict, "commenter_name");
    commentUserPortraitUrl = F::text(dict, "commenter_portrait");
    commentTime = F::idText(dict, "publishtime");
    commentContent = F::text(dict, "comment");
    commentedUserId = F::idText(dict, "replyto");
    commentedUserName = F::text(dict, "replyto_name");
    commentId = F::idText(dict, "commentid");
}

}  // namespace qv
