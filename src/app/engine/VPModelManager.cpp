/*
 * Keeps the catalogue of effects and music the app offers and finds their files. Start-up loads
 * the built-in lists from the bundle and the lists saved from the last reply; an update sends the
 * known versions, and the reply replaces the changed lists, clears outdated downloads and is saved
 * again. Downloaded files lie under resource folder / index / package name, while items marked as
 * local are looked up in the bundle. The last functions name rendered videos after the user's
 * choice and check whether one still fits it. The lists have no lock, so calls must not overlap.
 */
#include "app/engine/VPModelManager.h"

#include <algorithm>
#include <utility>

#include "app/core/AppSetting.h"
#include "app/core/FileUtil.h"
#include "app/data/API.h"
#include "app/data/PostModel.h"
#include "app/data/ReplyFields.h"
#include "app/engine/Parser.h"
#include "app/engine/ResourcePackage.h"
#include "platform/base/Bundle.h"
#include "platform/base/FileManager.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"

namespace qv {

namespace {

constexpr const char* kCatalogueFile = "vpConfig.dat";
constexpr const char* kMusicListFile = "musicConfig.plist";

// These codes go to the service as "id" and come back in its reply, so both sides must agree on
// them.
constexpr int64_t kTheme = 101;
constexpr int64_t kFilter = 102;
constexpr int64_t kMusic = 103;
constexpr int64_t kBorder = 107;
constexpr int64_t kEmotionAlbum = 201;
constexpr int64_t kWatermark = 202;

// The names are also the keys of the catalogue and of a user's choice, so renaming one would
// orphan saved lists.
const std::map<std::string, int64_t>& typeTable() {
    static const std::map<std::string, int64_t> table = {
        {"theme", kTheme},
        {"filter", kFilter},
        {"music", kMusic},
        {"border", kBorder},
        {"emotionAlbum", kEmotionAlbum},
        {"watermark", kWatermark},
    };
    return table;
}

// Property-list values as JSON and back. Dates read as seconds since 1970
// and data as nothing (the catalogue's lists hold neither); JSON nulls are
// left out when written, as a property list cannot hold them.
Json toJson(const PlistValue& value) {
    switch (value.type()) {
        case PlistValue::Type::Dictionary: {
            Json out = Json::object();
            for (const auto& [key, item] : *value.dictionary()) {
                Json converted = toJson(item);
                // A value without a JSON form is dropped together with its key, so readers see the
                // key as missing rather than null.
                if (!converted.is_null()) {
                    out[key] = std::move(converted);
                }
            }
            return out;
        }
        case PlistValue::Type::Array: {
            Json out = Json::array();
            for (const auto& item : *value.array()) {
                Json converted = toJson(item);
                // Dropping an element moves the later ones up, so positions may differ from those
                // in the file.
                if (!converted.is_null()) {
                    out.push_back(std::move(converted));
                }
            }
            return out;
        }
        case PlistValue::Type::String: return *value.string();
        case PlistValue::Type::Integer: return *value.integer();
        case PlistValue::Type::Real: return *value.real();
        case PlistValue::Type::Boolean: return *value.boolean();
        case PlistValue::Type::Date: return *value.dateValue();
        default: return nullptr;
    }
}

PlistValue toPlist(const Json& value) {
    if (value.is_object()) {
        PlistValue::Dictionary out;
        for (auto it = value.begin(); it != value.end(); ++it) {
            PlistValue converted = toPlist(it.value());
            if (!converted.isNone()) {
                out.emplace(it.key(), std::move(converted));
            }
        }
        return out;
    }
    if (value.is_array()) {
        PlistValue::Array out;
        for (const auto& item : value) {
            PlistValue converted = toPlist(item);
            if (!converted.isNone()) {
                out.push_back(std::move(converted));
            }
        }
        return out;
    }
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number_unsigned()) {
        return static_cast<int64_t>(std::min<uint64_t>(value.get<uint64_t>(), INT64_MAX));
    }
    if (value.is_number_float()) return value.get<double>();
    // Null ends up here as an empty value, which the two container branches above leave out.
    return {};
}

// A missing file is normal on a first start and passes silently, while an unreadable one is
// logged. Both give null, so callers test the type of what they get.
Json readPlistFile(const std::string& path) {
    if (!FileManager::isRegularFile(path)) {
        return nullptr;
    }
    std::string error;
    auto value = PropertyList::readFile(path, &error);
    if (!value) {
        logMessage(LogLevel::Warning, "resource catalogue: cannot read " + path + ": " + error);
        return nullptr;
    }
    return toJson(*value);
}

// The catalogue is the service's lists kept for the next start, written on
// the main thread as a reply comes: whole and atomically, without waiting
// for the disk (after a power cut the lists are fetched again).
bool writePlistFile(const std::string& path, const Json& value) {
    std::string error;
    const auto xml = PropertyList::toXml(toPlist(value), &error);
    if (xml && !FileManager::writeFileAtomicallyUnsynced(path, *xml)) error = "cannot write " + path;
    // A failed conversion leaves xml empty and a failed write fills error, so both have to be
    // tested.
    if (!xml || !error.empty()) {
        logMessage(LogLevel::Warning, "resource catalogue: cannot write " + path + ": " + error);
        return false;
    }
    return true;
}

std::string textOf(const Json& dict, const char* key) { return ReplyFields::text(dict, key); }

// A text of the dictionary usable as one path component.
std::optional<std::string> component(const Json& dict, const char* key) {
    if (!dict.is_object() || !dict.contains(key) || !dict[key].is_string()) {
        return std::nullopt;
    }
    std::string name = dict[key].get<std::string>();
    // The names are joined into paths that are read and sometimes deleted, so one that could lead
    // out of its folder is refused.
    if (!ResourcePackage::isSafePathComponent(name)) {
        return std::nullopt;
    }
    return name;
}

// "resourceName" without its extension, when that is one plain component.
std::optional<std::string> packageName(const Json& item) {
    auto name = component(item, "resourceName");
    if (!name) {
        return std::nullopt;
    }
    // "rain.zip" gives "rain". The stem is checked again because cutting the extension can leave
    // something that no longer works as a folder name.
    std::string stem = FileUtil::getFilePart(*name, 0);
    if (!ResourcePackage::isSafePathComponent(stem)) {
        return std::nullopt;
    }
    return stem;
}

// The file name of the item's icon: the last path component of "icon".
std::optional<std::string> iconName(const Json& item) {
    if (!item.is_object() || !item.contains("icon") || !item["icon"].is_string()) {
        return std::nullopt;
    }
    // The icon may be given with a path in front: "a/b/rain.png" gives "rain.png".
    std::string name = FileUtil::getFileName(item["icon"].get<std::string>());
    if (!ResourcePackage::isSafePathComponent(name)) {
        return std::nullopt;
    }
    return name;
}

// The item's "index" as a folder name: a non-negative whole number, given as
// a number or as decimal text.
std::optional<std::string> indexName(const Json& item) {
    if (!item.is_object() || !item.contains("index")) {
        return std::nullopt;
    }
    const Json& index = item["index"];
    // Stays negative unless one of the branches below finds a usable number.
    int64_t value = -1;
    if (index.is_number_integer() || index.is_number_unsigned()) {
        // An unsigned number too large for int64_t turns negative here and is refused below.
        value = index.get<int64_t>();
    } else if (index.is_number_float()) {
        double d = index.get<double>();
        // The range is tested before the cast, because casting a double outside int64_t is
        // undefined. 12.0 passes as 12, 12.5 differs from its cast and is refused, and NaN fails
        // the first test.
        if (d >= 0 && d < 9.0e18 && d == static_cast<double>(static_cast<int64_t>(d))) {
            value = static_cast<int64_t>(d);
        }
    } else if (index.is_string()) {
        const std::string& text = index.get_ref<const std::string&>();
        // Eighteen digits always fit in int64_t, so stoll cannot throw.
        if (!text.empty() && text.size() <= 18 &&
            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            value = std::stoll(text);
        }
    }
    if (value < 0) {
        return std::nullopt;
    }
    // Writing the number out anew gives one spelling per index: 7, 7.0 and "007" all lead to the
    // folder "7".
    return std::to_string(value);
}

std::string resourceFolder() { return FileUtil::getVideoProcessResourcePathFolder(); }

std::optional<std::string> indexFolder(const Json& item) {
    auto index = indexName(item);
    if (!index) {
        return std::nullopt;
    }
    return resourceFolder() + "/" + *index;
}

// index folder / "resourceName" without extension / the item's file named by key.
std::optional<std::string> packageFile(const Json& item, const char* key) {
    // Only composes the path and does not look whether the file exists. Index 12, resourceName
    // "rain.zip" and a key holding "a.xml" give "12/rain/a.xml" below the resource folder.
    auto folder = indexFolder(item);
    auto package = packageName(item);
    auto file = component(item, key);
    if (!folder || !package || !file) {
        return std::nullopt;
    }
    return *folder + "/" + *package + "/" + *file;
}

bool nameEndsWith(const std::string& text, const std::string& tail) {
    // The size test comes first, as the subtraction would wrap around for a text shorter than the
    // tail. Case counts, so ".JPG" does not match ".jpg".
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Only the presence of the key counts, not its value. It decides whether an item's files are
// sought in the bundle or in the download folder.
bool isLocalItem(const Json& item) { return item.is_object() && item.contains("LocalItem"); }

}  // namespace

// Every list starts as an empty container of its kind, so lookups work even when a file is
// missing. The built-in dictionaries map a name to its item. resourceDic maps a type name to the
// service's entry for it and also holds the app version under "version". The music array mixes
// bundled entries, which have no "index", with downloaded ones, which do.
struct VPModelManager::Lists {
    Json localThemeDic = Json::object();
    Json localFilterDic = Json::object();
    Json localEmotionAlbumDic = Json::object();
    Json localWatermarkDic = Json::object();
    Json localBorderDic = Json::object();
    Json localMusicArray = Json::array();
    Json resourceDic = Json::object();
};

// bundle is the pointer used for lookups, and ownBundle only keeps it alive when the manager owns
// it. It is null for the main bundle.
VPModelManager::VPModelManager(const Bundle* bundle, std::shared_ptr<Bundle> ownBundle, std::string appVersion)
    : bundle_(bundle),
      ownBundle_(std::move(ownBundle)),
      appVersion_(std::move(appVersion)),
      lists_(std::make_unique<Lists>()) {}

VPModelManager::~VPModelManager() = default;

std::shared_ptr<VPModelManager> VPModelManager::make(const Bundle* bundle, std::shared_ptr<Bundle> ownBundle,
                                                     std::string appVersion) {
    std::shared_ptr<VPModelManager> manager(new VPModelManager(bundle, std::move(ownBundle), std::move(appVersion)));
    // Kept out of the constructor because init calls shared_from_this, which works only once a
    // shared pointer owns the object.
    manager->init();
    return manager;
}

std::shared_ptr<VPModelManager> VPModelManager::sharedVPModelManager() {
    static const auto* shared = new std::shared_ptr<VPModelManager>(
        make(&Bundle::main(), nullptr,
             AppSetting::getAppVersionCurrent()));  // never destroyed: lives until the process ends
    return *shared;
}

std::shared_ptr<VPModelManager> VPModelManager::initWithBundle(const std::string& bundlePath,
                                                               const std::string& appVersion) {
    auto bundle = std::make_shared<Bundle>(bundlePath);
    // Taken before the move empties bundle. The object itself stays where it is, so the pointer
    // remains good for the manager's lifetime.
    const Bundle* raw = bundle.get();
    return make(raw, std::move(bundle), appVersion);
}

std::string VPModelManager::catalogueFilePath() { return resourceFolder() + "/" + kCatalogueFile; }
std::string VPModelManager::musicListFilePath() { return resourceFolder() + "/" + kMusicListFile; }

const Json& VPModelManager::resourceDic() const { return lists_->resourceDic; }
const Json& VPModelManager::localMusicArray() const { return lists_->localMusicArray; }

// The order matters: reading the catalogue settles needUpdateMerge_, and that decides which music
// list is loaded after it.
void VPModelManager::init() {
    needUpdateMerge_ = false;
    typeOfResourcesDic_ = typeTable();

    auto builtIn = [this](const char* name) {
        auto path = bundle_->pathForResource(name, "plist");
        Json value = path ? readPlistFile(*path) : Json();
        // A missing or malformed built-in list becomes an empty dictionary, so the items are just
        // not offered.
        return value.is_object() ? value : Json::object();
    };
    lists_->localThemeDic = builtIn("localThemeConfig");
    lists_->localFilterDic = builtIn("localFilterConfig");
    lists_->localBorderDic = builtIn("localBorderConfig");
    lists_->localEmotionAlbumDic = builtIn("localAlbumConfig");
    lists_->localWatermarkDic = builtIn("localWatermarkConfig");

    Json stored = readPlistFile(catalogueFilePath());
    if (stored.is_object()) {
        const Json* version = stored.contains("version") ? &stored["version"] : nullptr;
        // A catalogue saved under another app version is dropped whole, so the next request
        // reports version 0 for every type. The flag also has the stored music merged when a reply
        // comes. A missing catalogue does not set it.
        if (!version || !version->is_string() || version->get<std::string>() != appVersion_) {
            needUpdateMerge_ = true;
            stored = Json::object();
        }
        lists_->resourceDic = std::move(stored);
    } else {
        lists_->resourceDic = Json::object();
    }

    Json music;
    // After a version change the stored music list is passed over in favour of the bundle's, which
    // may have new entries. The file stays on disk for checkLocalMusicResource to pick the
    // downloads from.
    if (!needUpdateMerge_) {
        music = readPlistFile(musicListFilePath());
    }
    if (!music.is_array()) {
        auto path = bundle_->pathForResource("musicConfig", "plist");
        music = path ? readPlistFile(*path) : Json();
    }
    lists_->localMusicArray = music.is_array() ? std::move(music) : Json::array();

    // Replies to this object's requests arrive in receivedResourceList.
    apiGetResourceList_ = API::initWithDelegate(shared_from_this(), &VPModelManager::receivedResourceList);
}

// A failed write is only logged; the list in memory stays in use and the next save tries again.
void VPModelManager::saveMusicList() const { writePlistFile(musicListFilePath(), lists_->localMusicArray); }

void VPModelManager::saveCatalogue() const { writePlistFile(catalogueFilePath(), lists_->resourceDic); }

void VPModelManager::updateResourceList() {
    Json entries = Json::array();
    for (const auto& [name, code] : typeOfResourcesDic_) {
        // Stays 0 for a type that has never been received. A theme list stored with version 3 is
        // sent as id 101, version 3.
        int64_t version = 0;
        if (lists_->resourceDic.contains(name) && lists_->resourceDic[name].is_object()) {
            version = ReplyFields::int64Value(lists_->resourceDic[name], "version");
        }
        entries.push_back({{"id", code}, {"version", version}});
    }
    apiGetResourceList_->api_getResourceList(entries);
}

void VPModelManager::receivedResourceList(ServerConnection&, const Json* obj) {
    // Without a usable reply the loop is skipped and the stored lists stay as they were, but the
    // steps after it still run.
    if (obj && obj->is_object() && obj->contains("data") && (*obj)["data"].is_array()) {
        for (const Json& entry : (*obj)["data"]) {
            if (!entry.is_object()) {
                continue;
            }
            auto name = GetResouceTypeName(ReplyFields::int64Value(entry, "id"));
            // Makes sure the id was really in the entry and is not just a value read for a missing
            // field.
            if (!name || !ReplyFields::has(entry, "id")) {
                continue;
            }
            const Json& items = ReplyFields::value(entry, "data");
            // An entry without items leaves the stored list in place, together with the version
            // that was received with it.
            if (items.is_array() && !items.empty()) {
                // The entry is kept whole, because updateResourceList reads its "version" and
                // GetResourceListByName its "data".
                lists_->resourceDic[*name] = entry;
                updateResourceDetails(items);
            }
        }
    }
    // Without this stamp the next start would take the catalogue for one of another app version
    // and drop it.
    if (!lists_->resourceDic.contains("version")) {
        lists_->resourceDic["version"] = appVersion_;
    }
    if (needUpdateMerge_) {
        checkLocalMusicResource();
    }
    saveCatalogue();
}

// Brings the folders on disk in line with a new list. If item 12 changes from "rain.zip" to
// "snow.zip", the folder "12/rain" is deleted, and checkIsDownloadedResouce then reports the item
// as not downloaded. Folders of items that are no longer listed are not touched.
void VPModelManager::updateResourceDetails(const Json& items) {
    if (!items.is_array()) {
        return;
    }
    for (const Json& item : items) {
        auto folder = indexFolder(item);
        if (!folder) {
            continue;  // no usable folder: the item reads as not downloaded
        }
        if (!FileManager::isDirectory(*folder)) {
            // A new folder has nothing to compare, so the work for this item ends here.
            FileManager::createDirectory(*folder, true);
            continue;
        }
        // Sorted listing; our own temporaries start with a dot and a file
        // that is no image (a package still downloading) is not a package.
        std::optional<std::string> icon;
        std::optional<std::string> package;
        for (const auto& entry : FileManager::contentsOfDirectory(*folder)) {
            if (entry.empty() || entry.front() == '.') {
                continue;
            }
            if (nameEndsWith(entry, ".jpg") || nameEndsWith(entry, ".png")) {
                icon = entry;
            } else if (FileManager::isDirectory(*folder + "/" + entry)) {
                package = entry;
            }
        }
        // An item without a usable resourceName yields no value, which also differs from the
        // package found, so the package goes as well.
        if (package && packageName(item) != package) {
            // The music entry goes along with its package, or the list would point to a deleted
            // file. The index is sure to be there, since the folder was built from it.
            removeMusicFromLocalArray(std::stoll(*indexName(item)));
            FileManager::removeItem(*folder + "/" + *package);
        }
        // An icon is checked apart from the package, so a changed picture does not force the
        // package to be downloaded again.
        if (icon && iconName(item) != icon) {
            FileManager::removeItem(*folder + "/" + *icon);
        }
    }
}

// Looks for the first entry with this index and removes it along with every entry equal to it. The
// list is saved even when nothing was found.
void VPModelManager::removeMusicFromLocalArray(int64_t index) {
    Json& music = lists_->localMusicArray;
    auto first = std::find_if(music.begin(), music.end(), [&](const Json& entry) {
        // Comparing through indexName lets an index stored as text match one stored as a number.
        // Bundled entries have no index and are never hit.
        return entry.is_object() && entry.contains("index") && indexName(entry) == std::to_string(index);
    });
    if (first != music.end()) {
        // A copy is needed because std::remove moves elements over one another, which would change
        // a reference into the array halfway through.
        const Json doomed = *first;
        music.erase(std::remove(music.begin(), music.end(), doomed), music.end());
    }
    saveMusicList();
}

void VPModelManager::checkLocalMusicResource() {
    // After a version change the list in memory comes from the bundle, so this file is the only
    // place that still names the downloaded music. It has to be read before saveMusicList
    // overwrites it below.
    Json previous = readPlistFile(musicListFilePath());
    Json doomed = Json::array();
    if (previous.is_array()) {
        for (const Json& entry : previous) {
            // An entry without an index is bundled music, which the bundle's own list supplies.
            if (!entry.is_object() || !entry.contains("index")) {
                continue;
            }
            auto file = GetMusicUrl(entry);
            // A download is taken over only while its file is still on disk; otherwise the entry
            // is collected for removal.
            if (file && FileManager::isRegularFile(*file) && needUpdateMerge_) {
                lists_->localMusicArray.push_back(entry);
            } else {
                doomed.push_back(entry);
            }
        }
    }
    Json& music = lists_->localMusicArray;
    for (const Json& entry : doomed) {
        // Whole entries are compared, so one that differs in any field stays.
        music.erase(std::remove(music.begin(), music.end(), entry), music.end());
    }
    saveMusicList();
}

// The package folder has to exist, not just the index folder, since updateResourceDetails creates
// the latter before anything is downloaded.
bool VPModelManager::checkIsDownloadedResouce(const Json& item) const {
    auto folder = indexFolder(item);
    auto package = packageName(item);
    if (!folder || !package || !FileManager::isDirectory(*folder + "/" + *package)) return false;
    // A package that names an effect file is there only when that file
    // parses: without it every frame of the effect would come out black.
    if (!item.is_object() || !item.contains("configXml")) return true;
    // A configXml that is not a usable file name gives no path, and the item then counts as not
    // downloaded.
    auto xml = packageFile(item, "configXml");
    return xml && FileManager::isRegularFile(*xml) && effectFileParses(*xml);
}

std::optional<std::string> VPModelManager::checkDownloadedResouceImagePath(const Json& item) const {
    auto folder = indexFolder(item);
    auto icon = iconName(item);
    if (!folder || !icon) {
        return std::nullopt;
    }
    std::string path = *folder + "/" + *icon;
    // Unlike the other path functions for downloads, this one returns a path only if the file is
    // there.
    if (!FileManager::isRegularFile(path)) {
        return std::nullopt;
    }
    return path;
}

const Json& VPModelManager::builtInDictionary(int64_t type) const {
    // Static, so that the returned reference outlives the call. Music also ends up here, as its
    // list is an array and is handled separately.
    static const Json empty = Json::object();
    switch (type) {
        case kTheme: return lists_->localThemeDic;
        case kFilter: return lists_->localFilterDic;
        case kBorder: return lists_->localBorderDic;
        case kEmotionAlbum: return lists_->localEmotionAlbumDic;
        case kWatermark: return lists_->localWatermarkDic;
        default: return empty;
    }
}

// Music is searched by its "name" field and the first match wins, while the other types are looked
// up by key. Null means there is no such entry.
Json VPModelManager::GetLocalVPObjForKey(const std::string& name, int64_t type) const {
    if (type == kMusic) {
        for (const Json& entry : lists_->localMusicArray) {
            if (entry.is_object() && entry.contains("name") && entry["name"] == name) {
                return entry;
            }
        }
        return nullptr;
    }
    const Json& dict = builtInDictionary(type);
    auto it = dict.find(name);
    return it == dict.end() ? Json() : *it;
}

std::optional<std::string> VPModelManager::GetResouceTypeName(int64_t type) {
    for (const auto& [name, code] : typeTable()) {
        if (code == type) {
            return name;
        }
    }
    return std::nullopt;
}

// Adds the music that comes with a downloaded item to the local list, in the form GetMusicUrl
// reads back. Item 12 with resourceName "rain.zip" and musicName "song.mp3" is stored with
// Directory "rain", name "song.mp3" and showName "song", and resolves to "12/rain/song.mp3" below
// the resource folder.
void VPModelManager::addMusic(const Json& item, int64_t type) {
    auto musicName = component(item, "musicName");
    auto index = indexName(item);
    auto directory = packageName(item);
    if (!musicName || !index || !directory) {
        return;  // no music, or names that could not be found on disk
    }
    Json entry = {
        {"index", item["index"]},  {"owner", textOf(item, "name")},
        {"name", *musicName},      {"showName", FileUtil::getFilePart(*musicName, 0)},
        {"resouceType", type},     {"kinds", 0},
        {"Directory", *directory},
    };
    lists_->localMusicArray.push_back(std::move(entry));
    saveMusicList();
}

std::optional<std::string> VPModelManager::bundleResource(const Json& item, const char* key,
                                                          const std::string& extension) const {
    if (!item.is_object() || !item.contains(key) || !item[key].is_string()) {
        return std::nullopt;
    }
    return bundle_->pathForResource(item[key].get<std::string>(), extension);
}

// Accepts three kinds of entry: an item from the service, an entry written by addMusic and a
// bundled piece. For the first two the path is only composed, so the caller has to test whether
// the file exists.
std::optional<std::string> VPModelManager::GetMusicUrl(const Json& entry) const {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    if (entry.contains("index")) {
        auto folder = indexFolder(entry);
        if (!folder) {
            return std::nullopt;
        }
        std::optional<std::string> name;
        std::optional<std::string> directory;
        // musicName marks an item straight from the service, whose folder follows from
        // resourceName. addMusic has already worked out the folder and stored it as Directory.
        if (entry.contains("musicName")) {
            name = component(entry, "musicName");
            directory = packageName(entry);
        } else {
            name = component(entry, "name");
            directory = component(entry, "Directory");
        }
        if (!name || !directory) {
            return std::nullopt;
        }
        return *folder + "/" + *directory + "/" + *name;
    }
    if (!entry.contains("name") || !entry["name"].is_string()) {
        return std::nullopt;
    }
    const std::string name = entry["name"].get<std::string>();
    // The bundle wants name and extension apart: "song.mp3" is looked up as "song" and "mp3".
    return bundle_->pathForResource(FileUtil::getFilePart(name, 0), FileUtil::getFilePart(name, 1));
}

// A built-in item names its effect file under "xml" without an extension, whereas a downloaded one
// gives the full file name under "configXml".
std::optional<std::string> VPModelManager::GetConfigXmlPath(const Json& item) const {
    if (isLocalItem(item)) {
        return bundleResource(item, "xml", "XML");
    }
    return packageFile(item, "configXml");
}

std::optional<std::string> VPModelManager::GetVPObjectMusicPath(const Json& item) const {
    if (isLocalItem(item)) {
        if (!item.contains("music") || !item["music"].is_string()) {
            return std::nullopt;
        }
        // Unlike the "xml" and "image" values, a built-in item's music carries its extension, so
        // it is split before the lookup.
        const std::string music = item["music"].get<std::string>();
        return bundle_->pathForResource(FileUtil::getFilePart(music, 0), FileUtil::getFilePart(music, 1));
    }
    if (!item.is_object() || !item.contains("musicName")) {
        return std::nullopt;
    }
    return packageFile(item, "musicName");
}

std::optional<std::string> VPModelManager::GetWaterMarkImage(const Json& item) const {
    if (isLocalItem(item)) {
        return bundleResource(item, "image", "png");
    }
    return packageFile(item, "watermarkIcon");
}

// Builds the list of one type in display order. The dictionaries keep no such order, so the
// built-in names are spelled out below and must match the keys of the bundled lists exactly. An
// unknown type gives an empty list.
Json VPModelManager::GetResourceListByName(int64_t type) const {
    Json list = Json::array();
    auto name = GetResouceTypeName(type);
    if (!name) {
        return list;
    }
    // Stands in for a missing or malformed catalogue entry, so the loops below run over nothing.
    // It is a named variable because the references taken next must not outlive it.
    const Json empty = Json::array();
    const Json& entry = lists_->resourceDic.contains(*name) ? lists_->resourceDic[*name] : empty;
    const Json& items = entry.is_object() && entry.contains("data") && entry["data"].is_array() ? entry["data"] : empty;

    // Music takes the service's items first and then the local list, without the applicability
    // filter used for the other types.
    if (type == kMusic) {
        for (const Json& item : items) {
            list.push_back(item);
        }
        for (const Json& item : lists_->localMusicArray) {
            list.push_back(item);
        }
        return list;
    }
    const Json& builtIn = builtInDictionary(type);
    auto addBuiltIn = [&](std::initializer_list<const char*> names) {
        for (const char* n : names) {
            auto it = builtIn.find(n);
            // A name the bundled list does not have is skipped, so the result never holds a null
            // item.
            if (it != builtIn.end()) {
                list.push_back(*it);
            }
        }
    };
    auto addDownloaded = [&] {
        for (const Json& item : items) {
            // Items with any other applicability stay in the catalogue but are not offered.
            if (item.is_object() && ReplyFields::int64Value(item, "applicability") == 0) {
                list.push_back(item);
            }
        }
    };
    // Each type has its own place for the downloads. For themes and filters the entry for "none"
    // comes first, then the downloads, then the remaining built-in items.
    switch (type) {
        case kTheme:
            addBuiltIn({"无主题"});
            addDownloaded();
            addBuiltIn({"梦境", "阳光", "怀旧", "老电影", "雨中"});
            break;
        case kFilter:
            addBuiltIn({"无滤镜"});
            addDownloaded();
            addBuiltIn({"午后", "暖冬", "雨后", "黑白", "清晰", "晚霞", "美白", "淡雅", "重彩"});
            break;
        case kBorder:
            addBuiltIn({"录制中", "新年美食"});
            addDownloaded();
            break;
        case kEmotionAlbum:
            addBuiltIn({"生活故事"});
            addDownloaded();
            addBuiltIn({"玫瑰人生", "家有宝贝", "美食", "PARTY"});
            break;
        case kWatermark:
            addBuiltIn({"萌妹子", "羊年"});
            addDownloaded();
            break;
        default: break;
    }
    return list;
}

// Composes a file name from the parts of a choice, so that different choices render to different
// files. Theme 12 with the music "x/song.mp3" and mute set gives
// "theme_12Music_song.mp3_mute.mp4". An empty result means that no part contributed a name.
std::string VPModelManager::getOutputFileName(const Json& choice, int64_t currentEffectType) const {
    if (!choice.is_object()) {
        return {};
    }
    std::string out;
    if (auto name = GetResouceTypeName(currentEffectType); name && choice.contains(*name)) {
        const Json& item = choice[*name];
        if (isLocalItem(item)) {
            // A built-in watermark has an image and no effect file; naming it
            // by its image keeps two watermarks from sharing one rendered file.
            const char* key = !item.contains("xml") && item.contains("image") ? "image" : "xml";
            out += *name + "_" + textOf(item, key);
        } else if (item.is_object()) {
            out += *name + "_" + std::to_string(ReplyFields::intValue(item, "id"));
        }
    }
    // When the watermark is the current type, the part above has named it already.
    if (currentEffectType != kWatermark && choice.contains("watermark")) {
        const Json& item = choice["watermark"];
        if (isLocalItem(item)) {
            out += "Watermark_" + textOf(item, "image");
        } else if (item.is_object()) {
            out += "Watermark_" + std::to_string(ReplyFields::intValue(item, "id"));
        }
    }
    if (currentEffectType != kMusic && choice.contains("music") && choice["music"].is_string()) {
        out += "Music_" + FileUtil::getFileName(choice["music"].get<std::string>());
    }
    if (ReplyFields::boolValue(choice, "mute")) {
        out += "_mute";
    }
    // The extension is added only to a real name, so that an empty result stays recognizable.
    if (!out.empty()) {
        out += ".mp4";
    }
    return out;
}

namespace {
// Shared by the writer and the checker below, so both use the same file beside the video.
std::string choiceRecordPath(const std::string& renderedPath) { return renderedPath + ".choice"; }
}  // namespace

// Stores the whole choice, because the file name holds only parts of it, such as an item's id.
// Call it once the video is complete, since a matching record is what makes isRenderedVideoCurrent
// accept the file.
bool VPModelManager::recordRenderedVideoChoice(const std::string& renderedPath, const Json& choice) {
    if (renderedPath.empty()) {
        return false;
    }
    return FileManager::writeFileAtomically(choiceRecordPath(renderedPath), choice.dump());
}

bool VPModelManager::isRenderedVideoCurrent(const std::string& renderedPath, const Json& choice) {
    // A record alone is not enough, as the video may have been deleted since.
    if (renderedPath.empty() || !FileManager::isRegularFile(renderedPath)) {
        return false;
    }
    auto recorded = FileManager::readFile(choiceRecordPath(renderedPath));
    if (!recorded) {
        return false;
    }
    // With exceptions off, a damaged record parses to a discarded value and the video counts as
    // outdated. The comparison is by value, so the order of keys does not matter.
    Json parsed = Json::parse(*recorded, nullptr, /*allow_exceptions=*/false);
    return !parsed.is_discarded() && parsed == choice;
}

}  // namespace qv
