#include "platform/media/PhotoLibrary.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/base/DispatchQueue.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Sandbox.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

template <typename Fn, typename... Args>
void answerOnMain(Fn&& fn, Args&&... args) {
    if (!fn) return;
    dispatchMainAsync([fn = std::forward<Fn>(fn), ... args = std::forward<Args>(args)]() mutable {
        fn(std::move(args)...);
    });
}

// Copies through a temporary name in the same folder, so a reader never
// sees half a file.
bool copyWhole(const std::string& from, const std::string& to) {
    std::error_code ec;
    const std::string part = to + ".part";
    fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        fs::remove(part, ec);
        return false;
    }
    fs::rename(part, to, ec);
    if (ec) {
        fs::remove(part, ec);
        return false;
    }
    return true;
}

}  // namespace

PhotoLibrary::PhotoLibrary() : queue_(DispatchQueue::serial("photo-library")) {}

std::shared_ptr<PhotoLibrary> PhotoLibrary::library() { return std::shared_ptr<PhotoLibrary>(new PhotoLibrary()); }

std::string PhotoLibrary::rootPath() { return Sandbox::rootPath() + "/Media/Photos"; }

std::string PhotoLibrary::savedPhotosPath() { return rootPath() + "/" + kSavedPhotosName; }

std::string PhotoLibrary::albumPath(const std::string& name) { return rootPath() + "/" + name; }

bool PhotoLibrary::isSafeName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && !name.ends_with(".part");
}

void PhotoLibrary::addAssetsGroupAlbum(const std::string& name, std::function<void(bool)> result) {
    queue_->async([self = shared_from_this(), name, result = std::move(result)]() mutable {
        bool created = false;
        if (isSafeName(name) && name != kSavedPhotosName && !FileManager::isDirectory(albumPath(name)))
            created = FileManager::createDirectory(albumPath(name), true);
        answerOnMain(std::move(result), created);
    });
}

void PhotoLibrary::enumerateAlbumGroups(std::function<void(std::vector<std::string>)> result) {
    queue_->async([self = shared_from_this(), result = std::move(result)]() mutable {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(rootPath(), ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (it->is_directory(ec) && name != kSavedPhotosName) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        answerOnMain(std::move(result), std::move(names));
    });
}

void PhotoLibrary::writeVideoAtPathToSavedPhotosAlbum(const std::string& path,
                                                      std::function<void(std::optional<std::string>)> result) {
    queue_->async([self = shared_from_this(), path, result = std::move(result)]() mutable {
        std::optional<std::string> url;
        std::error_code ec;
        if (fs::is_regular_file(path, ec) && FileManager::createDirectory(savedPhotosPath(), true)) {
            fs::path source(path);
            const std::string stem = source.stem().string(), ext = source.extension().string();
            std::string name = source.filename().string();
            for (int n = 1; fs::exists(savedPhotosPath() + "/" + name, ec); ++n)
                name = stem + "-" + std::to_string(n) + ext;
            if (isSafeName(name) && copyWhole(path, savedPhotosPath() + "/" + name))
                url = std::string(kAssetURLPrefix) + name;
            else
                logMessage(LogLevel::Warning, "cannot write " + path + " into the saved photos");
        }
        answerOnMain(std::move(result), std::move(url));
    });
}

void PhotoLibrary::assetForURL(const std::string& assetURL, std::function<void(std::optional<std::string>)> result) {
    queue_->async([self = shared_from_this(), assetURL, result = std::move(result)]() mutable {
        std::optional<std::string> file;
        if (assetURL.starts_with(kAssetURLPrefix)) {
            const std::string name = assetURL.substr(std::string(kAssetURLPrefix).size());
            if (isSafeName(name) && FileManager::isRegularFile(savedPhotosPath() + "/" + name))
                file = savedPhotosPath() + "/" + name;
        }
        answerOnMain(std::move(result), std::move(file));
    });
}

void PhotoLibrary::addAssetToGroup(const std::string& assetURL, const std::string& album,
                                   std::function<void(bool)> result) {
    queue_->async([self = shared_from_this(), assetURL, album, result = std::move(result)]() mutable {
        bool added = false;
        if (assetURL.starts_with(kAssetURLPrefix) && isSafeName(album) && album != kSavedPhotosName &&
            FileManager::isDirectory(albumPath(album))) {
            const std::string name = assetURL.substr(std::string(kAssetURLPrefix).size());
            const std::string target = albumPath(album) + "/" + name;
            if (isSafeName(name) && FileManager::isRegularFile(savedPhotosPath() + "/" + name))
                added = FileManager::isRegularFile(target) || copyWhole(savedPhotosPath() + "/" + name, target);
        }
        answerOnMain(std::move(result), added);
    });
}

}  // namespace qv
