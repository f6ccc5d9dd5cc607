#pragma once
// Where the application keeps its files inside its sandbox, and small file
// helpers on that layout. The folders that must always exist (Caches/movie,
// Caches/IncidentalMusic, Documents/recordMovie, tmp/movieCache) are made
// before any operation of this class answers, for whichever sandbox is in
// use, so callers may write into them without checking.
//
// Removals never reach outside the folder meant: an empty or relative path
// is refused, and neither the sandbox's standard folders nor the folders of
// this layout are ever removed (clearDir empties a folder and keeps it).
#include <string>

namespace qv {

class FileUtil {
public:
    FileUtil() = delete;

    static std::string getDocumentPath();
    static std::string getBasePath();
    static std::string getCachesPath();
    static std::string getRecordMoviePath();
    static std::string getMoviePath();
    static std::string getCachePicPath();
    static std::string getCacheIncidentalMusicPath();
    static std::string getMovieCachePath();
    // Made (with its parents) when missing, on every call.
    static std::string getVideoProcessResourcePathFolder();
    static std::string getPicPath();
    static std::string getAudioPath();
    static std::string getInquiryAudioPath();
    static std::string getPhotoPath();

    // Caches/IncidentalMusic/im<seconds since 1970>.m4a; nothing is made.
    static std::string getCacheIncidentalMusicFile();
    static std::string getCacheIncidentalMusicFile(double secondsSince1970);

    // True only for a file that is not a folder.
    static bool isExist(const std::string& path);
    static bool isLocalFile(const std::string& path);
    static void createDir(const std::string& path);
    // Removes every entry of the folder at path and keeps the folder; the
    // outcome of the last removal, true when nothing had to be removed.
    // A relative path is refused (false).
    static bool clearDir(const std::string& path);
    // Removes the file or folder at path; true when nothing is there. The
    // sandbox's standard folders and this layout's folders are refused.
    static bool clearFile(const std::string& path);
    // Empties Caches/movie, tmp/movieCache and Caches/IncidentalMusic.
    static void clearCache();

    static std::string getFileName(const std::string& path);
    static std::string getFilePart(const std::string& fileName, int idx);
    static std::string getFileName(const std::string& path, const std::string& suffix);

    // Makes the always-present folders in the current sandbox (done by every
    // operation when the sandbox has changed; the process entry calls it first).
    static void prepareFolders();
};

}  // namespace qv
