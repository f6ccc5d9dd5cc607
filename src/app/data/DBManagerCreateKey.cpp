// The create key of a draft's clip, in a column of its own beside those the
// drafts are written with, so the draft writes stay as they are.
#include <strings.h>

#include <algorithm>

#include "app/data/DBManager.h"
#include "app/data/DBManagerSupport.h"
#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"
#include "platform/base/Log.h"

namespace qv {

using namespace dbmanager_detail;

namespace {

constexpr const char* kCreateKeyColumn = "createkey";

// Whether the draft table has the column, adding it when it has not.
bool hasCreateKeyColumn(SQLiteConnection& db) {
    const auto columns = db.columnsOf(DBManager::kVideoDraftTable);
    if (columns.empty()) return false;
    if (std::any_of(columns.begin(), columns.end(),
                    [](const std::string& c) { return strcasecmp(c.c_str(), kCreateKeyColumn) == 0; }))
        return true;
    if (db.execute("ALTER TABLE videodraft ADD COLUMN createkey TEXT", {})) return true;
    logMessage(LogLevel::Warning, "the drafts cannot keep create keys: " + db.lastError());
    return false;
}

}  // namespace

std::string DBManager::createKeyOfDraft(const PostModel& post) {
    if (!post.videoModel) return {};
    Session s;
    if (!s || !hasCreateKeyColumn(s.db())) return {};
    std::string key;
    s->query("SELECT createkey FROM videodraft WHERE recordtime = ? AND createkey IS NOT NULL",
             {post.videoModel->recordTime}, [&](const SQLRow& row) {
                 key = row.text(kCreateKeyColumn).value_or(std::string());
                 return key.empty();
             });
    return key;
}

bool DBManager::saveCreateKeyOfDraft(const PostModel& post, const std::string& key) {
    if (!post.videoModel) return false;
    Session s;
    if (!s || !hasCreateKeyColumn(s.db())) return false;
    if (!s->execute("UPDATE videodraft SET createkey = ? WHERE recordtime = ?", {key, post.videoModel->recordTime}))
        return false;
    return s->changes() > 0;
}

}  // namespace qv
