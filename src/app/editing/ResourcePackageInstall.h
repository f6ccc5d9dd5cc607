#pragma once
// The install of a downloadable resource package, shared by the effect,
// decoration and music items: where the archive goes, what the request
// asks, and the unpacking of a downloaded archive into the package folder.
//
// The names that build the paths ("index", "resourceName") come from the
// service, so each must be one safe path component, else the item cannot be
// installed. Unpacking goes through the catalogue's safe unpacker into a
// temporary folder renamed into place; an archive that fails to unpack is
// deleted with its partial folder, so the item stays missing and a new tap
// downloads it again; a package that unpacks but brings no effect file that
// parses is refused once and not downloaded again in this run.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/JsonFwd.h"

namespace qv {

class ImageView;
class QVDownloadObject;
class QVDownloadObjectDelegate;

class ResourcePackageInstall {
public:
    ResourcePackageInstall() = delete;

    // The service address of packages: the video service's base followed by
    // "api/resource/get".
    static std::string requestUrl();
    // "clienttype" "16", "version" (when the application has one) and "id"
    // (when the item has one).
    static std::map<std::string, std::string> requestParams(const Json& item);
    // R/<index>/<resourceName>; none when either name is unusable.
    static std::optional<std::string> targetPath(const Json& item);
    // Whether the item's package needs a download: not shipped, and its
    // package folder missing.
    static bool needsDownload(const Json& item);
    // A resource job for the item with the delegate, not started; none when
    // the item names no usable target.
    static std::shared_ptr<QVDownloadObject> makeJob(const Json& item,
                                                     std::weak_ptr<QVDownloadObjectDelegate> delegate);
    // Unpacks the archive at the target path into the package folder (the
    // target without its extension) and deletes it. On failure deletes the
    // archive and whatever of the folder was made, and says why.
    static bool unpack(const std::string& targetPath, std::string* error = nullptr);
    // The same for the item's package, which counts as installed only when
    // its effect file parses (checkIsDownloadedResouce): a package without
    // one is deleted with its archive, so the item stays missing, and is
    // refused for the rest of the run (see wasRefused).
    static bool unpack(const Json& item, const std::string& targetPath, std::string* error = nullptr);
    // Whether the item's package arrived whole in this run and was refused
    // for its effect file: downloading it again would bring the same, so a
    // tap says kNotInstalledText instead.
    static bool wasRefused(const Json& item);
    static constexpr const char* kNotInstalledText = "素材安装失败";
    // The end of a package's download, shared by every chooser: unpacks the
    // archive at the target path (checking the item's effect file when an
    // item is given). When the download failed, the archive did not unpack
    // or the package was refused, says kNotInstalledText, so no failure
    // passes in silence. Returns whether the package is installed.
    static bool finishDownload(bool downloaded, const std::string& targetPath, const Json* item);
    // Shows the item's picture from its "icon" address on the view, the
    // placeholder meanwhile (and for good when it cannot be fetched); fetched
    // bytes are written, on a background queue, to the item's folder under
    // the address's last component, where the catalogue finds them next time.
    static void loadIcon(const std::shared_ptr<ImageView>& view, const Json& item, const std::string& placeholder);
};

}  // namespace qv
