// The resource catalogue: built-in lists from a small bundle of our own, the
// stored catalogue and music list, stale downloads, file locations, chooser
// lists, rendered-video names, and the refresh against the service stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/core/FileUtil.h"
#include "app/data/API.h"
#include "app/data/ServiceTestFixture.h"
#include "app/engine/Parser.h"
#include "app/engine/ResourcePackage.h"
#include "app/engine/VPModelManager.h"
#include "app/engine/ZipFixture.h"
#include "platform/base/Json.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders and replaces any earlier content. The stream is a temporary, so the
// file is closed and complete when the function returns.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The "xml" value is a bare name without extension: the lookups further down turn "dream" into the
// bundle's "dream.XML".
PlistValue builtIn(const std::string& name, const std::string& xml) {
    return PlistValue::Dictionary{{"name", name}, {"xml", xml}, {"LocalItem", true}};
}

// A bundle folder of fixture lists: six themes (one that no list names),
// two filters, two watermarks and a music list of two songs.
std::string makeBundle(const fs::path& root) {
    fs::create_directories(root);
    PlistValue::Dictionary themes;
    // Seven entries go in, and the chooser is expected to show the first six. The seventh proves
    // that an entry in the file alone does not put a theme on the list. Property list dictionaries
    // promise no order, so the expected chooser order cannot rest on this one.
    for (const auto& [name, xml] : std::vector<std::pair<std::string, std::string>>{{"无主题", "none"},
                                                                                    {"梦境", "dream"},
                                                                                    {"阳光", "sun"},
                                                                                    {"怀旧", "old"},
                                                                                    {"老电影", "film"},
                                                                                    {"雨中", "rain"},
                                                                                    {"不在列表", "hidden"}}) {
        themes[name] = builtIn(name, xml);
    }
    // Only this theme has music, which gives the path lookups one theme with a song and others
    // without.
    themes["梦境"].dictionary()->emplace("music", "dream.mp3");
    PropertyList::writeFile((root / "localThemeConfig.plist").string(), themes);
    PropertyList::writeFile(
        (root / "localFilterConfig.plist").string(),
        PlistValue::Dictionary{{"无滤镜", builtIn("无滤镜", "nofilter")}, {"黑白", builtIn("黑白", "bw")}});
    // The image is a bare name as well and is expected to resolve to "goat.png".
    PlistValue::Dictionary mark = {{"name", "羊年"}, {"image", "goat"}, {"LocalItem", true}};
    PropertyList::writeFile((root / "localWatermarkConfig.plist").string(), PlistValue::Dictionary{{"羊年", mark}});
    // Unlike the other lists the music is an array, so its order counts: "dream.mp3" comes before
    // "calm.mp3" wherever the tests list the songs.
    PropertyList::writeFile((root / "musicConfig.plist").string(),
                            PlistValue::Array{PlistValue::Dictionary{{"name", "dream.mp3"}, {"showName", "dream"}},
                                              PlistValue::Dictionary{{"name", "calm.mp3"}, {"showName", "calm"}}});
    writeText(root / "dream.XML", "<effect/>");
    writeText(root / "dream.mp3", "song");
    writeText(root / "calm.mp3", "song");
    writeText(root / "goat.png", "png");
    return root.string();
}

// Reduces a list to its names so that order and content are compared at once. An item without a
// name becomes "?", which shows up in the failure output.
std::vector<std::string> names(const Json& list) {
    std::vector<std::string> out;
    for (const auto& item : list) {
        out.push_back(item.value("name", std::string("?")));
    }
    return out;
}

// Turns a stored file into Json so that it can be compared with literals. An unreadable file gives
// null, which equals none of the expected values.
Json readPlist(const std::string& path) {
    auto value = PropertyList::readFile(path);
    if (!value) {
        return nullptr;
    }
    // Only the shapes the catalogue writes: dictionaries, arrays, texts, integers.
    std::function<Json(const PlistValue&)> convert = [&](const PlistValue& v) -> Json {
        // Nested values go back through convert. It is a std::function because a lambda cannot
        // name itself through a deduced type; capturing by reference holds because every call ends
        // before this function returns.
        if (v.dictionary()) {
            Json o = Json::object();
            for (const auto& [k, x] : *v.dictionary()) o[k] = convert(x);
            return o;
        }
        if (v.array()) {
            Json a = Json::array();
            for (const auto& x : *v.array()) a.push_back(convert(x));
            return a;
        }
        if (v.string()) return *v.string();
        if (v.boolean()) return *v.boolean();
        if (v.integer()) return *v.integer();
        // A value of any other kind turns into null, so a comparison fails on it instead of
        // passing over it.
        return nullptr;
    };
    return convert(*value);
}

class VPModelManagerTest : public ::testing::Test {
protected:
    // The temporary root has to come first: the bundle is written below its tmpPath(), and the
    // resource folder is asked for only after the switch.
    void SetUp() override {
        Sandbox::useTemporaryRoot();
        bundlePath = makeBundle(fs::path(Sandbox::tmpPath()) / "bundle");
        resources = FileUtil::getVideoProcessResourcePathFolder();
    }
    // Each call builds a new manager over the same stored files, so calling it twice in a test
    // plays an app restart. Passing a version other than the stored one plays an app update.
    std::shared_ptr<VPModelManager> open(const std::string& version = "2.2.0") {
        return VPModelManager::initWithBundle(bundlePath, version);
    }
    // Merges a reply as the request object would hand it over.
    static void deliver(VPModelManager& manager, const Json* reply) {
        // The request itself carries nothing here. A null reply stands for a failed request.
        API request;
        manager.receivedResourceList(request, reply);
    }
    // The outer "data" holds one entry per type, each with its type id, its version and its own
    // inner "data" list. This helper fills in just the entry for themes, type 101.
    static Json themeReply(const Json& items, int version = 3) {
        return {{"resultcode", 200}, {"data", Json::array({{{"id", 101}, {"version", version}, {"data", items}}})}};
    }
    // The id is kept apart from the index, 907 for index 7, so a mix-up shows. The index names the
    // folder on disk and the last part of the icon address names the icon file, "7.png". The
    // configXml and musicName files belong in the package folder, named after resourceName without
    // ".zip".
    static Json downloadedTheme(int index, const std::string& resourceName, const std::string& name = "下载主题") {
        return {{"index", index},
                {"id", 900 + index},
                {"name", name},
                {"resourceName", resourceName},
                {"icon", "http://h/i/" + std::to_string(index) + ".png"},
                {"configXml", "effect.xml"},
                {"musicName", "tune.m4a"}};
    }

    std::string bundlePath;
    // Root of the downloads. A package file lies at index, package name, file name below it, such
    // as "/7/sea/effect.xml"; the icon lies directly in the index folder.
    std::string resources;
};

TEST_F(VPModelManagerTest, FirstStartListsTheBuiltInsOnly) {
    // Without a stored catalogue nothing is merged and the theme chooser
    // shows the no-theme item first and the five built-ins after it.
    auto manager = open();
    // An update merge needs a stored catalogue from another version, and on a first start there is
    // none.
    EXPECT_FALSE(manager->needUpdateMerge());
    EXPECT_TRUE(manager->resourceDic().empty());
    EXPECT_EQ(names(manager->GetResourceListByName(101)),
              (std::vector<std::string>{"无主题", "梦境", "阳光", "怀旧", "老电影", "雨中"}));
    EXPECT_EQ(names(manager->GetResourceListByName(102)), (std::vector<std::string>{"无滤镜", "黑白"}));
    EXPECT_EQ(names(manager->GetResourceListByName(103)), (std::vector<std::string>{"dream.mp3", "calm.mp3"}));
    EXPECT_EQ(names(manager->GetResourceListByName(202)), (std::vector<std::string>{"羊年"}));
    // A known type without built-in items and a code that is no type at all both give an empty
    // list, not an error.
    EXPECT_TRUE(manager->GetResourceListByName(107).empty());
    EXPECT_TRUE(manager->GetResourceListByName(999).empty());
    EXPECT_EQ(manager->typeOfResourcesDic().size(), 6u);
}

TEST_F(VPModelManagerTest, TypeNamesAndBuiltInLookups) {
    auto manager = open();
    // The codes have gaps, so the table is checked in both directions: from code to name, and from
    // name back to code.
    const std::pair<int64_t, const char*> types[] = {{101, "theme"},  {102, "filter"},       {103, "music"},
                                                     {107, "border"}, {201, "emotionAlbum"}, {202, "watermark"}};
    for (const auto& [code, name] : types) {
        EXPECT_EQ(VPModelManager::GetResouceTypeName(code), std::optional<std::string>(name));
        EXPECT_EQ(manager->typeOfResourcesDic().at(name), code);
    }
    EXPECT_EQ(VPModelManager::GetResouceTypeName(100), std::nullopt);
    // Themes are stored under their name, songs in an array; the same lookup by key has to find an
    // item in either.
    EXPECT_EQ(manager->GetLocalVPObjForKey("梦境", 101)["xml"], "dream");
    EXPECT_EQ(manager->GetLocalVPObjForKey("calm.mp3", 103)["showName"], "calm");
    // The type picks the list that is searched. A theme's name under the filter type, or a code
    // that is no type, gives null.
    EXPECT_TRUE(manager->GetLocalVPObjForKey("梦境", 102).is_null());
    EXPECT_TRUE(manager->GetLocalVPObjForKey("梦境", 5).is_null());
}

TEST_F(VPModelManagerTest, MergedReplyIsStoredAndReadBack) {
    // The merged lists and the version stamp must survive a restart; an empty
    // list from the service keeps what was stored.
    {
        auto manager = open();
        // The inner block ends this manager's life before the next one opens, so whatever the
        // second one knows has come from disk.
        Json reply = themeReply(Json::array({downloadedTheme(7, "sea.zip", "海")}));
        reply["data"].push_back({{"id", 102}, {"version", 9}, {"data", Json::array()}});
        // 555 is no known type; its entry must not disturb the merging of the others.
        reply["data"].push_back({{"id", 555}, {"version", 1}, {"data", Json::array({{{"name", "x"}}})}});
        deliver(*manager, &reply);
        EXPECT_EQ(manager->resourceDic()["version"], "2.2.0");
        // The reply did name type 102, but with an empty list, and that must leave no entry
        // behind.
        EXPECT_FALSE(manager->resourceDic().contains("filter"));
        EXPECT_TRUE(fs::is_directory(resources + "/7")) << "the index folder is made";
    }
    auto again = open();
    EXPECT_FALSE(again->needUpdateMerge());
    EXPECT_EQ(again->resourceDic()["theme"]["version"], 3);
    // Downloaded items go between the no-theme item, which stays first, and the built-ins.
    EXPECT_EQ(names(again->GetResourceListByName(101)),
              (std::vector<std::string>{"无主题", "海", "梦境", "阳光", "怀旧", "老电影", "雨中"}));

    // Neither the empty list nor its version 4 may be taken over. The stored version is what the
    // next refresh sends, so keeping 4 beside the old list would claim a state this catalogue
    // never received.
    Json empty = themeReply(Json::array(), 4);
    deliver(*again, &empty);
    EXPECT_EQ(again->resourceDic()["theme"]["version"], 3);
    deliver(*again, nullptr);  // a failed request merges nothing and still writes
    // Read from the file, not from the manager, to show that the write after the failed request
    // kept the theme.
    EXPECT_EQ(readPlist(VPModelManager::catalogueFilePath())["theme"]["data"][0]["name"], "海");
}

TEST_F(VPModelManagerTest, ApplicabilityHidesAnItem) {
    auto manager = open();
    Json shown = downloadedTheme(1, "a.zip", "显示");
    Json hidden = downloadedTheme(2, "b.zip", "隐藏");
    // A theme is hidden by the value 1; one without the key and one with 0 both stay visible.
    hidden["applicability"] = 1;
    Json zero = downloadedTheme(3, "c.zip", "零");
    zero["applicability"] = 0;
    Json reply = themeReply(Json::array({shown, hidden, zero}));
    deliver(*manager, &reply);
    EXPECT_EQ(names(manager->GetResourceListByName(101)),
              (std::vector<std::string>{"无主题", "显示", "零", "梦境", "阳光", "怀旧", "老电影", "雨中"}));
}

TEST_F(VPModelManagerTest, MusicChooserPutsTheServiceListFirst) {
    auto manager = open();
    // The same value 1 that hides a theme does not hide a song: the music chooser is expected to
    // show this item.
    Json item = {{"index", 4}, {"name", "service song"}, {"applicability", 1}};
    // There is no "resultcode" in this reply, so the merge cannot depend on finding one.
    Json reply = {{"data", Json::array({{{"id", 103}, {"version", 1}, {"data", Json::array({item})}}})}};
    deliver(*manager, &reply);
    EXPECT_EQ(names(manager->GetResourceListByName(103)),
              (std::vector<std::string>{"service song", "dream.mp3", "calm.mp3"}));
}

TEST_F(VPModelManagerTest, AfterAnUpdateDownloadedMusicComesBackWhenItsFileExists) {
    // The previous version's music list is set aside at launch and merged
    // back into the bundle's list with the reply, file by file.
    PropertyList::writeFile(VPModelManager::catalogueFilePath(),
                            PlistValue::Dictionary{{"version", "2.1.0"}, {"theme", PlistValue::Dictionary{}}});
    // This is the one entry expected to return: its index, Directory and name together point at
    // the file written below, "/5/sea/wave.m4a".
    auto kept = Json{{"index", 5},         {"owner", "海"}, {"name", "wave.m4a"}, {"showName", "wave"},
                     {"resouceType", 101}, {"kinds", 0},    {"Directory", "sea"}};
    auto gone = kept;
    gone["index"] = 6;
    // Three kinds of old entry: a song of the old bundle, which has no index and must not return;
    // index 5, whose file is there; and index 6, the same song with no file in its own index
    // folder.
    PlistValue::Array previous{PlistValue::Dictionary{{"name", "old-bundle.mp3"}},
                               PlistValue::Dictionary{{"index", 5},
                                                      {"owner", "海"},
                                                      {"name", "wave.m4a"},
                                                      {"showName", "wave"},
                                                      {"resouceType", 101},
                                                      {"kinds", 0},
                                                      {"Directory", "sea"}},
                               PlistValue::Dictionary{{"index", 6},
                                                      {"owner", "海"},
                                                      {"name", "wave.m4a"},
                                                      {"showName", "wave"},
                                                      {"resouceType", 101},
                                                      {"kinds", 0},
                                                      {"Directory", "sea"}}};
    PropertyList::writeFile(VPModelManager::musicListFilePath(), previous);
    writeText(resources + "/5/sea/wave.m4a", "tune");

    auto manager = open("2.2.0");
    // The stored stamp 2.1.0 differs from the running 2.2.0, and that difference sets the flag.
    EXPECT_TRUE(manager->needUpdateMerge());
    EXPECT_TRUE(manager->resourceDic().empty()) << "the other version's catalogue is dropped";
    // Until the reply has been handled only the new bundle's songs are listed; the old downloads
    // are still set aside.
    EXPECT_EQ(names(manager->localMusicArray()), (std::vector<std::string>{"dream.mp3", "calm.mp3"}));

    // A failed request is enough to bring the music back, so an update without a connection does
    // not lose the downloaded songs.
    deliver(*manager, nullptr);

    const Json expected = Json::array(
        {{{"name", "dream.mp3"}, {"showName", "dream"}}, {{"name", "calm.mp3"}, {"showName", "calm"}}, kept});
    EXPECT_EQ(manager->localMusicArray(), expected);
    EXPECT_EQ(readPlist(VPModelManager::musicListFilePath()), expected);
    EXPECT_EQ(readPlist(VPModelManager::catalogueFilePath())["version"], "2.2.0");
    // The write above stamped the new version, so the following start finds equal versions and has
    // nothing left to merge.
    EXPECT_FALSE(open("2.2.0")->needUpdateMerge());
}

TEST_F(VPModelManagerTest, UnreadableFilesGiveEmptyListsAndBundleMusic) {
    // The key element is never closed, so this is XML that breaks off inside the catalogue.
    writeText(VPModelManager::catalogueFilePath(), "<plist><dict><key>theme</dict>");
    writeText(VPModelManager::musicListFilePath(), "not a property list");
    auto manager = open();
    // With no readable version there is nothing to compare, and the start is treated like a first
    // one.
    EXPECT_FALSE(manager->needUpdateMerge());
    EXPECT_TRUE(manager->resourceDic().empty());
    EXPECT_EQ(names(manager->localMusicArray()), (std::vector<std::string>{"dream.mp3", "calm.mp3"}));
    EXPECT_EQ(manager->GetResourceListByName(101).size(), 6u);
}

// One package on disk against one name from the service. The folder name is compared with
// resourceName without its ".zip", and kept says whether the two agree.
struct StalePackage {
    const char* what;
    const char* folderOnDisk;
    const char* resourceName;
    bool kept;
};
// googletest finds this by argument type and uses it in its messages; otherwise it would print the
// struct as raw bytes.
void PrintTo(const StalePackage& p, std::ostream* os) { *os << p.what; }

// The parameter comes in through WithParamInterface because the fixture already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class StalePackageTest : public VPModelManagerTest, public ::testing::WithParamInterface<StalePackage> {};

TEST_P(StalePackageTest, PackageFolderMustMatchTheListedName) {
    // A package the service has replaced is removed with its music, so the
    // chooser downloads the new one; the current one is left alone.
    const StalePackage& c = GetParam();
    auto manager = open();
    const std::string folder = resources + "/7/";
    writeText(folder + c.folderOnDisk + "/tune.m4a", "tune");
    writeText(folder + c.folderOnDisk + "/effect.xml", "<effect><scene/><engine/></effect>");
    writeText(folder + "7.png", "icon");
    // The song is registered under the name the package has on disk, before the reply arrives, so
    // its entry belongs to the old package. Two bundle songs plus this one make the 3 asserted
    // next.
    manager->addMusic(downloadedTheme(7, std::string(c.folderOnDisk) + ".zip"), 101);
    ASSERT_EQ(manager->localMusicArray().size(), 3u);

    Json reply = themeReply(Json::array({downloadedTheme(7, c.resourceName)}));
    deliver(*manager, &reply);

    EXPECT_EQ(fs::exists(folder + c.folderOnDisk), c.kept);
    // Folder and song entry go together: if the package is removed the count falls back from 3 to
    // the bundle's 2, in memory and in the stored file alike.
    EXPECT_EQ(manager->localMusicArray().size(), c.kept ? 3u : 2u);
    EXPECT_EQ(readPlist(VPModelManager::musicListFilePath()).size(), c.kept ? 3u : 2u);
    // Asked with the new name, a replaced package counts as not downloaded, which lets the chooser
    // fetch it again.
    EXPECT_EQ(manager->checkIsDownloadedResouce(downloadedTheme(7, c.resourceName)), c.kept);
    EXPECT_TRUE(fs::exists(folder + "7.png")) << "the icon still matches";
}

// In the last case "sea2" begins with "sea", so a comparison by prefix would keep the outdated
// folder.
INSTANTIATE_TEST_SUITE_P(Names, StalePackageTest,
                         ::testing::Values(StalePackage{"same", "sea", "sea.zip", true},
                                           StalePackage{"renamed", "sea", "ocean.zip", false},
                                           StalePackage{"old name is a prefix", "sea", "sea2.zip", false}),
                         [](const auto& info) {
                             // googletest accepts only letters, digits and underscores in a test
                             // name, so "old name is a prefix" becomes "old_name_is_a_prefix".
                             std::string n = info.param.what;
                             for (char& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

TEST_F(VPModelManagerTest, StaleIconIsRemovedByExactName) {
    // "sea8.png" ends with "8.png", yet the icon on disk is another one.
    auto manager = open();
    Json item = downloadedTheme(8, "x.zip");
    item["icon"] = "http://h/i/sea8.png";
    writeText(resources + "/8/8.png", "old icon");
    // The resourceName is "x.zip", so the package folder would be "x". The archive beside it is a
    // plain file, and the clean-up of stale folders has to leave it alone.
    writeText(resources + "/8/x.zip", "download in flight");
    Json reply = themeReply(Json::array({item}));
    deliver(*manager, &reply);
    EXPECT_FALSE(fs::exists(resources + "/8/8.png"));
    EXPECT_TRUE(fs::exists(resources + "/8/x.zip")) << "a file is never taken for a package folder";
    // The old icon is gone and the new one has not arrived, so there is no path to give; once
    // "sea8.png" exists the same call returns it.
    EXPECT_EQ(manager->checkDownloadedResouceImagePath(item), std::nullopt);
    writeText(resources + "/8/sea8.png", "icon");
    EXPECT_EQ(manager->checkDownloadedResouceImagePath(item), resources + "/8/sea8.png");
}

TEST_F(VPModelManagerTest, DownloadedPackageGivesItsFiles) {
    // A package unpacked where the download puts it is found, and its files
    // are where the item says.
    auto manager = open();
    Json item = downloadedTheme(12, "sea.zip");
    item["watermarkIcon"] = "mark.png";
    // The item is known but nothing lies on disk yet, so what turns the answer to true below is
    // the unpacking.
    EXPECT_FALSE(manager->checkIsDownloadedResouce(item));
    const std::string zip = resources + "/12/sea.zip";
    fs::create_directories(resources + "/12");
    // The three files sit at the top level of the archive. Unpacking "12/sea.zip" must therefore
    // create the folder "12/sea" itself for the paths below to hold.
    ASSERT_TRUE(test::writeZip(
        zip, {{"effect.xml", "<effect><scene/><engine/></effect>"}, {"tune.m4a", "tune"}, {"mark.png", "png"}}));
    ASSERT_TRUE(ResourcePackage::unzipPackage(zip));
    EXPECT_TRUE(manager->checkIsDownloadedResouce(item));

    const std::string package = resources + "/12/sea/";
    EXPECT_EQ(manager->GetConfigXmlPath(item), package + "effect.xml");
    EXPECT_EQ(manager->GetVPObjectMusicPath(item), package + "tune.m4a");
    EXPECT_EQ(manager->GetWaterMarkImage(item), package + "mark.png");
    // GetMusicUrl takes two shapes: an item, with musicName and resourceName, and an entry of the
    // music list, with name and Directory. Both must lead to the same file.
    EXPECT_EQ(manager->GetMusicUrl(item), package + "tune.m4a");

    manager->addMusic(item, 101);
    const Json entry = manager->localMusicArray().back();
    // The entry is derived from the item: owner is the theme's name, showName the file name
    // without extension, and Directory the resourceName without ".zip".
    EXPECT_EQ(entry, (Json{{"index", 12},
                           {"owner", "下载主题"},
                           {"name", "tune.m4a"},
                           {"showName", "tune"},
                           {"resouceType", 101},
                           {"kinds", 0},
                           {"Directory", "sea"}}));
    EXPECT_EQ(manager->GetMusicUrl(entry), package + "tune.m4a");
    EXPECT_EQ(readPlist(VPModelManager::musicListFilePath()).back(), entry);

    Json silent = item;
    silent.erase("musicName");
    EXPECT_EQ(manager->GetVPObjectMusicPath(silent), std::nullopt);
    manager->addMusic(silent, 101);
    EXPECT_EQ(manager->localMusicArray().size(), 3u) << "an item without music adds no entry";

    // Songs are removed by index. The bundle's songs have none and so remain.
    manager->removeMusicFromLocalArray(12);
    EXPECT_EQ(names(manager->localMusicArray()), (std::vector<std::string>{"dream.mp3", "calm.mp3"}));
}

// A package counts as there only when its effect file parses: a file whose
// first bytes read but that is no effect (cut short, not XML, or without
// the scene or the engine) would render every frame black.
TEST_F(VPModelManagerTest, APackageCountsOnlyWhenItsEffectFileParses) {
    auto manager = open();
    const Json item = downloadedTheme(13, "sea.zip");
    const std::string file = resources + "/13/sea/effect.xml";
    // The text is a std::string because one case contains a zero byte, at which a plain C string
    // would end.
    struct Case {
        const char* what;
        std::string text;
        bool there;
    };
    // In the zero byte case the markup takes 34 characters, so the given length of 35 takes in the
    // zero behind it. Without that length the string would stop before the zero and be a proper
    // effect.
    const Case cases[] = {
        {"an effect", "<?xml version=\"1.0\"?>\n<effect ortho=\"true\"><scene objects=\"0\"/><engine/></effect>", true},
        {"empty", "", false},
        {"one byte", "<", false},
        {"not XML", "this is no effect", false},
        {"cut short", "<effect><scene objects=\"0\"/><engine shaders=\"1\">", false},
        {"mismatched tags", "<effect><scene></engine></effect>", false},
        {"no scene", "<effect><engine/></effect>", false},
        {"no engine", "<effect><scene/></effect>", false},
        {"a zero byte", std::string("<effect><scene/><engine/></effect>\0", 35), false},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same file, so the manager has to look at the content anew on
        // every call and may not remember an earlier answer.
        writeText(file, c.text);
        EXPECT_EQ(manager->checkIsDownloadedResouce(item), c.there) << c.what;
        std::string why;
        EXPECT_EQ(effectFileParses(file, &why), c.there) << c.what;
        // A reason is given exactly when the parse fails. The string is new in each round, so no
        // earlier reason can linger.
        EXPECT_EQ(why.empty(), c.there) << c.what << ": " << why;
    }
    // With the file gone but its folder still there, the package again counts as not downloaded.
    fs::remove(file);
    EXPECT_FALSE(manager->checkIsDownloadedResouce(item));
}

TEST_F(VPModelManagerTest, BuiltInItemsComeFromTheBundle) {
    auto manager = open();
    const Json dream = manager->GetLocalVPObjForKey("梦境", 101);
    // The bare names get their extensions here: "dream" becomes "dream.XML", with capitals as in
    // the bundle, and "goat" becomes "goat.png". The music name already carries its own.
    EXPECT_EQ(manager->GetConfigXmlPath(dream), bundlePath + "/dream.XML");
    EXPECT_EQ(manager->GetVPObjectMusicPath(dream), bundlePath + "/dream.mp3");
    EXPECT_EQ(manager->GetVPObjectMusicPath(manager->GetLocalVPObjForKey("阳光", 101)), std::nullopt);
    EXPECT_EQ(manager->GetWaterMarkImage(manager->GetLocalVPObjForKey("羊年", 202)), bundlePath + "/goat.png");
    // A bundle song has neither a LocalItem mark nor an index, and must still resolve to the
    // bundle folder.
    EXPECT_EQ(manager->GetMusicUrl(manager->GetLocalVPObjForKey("calm.mp3", 103)), bundlePath + "/calm.mp3");
}

TEST_F(VPModelManagerTest, NamesFromTheServiceNeverLeaveTheResourceFolder) {
    // Every name the service sends must be one plain component; an item
    // with any other reads as missing and nothing is made or removed for it.
    auto manager = open();
    // This file lies one step outside the resource folder, where the climbing names below point.
    // It has to exist, or a lookup could fail simply because nothing was there.
    writeText(resources + "/../victim/keep.txt", "keep");
    struct Case {
        const char* what;
        Json item;
    };
    // The names are built to reach it: resourceName "../../victim.zip" with index 3 would give
    // "3/../../victim", the outside folder. "..zip" without its ".zip" is a single dot, which
    // would make the index folder itself the package.
    const Case cases[] = {
        {"index climbs", {{"index", "../victim"}, {"resourceName", "keep.zip"}, {"configXml", "keep.txt"}}},
        {"index negative", {{"index", -1}, {"resourceName", "a.zip"}, {"configXml", "a.xml"}}},
        {"index text", {{"index", "7; rm"}, {"resourceName", "a.zip"}, {"configXml", "a.xml"}}},
        {"resourceName climbs", {{"index", 3}, {"resourceName", "../../victim.zip"}, {"configXml", "keep.txt"}}},
        {"resourceName dots", {{"index", 3}, {"resourceName", "..zip"}, {"configXml", "keep.txt"}}},
        {"configXml climbs", {{"index", 3}, {"resourceName", "a.zip"}, {"configXml", "../../../victim/keep.txt"}}},
        {"configXml absolute", {{"index", 3}, {"resourceName", "a.zip"}, {"configXml", "/etc/passwd"}}},
        {"configXml missing", {{"index", 3}, {"resourceName", "a.zip"}}},
    };
    for (const auto& c : cases) {
        Json item = c.item;
        // The same bad name is tried in the music and watermark fields too, so every lookup meets
        // it. The case without configXml leaves all three out.
        if (item.contains("configXml")) {
            item["musicName"] = item["configXml"];
            item["watermarkIcon"] = item["configXml"];
        }
        EXPECT_EQ(manager->GetConfigXmlPath(item), std::nullopt) << c.what;
        EXPECT_EQ(manager->GetVPObjectMusicPath(item), std::nullopt) << c.what;
        EXPECT_EQ(manager->GetWaterMarkImage(item), std::nullopt) << c.what;
        EXPECT_EQ(manager->GetMusicUrl(item), std::nullopt) << c.what;
        EXPECT_FALSE(manager->checkIsDownloadedResouce(item)) << c.what;
    }
    // The icon's file name is the last part of its address, here "..", which is a folder step and
    // no name.
    Json climbingIcon = {{"index", 3}, {"icon", "http://h/.."}};
    EXPECT_EQ(manager->checkDownloadedResouceImagePath(climbingIcon), std::nullopt);
    // Entries of the music list build their path from Directory and name, so the same rule is
    // checked for that shape as well.
    Json entry = {{"index", 3}, {"name", "../../../victim/keep.txt"}, {"Directory", "x"}};
    EXPECT_EQ(manager->GetMusicUrl(entry), std::nullopt);

    // So far the items were only looked up. A merge also makes index folders and removes stale
    // packages, so two climbing items go through it: one by index, one by resourceName.
    Json reply = themeReply(Json::array({cases[0].item, cases[3].item}));
    deliver(*manager, &reply);
    EXPECT_TRUE(fs::exists(resources + "/../victim/keep.txt"));
    EXPECT_FALSE(fs::exists(resources + "/../victim/keep"));
}

TEST_F(VPModelManagerTest, RenderedVideoName) {
    auto manager = open();
    // A built-in item is named by its xml or image value, a downloaded one by its id: "theme_X"
    // against "theme_42".
    const Json theme = {{"LocalItem", true}, {"xml", "X"}, {"name", "梦境"}};
    const Json downloaded = {{"id", 42}, {"name", "海"}};
    const Json builtInMark = {{"LocalItem", true}, {"image", "goat"}, {"ResouceType", 202}};
    const Json downloadedMark = {{"id", "77"}, {"ResouceType", 107}};
    struct Case {
        const char* what;
        Json choice;
        int64_t type;
        const char* expected;
    };
    // A name is put together in order: the item of the current type, "Watermark_", "Music_" with
    // the last part of the path, "_mute", then ".mp4". Theme X, "/a/b/song.m4a" and mute give
    // "theme_XMusic_song.m4a_mute.mp4". If no part applies the result is empty, without even the
    // ending.
    const Case cases[] = {
        {"built-in theme, music, mute",
         {{"theme", theme}, {"music", "/a/b/song.m4a"}, {"mute", true}},
         101,
         "theme_XMusic_song.m4a_mute.mp4"},
        {"downloaded theme", {{"theme", downloaded}}, 101, "theme_42.mp4"},
        {"theme not of the current type", {{"theme", downloaded}}, 102, ""},
        {"filter with watermark",
         {{"filter", downloaded}, {"watermark", builtInMark}},
         102,
         "filter_42Watermark_goat.mp4"},
        {"downloaded watermark id as text", {{"watermark", downloadedMark}}, 101, "Watermark_77.mp4"},
        {"type 202 names the watermark once", {{"watermark", builtInMark}}, 202, "watermark_goat.mp4"},
        {"type 202 downloaded watermark",
         {{"watermark", downloadedMark}, {"mute", true}},
         202,
         "watermark_77_mute.mp4"},
        {"type 107 border", {{"border", downloaded}, {"watermark", downloadedMark}}, 107, "border_42Watermark_77.mp4"},
        {"type 103 leaves the music out", {{"music", "/x/song.m4a"}, {"mute", true}}, 103, "_mute.mp4"},
        {"music item for type 103", {{"music", downloaded}}, 103, "music_42.mp4"},
        {"music path that is no text", {{"music", 5}}, 101, ""},
        {"mute off", {{"mute", false}}, 101, ""},
        {"nothing chosen", Json::object(), 101, ""},
        {"not a dictionary", Json::array(), 101, ""},
    };
    for (const auto& c : cases) {
        // The type decides which item leads, so a theme under type 102 adds nothing. For type 202
        // the watermark itself leads, in lower case, and is not added a second time.
        EXPECT_EQ(manager->getOutputFileName(c.choice, c.type), c.expected) << c.what;
    }
}

// Two choices that differ only in what the name leaves out (here the
// filter) share one rendered name; the file made for one must not be taken
// for the other.
TEST_F(VPModelManagerTest, RenderedFileIsReusedOnlyForItsOwnChoice) {
    auto manager = open();
    const Json theme = {{"LocalItem", true}, {"xml", "X"}};
    const Json warm = {{"theme", theme}, {"filter", {{"LocalItem", true}, {"xml", "warm"}}}};
    const Json grey = {{"theme", theme}, {"filter", {{"LocalItem", true}, {"xml", "grey"}}}};
    // The rest of the test means something only while both choices really get the same name, hence
    // the assert.
    ASSERT_EQ(manager->getOutputFileName(warm, 101), manager->getOutputFileName(grey, 101));

    const std::string rendered = Sandbox::tmpPath() + "/" + manager->getOutputFileName(warm, 101);
    EXPECT_FALSE(VPModelManager::isRenderedVideoCurrent(rendered, warm)) << "no file yet";
    std::ofstream(rendered) << "movie";
    // A file alone is not enough, since its name cannot tell which choice it was made for.
    EXPECT_FALSE(VPModelManager::isRenderedVideoCurrent(rendered, warm)) << "a file without its record";
    ASSERT_TRUE(VPModelManager::recordRenderedVideoChoice(rendered, warm));
    EXPECT_TRUE(VPModelManager::isRenderedVideoCurrent(rendered, warm));
    // Same file and same name, but the record beside it holds the other filter, so this choice has
    // to be rendered anew.
    EXPECT_FALSE(VPModelManager::isRenderedVideoCurrent(rendered, grey));
    // The record lies beside the video under the same name plus ".choice". If it cannot be read,
    // the video counts as not current.
    std::ofstream(rendered + ".choice") << "{broken";
    EXPECT_FALSE(VPModelManager::isRenderedVideoCurrent(rendered, warm)) << "a damaged record";
}

class VPModelManagerServiceTest : public ServiceTest {
protected:
    void SetUp() override {
        // The temporary root is in place before the base fixture starts and before the bundle is
        // written below it.
        Sandbox::useTemporaryRoot();
        ServiceTest::SetUp();
        bundlePath = makeBundle(fs::path(Sandbox::tmpPath()) / "bundle");
    }
    std::string bundlePath;
};

TEST_F(VPModelManagerServiceTest, RefreshAsksWithStoredVersionsAndMergesTheReply) {
    // The request carries one {category, version} per type (0 for a type
    // never stored) and the reply from the stand-in lands in "vpConfig.dat".
    Json list = Json::array({
        {{"id", 101},
         {"version", 3},
         {"data", Json::array({{{"index", 7}, {"id", 907}, {"name", "海"}, {"resourceName", "sea.zip"}}})}},
        {{"id", 102},
         {"version", 2},
         {"data", Json::array({{{"index", 8}, {"id", 908}, {"name", "冷"}, {"resourceName", "cold.zip"}}})}},
    });
    writeText(service.dataDir() / "resources" / "list.json", list.dump());

    auto manager = VPModelManager::initWithBundle(bundlePath, "2.2.0");
    manager->updateResourceList();
    // The refresh only starts the request; the reply is handled while the main loop runs. The
    // catalogue file appearing is the sign that this is over, and the limit makes a reply that
    // never comes fail the test.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return fs::exists(VPModelManager::catalogueFilePath()); }, 20));

    auto sent = service.requests("api/resource/list");
    ASSERT_EQ(sent.size(), 1u);
    // The parameter is itself a piece of JSON text inside the request, so it needs a parse of its
    // own.
    Json categories = Json::parse(sent[0]["params"]["categorys"].get<std::string>());
    ASSERT_EQ(categories.size(), 6u);
    std::set<int64_t> ids;
    for (const auto& c : categories) {
        ids.insert(c["category"].get<int64_t>());
        EXPECT_EQ(c["version"], 0);
    }
    EXPECT_EQ(ids, (std::set<int64_t>{101, 102, 103, 107, 201, 202}));
    // Item 8 came in with type 102, so it stands in the filter list, behind the no-filter item and
    // before the built-in one.
    EXPECT_EQ(names(manager->GetResourceListByName(102)), (std::vector<std::string>{"无滤镜", "冷", "黑白"}));
    EXPECT_EQ(toast(), std::nullopt) << "the refresh shows nothing";

    // The next start asks with the stored versions; the stand-in then has
    // nothing newer and the stored lists stay.
    auto next = VPModelManager::initWithBundle(bundlePath, "2.2.0");
    // The new manager has already read the catalogue, so deleting the file loses nothing it needs.
    // If the file stayed, the wait below would end at once, before the second reply.
    fs::remove(VPModelManager::catalogueFilePath());
    next->updateResourceList();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return fs::exists(VPModelManager::catalogueFilePath()); }, 20));
    sent = service.requests("api/resource/list");
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& c : Json::parse(sent[1]["params"]["categorys"].get<std::string>())) {
        const int64_t id = c["category"].get<int64_t>();
        // Themes and filters were stored with versions 3 and 2; the other four types never
        // received a list and still ask with 0.
        EXPECT_EQ(c["version"], id == 101 ? 3 : id == 102 ? 2 : 0) << id;
    }
    EXPECT_EQ(names(next->GetResourceListByName(101)),
              (std::vector<std::string>{"无主题", "海", "梦境", "阳光", "怀旧", "老电影", "雨中"}));
}

TEST_F(VPModelManagerServiceTest, FailedRefreshStillStampsTheCatalogue) {
    // The scripted answer is both an error status and a body that is no JSON.
    service.script({{"path", "api/resource/list"}, {"status", 500}, {"body", "down"}, {"contentType", "text/plain"}});
    auto manager = VPModelManager::initWithBundle(bundlePath, "2.2.0");
    manager->updateResourceList();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return fs::exists(VPModelManager::catalogueFilePath()); }, 20));
    // The file holds the version and nothing else. That stamp is what later starts compare with
    // their own version, so it is written even when no list could be fetched.
    EXPECT_EQ(readPlist(VPModelManager::catalogueFilePath()), (Json{{"version", "2.2.0"}}));
    EXPECT_EQ(toast(), std::nullopt);
}

}  // namespace
}  // namespace qv
