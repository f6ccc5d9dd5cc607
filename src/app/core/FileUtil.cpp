/*
 * Builds the paths of the application's folders from the sandbox's roots, and tests, makes and
 * removes files there. The path getters rest on one another down to a check that compares the
 * sandbox's generation with the one last prepared, so a change of sandbox gets its folders made
 * before a path is returned. The removal functions look at the path first and only then hand it to
 * FileManager. The name helpers at the end work on text alone.
 */
#include "app/core/FileUtil.h"

#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

namespace qv {
namespace {

// Starts at the largest 64-bit value so that the first comparison differs from an ordinary
// generation and the folders get made.
std::atomic<std::uint64_t> gPreparedGeneration{~std::uint64_t{0}};
std::mutex gPrepareMutex;

// The atomic load keeps the usual case free of the mutex, which matters because nearly every path
// getter comes through here.
void ensurePrepared() {
    if (gPreparedGeneration.load() != Sandbox::generation()) FileUtil::prepareFolders();
}

void makeIfMissing(const std::string& path) {
    if (!FileManager::fileExists(path)) FileManager::createDirectory(path, true);
}

// Works on the text alone, so the path need not exist: "/a/./movie//" and "/a/x/../movie" both
// become "/a/movie". The size test keeps the root "/" from shrinking to nothing.
std::string normal(const std::string& path) {
    std::string n = std::filesystem::path(path).lexically_normal().string();
    while (n.size() > 1 && n.back() == '/') n.pop_back();
    return n;
}

// The folders that no operation removes.
bool isLayoutFolder(const std::string& path) {
    const std::string n = normal(path);
    for (const std::string& folder :
         {FileUtil::getRecordMoviePath(), FileUtil::getMoviePath(), FileUtil::getCacheIncidentalMusicPath(),
          FileUtil::getMovieCachePath(), Sandbox::libraryPath() + "/VPResources", FileUtil::getPicPath(),
          FileUtil::getAudioPath(), FileUtil::getInquiryAudioPath(), FileUtil::getPhotoPath()}) {
        // Only the folder itself matches; a file inside it does not and stays removable.
        if (n == normal(folder)) return true;
    }
    return false;
}

}  // namespace

void FileUtil::prepareFolders() {
    // Threads that noticed the change together take turns here, and the later ones find the
    // folders already there.
    std::lock_guard<std::mutex> lock(gPrepareMutex);
    // Read before the folders are made: if the sandbox changes meanwhile, the older number is
    // stored below and the next check prepares again.
    const std::uint64_t generation = Sandbox::generation();
    makeIfMissing(Sandbox::cachesPath() + "/movie");
    makeIfMissing(Sandbox::cachesPath() + "/IncidentalMusic");
    makeIfMissing(Sandbox::documentsPath() + "/recordMovie");
    makeIfMissing(Sandbox::tmpPath() + "/movieCache");
    // Stored last, so no other thread passes the check before the folders have been attended to.
    gPreparedGeneration = generation;
}

std::string FileUtil::getDocumentPath() {
    ensurePrepared();
    return Sandbox::documentsPath();
}

std::string FileUtil::getBasePath() { return getDocumentPath(); }

std::string FileUtil::getCachesPath() {
    ensurePrepared();
    return Sandbox::cachesPath();
}

std::string FileUtil::getRecordMoviePath() { return getDocumentPath() + "/recordMovie"; }
std::string FileUtil::getMoviePath() { return getCachesPath() + "/movie"; }
// The same folder as getMoviePath, so clearCache empties it as well.
std::string FileUtil::getCachePicPath() { return getCachesPath() + "/movie"; }
std::string FileUtil::getCacheIncidentalMusicPath() { return getCachesPath() + "/IncidentalMusic"; }

std::string FileUtil::getMovieCachePath() {
    ensurePrepared();
    return Sandbox::tmpPath() + "/movieCache";
}

std::string FileUtil::getVideoProcessResourcePathFolder() {
    ensurePrepared();
    const std::string path = Sandbox::libraryPath() + "/VPResources";
    // prepareFolders leaves this folder out, so it is made here on request.
    makeIfMissing(path);
    return path;
}

// This and the next three only name their folders. prepareFolders does not make them, so whoever
// writes there must, for instance with createDir.
std::string FileUtil::getPicPath() { return getDocumentPath() + "/pic"; }
std::string FileUtil::getAudioPath() { return getDocumentPath() + "/audio"; }
std::string FileUtil::getInquiryAudioPath() { return getDocumentPath() + "/inquiry"; }
std::string FileUtil::getPhotoPath() { return getDocumentPath() + "/photo"; }

std::string FileUtil::getCacheIncidentalMusicFile() {
    using namespace std::chrono;
    return getCacheIncidentalMusicFile(duration<double>(system_clock::now().time_since_epoch()).count());
}

std::string FileUtil::getCacheIncidentalMusicFile(double secondsSince1970) {
    // Casting NaN or infinity to an integer is undefined, so they become 0. The fraction is
    // dropped: 1700000000.9 gives "im1700000000.m4a", and calls within one second share a name.
    const long long seconds =
        std::isfinite(secondsSince1970) ? static_cast<long long>(std::trunc(secondsSince1970)) : 0;
    return getCacheIncidentalMusicPath() + "/im" + std::to_string(seconds) + ".m4a";
}

bool FileUtil::isExist(const std::string& path) {
    ensurePrepared();
    bool dir = false;
    return FileManager::fileExists(path, &dir) && !dir;
}

bool FileUtil::isLocalFile(const std::string& path) { return path.rfind(getDocumentPath(), 0) == 0; }

void FileUtil::createDir(const std::string& path) {
    ensurePrepared();
    if (path.empty() || FileManager::isDirectory(path)) return;
    FileManager::createDirectory(path, true);
}

bool FileUtil::clearDir(const std::string& path) {
    ensurePrepared();
    if (path.empty()) return true;  // nothing there: nothing to remove
    // A relative path would resolve against the process's working directory, so what got emptied
    // would depend on where that happens to be.
    if (!std::filesystem::path(path).is_absolute()) {
        logMessage(LogLevel::Error, "clearDir refused a relative path: '" + path + "'");
        return false;
    }
    if (!FileManager::isDirectory(path)) return true;
    bool outcome = true;
    for (const auto& name : FileManager::contentsOfDirectory(path)) {
        // A failed removal does not end the loop; the remaining entries are still tried.
        outcome = FileManager::removeItem(path + "/" + name);
    }
    return outcome;
}

bool FileUtil::clearFile(const std::string& path) {
    ensurePrepared();
    if (path.empty()) return true;
    if (!std::filesystem::path(path).is_absolute()) {
        logMessage(LogLevel::Error, "clearFile refused a relative path: '" + path + "'");
        return false;
    }
    if (!FileManager::fileExists(path)) {
        std::error_code ec;
        // A link whose target is gone can look absent to an existence test, yet is itself an entry
        // to remove; is_symlink examines the link, not its target.
        if (!std::filesystem::is_symlink(path, ec)) return true;
    }
    // Must come before the removal, since prepareFolders would not run again for the same
    // generation to bring a lost folder back.
    if (isLayoutFolder(path)) {
        logMessage(LogLevel::Error, "clearFile refused a folder of the layout: '" + path + "'");
        return false;
    }
    return FileManager::removeItem(path);
}

// Uses clearDir because clearFile would refuse these three folders. The outcomes are dropped.
void FileUtil::clearCache() {
    clearDir(getMoviePath());
    clearDir(getMovieCachePath());
    clearDir(getCacheIncidentalMusicPath());
}

std::string FileUtil::getFileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Splits at the last dot: "a.tar.gz" gives "a.tar" for 0 and "gz" for any other idx.
std::string FileUtil::getFilePart(const std::string& fileName, int idx) {
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos) return idx == 0 ? fileName : std::string();
    return idx == 0 ? fileName.substr(0, dot) : fileName.substr(dot + 1);
}

// Drops the suffix once and only on an exact match: "/x/im5.m4a" with ".m4a" gives "im5", with
// ".mp3" it gives "im5.m4a".
std::string FileUtil::getFileName(const std::string& path, const std::string& suffix) {
    const std::string name = getFileName(path);
    if (!suffix.empty() && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return name.substr(0, name.size() - suffix.size());
    }
    return name;
}

}  // namespace qv
