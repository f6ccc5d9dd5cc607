#pragma once
// The on-disk side of recording: record folders under the recordings root
// (Documents/recordMovie/<stamp>, the stamp "yyyyMMddhhmmssSSS" with the
// hour of the 12-hour clock), the names of the files in them, still
// thumbnails of clips, the movie folder, and moving and deleting record files.
// Class operations only; no state.
#include <memory>
#include <optional>
#include <string>

namespace qv {

class Image;

class CommonCameraTool {
public:
    CommonCameraTool() = delete;

    // Creates the record folder of a new stamp and returns the path of its
    // merged clip, <folder>/<stamp>.mp4 (not created); none when the folder
    // cannot be made.
    static std::optional<std::string> CreatRecordFileFoldAndPath();
    // The stamp of a time (seconds since 1970) in the device's time zone.
    static std::string recordStamp(double secondsSince1970);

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
    // Moves source to target when source exists and target does not.
    static bool moveFileToFolder(const std::string& target, const std::string& source);
    // <movie folder>/<name>.
    static std::string videoPathWithName(const std::string& name);
    // A file of more than 100 bytes is there (a missing or unreadable file
    // counts as empty).
    static bool videoFileValid(const std::string& path);
    // After an upload: copies the local file into the movie folder under the
    // remote address's last path component, unless that file exists.
    static void saveVideoToMovieCacheIfUploadSuccess(const std::string& remoteUrl, const std::string& localPath);
    static void saveImageToTempPicCacheIfUploadSuccess(const std::string& remoteUrl, const std::string& localPath);
};

}  // namespace qv
