// Projects (diaries), labels and activities.
#include "VideoService.h"

namespace qv::service {

namespace {
// Compared with >= before the insert, so a user's 20th project is accepted and the 21st refused.
// Private projects count too; removed ones do not, as projectRemove deletes their row.
constexpr int64_t kProjectLimit = 20;
}

// Every refusal comes before the insert, so a failed call leaves nothing behind. The cheap tests
// of the parameters run before the count in the database.
Reply VideoService::projectCreate(const Call& call) {
    Viewer v = viewer(call);
    if (v.uid == 0) {
        return envelope(kTokenInvalid);
    }
    std::string name = call.paramOr("name");
    auto duration = integer(call, "duration");
    if (name.empty() || !duration || *duration <= 0) {
        return invalid("a project needs a \"name\" and a positive \"duration\"");
    }
    if (sensitive(name)) {
        return envelope(kSensitive);
    }
    if (db_.scalar("SELECT COUNT(*) FROM projects WHERE uid = ?", {v.uid}) >= kProjectLimit) {
        return envelope(kLimit);
    }
    // A missing "typeid" or "ispublic" becomes 1, so a project is public unless the caller says
    // otherwise. Any non-zero "ispublic" is stored as 1, a 5 for example, because the list queries
    // compare with exactly 1.
    int64_t pid =
        db_.run("INSERT INTO projects(uid, typeid, name, duration, ispublic, created) VALUES (?, ?, ?, ?, ?, ?)",
                {v.uid, integer(call, "typeid").value_or(1), name, *duration,
                 integer(call, "ispublic").value_or(1) != 0 ? 1 : 0, nowMs()});
    // Reads the row back so that the record also holds the columns the insert did not name. The
    // dereference relies on run having returned the id of the row just made.
    return envelope(kSuccess, projectRecord(*db_.one("SELECT * FROM projects WHERE id = ?", {pid}), v.uid, true));
}

// Changes only the fields that were sent and leaves the others as they are. The name is the only
// field that can be refused, and it is handled before anything is written, so a refusal leaves the
// project untouched.
Reply VideoService::projectUpdate(const Call& call) {
    Viewer v = viewer(call);
    if (v.uid == 0) {
        return envelope(kTokenInvalid);
    }
    auto pid = integer(call, "projectid");
    // The owner is part of the query, so another user's project looks the same as one that does
    // not exist. The updates below name only the id and depend on this.
    auto project = pid ? db_.one("SELECT * FROM projects WHERE id = ? AND uid = ?", {*pid, v.uid}) : std::nullopt;
    if (!project) {
        return envelope(kGone);
    }
    // The pointer tells a name that was not sent, which is left alone, from one sent empty, which
    // is refused.
    if (const std::string* name = call.param("name")) {
        if (name->empty()) {
            return invalid("\"name\" is empty");
        }
        if (sensitive(*name)) {
            return envelope(kSensitive);
        }
        db_.run("UPDATE projects SET name = ? WHERE id = ?", {*name, *pid});
    }
    if (auto typeId = integer(call, "typeid")) {
        db_.run("UPDATE projects SET typeid = ? WHERE id = ?", {*typeId, *pid});
    }
    // A duration of zero or less is skipped without an error, and the other fields are still
    // applied.
    if (auto duration = integer(call, "duration"); duration && *duration > 0) {
        db_.run("UPDATE projects SET duration = ? WHERE id = ?", {*duration, *pid});
    }
    if (auto isPublic = integer(call, "ispublic")) {
        db_.run("UPDATE projects SET ispublic = ? WHERE id = ?", {*isPublic != 0 ? 1 : 0, *pid});
    }
    return envelope(kSuccess, projectRecord(*db_.one("SELECT * FROM projects WHERE id = ?", {*pid}), v.uid, true));
}

// The project row is deleted for good, while its clips keep their rows and are only flagged.
Reply VideoService::projectRemove(const Call& call) {
    Viewer v = viewer(call);
    if (v.uid == 0) {
        return envelope(kTokenInvalid);
    }
    auto pid = integer(call, "projectid");
    auto project = pid ? db_.one("SELECT uid FROM projects WHERE id = ?", {*pid}) : std::nullopt;
    if (!project) {
        return envelope(kGone);
    }
    if ((*project)["uid"].get<int64_t>() != v.uid) {
        return invalid("only the owner removes a project");
    }
    // Without this flag the clips would stay live under a projectid that has no row any more, and
    // userSearch would still count them for their owner.
    db_.run("UPDATE videos SET deleted = 1 WHERE projectid = ?", {*pid});
    db_.run("DELETE FROM projects WHERE id = ?", {*pid});
    return envelope(kSuccess);
}

// Orders diaries by their newest clip that is not deleted. MAX gives NULL for a diary with no such
// clip, and COALESCE then falls back to the day it was made. A diary made on day 1 with a clip
// from day 9 thus precedes an empty one made on day 5. recommendedFeed, by contrast, leaves empty
// diaries out.
Reply VideoService::projectsOfFollowed(const Call& call) {
    Viewer v = viewer(call);
    if (v.rejected) {
        return envelope(kTokenInvalid);
    }
    int64_t offset = 0, limit = 0;
    if (!paging(call, offset, limit)) {
        return invalid("\"pagenum\" and \"pagesize\" are needed");
    }
    Json list = Json::array();
    for (
        const auto& row : db_.query(
            "SELECT p.* FROM projects p JOIN follows f ON f.fuid = p.uid AND f.uid = ? WHERE p.ispublic = 1 "
            "ORDER BY COALESCE((SELECT MAX(created) FROM videos WHERE projectid = p.id AND deleted = 0), p.created) DESC "
            "LIMIT ? OFFSET ?",
            {v.uid, limit, offset})) {
        list.push_back(projectRecord(row, v.uid, true));
    }
    return envelope(kSuccess, list);
}

Reply VideoService::projectsOfUser(const Call& call) {
    Viewer v = viewer(call);
    if (v.rejected) {
        return envelope(kTokenInvalid);
    }
    int64_t offset = 0, limit = 0;
    if (!paging(call, offset, limit)) {
        return invalid("\"pagenum\" and \"pagesize\" are needed");
    }
    // Without "friendid" the viewer asks for his own list. If nobody is signed in either, the
    // owner comes out as 0 and the call is refused.
    int64_t owner = integer(call, "friendid").value_or(v.uid);
    if (owner == 0) {
        return invalid("\"friendid\" is missing and nobody is logged in");
    }
    // The user's diaries, the latest made first, and the clips published
    // outside any diary, newest first, merged by the time each was made: a
    // clip goes before the first diary made before it. A diary is a project
    // record with its list, a clip a one-clip entry (no list); anonymous
    // clips belong to nobody. The user has few of either, so the whole list
    // is merged and the page cut from it.
    const auto diaries = db_.query(
        "SELECT * FROM projects WHERE uid = ? AND (ispublic = 1 OR uid = ?) ORDER BY id DESC", {owner, v.uid});
    const auto clips = db_.query(
        "SELECT * FROM videos WHERE uid = ? AND projectid = 0 AND deleted = 0 AND anonymous = 0 ORDER BY id DESC",
        {owner});
    Json list = Json::array();
    size_t d = 0, c = 0;
    // The index counts merged entries, the skipped ones included, while the size of the list
    // counts only those kept. With offset 2 and limit 2, entries 0 and 1 are passed over, 2 and 3
    // are kept, and the loop ends without walking the rest.
    for (int64_t index = 0; (d < diaries.size() || c < clips.size()) && static_cast<int64_t>(list.size()) < limit;
         ++index) {
        // The bounds are tested before either element is read, so a list that has run out is never
        // indexed. On equal times the diary goes first: clips made at 50 and 20 with diaries made
        // at 40 and 20 come out as clip 50, diary 40, diary 20, clip 20.
        const bool clipFirst = c < clips.size() && (d == diaries.size() || clips[c]["created"].get<int64_t>() >
                                                                               diaries[d]["created"].get<int64_t>());
        // The cursor must move for skipped entries too, so this stays ahead of the offset test.
        // Otherwise the same row would be looked at again for the next index.
        const Json& row = clipFirst ? clips[c++] : diaries[d++];
        if (index < offset) {
            continue;
        }
        list.push_back(clipFirst ? oneClipEntry(row, v.uid) : projectRecord(row, v.uid, true));
    }
    return envelope(kSuccess, list);
}

// Private diaries are included, since the owner is the one asking. There is no paging; the limit
// in projectCreate keeps the list short.
Reply VideoService::projectsOwn(const Call& call) {
    Viewer v = viewer(call);
    if (v.uid == 0) {
        return envelope(kTokenInvalid);
    }
    Json list = Json::array();
    for (const auto& row : db_.query("SELECT * FROM projects WHERE uid = ? ORDER BY id DESC", {v.uid})) {
        list.push_back(projectRecord(row, v.uid, true));
    }
    return envelope(kSuccess, list);
}

// Searches public diaries only, so even the viewer's own private ones are not found here.
Reply VideoService::projectSearch(const Call& call) {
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
    for (const auto& row : db_.query("SELECT * FROM projects WHERE ispublic = 1 AND instr(name, ?) > 0 "
                                     "ORDER BY id DESC LIMIT ? OFFSET ?",
                                     {*name, limit, offset})) {
        // A result row shows the diary's cover (the picture of its newest
        // clip that has one) and how many clips it holds.
        Json record = projectRecord(row, v.uid, true);
        // Stays empty when no clip has a picture, so "thumb" is set on every result. The loop
        // stops at the first picture and therefore relies on the record listing its newest clip
        // first.
        std::string cover;
        for (const auto& clip : record["videos"]) {
            cover = clip.value("url_thumb", std::string());
            if (!cover.empty()) break;
        }
        record["thumb"] = cover;
        record["num"] = record["videos"].size();
        list.push_back(std::move(record));
    }
    return envelope(kSuccess, list);
}

// The type is not checked against any list: one that no public diary uses gives an empty list and
// still succeeds.
Reply VideoService::projectsOfType(const Call& call) {
    Viewer v = viewer(call);
    if (v.rejected) {
        return envelope(kTokenInvalid);
    }
    int64_t offset = 0, limit = 0;
    auto type = integer(call, "typeid");
    if (!type || !paging(call, offset, limit)) {
        return invalid("\"typeid\", \"pagenum\" and \"pagesize\" are needed");
    }
    Json list = Json::array();
    for (const auto& row : db_.query("SELECT * FROM projects WHERE ispublic = 1 AND typeid = ? "
                                     "ORDER BY id DESC LIMIT ? OFFSET ?",
                                     {*type, limit, offset})) {
        list.push_back(projectRecord(row, v.uid, true));
    }
    return envelope(kSuccess, list);
}

Reply VideoService::labels(const Call&) {
    Json list = Json::array();
    // An activity and its label share one id. Labels of type 0 are listed with or without an
    // activity, the others only while theirs is running: in the demo content label 103 appears and
    // label 105, whose activity is finished, does not. Without a matching activity isfinish is
    // NULL, which fails the comparison with 0.
    for (const auto& row : db_.query("SELECT l.* FROM labels l LEFT JOIN activities a ON a.id = l.id "
                                     "WHERE l.type = 0 OR a.isfinish = 0 ORDER BY l.type, l.id")) {
        list.push_back({{"id", row["id"]}, {"name", row["name"]}, {"type", row["type"]}});
    }
    return envelope(kSuccess, list);
}

Reply VideoService::activitiesUnderway(const Call&) {
    Json list = Json::array();
    // The isfinish flag alone decides; the start and end dates are not compared with today.
    for (const auto& row : db_.query("SELECT * FROM activities WHERE isfinish = 0 ORDER BY id DESC")) {
        list.push_back(activityRecord(row));
    }
    return envelope(kSuccess, list);
}

Reply VideoService::activitiesFinished(const Call& call) {
    int64_t offset = 0, limit = 0;
    if (!paging(call, offset, limit)) {
        return invalid("\"pagenum\" and \"pagesize\" are needed");
    }
    Json list = Json::array();
    for (const auto& row :
         db_.query("SELECT * FROM activities WHERE isfinish = 1 ORDER BY id DESC LIMIT ? OFFSET ?", {limit, offset})) {
        list.push_back(activityRecord(row));
    }
    return envelope(kSuccess, list);
}

// Finds running and finished activities alike. The id is tested before the query, so a missing one
// is answered as gone.
Reply VideoService::activityDetail(const Call& call) {
    auto id = integer(call, "id");
    auto row = id ? db_.one("SELECT * FROM activities WHERE id = ?", {*id}) : std::nullopt;
    if (!row) {
        return envelope(kGone);
    }
    return envelope(kSuccess, activityRecord(*row));
}

}  // namespace qv::service
