// The start-up tidying of the record folders: no recording is kept for ever
// unlisted, and none is lost.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <unordered_set>

#include <strings.h>

#include "app/core/FileUtil.h"
#include "app/data/DBManager.h"
#include "app/data/DBManagerSupport.h"
#include "app/data/PostModel.h"
#include "app/data/RecordFolderTidying.h"
#include "app/data/RecordSessionFile.h"
#include "app/data/SQLiteConnection.h"
#include "app/data/VideoModel.h"
#include "platform/base/Log.h"
#include "platform/base/PlistValue.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"
#include "platform/media/MediaAsset.h"

namespace qv {

namespace dbmanager_detail {

bool isRecordingFile(const std::filesystem::path& file) {
    if (file.filename() == "sessionConfig.dat") return true;
    const std::string extension = file.extension().string();
    for (const char* clip : {".mp4", ".mov", ".m4v"})
        if (strcasecmp(extension.c_str(), clip) == 0) return true;
    return false;
}

}  // namespace dbmanager_detail

using namespace dbmanager_detail;

namespace {

// A clip file of no more than this many bytes holds no picture.
constexpr std::uintmax_t kMinimumClipBytes = 100;

// A clip that plays: a file past the bare minimum that opens with a
// picture of some length (a segment cut off by the end of the process has
// no index and does not open).
bool isReadableClip(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) <= kMinimumClipBytes || ec)
        return false;
    const auto asset = MediaAsset::open(path);
    return asset->isReadable() && asset->hasVideo() && asset->videoFrameCount() > 0 && asset->duration().seconds() > 0;
}

// The latest modification of the files, in seconds since 1970; now when
// none can be read.
int64_t latestWriteTime(const std::vector<std::string>& files) {
    int64_t latest = 0;
    for (const auto& file : files) {
        std::error_code ec;
        const auto written = std::filesystem::last_write_time(file, ec);
        if (ec) continue;
        latest = std::max<int64_t>(latest, std::chrono::duration_cast<std::chrono::seconds>(
                                               std::chrono::file_clock::to_sys(written).time_since_epoch())
                                               .count());
    }
    return latest > 0 ? latest : static_cast<int64_t>(std::time(nullptr));
}

// The folder a draft deletion renamed, or none for any other folder.
std::optional<std::string> deletedFolderOrigin(const std::string& folder) {
    const std::string suffix = DBManager::kDeletedFolderSuffix;
    if (folder.size() <= suffix.size() || folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    return folder.substr(0, folder.size() - suffix.size());
}

// A folder the recorder makes, named by its 17-digit stamp, or one a draft
// deletion marked.
bool isRecordFolderName(const std::string& folderName) {
    const std::string name = deletedFolderOrigin(folderName).value_or(folderName);
    return name.size() == 17 && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace fs = std::filesystem;

// The record folders the drafts name, as the table keeps them, read at
// once: asking for each folder in turn opened the database and went through
// the table once a folder. None when the table cannot be read: without the
// drafts nothing can be judged.
std::optional<std::unordered_set<std::string>> listedFolders() {
    Session s;
    std::unordered_set<std::string> listed;
    if (!s || !s->query("SELECT videofolderpath FROM videodraft WHERE videofolderpath IS NOT NULL", {},
                        [&](const SQLRow& row) {
                            if (auto folder = row.text("videofolderpath")) listed.insert(std::move(*folder));
                            return true;
                        }))
        return std::nullopt;
    return listed;
}

// The record folders the program made in the tree, in the order of their
// names; whatever else lies in it is not the program's.
std::vector<fs::path> recordFoldersIn(const std::string& tree) {
    std::error_code ec;
    std::vector<fs::path> folders;
    for (fs::directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError) && !it->is_symlink(typeError) &&
            isRecordFolderName(it->path().filename().string()))
            folders.push_back(it->path());
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

// A draft deleted by a run that ended half-way: its row goes (then its
// folder); false when the row stays, and the folder with it.
bool finishDraftRowDeletion(const std::string& original, const std::string& documents,
                            std::unordered_set<std::string>& listed) {
    Session s;
    const std::string stored = relativeToDocuments(original, documents);
    if (!s || !s->execute("DELETE FROM videodraft WHERE videofolderpath = ?", {stored})) return false;
    listed.erase(stored);
    return true;
}

// What a record folder holds that can still be played.
struct PlayableRecording {
    std::vector<std::string> segments;
    // Whether the session file lists these segments as they are.
    bool sessionHolds = false;
    fs::path merged;
    bool hasMerged = false;

    bool isEmpty() const { return segments.empty() && !hasMerged; }
};

// The segments the folder's session file lists when they are all whole,
// else the readable segment files in the order of their numbers, else its
// merged clip.
PlayableRecording playableRecordingIn(const fs::path& folder) {
    PlayableRecording recording;
    std::vector<std::string>& segments = recording.segments;
    if (const auto listed = RecordSessionFile::listedSegments(folder.string()); listed && !listed->empty()) {
        recording.sessionHolds = std::all_of(listed->begin(), listed->end(), isReadableClip);
        if (recording.sessionHolds) segments = *listed;
    }
    if (!recording.sessionHolds) {
        for (const auto& file : RecordSessionFile::segmentFilesIn(folder.string()))
            if (isReadableClip(file)) segments.push_back(file);
    }
    // The merged clip is named after the folder; a clip of another name
    // (an earlier version's) is taken when that one does not play.
    recording.merged = folder / (folder.filename().string() + ".mp4");
    recording.hasMerged = segments.empty() && isReadableClip(recording.merged.string());
    if (segments.empty() && !recording.hasMerged) {
        std::vector<fs::path> clips;
        std::error_code listError;
        for (fs::directory_iterator it(folder, listError), end; !listError && it != end; it.increment(listError))
            if (isRecordingFile(it->path()) && it->path().filename() != RecordSessionFile::kFileName)
                clips.push_back(it->path());
        std::sort(clips.begin(), clips.end());
        for (const auto& clip : clips) {
            if (clip == recording.merged || !isReadableClip(clip.string())) continue;
            recording.merged = clip;
            recording.hasMerged = true;
            break;
        }
    }
    return recording;
}

// The session is rebuilt from the segment files, as the recorder would have
// written it; false (logged) when it cannot be written.
bool rewriteSessionFile(const fs::path& folder, const std::vector<std::string>& segments,
                        const std::optional<std::string>& owner) {
    PlistValue::Dictionary session;
    session["RecordSegments"] = PlistValue::stringArray(segments);
    session["Date"] = PlistValue::date(static_cast<double>(latestWriteTime(segments)));
    if (owner) session[RecordSessionFile::kUserIDKey] = *owner;
    std::string writeError;
    if (!PropertyList::writeFile((folder / RecordSessionFile::kFileName).string(), PlistValue(session), &writeError)) {
        logMessage(LogLevel::Warning, "record folder " + folder.filename().string() +
                                          ": the session file cannot be written (" + writeError + "); left as it is");
        return false;
    }
    return true;
}

// The recording's record time: its session's date, else the latest write
// of its files.
int64_t recordTimeOf(const fs::path& folder, const PlayableRecording& recording) {
    const std::vector<std::string>& segments = recording.segments;
    int64_t recordTime = 0;
    if (!segments.empty()) {
        if (auto session = PropertyList::readFile((folder / RecordSessionFile::kFileName).string())) {
            if (const PlistValue* date = session->find("Date")) {
                if (auto seconds = date->dateValue();
                    seconds && std::isfinite(*seconds) && *seconds > 0 && *seconds < 4102444800.0)
                    recordTime = static_cast<int64_t>(*seconds);
            }
        }
    }
    if (recordTime == 0) {
        recordTime = latestWriteTime(segments.empty() ? std::vector<std::string>{recording.merged.string()} : segments);
    }
    return recordTime;
}

// Saved as the recorder saves a draft; the record time is the session's,
// moved on where another draft has that one. True when the draft is listed.
bool listAsDraft(const fs::path& folder, const PlayableRecording& recording, const std::optional<std::string>& owner) {
    auto post = std::make_shared<PostModel>();
    post->videoModel = std::make_shared<VideoModel>();
    post->videoModel->recordTime = recordTimeOf(folder, recording);
    // The draft is the recording user's; one recorded while nobody was
    // signed in (""), or by an earlier version that named nobody, goes
    // to whoever is signed in now.
    if (owner) post->videoModel->userID = *owner;
    while (DBManager::isExitVideoDraftWithRecordTime(*post)) ++post->videoModel->recordTime;
    post->videoPathFolder = folder.string();
    if (recording.segments.empty()) {
        post->videoModel->isPartVideos = false;
        post->localVideoPath = recording.merged.string();
        post->videoModel->videoLength =
            std::max(0.0, MediaAsset::open(recording.merged.string())->duration().seconds());
    } else {
        post->videoModel->isPartVideos = true;
    }
    std::error_code ec;
    const fs::path thumb = folder / (folder.filename().string() + ".jpg");
    if (fs::is_regular_file(thumb, ec)) post->localImagePath = thumb.string();
    post->editTime = static_cast<int64_t>(std::time(nullptr)) * 1000;
    return DBManager::saveVideoDraft(*post);
}

// A record folder as the database judged it at start.
struct FolderToTidy {
    fs::path folder;
    enum class Kind { Listed, Unlisted, Deleted } kind;
};

// Tidies one record folder; true when its recording is a draft again.
bool tidyRecordFolder(const FolderToTidy& item) {
    const fs::path& folder = item.folder;
    std::error_code ec;
    if (item.kind == FolderToTidy::Kind::Deleted) {
        fs::remove_all(folder, ec);
        return false;
    }
    std::error_code emptyError;
    if (fs::is_empty(folder, emptyError)) {
        fs::remove(folder, emptyError);
        return false;
    }
    if (emptyError || item.kind == FolderToTidy::Kind::Listed) return false;
    // An import's trimmed clip is no recording: its cropped clip, in a
    // folder of its own, is the one that makes the draft.
    std::error_code markerError;
    if (fs::exists(folder / RecordSessionFile::kImportIntermediateFileName, markerError)) {
        fs::remove_all(folder, ec);
        logMessage(LogLevel::Warning, "record folder " + folder.filename().string() +
                                          " held an import's intermediate clip that no draft listed; removed");
        return false;
    }
    // The user who recorded it, as the session file names them.
    const std::optional<std::string> owner = RecordSessionFile::recordingUser(folder.string());
    const PlayableRecording recording = playableRecordingIn(folder);
    if (recording.isEmpty()) {
        fs::remove_all(folder, ec);
        logMessage(LogLevel::Warning, "record folder " + folder.filename().string() +
                                          " held nothing readable and no draft listed it; removed");
        return false;
    }
    if (!recording.segments.empty() && !recording.sessionHolds &&
        !rewriteSessionFile(folder, recording.segments, owner))
        return false;
    if (!listAsDraft(folder, recording, owner)) return false;
    logMessage(LogLevel::Warning, "record folder " + folder.filename().string() +
                                      " held a recording that no draft listed; it is a draft again");
    return true;
}

}  // namespace

std::function<size_t()> RecordFolderTidying::begin() {
    // Only the record folders the program made, in the container: a tree
    // that a link takes elsewhere, and whatever else lies in it, are left.
    const std::string tree = FileUtil::getRecordMoviePath();
    if (!Sandbox::holds(tree)) {
        logMessage(LogLevel::Warning, "the record folders " + tree + " lead out of the container; left as they are");
        return [] { return size_t{0}; };
    }
    auto listed = listedFolders();
    if (!listed) {
        logMessage(LogLevel::Warning, "the drafts cannot be read; record folders are left as they are");
        return [] { return size_t{0}; };
    }
    // Each folder is judged by the drafts as they stand when its turn comes
    // in the order of the names (a deletion's row goes before the folders
    // after it are judged); the rows go now, so that no list of drafts read
    // from here on shows one whose folder the tidying removes.
    // The folders are judged as the table keeps them, below the documents
    // folder, looked up once for them all.
    const std::string documents = documentsPath();
    std::vector<FolderToTidy> folders;
    for (auto& folder : recordFoldersIn(tree)) {
        if (!wasThereAtSetUp(folder)) continue;  // this run's recording
        if (auto original = deletedFolderOrigin(folder.string())) {
            if (finishDraftRowDeletion(*original, documents, *listed))
                folders.push_back({std::move(folder), FolderToTidy::Kind::Deleted});
            continue;
        }
        const bool isListed = listed->count(relativeToDocuments(folder.string(), documents)) > 0;
        folders.push_back({std::move(folder), isListed ? FolderToTidy::Kind::Listed : FolderToTidy::Kind::Unlisted});
    }
    return [folders = std::move(folders)] {
        size_t recovered = 0;
        for (const auto& item : folders)
            if (tidyRecordFolder(item)) ++recovered;
        return recovered;
    };
}

size_t DBManager::tidyRecordFolders() { return RecordFolderTidying::begin()(); }

namespace {

// The file work of the start-up tidyings, one at a time.
QueuedWork& tidyings() {
    static auto* queue =
        new QueuedWork("record folder tidying");  // never destroyed: a tidying may run until the process ends
    return *queue;
}

}  // namespace

void RecordFolderTidying::startInBackground(std::function<void()> then) {
    tidyings().send([work = begin(), then = std::move(then)] {
        work();
        if (then) then();
    });
}

void RecordFolderTidying::finish() { tidyings().finish(); }

}  // namespace qv
