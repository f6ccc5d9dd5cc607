#include "platform/base/Sandbox.h"
#include "platform/base/SandboxPersonal.h"

#include "platform/base/Log.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCachesFolder = "Library/Caches";

struct SandboxState {
    std::mutex mutex;
    std::string root;
    std::string caches;         // a person's caches apart from the root; empty: the root's Library/Caches
    std::string temporaryRoot;  // the root we made and remove again
    std::string privateRoot;    // the root last made private
    std::uint64_t generation = 0;
};

SandboxState& sandboxState() {
    static SandboxState* s = new SandboxState();  // lives until the process ends
    return *s;
}

void removeTemporary(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
}

void removeTemporaryAtExit() {
    SandboxState& s = sandboxState();
    std::lock_guard<std::mutex> lock(s.mutex);
    removeTemporary(s.temporaryRoot);
    s.temporaryRoot.clear();
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// $VARIABLE/qvideo; the XDG base directory rules take only an absolute
// path there, else ~/underHome/qvideo.
std::string personalFolder(const char* variable, const char* underHome) {
    fs::path base;
    if (const char* env = std::getenv(variable); env && env[0] == '/') {
        base = env;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = fs::path(home) / underHome;
    } else {
        base = fs::temp_directory_path() / underHome;
    }
    return withoutTrailingSlash((base / "qvideo").lexically_normal().string());
}

// Strips the group's and others' permission bits from the entry.
void makeOwnersOnly(const fs::path& path, fs::file_status status) {
    const auto wide = fs::perms::group_all | fs::perms::others_all;
    if ((status.permissions() & wide) == fs::perms::none) return;
    std::error_code ec;
    fs::permissions(path, wide, fs::perm_options::remove | fs::perm_options::nofollow, ec);
}

// Makes the root its owner's alone (see the header); under the state's lock.
void makePrivate(SandboxState& s) {
    if (s.privateRoot == s.root) return;
    s.privateRoot = s.root;
    ::umask(077);
    std::error_code ec;
    fs::create_directories(s.root, ec);
    const auto status = fs::symlink_status(s.root, ec);
    if (ec || !fs::is_directory(status)) return;
    if ((status.permissions() & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none) return;
    // A container of an earlier run, made before it was kept private.
    for (fs::recursive_directory_iterator it(s.root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code statusError;
        const auto entry = it->symlink_status(statusError);
        if (!statusError && !fs::is_symlink(entry)) makeOwnersOnly(it->path(), entry);
    }
    makeOwnersOnly(s.root, status);
    logMessage(LogLevel::Info, "sandbox: " + s.root + " made private to its owner");
}

// The root, chosen on first use; under the state's lock.
const std::string& rootLocked(SandboxState& s) {
    if (s.root.empty()) {
        if (const char* env = std::getenv("QVIDEO_SANDBOX"); env && *env) {
            s.root = withoutTrailingSlash(fs::absolute(env).lexically_normal().string());
        } else {
            s.root = personalDataPath();
            s.caches = personalCachesPath();
        }
    }
    makePrivate(s);
    return s.root;
}

std::string folder(const char* relative) {
    std::string path;
    {
        SandboxState& s = sandboxState();
        std::lock_guard<std::mutex> lock(s.mutex);
        path = rootLocked(s);
        if (std::string_view(relative) == kCachesFolder && !s.caches.empty()) {
            path = s.caches;
            relative = "";
        }
    }
    if (*relative) path += std::string("/") + relative;
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) logMessage(LogLevel::Error, "sandbox: cannot make " + path + ": " + ec.message());
    return path;
}

}  // namespace

std::string Sandbox::rootPath() { return folder(""); }
std::string Sandbox::documentsPath() { return folder("Documents"); }
std::string Sandbox::libraryPath() { return folder("Library"); }
std::string Sandbox::cachesPath() { return folder(kCachesFolder); }
std::string Sandbox::tmpPath() { return folder("tmp"); }

std::string personalDataPath() { return personalFolder("XDG_DATA_HOME", ".local/share"); }
std::string personalCachesPath() { return personalFolder("XDG_CACHE_HOME", ".cache"); }

bool Sandbox::holds(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return false;
    // The caches count apart only where they lie apart (a person's own
    // folder); the root's Library/Caches is judged by the root, so a link
    // there is not taken for the place it leads to.
    const std::string root = rootPath();
    const std::string caches = cachesPath();
    const fs::path cachesInRoot = fs::path(caches).lexically_relative(root);
    const bool cachesApart = cachesInRoot.empty() || *cachesInRoot.begin() == "..";
    for (const std::string& folder : {root, cachesApart ? caches : root}) {
        const fs::path base = fs::canonical(folder, ec);
        if (ec) continue;
        const fs::path relative = target.lexically_relative(base);
        if (!relative.empty() && *relative.begin() != "..") return true;
    }
    return false;
}

void Sandbox::useRoot(const std::string& root) {
    if (root.empty()) return;
    SandboxState& s = sandboxState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.root = withoutTrailingSlash(fs::absolute(root).lexically_normal().string());
    s.caches.clear();
    ++s.generation;
}

std::string Sandbox::useTemporaryRoot() {
    std::string pattern = (fs::temp_directory_path() / "qvideo-sandbox-XXXXXX").string();
    std::string made;
    if (char* dir = mkdtemp(pattern.data())) made = dir;
    if (made.empty()) {
        logMessage(LogLevel::Error, "sandbox: cannot make a temporary root");
        return rootPath();
    }
    static std::once_flag cleanup;
    std::call_once(cleanup, [] { std::atexit(removeTemporaryAtExit); });
    std::string previous;
    {
        SandboxState& s = sandboxState();
        std::lock_guard<std::mutex> lock(s.mutex);
        previous = s.temporaryRoot;
        s.root = made;
        s.caches.clear();
        s.temporaryRoot = made;
        ++s.generation;
    }
    removeTemporary(previous);
    return made;
}

std::uint64_t Sandbox::generation() {
    SandboxState& s = sandboxState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.generation;
}

}  // namespace qv
