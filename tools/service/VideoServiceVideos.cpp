// Praise, delete, report, detail, comments, follows and the video feeds.
#include "VideoService.h"

namespace qv::service {

// Serves both directions: "on" is the state the caller wants, not a toggle. Repeating a call
// therefore changes nothing and is answered with kAlreadyDone.
Reply VideoService::praise(const Call& call, bool on) {
    Viewer v = viewer(call);
    if (v.uid == 0) {
        return envelope(kTokenInvalid);
    }
    auto vid = integer(call, "videoid");
    if (!vid) {
        return invalid("\"videoid\" is missing");
    }
    auto video = liveVideo(*vid);
    if (!video) {
        return envelope(kGone);
    }
    if (!visibleTo(*video, v.uid)) {
        return envelope(kPrivate);
    }
    // Besides avoiding a second row, this keeps the owner from being told twice: of two praises in
    // a row, the first inserts and sends a message, and the second stops here.
    bool praised = db_.scalar("SELECT COUNT(*) FROM praises WHERE uid = ? AND videoid = ?", {v.uid, *vid}) > 0;
    if (praised == on) {
        return envelope(kAlreadyDone);
    }
    if (on) {
        db_.run("INSERT INTO praises(uid, videoid) VALUES (?, ?)", {v.uid, *vid});
        // Kind 1 is listed among the notifications in messageList. Withdrawing the praise below
        // sends nothing and leaves this message in place.
        addMessage((*video)["uid"].get<int64_t>(), 1, v.uid, *vid, "赞了你的视频");
    } else {
        db_.run("DELETE FROM praises WHERE uid = ? AND videoid = ?", {v.uid, *vid});
    }
    return envelope(kSuccess);
}

Reply VideoService::videoDelete(const Call& call) {
    Viewer v = viewer(call);
    if (v.uid == 0) {
        return envelope(kTokenInvalid);
    }
    auto vid = integer(call, "videoid");
    // Anonymous clips are filtered out here, so even the user who uploaded one is told it is gone.
    // Deleted clips are let through on purpose, so that the owner can be told that the deletion
    // was already done.
    auto video = vid ? db_.one("SELECT uid, deleted FROM videos WHERE id = ? AND anonymous = 0", {*vid}) : std::nullopt;
    if (!video) {
        return envelope(kGone);
    }
    // Only the owner learns anything of the clip, its deletion included.
    if ((*video)["uid"].get<int64_t>() != v.uid) {
        return invalid("only the owner deletes a video");
    }
    if ((*video)["deleted"].get<int64_t>() != 0) {
        return envelope(kAlreadyDone);
    }
    // Only sets a flag; the row stays, and the feeds leave it out by asking for deleted = 0.
    // commentDelete joins on this row, so comments on a deleted clip can still be removed.
    db_.run("UPDATE videos SET deleted = 1 WHERE id = ?", {*vid});
    return envelope(kSuccess);
}

// Follows or unfollows, with "on" as the wanted state. The other user must exist, so that no
// follow points at an unknown id, and it must not be the viewer himself.
Reply VideoService::concern(const Call& call, bool on) {
    Viewer v = viewer(call);
    if (v.uid == 0) {
        return envelope(kTokenInvalid);
    }
    auto other = integer(call, "concerneduid");
    if (!other || !db_.one("SELECT id FROM users WHERE id = ?", {*other})) {
        return envelope(kGone);
    }
    if (*other == v.uid) {
        return invalid("a user does not follow himself");
    }
    // A relation of 0 means the viewer does not follow the other user; any other value counts as
    // following.
    bool following = relation(v.uid, *other) != 0;
    if (following == on) {
        return envelope(kAlreadyDone, {{"status", relation(v.uid, *other)}});
    }
    if (on) {
        db_.run("INSERT INTO follows(uid, fuid, created) VALUES (?, ?, ?)", {v.uid, *other, nowMs()});
        // The videoid is 0 because a follow concerns no clip.
        addMessage(*other, 2, v.uid, 0, "关注了你");
    } else {
        db_.run("DELETE FROM follows WHERE uid = ? AND fuid = ?", {v.uid, *other});
    }
    // The relation is asked for again because the row has just changed; a value kept from before
    // would report the old state.
    return envelope(kSuccess, {{"status", relation(v.uid, *other)}});
}

// Needs a "projectid" but does not look it up, and a missing "videoid" is stored as 0. Someone who
// is not signed in can report too, with uid 0.
Reply VideoService::report(const Call& call) {
    Viewer v = viewer(call);
    if (v.rejected) {
        return envelope(kTokenInvalid);
    }
    auto pid = integer(call, "projectid");
    if (!pid) {
        return invalid("\"projectid\" is missing");
    }
    db_.run("INSERT INTO reports(uid, projectid, videoid, content, created) VALUES (?, ?, ?, ?, ?)",
            {v.uid, *pid, integer(call, "videoid").value_or(0), call.paramOr("content"), nowMs()});
    return envelope(kSuccess);
}

Reply VideoService::videoDetail(const Call& call) {
    Viewer v = viewer(call);
    if (v.rejected) {
        return envelope(kTokenInvalid);
    }
    auto vid = integer(call, "videoid");
    auto video = vid ? liveVideo(*vid) : std::nullopt;
    if (!video) {
        return envelope(kGone);
    }
    // Comes after the test for existence, so a caller can tell a clip that is gone from one that
    // is merely closed to him.
    if (!visibleTo(*video, v.uid)) {
        return envelope(kPrivate);
    }
    return envelope(kSuccess, videoRecord(*video, v.uid));
}

// All tests run before the insert, so a refused comment leaves neither a row nor a message.
Reply VideoService::commentCreate(const Call& call) {
    Viewer v = viewer(call);
    if (v.uid == 0) {
        return envelope(kTokenInvalid);
    }
    auto vid = integer(call, "videoid");
    auto video = vid ? liveVideo(*vid) : std::nullopt;
    if (!video) {
        return envelope(kGone);
    }
    if (!visibleTo(*video, v.uid)) {
        return envelope(kPrivate);
    }
    std::string text = call.paramOr("comment");
    if (text.empty()) {
        return invalid("\"comment\" is empty");
    }
    if (sensitive(text)) {
        return envelope(kSensitive);
    }
    int64_t replyto = integer(call, "replyto").value_or(0);
    // An unknown user to reply to does not fail the call: the comment is kept as a plain one, and
    // no reply message is sent to an id that does not exist.
    if (replyto != 0 && !db_.one("SELECT id FROM users WHERE id = ?", {replyto})) {
        replyto = 0;
    }
    int64_t cid = db_.run("INSERT INTO comments(videoid, uid, replyto, comment, created) VALUES (?, ?, ?, ?, ?)",
                          {*vid, v.uid, replyto, text, nowMs()});
    int64_t owner = (*video)["uid"].get<int64_t>();
    addMessage(owner, 3, v.uid, *vid, text);
    // Spares the owner a second message for the same comment. If user 5 owns the clip, a reply to
    // 5 sends only kind 3 to 5, while a reply to user 8 sends kind 3 to 5 and kind 4 to 8.
    if (replyto != 0 && replyto != owner) {
        addMessage(replyto, 4, v.uid, *vid, text);
    }
    return envelope(kSuccess, commentRecord(*db_.one("SELECT * FROM comments WHERE id = ?", {cid})));
}

Reply VideoService::commentDelete(const Call& call) {
    Viewer v = viewer(call);
    if (v.uid == 0) {
        return envelope(kTokenInvalid);
    }
    auto cid = integer(call, "commentid");
    // The join fetches the clip's owner along with the commenter, so both rights can be tested
    // from one row.
    auto comment = cid ? db_.one(
                             "SELECT c.uid, v.uid AS owner FROM comments c JOIN videos v ON v.id = c.videoid "
                             "WHERE c.id = ?",
                             {*cid})
                       : std::nullopt;
    if (!comment) {
        return envelope(kGone);
    }
    // Refuses only when the viewer is neither of the two: the commenter may delete his words
    // anywhere, and the owner may delete anyone's under his own clip.
    if ((*comment)["uid"].get<int64_t>() != v.uid && (*comment)["owner"].get<int64_t>() != v.uid) {
        return invalid("only the commenter or the video's owner deletes a comment");
    }
    db_.run("DELETE FROM comments WHERE id = ?", {*cid});
    return envelope(kSuccess);
}

Reply VideoService::commentList(const Call& call) {
    Viewer v = viewer(call);
    if (v.rejected) {
        return envelope(kTokenInvalid);
    }
    auto vid = integer(call, "videoid");
    // This is a comment id, not a count: 0 starts at the newest, and otherwise only lower ids
    // follow. With comments 12, 11 and 8 and a size of 2, the first page holds 12 and 11, and
    // asking again with 11 gives 8.
    auto offset = integer(call, "offsetcommentid");
    auto size = integer(call, "size");
    if (!vid || !offset || !size || *size <= 0) {
        return invalid("\"videoid\", \"offsetcommentid\" and \"size\" are needed");
    }
    // The comments of a clip in another's private diary are that diary's.
    if (auto video = db_.one("SELECT * FROM videos WHERE id = ?", {*vid}); video && !visibleTo(*video, v.uid)) {
        return envelope(kPrivate);
    }
    Json list = Json::array();
    // A video id without a row passes the privacy test above and ends here with an empty list, not
    // with an error.
    for (const auto& row : db_.query("SELECT * FROM comments WHERE videoid = ? AND (? = 0 OR id < ?) "
                                     "ORDER BY id DESC LIMIT ?",
                                     {*vid, *offset, *offset, *size})) {
        list.push_back(commentRecord(row));
    }
    return envelope(kSuccess, list);
}

Reply VideoService::projectVideos(const Call& call) {
    Viewer v = viewer(call);
    if (v.rejected) {
        return envelope(kTokenInvalid);
    }
    auto pid = integer(call, "projectid");
    auto offset = integer(call, "offset");
    auto size = integer(call, "pagesize");
    if (!pid || !offset || !size || *size <= 0) {
        return invalid("\"projectid\", \"offset\" and \"pagesize\" are needed");
    }
    auto project = db_.one("SELECT * FROM projects WHERE id = ?", {*pid});
    if (!project) {
        return envelope(kGone);
    }
    // Both conditions are needed: a private diary stays open to its owner, and a public one to
    // everybody.
    if ((*project)["ispublic"].get<int64_t>() == 0 && (*project)["uid"].get<int64_t>() != v.uid) {
        return envelope(kPrivate);
    }
    // Only four fields of this record are used in the answer. The clips are queried separately
    // below, because they are paged by id while the record describes the whole diary.
    Json record = projectRecord(*project, v.uid, false);
    Json videos = Json::array();
    // Takes the clips older than the last id received, newest first, or starts at the newest when
    // the offset is 0. An empty page still carries the fields of the diary.
    for (const auto& row : db_.query("SELECT * FROM videos WHERE projectid = ? AND deleted = 0 AND (? = 0 OR id < ?) "
                                     "ORDER BY id DESC LIMIT ?",
                                     {*pid, *offset, *offset, *size})) {
        videos.push_back(videoRecord(row, v.uid));
    }
    return envelope(kSuccess, {{"durationday", record["durationday"]},
                               {"portrait", record["portrait"]},
                               {"isperfect", record["isperfect"]},
                               {"status", record["status"]},
                               {"videos", std::move(videos)}});
}

Reply VideoService::recommendedFeed(const Call& call) {
    Viewer v = viewer(call);
    if (v.rejected) {
        return envelope(kTokenInvalid);
    }
    int64_t offset = 0, limit = 0;
    if (!paging(call, offset, limit)) {
        return invalid("\"pagenum\" and \"pagesize\" are needed");
    }
    Json list = Json::array();
    // The inner join drops diaries without a live clip and yields one row per clip, which GROUP BY
    // folds again: a diary with three clips appears once, placed by its newest. The project id
    // breaks ties, so diaries with equal times keep one order from page to page.
    for (const auto& row :
         db_.query("SELECT p.* FROM projects p JOIN videos v ON v.projectid = p.id AND v.deleted = 0 "
                   "WHERE p.ispublic = 1 GROUP BY p.id ORDER BY MAX(v.created) DESC, p.id DESC LIMIT ? OFFSET ?",
                   {limit, offset})) {
        list.push_back(projectRecord(row, v.uid, true));
    }
    return envelope(kSuccess, list);
}

Reply VideoService::newestFeed(const Call& call) {
    Viewer v = viewer(call);
    if (v.rejected) {
        return envelope(kTokenInvalid);
    }
    int64_t offset = 0, limit = 0;
    if (!paging(call, offset, limit)) {
        return invalid("\"pagenum\" and \"pagesize\" are needed");
    }
    Json list = Json::array();
    // The LEFT JOIN lets clips outside any diary through. The viewer plays no part in the filter,
    // so his own private or anonymous clips do not show up here either.
    for (const auto& row : db_.query("SELECT v.* FROM videos v LEFT JOIN projects p ON p.id = v.projectid "
                                     "WHERE v.deleted = 0 AND v.anonymous = 0 AND (v.projectid = 0 OR p.ispublic = 1) "
                                     "ORDER BY v.id DESC LIMIT ? OFFSET ?",
                                     {limit, offset})) {
        list.push_back(oneClipEntry(row, v.uid));
    }
    return envelope(kSuccess, list);
}

Reply VideoService::activityVideos(const Call& call) {
    Viewer v = viewer(call);
    if (v.rejected) {
        return envelope(kTokenInvalid);
    }
    auto id = integer(call, "id");
    int64_t offset = 0, limit = 0;
    if (!id || !paging(call, offset, limit)) {
        return invalid("\"id\", \"pagenum\" and \"pagesize\" are needed");
    }
    // Separates an unknown activity, answered as gone, from one that has no clips yet, which gives
    // an empty list. Finished activities pass as well.
    if (!db_.one("SELECT id FROM activities WHERE id = ?", {*id})) {
        return envelope(kGone);
    }
    Json list = Json::array();
    // The activity's id is used as the label id, which is how a clip belongs to an activity. The
    // filter on deleted, anonymous and private clips is the one newestFeed uses, so keep the two
    // in step.
    for (const auto& row :
         db_.query("SELECT v.* FROM videos v LEFT JOIN projects p ON p.id = v.projectid "
                   "WHERE v.labelid = ? AND v.deleted = 0 AND v.anonymous = 0 AND (v.projectid = 0 OR p.ispublic = 1) "
                   "ORDER BY v.id DESC LIMIT ? OFFSET ?",
                   {*id, limit, offset})) {
        list.push_back(oneClipEntry(row, v.uid));
    }
    return envelope(kSuccess, list);
}

}  // namespace qv::service
