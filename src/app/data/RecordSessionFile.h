#pragma once
// The segment list of a record folder: what its session file
// ("sessionConfig.dat") lists, read with a bound on its size, or, when that
// file is damaged, the segment files the folder holds, by their numbers.
// Only each listed path's last component is used, inside the folder.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::RecordSessionFile {

inline constexpr const char* kFileName = "sessionConfig.dat";
// The key of the id of the user who records into the folder ("" for nobody
// signed in), written when the folder is made and kept with the segments.
inline constexpr const char* kUserIDKey = "UserID";
// A session file lists a handful of segment paths; anything larger is not
// one and is not read.
inline constexpr std::uint64_t kMaxBytes = 256 * 1024;

// The empty file an import leaves in the record folder of its trimmed clip
// when that clip goes on to be cropped: the folder holds an import's
// intermediate, not a recording of its own, and makes no draft.
inline constexpr const char* kImportIntermediateFileName = "importIntermediate";

// The listed segments as paths inside the folder, in recording order
// (whether or not the files exist); none when the file is missing, too
// large, not a property list or lists no segment array. `error` says why.
std::optional<std::vector<std::string>> listedSegments(const std::string& folder, std::string* error = nullptr);

// The user the session file names as the recording's; none when the file
// is missing or damaged, or names nobody (an earlier version's).
std::optional<std::string> recordingUser(const std::string& folder);

// Starts the session file of a new record folder: it names the recording's
// user and no segment yet. False, with `error` saying why, when it cannot be
// written. It is written without waiting for the disk (it is written on the
// main thread as a recording opens): a power cut may take it back, with a
// folder that holds nothing recorded yet, which the next start removes.
bool writeRecordingUser(const std::string& folder, const std::string& userID, std::string* error = nullptr);

// The segment files in the folder, named after it ("<stamp>.<n>.mp4"), in
// the order of their numbers.
std::vector<std::string> segmentFilesIn(const std::string& folder);

}  // namespace qv::RecordSessionFile
