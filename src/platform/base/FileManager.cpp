/*
 * Wraps std::filesystem and POSIX calls so that file-system errors come back as false, 0, an empty
 * list or nullopt instead of exceptions. removeItem() asks a guard that looks only at the spelling
 * of the path, and both atomic writers share one helper that fills a temporary file and renames it
 * over the target. That helper first asks whether writes to the path are refused; this setting is
 * the only state kept between calls, under a mutex with an atomic flag in front of it.
 */
#include "platform/base/FileManager.h"

#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

namespace qv {
namespace {

namespace fs = std::filesystem;

// Works on the text alone, without touching the disk: "/a/./b/" becomes "/a/b", while "/" keeps
// its slash. Paths have to go through here before they are compared as strings.
std::string normal(const std::string& path) {
    std::string n = fs::path(path).lexically_normal().string();
    while (n.size() > 1 && n.back() == '/') n.pop_back();
    return n;
}

// The folder whose writes are refused (none almost always: one atomic read).
struct RefusedWrites {
    std::atomic<bool> any{false};
    std::mutex mutex;
    std::string folder;
};

RefusedWrites& refusedWrites() {
    static auto* refused = new RefusedWrites();  // read by writers until the process ends
    return *refused;
}

}  // namespace

bool FileManager::fileExists(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    return fs::exists(path, ec);
}

bool FileManager::fileExists(const std::string& path, bool* isDirectory) {
    if (isDirectory) *isDirectory = false;
    if (path.empty()) return false;
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return false;
    if (isDirectory) *isDirectory = fs::is_directory(status);
    return true;
}

bool FileManager::isDirectory(const std::string& path) {
    bool dir = false;
    return fileExists(path, &dir) && dir;
}

bool FileManager::isRegularFile(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::optional<std::uint64_t> FileManager::fileSize(const std::string& path) {
    // Folders and special files have no size here; they give nullopt, not 0, so an empty file can
    // be told apart.
    if (!isRegularFile(path)) return std::nullopt;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return size;
}

std::uint64_t FileManager::folderSize(const std::string& path) {
    std::error_code ec;
    // symlink_status() does not follow a link, so a link to a folder counts 0 instead of the size
    // of its target.
    if (path.empty() || !fs::is_directory(fs::symlink_status(path, ec))) return 0;
    std::uint64_t total = 0;
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
    // An error while stepping ends the walk, and the sum so far is returned.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat info {};
        // lstat() measures a link itself, not what it points to.
        if (::lstat(it->path().c_str(), &info) == 0 && info.st_size > 0) {
            total += static_cast<std::uint64_t>(info.st_size);
        }
    }
    return total;
}

std::uint64_t FileManager::trimFolder(const std::string& path, std::uint64_t maxBytes, const std::string& keep,
                                      const std::vector<std::string>& keptSuffixes,
                                      std::optional<double> suffixesKeptSeconds) {
    struct Entry {
        fs::path path;
        std::uint64_t size;
        fs::file_time_type used;
    };
    std::error_code ec;
    if (path.empty() || !fs::is_directory(fs::symlink_status(path, ec))) return 0;
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        if (!it->is_regular_file(entryError) || it->is_symlink(entryError)) continue;
        const std::uint64_t size = it->file_size(entryError);
        if (entryError) continue;
        // Files that must stay count too, so the result can be above maxBytes when they alone
        // exceed it.
        total += size;
        const std::string name = it->path().filename().string();
        const fs::file_time_type written = it->last_write_time(entryError);
        // With no time limit a matching suffix is enough to stay. With a limit of 60, a matching
        // file written 10 seconds ago stays and one written 90 seconds ago can be removed.
        const bool writing =
            std::any_of(keptSuffixes.begin(), keptSuffixes.end(),
                        [&](const std::string& suffix) { return name.ends_with(suffix); }) &&
            (!suffixesKeptSeconds ||
             std::chrono::duration<double>(fs::file_time_type::clock::now() - written).count() < *suffixesKeptSeconds);
        // The paths are compared as spelled, without resolving links, so keep has to begin with
        // the folder just as it was passed in path.
        const bool kept = (!keep.empty() && it->path() == fs::path(keep)) || writing;
        if (!kept) entries.push_back({it->path(), size, written});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
    // With maxBytes 100 and files of 60, 50 and 30 from oldest to newest, the total of 140 drops
    // to 80 after the first removal and the loop stops. A file that cannot be removed stays in the
    // total, and the next oldest is tried.
    for (const auto& entry : entries) {
        if (total <= maxBytes) break;
        std::error_code removeError;
        if (fs::remove(entry.path, removeError)) total -= entry.size;
    }
    return total;
}

bool FileManager::touch(const std::string& path) {
    std::error_code ec;
    // Setting the time does not create a file, so a missing path ends as an error and gives false.
    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
    return !ec;
}

bool FileManager::createDirectory(const std::string& path, bool intermediates) {
    if (path.empty()) return false;
    std::error_code ec;
    if (intermediates) {
        fs::create_directories(path, ec);
    } else {
        fs::create_directory(path, ec);
    }
    // The create calls also return false for a folder that was already there, so the answer comes
    // from looking at the path afterwards.
    return isDirectory(path);
}

std::vector<std::string> FileManager::contentsOfDirectory(const std::string& path) {
    std::vector<std::string> names;
    if (!isDirectory(path)) return names;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    // The directory iterator gives entries in no set order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

bool FileManager::isSafeToRemove(const std::string& path, std::string* reason) {
    auto refuse = [&](const std::string& why) {
        if (reason) *reason = why;
        return false;
    };
    if (path.empty()) return refuse("empty path");
    const fs::path p(path);
    if (!p.is_absolute()) return refuse("relative path '" + path + "'");
    // This has to look at the path as given, because normal() would fold the component away:
    // "/a/x/../b" would turn into "/a/b" and pass unnoticed.
    for (const auto& part : p) {
        if (part == "..") return refuse("path with '..': '" + path + "'");
    }
    const std::string n = normal(path);
    if (n == "/") return refuse("the file-system root");
    for (const std::string& base : {Sandbox::rootPath(), Sandbox::documentsPath(), Sandbox::libraryPath(),
                                    Sandbox::cachesPath(), Sandbox::tmpPath()}) {
        // Both sides are normalised, so a trailing slash or a "." component does not hide a
        // standard folder.
        if (n == normal(base)) return refuse("a standard folder of the sandbox: '" + path + "'");
    }
    return true;
}

bool FileManager::removeItem(const std::string& path, std::string* error) {
    std::string reason;
    if (!isSafeToRemove(path, &reason)) {
        logMessage(LogLevel::Error, "file manager: refused to remove: " + reason);
        if (error) *error = reason;
        return false;
    }
    std::error_code ec;
    // The link itself is examined, so a link whose target is gone can still be removed;
    // remove_all() then deletes the link and not its target.
    if (!fs::exists(fs::symlink_status(path, ec))) {
        if (error) *error = "nothing at '" + path + "'";
        return false;
    }
    fs::remove_all(path, ec);
    if (ec) {
        if (error) *error = ec.message();
        return false;
    }
    return true;
}

bool FileManager::copyItem(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty() || fileExists(to)) return false;
    std::error_code ec;
    fs::copy(from, to, fs::copy_options::recursive, ec);
    if (ec) return false;
    // A copy into the container is its owner's alone, whatever the
    // permissions of what it was copied from (a bundled file, a library's).
    if (Sandbox::holds(to)) {
        // Only the group and other bits are taken away: 0644 becomes 0600 and 0755 becomes 0700.
        const auto wide = fs::perms::group_all | fs::perms::others_all;
        std::error_code permissionError;
        fs::permissions(to, wide, fs::perm_options::remove | fs::perm_options::nofollow, permissionError);
        if (fs::is_directory(fs::symlink_status(to, permissionError))) {
            for (fs::recursive_directory_iterator it(to, permissionError), end; !permissionError && it != end;
                 it.increment(permissionError)) {
                std::error_code entryError;
                // permissions() without nofollow acts on the target of a link, which may lie
                // outside the copy, so links are skipped.
                if (!it->is_symlink(entryError)) {
                    fs::permissions(it->path(), wide, fs::perm_options::remove, entryError);
                }
            }
        }
    }
    return true;
}

bool FileManager::moveItem(const std::string& from, const std::string& to) {
    // rename() would replace an existing file at the target, hence the check. It also works only
    // within one file system; a move to another one gives false and leaves the source in place.
    if (from.empty() || to.empty() || fileExists(to)) return false;
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
}

std::optional<std::string> FileManager::setAside(const std::string& path, std::string* error) {
    const std::string stamp = path + ".damaged-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    std::string aside = stamp;
    std::error_code ec;
    // rename() would overwrite a file that already has the name, so the first free one is looked
    // for: the plain stamp, then "-2", "-3" and on. A dangling link counts as taken.
    for (int n = 2; fs::exists(fs::symlink_status(aside, ec)); ++n) aside = stamp + "-" + std::to_string(n);
    fs::rename(path, aside, ec);
    if (ec) {
        if (error) *error = ec.message();
        return std::nullopt;
    }
    return aside;
}

std::optional<std::string> FileManager::readFile(const std::string& path) {
    if (!isRegularFile(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // Reading an empty file sets the fail bit on buffer, not the bad bit on in, so it gives an
    // empty string and not nullopt.
    if (in.bad()) return std::nullopt;
    return std::move(buffer).str();
}

void FileManager::refuseWritesUnder(const std::string& folder) {
    auto& refused = refusedWrites();
    std::lock_guard<std::mutex> lock(refused.mutex);
    refused.folder = folder.empty() ? std::string() : normal(folder);
    // Set under the mutex together with the folder, so the flag and the folder agree for whoever
    // holds the lock.
    refused.any = !refused.folder.empty();
}

bool FileManager::writesRefused(const std::string& path) {
    auto& refused = refusedWrites();
    if (!refused.any) return false;
    std::lock_guard<std::mutex> lock(refused.mutex);
    const std::string file = normal(path);
    const std::string& folder = refused.folder;
    // The folder is checked again under the lock, since it may have been cleared after the flag
    // was read.
    if (folder.empty() || file.compare(0, folder.size(), folder) != 0) return false;
    // A shared prefix has to end at a component: "/a/b" covers "/a/b/c" but not "/a/bc". The root
    // already ends in a slash, so it is exempt from this test.
    if (file.size() > folder.size() && file[folder.size()] != '/' && folder != "/") return false;
    errno = ENOSPC;
    return true;
}

namespace {

bool replaceFileWhole(const std::string& path, std::string_view bytes, unsigned mode, bool sync) {
    if (path.empty() || FileManager::isDirectory(path)) return false;
    if (FileManager::writesRefused(path)) return false;
    // The temporary file sits beside the target because rename() replaces a file in one step only
    // within a file system.
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = true;
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, data, left);
        // A signal before any byte was written is retried; a short write just moves on to the
        // remaining bytes.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // mkstemp() creates the file for its owner alone, so the wanted mode is set here, unaffected
    // by the umask. The optional fsync() comes before the rename so that the name does not move to
    // data still waiting to be written.
    if (ok) ok = ::fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0 && (!sync || ::fsync(fd) == 0);
    // close() can report a late write error, so its result decides whether the rename happens.
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    // On failure only the temporary file goes; whatever stood at path is untouched.
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace

bool FileManager::writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
    return replaceFileWhole(path, bytes, mode, true);
}

bool FileManager::writeFileAtomicallyUnsynced(const std::string& path, std::string_view bytes, unsigned mode) {
    return replaceFileWhole(path, bytes, mode, false);
}

}  // namespace qv
