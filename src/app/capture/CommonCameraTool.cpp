/*
 * Manages the files of recordings and the copies kept after uploads, and exports clips to the
 * photo library. A recording begins with CreatRecordFileFoldAndPath, which claims a new folder;
 * thumbnails are later written to a path derived from the clip's parent folder. Upload copies fill
 * cache files that do not exist yet and leave existing ones alone. Most file errors end as false,
 * zero or an empty result instead of an exception. The class holds no state, so the file system is
 * what its methods share.
 */
#include "app/capture/CommonCameraTool.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/core/AppSetting.h"
#include "app/core/DateFormatting.h"
#include "app/core/FileUtil.h"
#include "app/core/StringAddition.h"
#include "app/data/GlobalData.h"
#include "app/data/RecordSessionFile.h"
#include "app/toolkit/NQImageCache.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/media/Thumbnailer.h"
#include "platform/ui/Image.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr int kThumbSide = 480;
constexpr double kThumbQuality = 0.4;
// How far a new stamp moves on past folders that already exist.
constexpr int kStampTries = 1000;

// The last path component of a remote address, without query or fragment;
// empty unless it is one plain file name.
std::string remoteFileName(const std::string& url) {
    // Query and fragment go first because they may contain slashes themselves: "v/a.mp4?next=/b"
    // must give "a.mp4", not "b".
    std::string rest = url.substr(0, url.find_first_of("?#"));
    const size_t slash = rest.find_last_of('/');
    std::string name = slash == std::string::npos ? rest : rest.substr(slash + 1);
    // The name is appended to the movie folder's path, so anything that could point elsewhere,
    // such as "..", is turned down.
    if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return {};
    return name;
}

// An existing target is kept as it is. The target's folder must exist already, since copy_file
// does not make it, and a failed copy goes unreported.
void copyIfMissing(const std::string& target, const std::string& source) {
    std::error_code ec;
    if (target.empty() || !fs::exists(source, ec) || fs::exists(target, ec)) return;
    fs::copy_file(source, target, ec);
}

}  // namespace

std::string CommonCameraTool::recordStamp(double secondsSince1970) {
    // The pattern gives 17 digits: 8 for the date, 6 for the time and 3 for milliseconds. With a
    // 12-hour clock 01:05 and 13:05 on one day give the same stamp, one reason why
    // CreatRecordFileFoldAndPath must expect a folder to exist.
    return formatDate(secondsSince1970, "yyyyMMddhhmmssSSS");
}

std::optional<std::string> CommonCameraTool::CreatRecordFileFoldAndPath() {
    return CreatRecordFileFoldAndPath(currentTimeSince1970());
}

std::optional<std::string> CommonCameraTool::CreatRecordFileFoldAndPath(double secondsSince1970) {
    std::error_code ec;
    fs::create_directories(FileUtil::getRecordMoviePath(), ec);
    // The result of the creation is judged by whether the root is there now, not by the error
    // code.
    if (!fs::is_directory(FileUtil::getRecordMoviePath(), ec)) return std::nullopt;
    // Whole milliseconds, so each step moves the stamp by exactly one.
    int64_t millis = static_cast<int64_t>(std::floor(secondsSince1970 * 1000.0));
    for (int tries = 0; tries < kStampTries; ++tries, ++millis) {
        const std::string stamp = recordStamp(static_cast<double>(millis) / 1000.0);
        // A stamp of another length is not usable as a folder name; an empty one would even name
        // the recordings root itself.
        if (stamp.size() != 17) return std::nullopt;
        const std::string folder = getRecordMoviePathFolder(stamp);
        // create_directory says whether this call made the folder: one that
        // was already there belongs to another recording.
        if (fs::create_directory(folder, ec) && !ec) {
            // The folder names the user who records into it, so that a
            // recording the next start finds unlisted goes back to them.
            std::string error;
            // A failed note is only logged, and the recording goes ahead without it.
            if (!RecordSessionFile::writeRecordingUser(folder, AppSetting::getUserID().value_or(std::string()), &error))
                logMessage(LogLevel::Warning, "record folder " + stamp + ": its user cannot be noted: " + error);
            return folder + "/" + stamp + ".mp4";
        }
        if (ec && !fs::exists(folder)) return std::nullopt;  // cannot be made at all
    }
    return std::nullopt;
}

std::optional<std::string> CommonCameraTool::getRecordMoviePathFolderCreatedIfNotExist(const std::string& name) {
    if (!creatFolderInRecordMovie(name)) return std::nullopt;
    return getRecordMoviePathFolder(name);
}

std::string CommonCameraTool::getRecordMoviePathFolder(const std::string& name) {
    return FileUtil::getRecordMoviePath() + "/" + name;
}

bool CommonCameraTool::creatFolderInRecordMovie(const std::string& name) {
    const std::string folder = getRecordMoviePathFolder(name);
    std::error_code ec;
    // A folder that is already there counts as success, so unlike CreatRecordFileFoldAndPath this
    // gives no claim to a fresh one.
    if (fs::is_directory(folder, ec)) return true;
    fs::create_directories(folder, ec);
    return !ec && fs::is_directory(folder, ec);
}

bool CommonCameraTool::deleteFolderInRecordMovie(const std::string& folder) {
    std::error_code ec;
    // A missing path returns true before the record folder test, so true does not show that the
    // path lay inside the root.
    if (!fs::exists(folder, ec)) return true;
    if (!GlobalData::isRecordFolder(folder)) {
        logMessage(LogLevel::Warning, "not removing " + folder + ": it is not a record folder");
        return false;
    }
    return FileUtil::clearFile(folder);
}

void CommonCameraTool::deleteRecordMovieAllFile() {
    const std::string root = FileUtil::getRecordMoviePath();
    std::error_code ec;
    // This takes all recordings with their thumbnails, so no recording may be in progress. The
    // root is made again at once for the next one.
    fs::remove_all(root, ec);
    fs::create_directories(root, ec);
}

std::optional<std::string> CommonCameraTool::getThumbPathWithPath(const std::string& videoPath) {
    if (videoPath.empty()) return std::nullopt;
    // The folder's name counts, not the clip's: ".../S/part1.mp4" and ".../S/S.mp4" both lead to
    // S/S.jpg under the root. A bare "clip.mp4" has no parent folder and gives none.
    const std::string name = fs::path(videoPath).parent_path().filename().string();
    if (name.empty()) return std::nullopt;
    return FileUtil::getRecordMoviePath() + "/" + name + "/" + name + ".jpg";
}

std::shared_ptr<Image> CommonCameraTool::createThumbImageWithPath(const std::string& videoPath) {
    return Thumbnailer::copyImageAtTimeZero(videoPath, kThumbSide, kThumbSide);
}

bool CommonCameraTool::SaveThumbImageWith(const std::shared_ptr<Image>& image, const std::string& videoPath) {
    if (!image) return false;
    const auto path = getThumbPathWithPath(videoPath);
    if (!path) return false;
    const auto jpeg = image->jpegData(kThumbQuality);
    if (jpeg.empty()) return false;
    // The atomic write keeps a half-written thumbnail from appearing under the final name.
    return FileManager::writeFileAtomically(*path,
                                            std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
}

bool CommonCameraTool::createAndSaveThumbImageWithPath(const std::string& videoPath) {
    std::error_code ec;
    if (videoPath.empty() || !fs::exists(videoPath, ec)) return false;
    // A clip that yields no picture passes null on, which SaveThumbImageWith answers with false.
    return SaveThumbImageWith(createThumbImageWithPath(videoPath), videoPath);
}

bool CommonCameraTool::fileExist(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

// Despite the name, target is the full path of the new file, not a folder. A rename cannot cross
// file systems; it then fails and the source stays.
bool CommonCameraTool::moveFileToFolder(const std::string& target, const std::string& source) {
    if (!fileExist(source) || fileExist(target)) return false;
    std::error_code ec;
    fs::rename(source, target, ec);
    return !ec;
}

uint64_t CommonCameraTool::fileSizeOfPath(const std::string& path) {
    std::error_code ec;
    // A folder also counts as 0 bytes.
    if (path.empty() || !fs::is_regular_file(path, ec)) return 0;
    const auto size = fs::file_size(path, ec);
    // On an error file_size returns the largest possible value, which would pass for a huge file
    // without this test.
    return ec ? 0 : static_cast<uint64_t>(size);
}

// A file of exactly 100 bytes is not valid, one of 101 is; the content is not looked at.
bool CommonCameraTool::videoFileValid(const std::string& path) { return fileSizeOfPath(path) > 100; }

void CommonCameraTool::deleteFileAtPath(const std::string& path) {
    std::error_code ec;
    // remove_all takes a folder with everything in it, and there is no record folder test as in
    // deleteFolderInRecordMovie, so the caller must be sure of the path.
    if (!path.empty() && fs::exists(path, ec)) fs::remove_all(path, ec);
}

void CommonCameraTool::deleteAllFileOfDirectory(const std::string& folder) {
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return;
    std::vector<fs::path> items;
    // The entries are collected first because deleting while the iterator runs leaves it
    // unspecified which entries it still reports.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) items.push_back(it->path());
    for (const auto& item : items) fs::remove_all(item, ec);
}

std::string CommonCameraTool::videoPathWithName(const std::string& name) {
    return FileUtil::getMoviePath() + "/" + name;
}

std::string CommonCameraTool::getCachePathForRemotePath(const std::string& remoteUrl) {
    // The hash covers the whole address, so the same clip with a different query gets another
    // cache file, while saveVideoToMovieCacheIfUploadSuccess drops the query.
    return FileUtil::getMovieCachePath() + "/" + md5Value(remoteUrl) + ".mp4";
}

void CommonCameraTool::saveVideoToMovieCacheIfUploadSuccess(const std::string& remoteUrl,
                                                            const std::string& localPath) {
    const std::string name = remoteFileName(remoteUrl);
    if (!name.empty()) copyIfMissing(videoPathWithName(name), localPath);
}

void CommonCameraTool::saveImageToTempPicCacheIfUploadSuccess(const std::string& remoteUrl,
                                                              const std::string& localPath) {
    if (remoteUrl.empty()) return;
    std::error_code ec;
    // The folder is made first because copyIfMissing does not create it.
    fs::create_directories(FileUtil::getCachePicPath(), ec);
    copyIfMissing(NQImageCache::filePathForKey(remoteUrl), localPath);
}

void CommonCameraTool::saveVideoToAlbum(const std::string& path, std::function<void()> success,
                                        std::function<void()> failure) {
    auto library = PhotoLibrary::library();
    // The album is made and looked for before the clip is written: the
    // library works in the order asked, so the group is known by then.
    library->addAssetsGroupAlbum(kAlbumName, [](bool) {});
    // The album lookup and the later steps share this value, which must outlive the function
    // because the callbacks run after it has returned.
    auto group = std::make_shared<std::optional<std::string>>();
    library->enumerateAlbumGroups([group](std::vector<std::string> names) {
        for (const auto& name : names)
            if (name == kAlbumName) *group = name;
    });
    // Each step starts the next from its own callback and carries the library and both blocks
    // along. The lambda is mutable so that it can move the blocks on to the next step.
    library->writeVideoAtPathToSavedPhotosAlbum(
        path, [library, group, success = std::move(success),
               failure = std::move(failure)](std::optional<std::string> assetURL) mutable {
            if (!assetURL) {
                if (failure) failure();
                return;
            }
            library->assetForURL(*assetURL, [library, group, url = *assetURL, success = std::move(success),
                                             failure = std::move(failure)](std::optional<std::string> file) {
                if (!file) {
                    if (failure) failure();
                    return;
                }
                // Success once the clip is in the album too (in the saved
                // photos alone when no album was found).
                if (!*group) {
                    if (success) success();
                    return;
                }
                // The result of this step is ignored: the clip is already in the saved photos, so
                // success runs even if the album did not take it.
                library->addAssetToGroup(url, **group, [success](bool) {
                    if (success) success();
                });
            });
        });
}

}  // namespace qv
