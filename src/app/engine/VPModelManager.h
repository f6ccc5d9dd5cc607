#pragma once
// The catalogue of the editor's effect resources: themes (101), colour
// filters (102), music (103), borders (107), photo-album themes (201) and
// watermarks (202). It joins the items that ship in the bundle (one property
// list per type, and the music list) with the items the video service lists
// for download, keeps the service's last lists in "vpConfig.dat" and the
// music list in "musicConfig.plist" of the resource folder (both property
// lists, written atomically), tells whether a downloadable item is on disk,
// removes stale downloads, gives the files of an item, builds the chooser
// lists and names the file a choice of effects renders into.
//
// Items, list entries and effect choices are JSON dictionaries. A
// downloaded item's files live under <resource folder>/<index>/; every
// name taken from an item ("index", "resourceName", "configXml",
// "musicName", "watermarkIcon", the icon's file name, a music entry's
// "name" and "Directory") must be one plain path component, otherwise the
// file reads as missing.
//
// Main thread only; no lock.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/data/ServerConnection.h"
#include "platform/base/JsonFwd.h"

namespace qv {

class API;
class Bundle;

class VPModelManager : public ServerConnectionDelegate, public std::enable_shared_from_this<VPModelManager> {
public:
    // The one catalogue of the process, over the main bundle and the running
    // application version; made on first use and never released.
    static std::shared_ptr<VPModelManager> sharedVPModelManager();
    // A catalogue over the bundle folder at bundlePath that takes appVersion
    // as the running application's version.
    static std::shared_ptr<VPModelManager> initWithBundle(const std::string& bundlePath, const std::string& appVersion);

    ~VPModelManager() override;
    VPModelManager(const VPModelManager&) = delete;
    VPModelManager& operator=(const VPModelManager&) = delete;

    // Asks the service for the lists of the six types, each with the version
    // of the stored list (0 when there is none).
    void updateResourceList();
    // Merges a list reply (null: the request failed) and writes "vpConfig.dat".
    void receivedResourceList(ServerConnection& request, const Json* obj);
    // Removes the packages and icons of the given items that the service has
    // replaced; makes the missing index folders.
    void updateResourceDetails(const Json& items);
    // Drops the first music entry of that index, and every entry equal to
    // it, and saves the music list.
    void removeMusicFromLocalArray(int64_t index);
    // After an application update: brings the downloaded music of the
    // previous version's list back when its file is still there.
    void checkLocalMusicResource();

    bool checkIsDownloadedResouce(const Json& item) const;
    std::optional<std::string> checkDownloadedResouceImagePath(const Json& item) const;
    // The built-in item of that name (for music, the first music entry of
    // that "name"); a null value when there is none.
    Json GetLocalVPObjForKey(const std::string& name, int64_t type) const;
    // "theme", "filter", "music", "border", "emotionAlbum", "watermark".
    static std::optional<std::string> GetResouceTypeName(int64_t type);
    // Appends a music entry for an item that brings music, and saves the list.
    void addMusic(const Json& item, int64_t type);

    // File locations; none when a name is missing or unusable.
    std::optional<std::string> GetMusicUrl(const Json& entry) const;
    std::optional<std::string> GetConfigXmlPath(const Json& item) const;
    std::optional<std::string> GetVPObjectMusicPath(const Json& item) const;
    std::optional<std::string> GetWaterMarkImage(const Json& item) const;

    // The list a chooser of that type shows (empty array for an unknown type).
    Json GetResourceListByName(int64_t type) const;
    // The rendered-video name of an effect choice for the current effect
    // type; empty when the choice names nothing.
    std::string getOutputFileName(const Json& choice, int64_t currentEffectType) const;
    // The rendered-video name leaves out parts of a choice (the other effect
    // kinds, the music's range), so one name can stand for several choices.
    // A rendered file therefore keeps the choice it was made from beside it
    // ("<file>.choice"), and is reused only for that same choice.
    static bool recordRenderedVideoChoice(const std::string& renderedPath, const Json& choice);
    // True when the rendered file exists and was made from this choice.
    static bool isRenderedVideoCurrent(const std::string& renderedPath, const Json& choice);

    // State.
    bool needUpdateMerge() const { return needUpdateMerge_; }
    const std::map<std::string, int64_t>& typeOfResourcesDic() const { return typeOfResourcesDic_; }
    const Json& resourceDic() const;
    const Json& localMusicArray() const;
    const std::string& appVersion() const { return appVersion_; }

    // Paths in the resource folder.
    static std::string catalogueFilePath();
    static std::string musicListFilePath();

private:
    struct Lists;

    VPModelManager(const Bundle* bundle, std::shared_ptr<Bundle> ownBundle, std::string appVersion);
    static std::shared_ptr<VPModelManager> make(const Bundle* bundle, std::shared_ptr<Bundle> ownBundle,
                                                std::string appVersion);
    void init();
    void saveMusicList() const;
    void saveCatalogue() const;
    const Json& builtInDictionary(int64_t type) const;
    std::optional<std::string> bundleResource(const Json& item, const char* key, const std::string& extension) const;

    const Bundle* bundle_;
    std::shared_ptr<Bundle> ownBundle_;
    std::string appVersion_;
    std::map<std::string, int64_t> typeOfResourcesDic_;
    std::unique_ptr<Lists> lists_;
    std::shared_ptr<API> apiGetResourceList_;
    bool needUpdateMerge_ = false;
};

}  // namespace qv
