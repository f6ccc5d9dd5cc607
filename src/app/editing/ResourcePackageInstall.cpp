/*
 * Carries a package item from its service description to an installed folder: the item gives a
 * target path and request parameters, a job is made from them, and the finished download is
 * unpacked at that path. The target path ties the steps together, since the package folder is the
 * same path without its extension and the refused packages are remembered by it. finishDownload is
 * the end of the chain and turns each kind of failure into a log line and one toast. Icons take a
 * separate route, but land in the same per-index folder.
 */
#include "app/editing/ResourcePackageInstall.h"

#include <filesystem>
#include <set>

#include "app/capture/QVDownloadObject.h"
#include "app/core/AppSetting.h"
#include "app/core/FileUtil.h"
#include "app/data/ServerConnection.h"
#include "app/engine/ResourcePackage.h"
#include "app/engine/VPModelManager.h"
#include "platform/base/Json.h"
#include "app/toolkit/UIImageViewNetworking.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// "index" as a decimal integer (a number or a numeric string); none otherwise.
std::optional<std::string> indexName(const Json& item) {
    // The key is tested first because the lookup below goes through a const reference, which
    // cannot add a missing key.
    if (!item.is_object() || !item.contains("index")) return std::nullopt;
    const Json& v = item["index"];
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    // A fraction is cut towards zero, so 12.0 and 12.9 both name the folder "12".
    if (v.is_number()) return std::to_string(static_cast<int64_t>(v.get<double>()));
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        try {
            // stoll stops at the first character it cannot use, so the whole string must have been
            // consumed: "007" gives "7", while "12a" uses 2 of 3 characters and gives none. An
            // empty, non-numeric or overflowing string throws, which ends as none too.
            size_t used = 0;
            long long n = std::stoll(s, &used);
            if (used == s.size()) return std::to_string(n);
        } catch (...) {
        }
    }
    return std::nullopt;
}

// The target paths of packages refused in this run for their effect file
// (main thread).
std::set<std::string>& refusedPackages() {
    static auto* refused = new std::set<std::string>();  // never destroyed: lives until the process ends
    return *refused;
}

// The query and fragment are cut before the last slash is sought, as they may hold slashes
// themselves: "a/pic.png?x=1/2" gives "pic.png". An address ending in a slash gives an empty name.
std::string lastComponent(const std::string& address) {
    std::string path = address.substr(0, address.find_first_of("?#"));
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string ResourcePackageInstall::requestUrl() { return VideoServerBaseURL() + "api/resource/get"; }

std::map<std::string, std::string> ResourcePackageInstall::requestParams(const Json& item) {
    std::map<std::string, std::string> params{{"clienttype", "16"}};
    std::string version = AppSetting::getAppVersionCurrent();
    if (!version.empty()) params["version"] = version;
    if (item.is_object() && item.contains("id")) {
        const Json& id = item["id"];
        // A string id is passed on unchanged; an id of another kind, such as null or a list,
        // leaves the parameter out.
        if (id.is_number_integer()) params["id"] = std::to_string(id.get<int64_t>());
        else if (id.is_number()) params["id"] = std::to_string(static_cast<int64_t>(id.get<double>()));
        else if (id.is_string()) params["id"] = id.get<std::string>();
    }
    return params;
}

std::optional<std::string> ResourcePackageInstall::targetPath(const Json& item) {
    auto index = indexName(item);
    // indexName has already answered none for an item that is not an object, so the key lookups
    // here run on objects alone.
    if (!index || !item.contains("resourceName") || !item["resourceName"].is_string()) return std::nullopt;
    std::string name = item["resourceName"].get<std::string>();
    fs::path file(name);
    // The extension is required because the folder is the archive's path without it; lacking one,
    // the two paths would coincide. The stem is checked separately because it becomes the folder
    // name: "..zip" has the stem ".", which would make the index folder itself the package folder.
    if (!ResourcePackage::isSafePathComponent(name) || !file.has_extension() ||
        !ResourcePackage::isSafePathComponent(file.stem().string()))
        return std::nullopt;
    return FileUtil::getVideoProcessResourcePathFolder() + "/" + *index + "/" + name;
}

bool ResourcePackageInstall::needsDownload(const Json& item) {
    // The presence of the key is enough, whatever its value; the installed check is then not
    // asked.
    if (item.is_object() && item.contains("LocalItem")) return false;
    return !VPModelManager::sharedVPModelManager()->checkIsDownloadedResouce(item);
}

std::shared_ptr<QVDownloadObject> ResourcePackageInstall::makeJob(const Json& item,
                                                                  std::weak_ptr<QVDownloadObjectDelegate> delegate) {
    auto target = targetPath(item);
    if (!target) return nullptr;
    return QVDownloadObject::initDownloadPath(requestUrl(), std::move(delegate), requestParams(item), *target);
}

bool ResourcePackageInstall::unpack(const std::string& targetPath, std::string* error) {
    auto result = ResourcePackage::unzipPackage(targetPath);
    if (result) return true;
    // The error_code form keeps a failed removal from throwing, so the reason for the failed
    // unpacking is still reported.
    std::error_code ec;
    fs::remove(targetPath, ec);
    if (error) *error = result.error;
    logMessage(LogLevel::Warning, "resource package " + targetPath + " not installed: " + result.error);
    return false;
}

bool ResourcePackageInstall::unpack(const Json& item, const std::string& targetPath, std::string* error) {
    // The effect file can be checked only once the folder is in place, so unpacking comes first
    // and is undone below if the check fails. An archive that fails to unpack returns here without
    // being marked as refused, so it may be tried again.
    if (!unpack(targetPath, error)) return false;
    if (VPModelManager::sharedVPModelManager()->checkIsDownloadedResouce(item)) return true;
    std::error_code ec;
    fs::path package(targetPath);
    package.replace_extension();
    // The extension was dropped from a copy, so targetPath still names the archive for the next
    // removal and is the key that wasRefused looks up.
    fs::remove_all(package, ec);
    fs::remove(targetPath, ec);
    refusedPackages().insert(targetPath);
    const std::string why = "the package has no effect file that parses";
    if (error) *error = why;
    logMessage(LogLevel::Warning, "resource package " + targetPath + " not installed: " + why);
    return false;
}

// A null item selects the plain unpacking, without the effect file check. Both forms of unpack log
// their own failures, so only the failed download is logged here.
bool ResourcePackageInstall::finishDownload(bool downloaded, const std::string& targetPath, const Json* item) {
    bool installed = false;
    if (!downloaded) {
        logMessage(LogLevel::Warning, "resource package " + targetPath + " not installed: the download failed");
    } else {
        installed = item ? unpack(*item, targetPath) : unpack(targetPath);
    }
    if (!installed) ProgressHUD::showError(kNotInstalledText);
    return installed;
}

bool ResourcePackageInstall::wasRefused(const Json& item) {
    // The path is derived from the item again, so it matches a stored refusal as long as the
    // package was unpacked at its own targetPath. An item without a usable path counts as not
    // refused.
    auto target = targetPath(item);
    return target && refusedPackages().contains(*target);
}

void ResourcePackageInstall::loadIcon(const std::shared_ptr<ImageView>& view, const Json& item,
                                      const std::string& placeholder) {
    if (!view) return;
    if (!item.is_object() || !item.contains("icon") || !item["icon"].is_string()) {
        view->setImage(Image::named(placeholder));
        return;
    }
    std::string icon = item["icon"].get<std::string>();
    auto index = indexName(item);
    std::string name = lastComponent(icon);
    // Where the next visit finds the icon; only plain names make a path.
    std::string cachePath;
    if (index && ResourcePackage::isSafePathComponent(*index) && ResourcePackage::isSafePathComponent(name))
        cachePath = FileUtil::getVideoProcessResourcePathFolder() + "/" + *index + "/" + name;
    // The download holds the view weakly, so a pending icon does not keep a discarded view alive.
    // If the view is gone by then, the bytes are not stored either.
    std::weak_ptr<ImageView> weakView = view;
    UIImageViewNetworking::setImageWithURL(
        view, icon, Image::named(placeholder),
        [weakView, cachePath](const HttpRequest*, const HttpResponse* response, const NQImageResponse& result) {
            auto shown = weakView.lock();
            if (!shown) return;
            if (result.image) shown->setImage(result.image);
            if (!response || !result.data || cachePath.empty()) return;
            // The bytes are copied and then moved into the block, which runs after this callback
            // has returned and cannot rely on its result.
            std::string data = *result.data;
            DispatchQueue::global()->async([cachePath, data = std::move(data)] {
                FileManager::createDirectory(fs::path(cachePath).parent_path().string());
                FileManager::writeFileAtomically(cachePath, data);
            });
        });
}

}  // namespace qv
