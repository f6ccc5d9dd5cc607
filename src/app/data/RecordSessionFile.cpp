/*
 * Reads and writes the small property list in a record folder that names the recording's user and
 * its segments. recordingUser and listedSegments both read through readSession, which checks the
 * file's kind and size before parsing. writeRecordingUser builds a new dictionary holding the user
 * alone, so calling it on a folder that already lists segments would drop that list.
 * segmentFilesIn never opens the session file and works from file names only.
 */
#include "app/data/RecordSessionFile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/base/FileManager.h"
#include "platform/base/PlistValue.h"
#include "platform/base/PropertyList.h"

namespace qv::RecordSessionFile {

namespace fs = std::filesystem;

namespace {

// The session file's dictionary, read with a bound on its size.
std::optional<PlistValue> readSession(const std::string& folder, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<PlistValue> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    const fs::path file = fs::path(folder) / kFileName;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return fail("there is no session file");
    const auto size = fs::file_size(file, ec);
    if (ec) return fail("the session file cannot be read: " + ec.message());
    // The size is checked before parsing, so an oversized file is never loaded; one of exactly
    // kMaxBytes still passes.
    if (size > kMaxBytes) return fail("the session file is too large (" + std::to_string(size) + " bytes)");
    std::string readError;
    auto session = PropertyList::readFile(file.string(), &readError);
    if (!session || !session->isDictionary()) return fail("the session file cannot be read: " + readError);
    return session;
}

}  // namespace

std::optional<std::string> recordingUser(const std::string& folder) {
    const auto session = readSession(folder, nullptr);
    // The pointer refers into session, so the text is copied out before session goes. An empty id
    // is returned as an empty string, which differs from no answer.
    const PlistValue* user = session ? session->find(kUserIDKey) : nullptr;
    if (!user || !user->string()) return std::nullopt;
    return *user->string();
}

bool writeRecordingUser(const std::string& folder, const std::string& userID, std::string* error) {
    PlistValue::Dictionary session;
    session[kUserIDKey] = userID;
    const auto xml = PropertyList::toXml(PlistValue(session), error);
    const std::string path = (fs::path(folder) / kFileName).string();
    // The file is written only if serialising succeeded; toXml was handed error for its own
    // failures, so the next line reports only a failed write.
    if (xml && FileManager::writeFileAtomicallyUnsynced(path, *xml)) return true;
    if (xml && error) *error = "cannot write " + path;
    return false;
}

std::optional<std::vector<std::string>> listedSegments(const std::string& folder, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<std::vector<std::string>> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    const auto session = readSession(folder, error);
    if (!session) return std::nullopt;
    const PlistValue* listed = session->find("RecordSegments");
    const auto paths = listed ? listed->stringArrayValue() : std::nullopt;
    if (!paths) return fail("the session file lists no segments");
    std::vector<std::string> segments;
    for (const auto& path : *paths) {
        // Keeping only the last component lets the list survive a move of the folder:
        // "/old/17/17.0.mp4" becomes "17.0.mp4" inside the present folder. One unusable name
        // rejects the whole list instead of leaving a gap in the recording.
        const std::string name = fs::path(path).filename().string();
        if (name.empty() || name == "." || name == "..") return fail("a segment has no usable name: " + path);
        segments.push_back((fs::path(folder) / name).string());
    }
    return segments;
}

std::vector<std::string> segmentFilesIn(const std::string& folder) {
    const std::string stamp = fs::path(folder).filename().string();
    std::vector<std::pair<unsigned long long, std::string>> found;
    std::error_code ec;
    // A folder that cannot be opened gives an empty result, and an error on the way ends the loop
    // with the files found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // "<stamp>." + digits + ".mp4"
        if (stamp.empty() || name.size() <= stamp.size() + 5 || name.compare(0, stamp.size() + 1, stamp + ".") != 0 ||
            name.compare(name.size() - 4, 4, ".mp4") != 0)
            continue;
        // For folder "17" and file "17.12.mp4" this takes 9 - 2 - 5 = 2 characters from position
        // 3, which is "12".
        const std::string number = name.substr(stamp.size() + 1, name.size() - stamp.size() - 5);
        // At most nine digits, and digits only, so std::stoull below cannot throw.
        if (number.empty() || number.size() > 9 ||
            !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::error_code fileError;
        if (!it->is_regular_file(fileError)) continue;
        found.emplace_back(std::stoull(number), it->path().string());
    }
    // Pairs sort by number first, so segment 2 comes before segment 10, which plain name order
    // would reverse.
    std::sort(found.begin(), found.end());
    std::vector<std::string> files;
    for (auto& entry : found) files.push_back(std::move(entry.second));
    return files;
}

}  // namespace qv::RecordSessionFile
