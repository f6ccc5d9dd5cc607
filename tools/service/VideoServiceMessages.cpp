// The message centre, profiles, follow lists and the user search.
#include "VideoService.h"

namespace qv::service {

namespace {

// Message-list categories: "1" notifications (praise, follows, notices), "0" comments and replies.
const char* kNoticeKinds = "(0, 1, 2)";
// commentCreate sends kind 3 to a clip's owner and kind 4 to the user replied to. The brackets
// belong to the constant because it is pasted into SQL right behind "midtype IN ".
const char* kCommentKinds = "(3, 4)";

// Compares the text exactly, so "01" matches neither category and gives nullptr. Callers must test
// for that before they append the result to a std::string. The caller's own text never reaches the
// SQL, only one of the two constants does.
const char* kindsOf(const std::string& category) {
    if (category == "1") {
        return kNoticeKinds;
    }
    if (category == "0") {
        return kCommentKinds;
    }
    return nullptr;
}

}  // namespace

// Both counts use the same kind sets as messageList, so listing a category brings its count here
// down to zero. The two sets share no kind, so no message is counted twice.
Reply VideoService::unreadCounts(const Call& call) {
    Viewer v = viewer(call);
    if (v.uid == 0) {
        return envelope(kTokenInvalid);
    }
    return envelope(
        kSuccess, {{"noticecount", db_.scalar(std::string("SELECT COUNT(*) FROM messages WHERE uid = ? AND unread = 1 "
                                                          "AND midtype IN ") +
                                                  kNoticeKinds,
                                              {v.uid})},
                   {"commentcount", db_.scalar(std::string("SELECT COUNT(*) FROM messages WHERE uid = ? AND unread = 1 "
                                                           "AND midtype IN ") +
                                                   kCommentKinds,
                                               {v.uid})}});
}

// Pages by message id, not by position: "offset" is the lowest id already received, or 0 to start.
// With messages 9, 7 and 4 and a pagesize of 2, offset 0 gives 9 and 7, and offset 7 gives 4. A
// message that arrives in between does not shift the next page.
Reply VideoService::messageList(const Call& call) {
    Viewer v = viewer(call);
    if (v.uid == 0) {
        return envelope(kTokenInvalid);
    }
    const char* kinds = kindsOf(call.paramOr("category"));
    auto offset = integer(call, "offset");
    auto size = integer(call, "pagesize");
    if (!kinds || !offset || !size || *size <= 0) {
        return invalid("\"category\" (0 or 1), \"offset\" and \"pagesize\" are needed");
    }
    Json list = Json::array();
    for (const auto& row : db_.query(std::string("SELECT * FROM messages WHERE uid = ? AND midtype IN ") + kinds +
                                         " AND (? = 0 OR id < ?) ORDER BY id DESC LIMIT ?",
                                     {v.uid, *offset, *offset, *size})) {
        list.push_back(messageRecord(row));
    }
    // Marks the whole category read, not just the page returned. It has to come after the loop, so
    // that the records are built from the unread flags as they stood before this call.
    db_.run(std::string("UPDATE messages SET unread = 0 WHERE uid = ? AND midtype IN ") + kinds, {v.uid});
    return envelope(kSuccess, list);
}

// Removes read and unread messages of one category alike and leaves the other category as it is.
Reply VideoService::messagesClear(const Call& call) {
    Viewer v = viewer(call);
    if (v.uid == 0) {
        return envelope(kTokenInvalid);
    }
    const char* kinds = kindsOf(call.paramOr("category"));
    if (!kinds) {
        return invalid("\"category\" must be 0 or 1");
    }
    db_.run(std::string("DELETE FROM messages WHERE uid = ? AND midtype IN ") + kinds, {v.uid});
    return envelope(kSuccess);
}

Reply VideoService::messageDelete(const Call& call) {
    Viewer v = viewer(call);
    if (v.uid == 0) {
        return envelope(kTokenInvalid);
    }
    auto mid = integer(call, "mid");
    // A missing "mid", an unknown id and somebody else's message all get the same answer. The
    // DELETE below goes by id alone and relies on this ownership test.
    if (!mid || db_.scalar("SELECT COUNT(*) FROM messages WHERE id = ? AND uid = ?", {*mid, v.uid}) == 0) {
        return envelope(kGone);
    }
    db_.run("DELETE FROM messages WHERE id = ?", {*mid});
    return envelope(kSuccess);
}

// Only a rejected viewer is turned away. One with uid 0 goes on, and that 0 is handed to
// userRecord as the one who looks.
Reply VideoService::userInfo(const Call& call) {
    Viewer v = viewer(call);
    if (v.rejected) {
        return envelope(kTokenInvalid);
    }
    auto fuid = integer(call, "fuid");
    if (!fuid || !db_.one("SELECT id FROM users WHERE id = ?", {*fuid})) {
        return envelope(kGone);
    }
    return envelope(kSuccess, userRecord(*fuid, v.uid));
}

// Unlike suggest, this has no test for empty text. The sensitive test must stay ahead of the
// UPDATE, so that refused text is never stored.
Reply VideoService::userSetInfo(const Call& call) {
    Viewer v = viewer(call);
    if (v.uid == 0) {
        return envelope(kTokenInvalid);
    }
    std::string info = call.paramOr("info");
    if (sensitive(info)) {
        return envelope(kSensitive);
    }
    db_.run("UPDATE users SET userinfo = ? WHERE id = ?", {info, v.uid});
    return envelope(kSuccess);
}

Reply VideoService::suggest(const Call& call) {
    Viewer v = viewer(call);
    if (v.rejected) {
        return envelope(kTokenInvalid);
    }
    std::string contents = call.paramOr("contents");
    if (contents.empty()) {
        return invalid("\"contents\" is empty");
    }
    // Nobody needs to be signed in to make a suggestion; it is then stored with uid 0.
    db_.run("INSERT INTO suggestions(uid, contents, created) VALUES (?, ?, ?)", {v.uid, contents, nowMs()});
    return envelope(kSuccess);
}

Reply VideoService::followList(const Call& call) {
    // "uid" names the user whose list is asked for; the token, when it
    // belongs to someone, is the viewer whose relation each entry shows.
    auto owner = integer(call, "uid");
    // Type 0 lists the users the owner follows, type 1 those who follow the owner.
    auto type = integer(call, "type");
    int64_t offset = 0, limit = 0;
    if (!owner || !type || (*type != 0 && *type != 1) || !paging(call, offset, limit)) {
        return invalid("\"uid\", \"type\" (0 or 1), \"pagenum\" and \"pagesize\" are needed");
    }
    if (!db_.one("SELECT id FROM users WHERE id = ?", {*owner})) {
        return envelope(kGone);
    }
    // Reads the token table directly instead of calling viewer(), so a token that matches no row
    // does not end in kTokenInvalid. The lookup then yields 0 and the list is still served.
    int64_t viewer = db_.scalar("SELECT uid FROM tokens WHERE token = ?", {call.paramOr("token")});
    // Both queries name their column "id", so the loop below can read either one. They also take
    // the same three parameters in the same order: owner, limit, offset.
    const char* sql = *type == 0
                          ? "SELECT fuid AS id FROM follows WHERE uid = ? ORDER BY created DESC LIMIT ? OFFSET ?"
                          : "SELECT uid AS id FROM follows WHERE fuid = ? ORDER BY created DESC LIMIT ? OFFSET ?";
    Json list = Json::array();
    for (const auto& row : db_.query(sql, {*owner, limit, offset})) {
        list.push_back(friendEntry(row["id"].get<int64_t>(), viewer));
    }
    return envelope(kSuccess, list);
}

Reply VideoService::userSearch(const Call& call) {
    Viewer v = viewer(call);
    if (v.rejected) {
        return envelope(kTokenInvalid);
    }
    int64_t offset = 0, limit = 0;
    const std::string* name = call.param("name");
    if (!name || name->empty() || !paging(call, offset, limit)) {
        return invalid("\"name\", \"pagenum\" and \"pagesize\" are needed");
    }
    Json list = Json::array();
    // instr looks for the name as plain text, so "%" and "_" are ordinary characters here, which
    // they would not be with LIKE. It also tells upper from lower case.
    for (const auto& row : db_.query("SELECT id FROM users WHERE instr(username, ?) > 0 ORDER BY id LIMIT ? OFFSET ?",
                                     {*name, limit, offset})) {
        const int64_t uid = row["id"].get<int64_t>();
        Json user = userRecord(uid, v.uid);
        // The row counts what the searcher can open: public diaries (all of
        // one's own) and the clips neither deleted, anonymous nor in a
        // private diary of someone else.
        user["projectcounter"] =
            db_.scalar("SELECT COUNT(*) FROM projects WHERE uid = ? AND (ispublic = 1 OR uid = ?)", {uid, v.uid});
        // The LEFT JOIN keeps clips outside any diary, which have projectid 0 and no project row.
        // With one public clip, one anonymous clip and one in a private diary, a stranger is told
        // 1 and the owner 3.
        user["videocounter"] = db_.scalar(
            "SELECT COUNT(*) FROM videos v LEFT JOIN projects p ON p.id = v.projectid "
            "WHERE v.uid = ? AND v.deleted = 0 AND (v.anonymous = 0 OR v.uid = ?) "
            "AND (v.projectid = 0 OR p.ispublic = 1 OR v.uid = ?)",
            {uid, v.uid, v.uid});
        list.push_back(std::move(user));
    }
    return envelope(kSuccess, list);
}

}  // namespace qv::service
