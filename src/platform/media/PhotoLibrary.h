#pragma once
// The phone's photo library, kept as folders under the application's
// container: <root>/Media/Photos/<album>/<file>. The saved-photos album is
// the folder "Camera Roll"; every other folder is an album of the user's or
// of an application. An asset is one file of the saved photos; its URL is
// "assets-library://asset/<file name>". An album holds a copy of each asset
// added to it.
//
// The library works on a serial queue of its own, in the order asked, and
// reports every result on the main queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class DispatchQueue;

class PhotoLibrary : public std::enable_shared_from_this<PhotoLibrary> {
public:
    static constexpr const char* kSavedPhotosName = "Camera Roll";
    static constexpr const char* kAssetURLPrefix = "assets-library://asset/";

    static std::shared_ptr<PhotoLibrary> library();
    // <container>/Media/Photos.
    static std::string rootPath();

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
    PhotoLibrary();
    std::shared_ptr<DispatchQueue> queue_;
};

}  // namespace qv
