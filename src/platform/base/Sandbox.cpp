#include "platform/base/Sandbox.h"

#include "platform/base/Log.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace qv {
namespace {

namespace fs = std::filesystem;

struct SandboxState {
    std::mutex mutex;
    std::string root;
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

std::string defaultRoot() {
    if (const char* env = std::getenv("QVIDEO_SANDBOX"); env && *env) return env;
    const char* home = std::getenv("HOME");
    fs::path base = (home && *home) ? fs::path(home) : fs::temp_directory_path();
    return (base / ".local/share/qvideo/sandbox").string();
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
        s.root = fs::absolute(defaultRoot()).lexically_normal().string();
        while (s.root.size() > 1 && s.root.back() == '/') s.root.pop_back();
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
std::string Sandbox::cachesPath() { return folder("Library/Caches"); }
std::string Sandbox::tmpPath() { return folder("tmp"); }

bool Sandbox::holds(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    const fs::path root = fs::canonical(rootPath(), ec);
    if (ec) return false;
    const fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return false;
    const fs::path relative = target.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

void Sandbox::useRoot(const std::string& root) {
    if (root.empty()) return;
    SandboxState& s = sandboxState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.root = fs::absolute(root).lexically_normal().string();
    while (s.root.size() > 1 && s.root.back() == '/') s.root.pop_back();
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
