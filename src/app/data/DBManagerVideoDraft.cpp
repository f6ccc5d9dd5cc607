// The drafts: one row of videodraft per post, keyed by its record time.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <unordered_map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/AppSetting.h"
#include "app/data/DBManager.h"
#include "app/data/DBManagerSupport.h"
#include "app/data/PostModel.h"
#include "app/data/SQLiteConnection.h"
#include "app/data/UploadResultModel.h"
#include "app/data/VideoModel.h"
#include "platform/base/Log.h"
#include "platform/base/MainQueue.h"

namespace qv {

using namespace dbmanager_detail;

namespace {

int64_t boolValue(bool b) { return b ? 1 : 0; }

std::string signedInUserID() { return AppSetting::getUserID().value_or(std::string()); }

// The user a draft row belongs to: the one who published the post (its clip
// keeps that owner when the save comes after a logout), else whoever is
// signed in now ("" when nobody is).
std::string draftOwner(const VideoModel& video) { return video.userID.empty() ? signedInUserID() : video.userID; }

// Builds the 31 values shared by insert and update, in the order of the update's SET list. Index
// 10 is a placeholder for the length, because insert and update round it differently, and the
// record time is absent because each statement puts it in another place. A field added before
// index 10 or 15 shifts the fixed indexes used by the callers. The post must have a videoModel,
// which is dereferenced unchecked.
std::vector<SQLValue> draftValues(const PostModel& post) {
    const VideoModel& v = *post.videoModel;
    // A post with no upload result is stored with the values of a default UploadResultModel, so
    // the number of values stays the same for both statements.
    const UploadResultModel empty;
    const UploadResultModel& u = post.uploadModel ? *post.uploadModel : empty;
    // Paths are stored relative to the documents folder and joined to it again in
    // readDraftFromSet, so a row does not depend on where that folder lies at the time.
    const std::string documents = documentsPath();
    return {
        draftOwner(v),
        v.videoID,
        v.projectID,
        v.projectName,
        boolValue(v.isPublicProject),
        boolValue(v.isPartVideos),
        relativeToDocuments(post.localImagePath, documents),
        relativeToDocuments(post.localVideoPath, documents),
        relativeToDocuments(post.videoPathFolder, documents),
        v.recordSessonKey,
        // videolength follows below; the caller fills its precision.
        0.0,
        static_cast<int64_t>(v.videoPixelW),
        static_cast<int64_t>(v.videoPixelH),
        static_cast<int64_t>(v.bitrate),
        v.videoDes,
        post.filterType,
        post.filterString,
        post.editTime,
        boolValue(post.isInQueue),
        boolValue(post.isShareToWeibo),
        boolValue(post.isShareToBesides),
        v.videoUrl,
        post.htmlUrl,
        v.thumbUrl,
        v.thumbUrlM,
        v.thumbUrlS,
        u.urlL,
        u.urlM,
        u.urlS,
        u.urlVideo,
        static_cast<int64_t>(post.uploadFileType),
    };
}

// Turns the text "null", which is not the same as an SQL null, into an empty string. The match is
// exact, so "NULL" stays as it is, while a project whose name really is "null" comes back without
// one.
std::string nullAsEmpty(std::string s) { return s == "null" ? std::string() : s; }

// Fills a post from a draft row, its paths under the documents folder
// given; false (with the row's problem) when a value cannot be read.
// The columns it reads are those of kIntegerColumns and kTextColumns below,
// and videolength: the draft lists read without fields judge rows by them.
bool readDraftFromSet(const SQLRow& row, const std::string& documents, PostModel& post) {
    // All columns are fetched before any is judged: the optionals may be dereferenced only once
    // the row reports no problem. A column fetched after that check would be dereferenced without
    // being covered by it.
    auto video = std::make_shared<VideoModel>();
    auto editTime = row.integer("edittime");
    auto recordTime = row.integer("recordtime");
    auto isPublic = row.integer("ispublicproject");
    auto isPart = row.integer("ispartvideos");
    auto inQueue = row.integer("isinqueue");
    auto weibo = row.integer("issharetoweibo");
    auto besides = row.integer("issharetobesides");
    auto filterType = row.integer("filtertype");
    auto pixelW = row.integer("videopixelw");
    auto pixelH = row.integer("videopixelh");
    auto bitrate = row.integer("bitrate");
    auto length = row.real("videolength");
    auto filterString = row.text("filterstring");
    auto imagePath = row.text("imagepath");
    auto videoPath = row.text("videopath");
    auto folderPath = row.text("videofolderpath");
    auto userID = row.text("userid");
    auto videoID = row.text("videoid");
    auto sessionKey = row.text("recordsessionkey");
    auto htmlUrl = row.text("htmlurl");
    auto urlL = row.text("uploadfileurll");
    auto urlM = row.text("uploadfileurlm");
    auto urlS = row.text("uploadfileurls");
    auto urlVideo = row.text("uploadfileurlvideo");
    auto playUrl = row.text("playurl");
    auto thumbL = row.text("imageurll");
    auto thumbM = row.text("imageurlm");
    auto thumbS = row.text("imageurls");
    auto description = row.text("videodes");
    auto projectID = row.text("projectid");
    auto projectName = row.text("projectname");
    if (!row.problem().empty()) return false;
    // A null number is no problem to the row itself, so the missing key has to be refused here.
    // logDamagedRow relies on this: an empty problem text means the record time was null.
    if (row.isNull("recordtime")) return false;

    // Nothing in the post has changed up to here, so a false return leaves it as the caller passed
    // it. From here on the post must already hold an uploadModel, since the upload urls are
    // written through that pointer.
    post.editTime = *editTime;
    video->recordTime = *recordTime;
    video->isPublicProject = *isPublic != 0;
    video->isPartVideos = *isPart != 0;
    post.isInQueue = *inQueue != 0;
    post.isShareToWeibo = *weibo != 0;
    post.isShareToBesides = *besides != 0;
    post.filterType = *filterType;
    video->videoPixelW = static_cast<int32_t>(*pixelW);
    video->videoPixelH = static_cast<int32_t>(*pixelH);
    video->bitrate = static_cast<int32_t>(*bitrate);
    video->videoLength = *length;
    post.filterString = *filterString;
    post.localImagePath = underDocuments(*imagePath, documents);
    post.localVideoPath = underDocuments(*videoPath, documents);
    post.videoPathFolder = underDocuments(*folderPath, documents);
    video->userID = *userID;
    video->videoID = *videoID;
    video->recordSessonKey = *sessionKey;
    post.htmlUrl = nullAsEmpty(*htmlUrl);
    post.uploadModel->urlL = nullAsEmpty(*urlL);
    post.uploadModel->urlM = nullAsEmpty(*urlM);
    post.uploadModel->urlS = nullAsEmpty(*urlS);
    post.uploadModel->urlVideo = nullAsEmpty(*urlVideo);
    video->videoUrl = nullAsEmpty(*playUrl);
    video->thumbUrl = nullAsEmpty(*thumbL);
    video->thumbUrlM = nullAsEmpty(*thumbM);
    video->thumbUrlS = nullAsEmpty(*thumbS);
    video->videoDes = nullAsEmpty(*description);
    video->projectID = nullAsEmpty(*projectID);
    video->projectName = nullAsEmpty(*projectName);
    // The uploadtype column is written by both statements but not read back: a draft from the
    // table starts with no upload type, whatever was saved.
    post.uploadFileType = UploadFileType_None;
    post.videoModel = std::move(video);
    return true;
}

// The columns readDraftFromSet reads, by the kind it reads them as.
constexpr const char* kIntegerColumns[] = {"edittime",    "recordtime",     "ispublicproject",  "ispartvideos",
                                           "isinqueue",   "issharetoweibo", "issharetobesides", "filtertype",
                                           "videopixelw", "videopixelh",    "bitrate"};
// A column that readDraftFromSet reads but neither list names could make a row count as plain and
// then fail when read whole, so the list of keys would hold a draft that the full list leaves out.
// The uploadtype column is missing because it is not read.
constexpr const char* kTextColumns[] = {"filterstring",   "imagepath",      "videopath",        "videofolderpath",
                                        "userid",         "videoid",        "recordsessionkey", "htmlurl",
                                        "uploadfileurll", "uploadfileurlm", "uploadfileurls",   "uploadfileurlvideo",
                                        "playurl",        "imageurll",      "imageurlm",        "imageurls",
                                        "videodes",       "projectid",      "projectname"};

// True (1) for a row whose every column readDraftFromSet reads holds a
// value it takes as it stands, as SQL: such a row is read without fail.
// Any other row (a text in a number column, bytes, an endless length) is
// judged by readDraftFromSet itself.
std::string plainRowCondition() {
    // The record time gets a stricter test of its own: the loop below lets null pass for number
    // columns, but a row with no record time is refused by the reader.
    std::string condition = "(typeof(recordtime) = 'integer'";
    for (const char* column : kIntegerColumns)
        condition += std::string(" AND typeof(") + column + ") IN ('null', 'integer')";
    // Numbers and nulls pass in a text column; bytes alone send the row to the full check.
    for (const char* column : kTextColumns) condition += std::string(" AND typeof(") + column + ") <> 'blob'";
    // A null length passes through the first half of the OR. The bound keeps out infinity, which
    // SQLite can store as a real; a finite length of 1e308 or more is merely not plain, and is
    // judged by the full read.
    condition +=
        " AND (videolength IS NULL OR (typeof(videolength) IN ('integer', 'real') AND abs(videolength) < 1e308)))";
    return condition;
}

// Shared by the full list and the key list, so both see the same rows, latest edit first. The
// first parameter is the signed-in user and the second the empty id; null owners need their own
// test, since in SQL null equals nothing. The leading space separates it from the column list it
// is appended to.
const char* const kVisibleDraftRows =
    " FROM videodraft WHERE userid=? or userid=? or userid is null order by edittime desc";

// Call it only after readDraftFromSet has refused the row, as the problem text is filled by the
// reads made there. The statement must also select the rowid, which is how the log names the row.
void logDamagedRow(const SQLRow& row) {
    logMessage(LogLevel::Warning, "draft row " + std::to_string(row.rowid()) + " is damaged (" +
                                      (row.problem().empty() ? "no record time" : row.problem()) +
                                      "); left in the table and not listed");
}

}  // namespace

namespace dbmanager_detail {

// Takes an open connection instead of opening a session, so it can run inside one the caller
// already holds. The post must have a videoModel; insertVideoDraftWithPostModel checks that first.
bool insertDraft(SQLiteConnection& db, const PostModel& post) {
    std::vector<SQLValue> values = draftValues(post);
    // The insert keeps the length at single precision.
    values[10] = static_cast<double>(static_cast<float>(post.videoModel->videoLength));
    // Column order of the insert: ..., videodes, recordtime, filtertype, ...
    values.emplace(values.begin() + 15, post.videoModel->recordTime);
    // With the record time put in at index 15, filtertype moves from 15 to 16 and the 31 values
    // become 32, one for each column named here. Column list, placeholders and draftValues have to
    // change together.
    return db.execute(
        "INSERT INTO videodraft (userid,videoid,projectid, projectname, ispublicproject, ispartvideos, "
        "imagepath,videopath, videofolderpath,recordsessionkey,videolength,videopixelw,videopixelh,bitrate,videodes,"
        "recordtime,filtertype, filterstring, edittime, isinqueue, issharetoweibo, issharetobesides, playurl, "
        "htmlurl, imageurll, imageurlm, imageurls, uploadfileurll, uploadfileurlm, uploadfileurls, "
        "uploadfileurlvideo, uploadtype) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
        values);
}

}  // namespace dbmanager_detail

// ---------------------------------------------------------------- drafts

DraftListing DBManager::draftListingOfRecordTime(const PostModel& post) {
    if (!post.videoModel) return DraftListing::Unknown;
    ReadSession s;
    if (!s) return DraftListing::Unknown;
    bool found = false;
    // One matching row settles the question, so the callback returns false to stop there. The
    // query's own result tells only whether the table could be read, which keeps "no such row"
    // apart from "cannot tell".
    if (!s->query("SELECT recordtime FROM videodraft WHERE recordtime = ?", {post.videoModel->recordTime},
                  [&](const SQLRow&) {
                      found = true;
                      return false;
                  }))
        return DraftListing::Unknown;
    return found ? DraftListing::Listed : DraftListing::Unlisted;
}

// False covers Unknown as well as Unlisted, so it is no proof that the draft is missing. Code that
// would insert on a false should ask draftListingOfRecordTime instead.
bool DBManager::isExitVideoDraftWithRecordTime(const PostModel& post) {
    return draftListingOfRecordTime(post) == DraftListing::Listed;
}

// Looks the record time up first and then updates or inserts, which keeps one row per post. The
// result is that of the write chosen, or false when there is no video model or the lookup fails.
bool DBManager::saveVideoDraft(const PostModel& post) {
    if (!post.videoModel) return false;
    switch (draftListingOfRecordTime(post)) {
        case DraftListing::Listed: return updateVideoDraftWithPostModel(post);
        case DraftListing::Unlisted: return insertVideoDraftWithPostModel(post);
        case DraftListing::Unknown: break;
    }
    // An insert on a guess would leave two rows of one post.
    logMessage(LogLevel::Warning, "the drafts cannot be read; the draft of " + post.videoPathFolder + " is not saved");
    return false;
}

// Queues the save and returns at once. The outcome reaches done on the main queue, also when the
// save fails; an empty done is allowed and skipped.
void DBManager::saveVideoDraft(const PostModel& post, std::function<void(bool saved)> done) {
    // The queue reads a copy of its own: the screens go on changing theirs.
    auto copy = std::make_shared<PostModel>(post);
    // Copying a PostModel copies only its shared pointers, so both models are cloned too. This has
    // to happen before the send, while the caller still holds the post unchanged.
    if (post.videoModel) copy->videoModel = std::make_shared<VideoModel>(*post.videoModel);
    if (post.uploadModel) copy->uploadModel = std::make_shared<UploadResultModel>(*post.uploadModel);
    databaseWork().send([copy, done = std::move(done)] {
        const bool saved = saveVideoDraft(*copy);
        if (done) dispatchMainAsync([done, saved] { done(saved); });
    });
}

bool DBManager::insertVideoDraftWithPostModel(const PostModel& post) {
    if (!post.videoModel) return false;
    Session s;
    // The session is tested first, so the connection is not asked for when the session did not
    // open.
    return s && insertDraft(s.db(), post);
}

// Rewrites every stored column of the row with this record time, the owner included. A draft saved
// while nobody was signed in has an empty userID, so updating it after a login gives it to the
// user signed in by then.
bool DBManager::updateVideoDraftWithPostModel(const PostModel& post) {
    if (!post.videoModel) return false;
    Session s;
    if (!s) return false;
    std::vector<SQLValue> values = draftValues(post);
    // The update keeps the length to six decimal places.
    values[10] = std::round(post.videoModel->videoLength * 1e6) / 1e6;
    // The record time goes last because its placeholder is the one in the WHERE clause, after the
    // 31 of the SET list.
    values.emplace_back(post.videoModel->recordTime);
    return s->execute(
        "UPDATE videodraft SET userid=?, videoid=?,projectid=?,projectname=?,ispublicproject=?,ispartvideos=?,"
        "imagepath=?,videopath=?,videofolderpath=?,recordsessionkey=?,videolength=?,videopixelw=?,videopixelh=?,"
        "bitrate=?,videodes=?,filtertype=?,filterstring=?,edittime=?,isinqueue=?,issharetoweibo=?,"
        "issharetobesides=?, playurl=?, htmlurl=?, imageurll=?, imageurlm=?, imageurls=?, uploadfileurll=?, "
        "uploadfileurlm=?, uploadfileurls=?, uploadfileurlvideo=?, uploadtype=?  WHERE recordtime=?",
        values);
}

// Appends the visible drafts to the list and returns how many rows were damaged, so 0 means all
// were read. No value means the table could not be read, and the list then has its former length.
std::optional<size_t> DBManager::readVideoDraftTo(std::vector<std::shared_ptr<PostModel>>& list) {
    ReadSession s;
    if (!s) return std::nullopt;
    const size_t before = list.size();
    size_t damaged = 0;
    // The signed-in user's drafts and those saved while nobody was signed
    // in (userid "" or null); a draft keeps its publisher, so one user's
    // clip is never listed for another.
    const std::string user = signedInUserID();
    const std::string documents = documentsPath();
    // The star does not bring SQLite's hidden rowid along, so it is selected by name; the alias
    // fixes the name of that result column.
    const std::string statement = std::string("SELECT rowid AS rowid, *") + kVisibleDraftRows;
    const bool read = s->query(statement, {user, std::string()}, [&](const SQLRow& row) {
        auto post = std::make_shared<PostModel>();
        if (readDraftFromSet(row, documents, *post)) {
            list.push_back(std::move(post));
        } else {
            ++damaged;
            logDamagedRow(row);
        }
        // A damaged row does not end the query: the drafts after it are still listed.
        return true;
    });
    if (!read) {
        // Part of a list is no list: what was read goes again.
        list.resize(before);
        logMessage(LogLevel::Error, "the drafts cannot be read: " + s->lastError());
        return std::nullopt;
    }
    return damaged;
}

// Lists the same drafts in the same order as readVideoDraftTo, but as rowid and record time only.
// SQL judges the plain rows and the rest are read whole. If rows 7, 4 and 9 are found and 4 has
// text in its bitrate, only 4 is read again: the keys are 7, 4, 9 if the reader accepts it, else
// 7, 9 with a result of 1.
std::optional<size_t> DBManager::readVideoDraftKeysTo(std::vector<DraftKey>& keys) {
    ReadSession s;
    if (!s) return std::nullopt;
    // Only the rows whose values are not plain are read whole, to be judged
    // as the full list judges them.
    struct Listed {
        DraftKey key;
        bool plain;
    };
    std::vector<Listed> listed;
    size_t unplain = 0;
    const std::string statement =
        "SELECT rowid AS rowid, recordtime, " + plainRowCondition() + " AS plain" + kVisibleDraftRows;
    bool read = s->query(statement, {signedInUserID(), std::string()}, [&](const SQLRow& row) {
        const bool plain = row.integer("plain").value_or(0) != 0;
        // The record time of a row that is not plain may be unreadable, so 0 holds its place until
        // the full read below supplies it. The entry itself is kept now to preserve the order.
        listed.push_back({{row.rowid(), plain ? row.integer("recordtime").value_or(0) : 0}, plain});
        if (!plain) ++unplain;
        return true;
    });
    size_t damaged = 0;
    if (read && unplain > 0) {
        const std::string documents = documentsPath();
        for (auto& entry : listed) {
            if (entry.plain) continue;
            // After one failed query the others are skipped, and the failure is reported once
            // below the loop.
            read = read && s->query("SELECT rowid AS rowid, * FROM videodraft WHERE rowid = ?", {entry.key.rowid},
                                    [&](const SQLRow& row) {
                                        PostModel post;
                                        if (readDraftFromSet(row, documents, post)) {
                                            entry.key.recordTime = post.videoModel->recordTime;
                                            // From here on the flag means that the entry may be
                                            // listed, which is how the last loop uses it.
                                            entry.plain = true;
                                        } else {
                                            ++damaged;
                                            logDamagedRow(row);
                                        }
                                        return false;
                                    });
        }
    }
    if (!read) {
        logMessage(LogLevel::Error, "the drafts cannot be read: " + s->lastError());
        return std::nullopt;
    }
    // Keys are handed over only when everything has been read, so a failure leaves the caller's
    // vector untouched.
    for (const auto& entry : listed)
        if (entry.plain) keys.push_back(entry.key);
    return damaged;
}

// Returns one place for each rowid asked for, in the same order; a place stays null when its row
// is gone or damaged. Rows are not filtered by user, so the rowids should come from a list that
// was. A failure in one batch gives up the whole result.
std::optional<std::vector<std::shared_ptr<PostModel>>> DBManager::readVideoDraftsWithRowIDs(
    const std::vector<int64_t>& rowids) {
    std::vector<std::shared_ptr<PostModel>> drafts(rowids.size());
    if (rowids.empty()) return drafts;
    ReadSession s;
    if (!s) return std::nullopt;
    std::unordered_map<int64_t, size_t> place;
    // SQL may return the rows of an IN list in any order, so this maps each back to its place. A
    // repeated rowid keeps its first place: for 7, 4, 7 the third stays null.
    for (size_t i = 0; i < rowids.size(); ++i) place.emplace(rowids[i], i);
    const std::string documents = documentsPath();
    // A few hundred at a time: a statement takes only so many values.
    constexpr size_t kAtOnce = 500;
    for (size_t from = 0; from < rowids.size(); from += kAtOnce) {
        // The last batch takes what is left: 1200 rowids are read as 500, 500 and 200.
        const size_t count = std::min(kAtOnce, rowids.size() - from);
        std::string statement = "SELECT rowid AS rowid, * FROM videodraft WHERE rowid IN (";
        std::vector<SQLValue> values;
        for (size_t i = 0; i < count; ++i) {
            statement += i == 0 ? "?" : ",?";
            values.emplace_back(rowids[from + i]);
        }
        statement += ")";
        const bool read = s->query(statement, values, [&](const SQLRow& row) {
            auto post = std::make_shared<PostModel>();
            const auto it = place.find(row.rowid());
            if (it == place.end()) return true;
            if (readDraftFromSet(row, documents, *post)) {
                drafts[it->second] = std::move(post);
            } else {
                logDamagedRow(row);
            }
            return true;
        });
        if (!read) {
            logMessage(LogLevel::Error, "the drafts cannot be read: " + s->lastError());
            return std::nullopt;
        }
    }
    return drafts;
}

// Deletes by record time alone, whoever owns the row.
bool DBManager::deleteVideoOneDraftWith(const PostModel& post) {
    if (!post.videoModel) return false;
    Session s;
    return s && s->execute("DELETE FROM videodraft WHERE recordtime = ?", {post.videoModel->recordTime});
}

// The folder is made relative in the same way as when the row was written; an absolute path would
// not match the stored one. Unknown means the table could not be read and must not be taken for
// Unlisted.
DraftListing DBManager::isExistVideoPathFolder(const std::string& folder) {
    ReadSession s;
    if (!s) return DraftListing::Unknown;
    bool found = false;
    const bool read = s->query("SELECT recordtime FROM videodraft WHERE videofolderpath = ?",
                               {relativeToDocuments(folder)}, [&](const SQLRow&) {
                                   found = true;
                                   return false;
                               });
    if (!read) return DraftListing::Unknown;
    return found ? DraftListing::Listed : DraftListing::Unlisted;
}

// Removes only rows stored under the present user id. Drafts with an empty or null owner stay
// while someone is signed in, although the lists show them; with nobody signed in the empty id
// matches the empty owners, but not null.
bool DBManager::clearVideoDraft() {
    Session s;
    return s && s->execute("DELETE FROM videodraft WHERE userid = ?", {signedInUserID()});
}

// Removes the drafts of all users, whoever is signed in.
bool DBManager::clearAllVideoDraft() {
    Session s;
    return s && s->execute("DELETE FROM videodraft");
}

}  // namespace qv
