#pragma once
// The phone's photo library, kept as folders under the media root (the
// container's "Media" folder, or another one chosen at start):
// <root>/Photos/<album>/<file>. The saved-photos group is the folder
// "Camera Roll" together with the files lying directly in <root>/Photos (a
// name in both is the Camera Roll's), the photo stream "Photo Stream",
// folders inside "Events" and "Faces" are groups of those types, and every
// other folder is an album of the user's or of an application. .jpg, .jpeg
// and .png files are photos, .mp4, .mov and .m4v files videos. An asset of
// the saved photos has the URL "assets-library://asset/<file name>", any other
// "assets-library://asset/<folder>/<file name>"; a copy of a saved photo in
// an album (an album holds a copy of each asset added to it) keeps the saved
// photo's URL. A file ".denied" in the media root makes every request fail as
// refused by the user. Names read from disk never lead outside the root and
// links are not followed.
//
// The library works on a serial queue of its own, in the order asked, and
// reports every result on the main queue.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class DispatchQueue;
class Image;

// Group types, as bits.
enum AssetsGroupType : unsigned {
    AssetsGroupLibrary = 1u << 0,
    AssetsGroupAlbum = 1u << 1,
    AssetsGroupEvent = 1u << 2,
    AssetsGroupFaces = 1u << 3,
    AssetsGroupSavedPhotos = 1u << 4,
    AssetsGroupPhotoStream = 1u << 5,
    AssetsGroupAll = 0xFFFFFFFFu,
};

enum class AssetsFilter { AllPhotos, AllVideos, AllAssets };
enum class LibraryAssetType { Photo, Video };

// The file behind an asset.
class AssetRepresentation {
public:
    // The file's path (media readers open it as it is).
    const std::string& url() const { return path_; }
    int64_t size() const { return size_; }
    // A photo upright by its EXIF orientation, scaled to fit 640 x 1136
    // pixels; a video's first picture upright. nullptr when unreadable.
    std::shared_ptr<Image> fullScreenImage() const;

private:
    friend class LibraryAsset;
    friend class PhotoLibrary;
    std::string path_;
    int64_t size_ = 0;
    bool video_ = false;
};

class LibraryAsset {
public:
    LibraryAssetType type() const { return type_; }
    // The library address; one per asset wherever it is listed.
    const std::string& url() const { return url_; }
    // Seconds of a video; 0 for a photo.
    double duration() const { return duration_; }
    // A square picture of the middle of the asset, 150 x 150 pixels, upright.
    std::shared_ptr<Image> thumbnail() const;
    const AssetRepresentation& defaultRepresentation() const { return representation_; }

private:
    friend class PhotoLibrary;
    friend class AssetsGroup;
    LibraryAssetType type_ = LibraryAssetType::Photo;
    std::string url_;
    double duration_ = 0;
    AssetRepresentation representation_;
};

class AssetsGroup {
public:
    AssetsGroupType type() const { return type_; }
    // The folder's name ("Camera Roll" for the saved photos).
    const std::string& name() const { return name_; }
    void setAssetsFilter(AssetsFilter filter) { filter_ = filter; }
    AssetsFilter assetsFilter() const { return filter_; }
    // Under the filter.
    int numberOfAssets() const;
    // The thumbnail of the group's last asset under the filter; nullptr when empty.
    std::shared_ptr<Image> posterImage() const;
    // The same, decoded away from the main thread (one poster at a time for
    // the whole process, so a screen of albums of huge photos neither stops
    // the screen nor holds several of them at once) and handed to
    // `completion` on the main queue.
    void loadPosterImage(std::function<void(std::shared_ptr<Image>)> completion) const;
    // The assets under the filter in name order, on the main queue: each one
    // with its index, then nullptr with -1.
    void enumerateAssetsUsingBlock(std::function<void(std::shared_ptr<LibraryAsset> asset, int index)> block) const;
    // The same, at once on the calling thread.
    std::vector<std::shared_ptr<LibraryAsset>> assets() const;

private:
    friend class PhotoLibrary;
    AssetsGroupType type_ = AssetsGroupAlbum;
    std::string name_;
    std::string folder_;  // relative to the photos folder
    AssetsFilter filter_ = AssetsFilter::AllAssets;
};

class PhotoLibrary : public std::enable_shared_from_this<PhotoLibrary> {
public:
    static constexpr const char* kSavedPhotosName = "Camera Roll";
    static constexpr const char* kAssetURLPrefix = "assets-library://asset/";

    static constexpr const char* kDeniedMarker = ".denied";
    static constexpr const char* kPhotoStreamName = "Photo Stream";
    static constexpr const char* kAccessDeniedError = "User denied access";

    static std::shared_ptr<PhotoLibrary> library();
    // The media root: <container>/Media unless setMediaRoot chose another.
    static std::string mediaRoot();
    // Empty: back to the container's folder.
    static void setMediaRoot(const std::string& path);
    // Whether the user refused access (the marker file lies in the media root).
    static bool accessDenied();
    // <media root>/Photos.
    static std::string rootPath();

    // The groups of the types asked, on the main queue, one at a time and
    // then nullptr: the saved photos, the photo stream, the albums, the
    // events, the faces, each kind in name order. Refused access calls only
    // failure, with kAccessDeniedError.
    void enumerateGroupsWithTypes(unsigned types, std::function<void(std::shared_ptr<AssetsGroup> group)> block,
                                  std::function<void(std::string error)> failure);
    // The asset with that URL, or nullptr (also when access is refused).
    void assetForLibraryURL(const std::string& assetURL, std::function<void(std::shared_ptr<LibraryAsset>)> result);
    // The orientation tag (1 to 8) of JPEG bytes' EXIF block; 1 without one
    // or for bytes that are no JPEG.
    static int exifOrientation(const uint8_t* data, size_t size);
    // Synchronous: the asset of a file inside the photos folder, or nullptr.
    static std::shared_ptr<LibraryAsset> assetForFile(const std::string& path);

    // Makes the album folder when no album of that name exists; the result
    // tells whether one was made.
    void addAssetsGroupAlbum(const std::string& name, std::function<void(bool created)> result);
    // The names of every album (the saved photos not among them), sorted.
    void enumerateAlbumGroups(std::function<void(std::vector<std::string> names)> result);
    // Copies the video into the saved photos under a name no asset has yet;
    // the new asset's URL, or none when the file could not be read or written.
    void writeVideoAtPathToSavedPhotosAlbum(const std::string& path,
                                            std::function<void(std::optional<std::string> assetURL)> result);
    // The file of an asset: none for an URL that names no asset of the saved photos.
    void assetForURL(const std::string& assetURL, std::function<void(std::optional<std::string> file)> result);
    // Copies an asset into an existing album; false when either is missing.
    void addAssetToGroup(const std::string& assetURL, const std::string& album, std::function<void(bool)> result);

    // Synchronous helpers (any thread): the saved photos' folder and an album's.
    static std::string savedPhotosPath();
    static std::string albumPath(const std::string& name);
    // One safe path component: not empty, no "/", not "." or "..".
    static bool isSafeName(const std::string& name);

private:
    friend class AssetsGroup;
    PhotoLibrary();
    static std::shared_ptr<LibraryAsset> makeAsset(const std::string& folder, const std::string& name);
    static std::shared_ptr<AssetsGroup> makeGroup(AssetsGroupType type, const std::string& name,
                                                  const std::string& folder);
    std::shared_ptr<DispatchQueue> queue_;
};

}  // namespace qv
