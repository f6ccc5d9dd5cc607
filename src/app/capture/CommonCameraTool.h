#pragma once
// The on-disk side of recording: record folders under the recordings root
// (Documents/recordMovie/<stamp>, the stamp "yyyyMMddhhmmssSSS" with the
// hour of the 12-hour clock), the names of the files in them, still
// thumbnails of clips, the movie folder, and moving and deleting record files.
// Class operations only; no state.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv {

class Image;

class CommonCameraTool {
public:
    CommonCameraTool() = delete;

    // The application's album in the photo library.
    static constexpr const char* kAlbumName = "Quelmo视频";

    // Creates the record folder of a new stamp and returns the path of its
    // merged clip, <folder>/<stamp>.mp4 (not created); none when the folder
    // cannot be made. A folder never serves two recordings: while the
    // stamp's folder exists the stamp moves on by a millisecond.
    static std::optional<std::string> CreatRecordFileFoldAndPath();
    // The same at a given time (seconds since 1970).
    static std::optional<std::string> CreatRecordFileFoldAndPath(double secondsSince1970);
    // The stamp of a time (seconds since 1970) in the device's time zone.
    static std::string recordStamp(double secondsSince1970);

    // The named record folder, made when missing; none when it cannot be.
    static std::optional<std::string> getRecordMoviePathFolderCreatedIfNotExist(const std::string& name);

    static std::string getRecordMoviePathFolder(const std::string& name);
    // True when the named record folder exists or was made.
    static bool creatFolderInRecordMovie(const std::string& name);
    // Removes a record folder with its content; true when it is gone (also
    // when it was never there). A path that is not inside the recordings
    // root is refused (false).
    static bool deleteFolderInRecordMovie(const std::string& folder);
    // Empties the recordings root (made again when missing).
    static void deleteRecordMovieAllFile();

    // <recordings root>/<parent folder name>/<parent folder name>.jpg; none
    // for an empty path.
    static std::optional<std::string> getThumbPathWithPath(const std::string& videoPath);
    // The picture at time zero fitted into 480 x 480 pixels (the track's
    // transform is not applied), scale 1; nullptr when none can be read.
    static std::shared_ptr<Image> createThumbImageWithPath(const std::string& videoPath);
    // Writes the image as JPEG of quality 0.4, atomically, to the thumbnail
    // path of the video; false for no image or a failed write.
    static bool SaveThumbImageWith(const std::shared_ptr<Image>& image, const std::string& videoPath);
    static bool createAndSaveThumbImageWithPath(const std::string& videoPath);

    static bool fileExist(const std::string& path);
    // Bytes of the file; 0 when it is missing or unreadable.
    static uint64_t fileSizeOfPath(const std::string& path);
    // More than 100 bytes.
    static bool videoFileValid(const std::string& path);
    // Removes a file or folder; errors are ignored.
    static void deleteFileAtPath(const std::string& path);
    // Removes everything inside an existing folder and keeps the folder.
    static void deleteAllFileOfDirectory(const std::string& folder);
    // Moves source to target when source exists and target does not.
    static bool moveFileToFolder(const std::string& target, const std::string& source);
    // <movie folder>/<name>.
    static std::string videoPathWithName(const std::string& name);
    // <movie cache>/<MD5 of the address>.mp4.
    static std::string getCachePathForRemotePath(const std::string& remoteUrl);
    // After an upload: copies the local file into the movie folder under the
    // remote address's last path component, unless that file exists.
    static void saveVideoToMovieCacheIfUploadSuccess(const std::string& remoteUrl, const std::string& localPath);
    // After an upload: copies the local cover to the image cache's file of
    // the cover's address (NQImageCache::filePathForKey), unless that file
    // exists, so the image loader and the share payload find it there.
    static void saveImageToTempPicCacheIfUploadSuccess(const std::string& remoteUrl, const std::string& localPath);

    // Saves the clip into the photo library's saved photos and into the
    // album kAlbumName, made when missing. The success block runs when the
    // clip is in the library, the failure block when it could not be
    // written or found again; either may be empty. Returns at once; the
    // blocks run later on the main queue.
    static void saveVideoToAlbum(const std::string& path, std::function<void()> success, std::function<void()> failure);
};

}  // namespace qv
