#pragma once
// The application's local SQLite database "qvideo_db.sqlite" in Documents:
// the drafts (table videodraft, one row per post, keyed by the record time
// of its clip) and the plays counted on this phone that the video service
// has not received yet (table videocount). Class operations only; used from
// the main thread. The operations share one connection, kept open, on a
// database in write-ahead-log mode (a commit appends to the log and waits
// for no disk sync; a checkpoint syncs, now and then; a kill loses nothing
// committed); the play counts, and the drafts the main thread saves, are
// written on the database's queue (see below), and at start the set-up
// runs there too (setUpInBackground).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/JsonFwd.h"

namespace qv {

class PostModel;
class SQLiteConnection;

// Whether a draft row names a record folder (or a record time). A database
// that cannot be read gives no answer, and a folder it cannot tell about is
// left alone.
enum class DraftListing { Listed, Unlisted, Unknown };

class DBManager {
public:
    static constexpr const char* kDatabaseFileName = "qvideo_db.sqlite";
    static constexpr const char* kVideoDraftTable = "videodraft";
    static constexpr const char* kVideoCountTable = "videocount";
    // A record folder whose draft is being deleted is first renamed with
    // this suffix; the start-up tidying finishes a deletion cut short.
    static constexpr const char* kDeletedFolderSuffix = ".deleted";
    // The CREATE statements, with the table name in place of "%@".
    static const char* const kCreateVideoCountSQL;
    static const char* const kCreateVideoDraftSQL;

    // --- set-up and upgrade ---
    // The one connection, created on the first call: a database file that
    // is damaged is set aside first, and one whose permissions refuse
    // writing is set aside for a writable copy of it.
    static SQLiteConnection& createDataBase();
    // Copies the named file from the bundle into Documents when missing
    // there; true when it exists in Documents afterwards.
    static bool createCopyOfDatabaseIfNeeded(const std::string& fileName);
    // Creates each of videocount and videodraft that is missing.
    static void createDefaultTable();
    static bool createTable(const std::string& name, const std::string& createSQL);
    // Whether the table exists; none when the database cannot be read.
    static std::optional<bool> isTableExist(const std::string& name);
    // True when the draft table is gone afterwards.
    static bool dropVideoDraftTable();
    // Adds the ten columns of version 2.2.0 that the draft table lacks.
    static void addNewColumnsIn_2_2_0();
    // Start-up set-up: creates the missing tables and, on the first start of
    // this version, upgrades the draft table once. A draft table that still
    // lacks a column the drafts are written with, or that refuses a draft
    // row (a column it adds that must not be null, a check, a view in its
    // place; tried with a row that is taken back at once), is set aside with
    // its database file, as a damaged file is, and a fresh one is made. A
    // database that is busy or cannot be written is not set aside.
    static bool createDefaultTableList_2_2_0();
    // At start, after the tables, so that no recording is kept for ever
    // unlisted and none is lost: a folder that a draft deletion renamed
    // (kDeletedFolderSuffix) finishes its deletion, row and files; an
    // empty folder goes; a folder that no draft row names becomes a draft
    // again when it holds something that plays: the segments its session
    // file lists when all of them play, else the segment files that play
    // (the session file is written anew listing them in the order of their
    // numbers), else its merged clip (a draft of that clip alone; another
    // clip of the folder when that one does not play); the draft belongs to
    // the user its session file names as the recording's (a folder of an
    // earlier version, whose file names none, to the user signed in). A
    // folder with nothing that plays goes. Nothing is touched while the
    // drafts cannot be read, and a folder the database cannot tell about
    // stays. Returns the number of drafts listed again.
    static size_t tidyRecordFolders();
    // The earlier set-up: the connection and the missing tables.
    static bool createDefaultTableList();
    // The earlier upgrade of version 2.1.0, run once: every listed draft
    // whose clip lies outside a record folder is moved into a record folder
    // of its own (moveAndSaveVideoDraft). Rows are updated in place, never
    // dropped: a draft that cannot be moved or read stays as it is. Then the
    // missing tables are created and the 2.1.0 flag is set; a start that
    // cannot read the drafts leaves the flag unset, so the next one tries
    // again.
    static bool createDefaultTableList_2_1_0();
    // Makes the record folder named after the clip's file name without
    // ".mp4", moves the clip and its cover into it, points the post's paths
    // at them, sets the filter type to 0 and saves the draft. When the save
    // fails the files go back and the post is left as it was.
    static bool moveAndSaveVideoDraft(PostModel& post);
    // Forgets the connection, so that the next use opens the database of the
    // current Documents folder (a test's fresh sandbox).
    static void resetConnection();
    // At start, so that the window does not wait for the disk: the set-up of
    // createDefaultTableList_2_2_0, the play counts' first read and the
    // first part of the record folders' tidying run on the database's queue
    // (the rest of the tidying, then `tidied`, on the tidying's own queue,
    // as RecordFolderTidying::startInBackground). Until the set-up is done,
    // an operation on another thread waits for it (nothing reads a
    // half-set-up database): the main thread counts plays in memory and
    // queues their writes, and asks whenReady for the rest.
    static void setUpInBackground(std::function<void()> tidied = {});
    // False while the set-up that setUpInBackground began is under way.
    static bool isReady();
    // Runs `ready` on the main queue once the database is set up (at the
    // next turn of the main loop when it is already).
    static void whenReady(std::function<void()> ready);

    // --- drafts ---
    // Updates the row with the post's record time, or inserts one; false,
    // writing nothing, when the table cannot be read to tell which.
    static bool saveVideoDraft(const PostModel& post);
    // The same on the database's queue, behind the caller's back (the main
    // thread does not wait for the disk): the post is copied as it is now,
    // and done runs on the main queue with the outcome once the row is
    // committed, so that a kill after it loses nothing.
    static void saveVideoDraft(const PostModel& post, std::function<void(bool saved)> done);
    // Whether a row has the post's record time; Unknown when the database
    // cannot be opened or read.
    static DraftListing draftListingOfRecordTime(const PostModel& post);
    // True only when a row is known to have the post's record time.
    static bool isExitVideoDraftWithRecordTime(const PostModel& post);
    static bool insertVideoDraftWithPostModel(const PostModel& post);
    static bool updateVideoDraftWithPostModel(const PostModel& post);
    // Appends one new post per visible row, newest edit first: the rows of
    // the signed-in user and those saved while nobody was signed in. A damaged
    // row is reported (logged) and left in the table; the result is the
    // number of such rows, none (nothing appended) when the table cannot be
    // read: that is no answer, not "no drafts".
    static std::optional<size_t> readVideoDraftTo(std::vector<std::shared_ptr<PostModel>>& list);
    // A draft row as a list names it before its fields are read.
    struct DraftKey {
        int64_t rowid = 0;
        int64_t recordTime = 0;
    };
    // The rows readVideoDraftTo would list, in its order, without reading
    // their fields (a damaged row is skipped and logged as there); the same
    // answer.
    static std::optional<size_t> readVideoDraftKeysTo(std::vector<DraftKey>& keys);
    // The drafts of those rows, read at once, in the order given; a row that
    // is gone or damaged since gives none in its place. None when the table
    // cannot be read.
    static std::optional<std::vector<std::shared_ptr<PostModel>>> readVideoDraftsWithRowIDs(
        const std::vector<int64_t>& rowids);
    static bool deleteVideoOneDraftWith(const PostModel& post);
    // Whether a draft row names that (absolute) record folder. Despite its
    // name the answer has three values: Listed, Unlisted, or Unknown when
    // the database cannot be opened or read, which is no "Unlisted": a
    // folder the drafts cannot tell about is kept.
    static DraftListing isExistVideoPathFolder(const std::string& folder);
    static bool clearVideoDraft();
    static bool clearAllVideoDraft();
    // The key of the create of the draft's clip (see IdempotencyKey.h),
    // kept in its row so that a publish again after a restart is the same
    // create to the service. Empty when the row has none or is not there.
    static std::string createKeyOfDraft(const PostModel& post);
    // Stores the key in the draft's row (a column added to an older table
    // on first use); false when there is no such row or the write fails.
    static bool saveCreateKeyOfDraft(const PostModel& post, const std::string& key);

    // --- play counts ---
    // A play is counted at the end of every pass of a clip while a list
    // scrolls, and a commit waits for the disk (a tenth of a second to a
    // second): the counts are written on a serial queue of their own, in
    // the order counted, and kept in memory as the table will hold them
    // once written, so that a label shows a play at once and a list reads
    // its rows' counts without opening the file for each.
    //
    // Counts one play of the clip: at once in memory, written to the table
    // behind the caller's back. False, counting nothing, for an empty id (the
    // key's not-null rule refuses it) or when the database cannot be
    // opened; a write that fails later takes its play back (logged) and
    // posts NotificationVideoPlayCountTakenBack with the clip's id on the
    // main queue, so that what shows the count shows it again.
    static bool saveVideoPlayCountWithVideoID(const std::string& videoID);
    // The plays counted on this phone and not uploaded yet, written or not;
    // 0 when there are none.
    static int64_t readVideoCountWithVideoID(const std::string& videoID);
    // Appends one {"videoid": text, "playcounter": number} per row, read
    // from the table once every play counted before the call is written.
    static void readAllVideoCount(std::vector<Json>& list);
    // The same behind the caller's back: `read` runs on the database's queue
    // with the rows, after every play counted before the call is written.
    static void readAllVideoCount(std::function<void(std::vector<Json>)> read);
    // Removes what an accepted upload carried: each uploaded count is
    // subtracted from its row, so plays counted meanwhile stay counted.
    // Taken off the counts at once, and off the table on the play counts'
    // queue, after the plays counted before it; false when the database
    // cannot be opened. A table that refuses it gives the counts back.
    static bool clearVideoCountTable(const std::vector<Json>& uploaded);
    // Set a clip's row as given, after the plays counted before the call.
    static bool insertPlayCountWithVideoID(const std::string& videoID, int64_t playCount);
    static bool updatePlayCountWithVideoID(const std::string& videoID, int64_t playCount);
    // Returns once every play counted before the call, and every draft
    // queued before it, is in the file.
    static void finishPlayCountWrites();
    // The same, waiting at most that long: false when writes are still
    // queued then (they go on behind the caller's back).
    static bool finishPlayCountWrites(double seconds);

    // A path inside Documents as stored: the rest after the Documents path.
    static std::string relativeToDocuments(const std::string& path);
    static std::string absoluteFromDocuments(const std::string& stored);
};

}  // namespace qv
