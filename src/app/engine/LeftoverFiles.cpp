#include "app/engine/LeftoverFiles.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"

namespace qv::LeftoverFiles {

namespace {

namespace fs = std::filesystem;

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A plain file: a link of that name is not what an export writes.
bool isExportPart(const fs::directory_entry& entry) {
    std::error_code ec;
    return endsWith(entry.path().filename().string(), ".part") && fs::is_regular_file(entry.symlink_status(ec));
}

// ".<name>.unpack-XXXXXX" or ".<name>.old-XXXXXX" (name empty: any name).
bool isUnpackFolder(const fs::directory_entry& entry, const std::string& name) {
    const std::string file = entry.path().filename().string();
    if (file.size() < 2 || file[0] != '.') return false;
    for (const char* tag : {".unpack-", ".old-"}) {
        const auto at = file.rfind(tag);
        if (at == std::string::npos || at < 2) continue;
        if (file.size() - at - std::char_traits<char>::length(tag) != 6) continue;
        if (!name.empty() && file.compare(1, at - 1, name) != 0) continue;
        std::error_code ec;
        if (entry.is_directory(ec) && !entry.is_symlink(ec)) return true;
    }
    return false;
}

template <typename Match>
size_t removeMatching(const std::string& folder, Match match) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (match(*it)) found.push_back(it->path());
    }
    size_t removed = 0;
    for (const auto& path : found) {
        std::error_code gone;
        if (fs::remove_all(path, gone) > 0 && !gone) ++removed;
    }
    return removed;
}

}  // namespace

size_t removeUnpackFolders(const std::string& folder, const std::string& name) {
    if (name.empty()) return 0;
    return removeMatching(folder, [&](const fs::directory_entry& entry) { return isUnpackFolder(entry, name); });
}

namespace {

// Whether the entry was last written before the time (seconds since 1970).
bool writtenBefore(const fs::directory_entry& entry, double time) {
    std::error_code ec;
    const auto written = fs::last_write_time(entry.path(), ec);
    if (ec) return false;
    const double seconds =
        std::chrono::duration<double>(std::chrono::file_clock::to_sys(written).time_since_epoch()).count();
    return seconds < time;
}

// One listing a folder: its leftovers go, and the folders left are swept.
size_t removeBelow(const std::string& root, const std::optional<double>& before) {
    std::vector<fs::path> found, folders;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (isExportPart(*it) || isUnpackFolder(*it, {})) {
            // One of this run's is left whole.
            if (!before || writtenBefore(*it, *before)) found.push_back(it->path());
            continue;
        }
        std::error_code kind;
        if (it->is_directory(kind) && !it->is_symlink(kind)) folders.push_back(it->path());
    }
    size_t removed = 0;
    for (const auto& path : found) {
        std::error_code gone;
        if (fs::remove_all(path, gone) > 0 && !gone) ++removed;
        else if (fs::is_directory(fs::symlink_status(path, gone))) folders.push_back(path);
    }
    for (const auto& folder : folders) removed += removeBelow(folder.string(), before);
    return removed;
}

}  // namespace

size_t removeUnder(const std::string& root, std::optional<double> before) {
    // Only the container's own folders: one that a link takes elsewhere
    // holds another program's files, whatever their names.
    if (!Sandbox::holds(root)) {
        logMessage(LogLevel::Warning, "leftover files: " + root + " leads out of the container; left as it is");
        return 0;
    }
    return removeBelow(root, before);
}

}  // namespace qv::LeftoverFiles
