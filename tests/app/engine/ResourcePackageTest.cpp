// Unpacking downloaded effect packages: what a hostile or broken archive can
// and cannot do to the resource folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/engine/ResourcePackage.h"
#include "app/engine/ZipFixture.h"
#include "platform/base/FileManager.h"
#include "platform/base/Sandbox.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::ZipEntry;

// A file that can't be opened gives an empty string, not an error, so comparing with non-empty
// text also shows that the file exists.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Parent folders are made first because an ofstream won't create them. The stream is a temporary,
// so it is flushed and closed at the end of the statement and the text can be read straight after.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Holds folders as well as files, as paths relative to the folder, so a stray empty directory
// shows up too. Contents are not compared, and a missing folder throws, which fails the test.
std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        names.insert(fs::relative(e.path(), folder).string());
    }
    return names;
}

class ResourcePackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before documentsPath() is asked for, since every path below is built from it.
        Sandbox::useTemporaryRoot();
        index = fs::path(Sandbox::documentsPath()) / "VPResources" / "7";
        fs::create_directories(index);
        // The zip and its folder differ only by the extension. The tests pass just the zip path to
        // unzipPackage and then look in target, so this pairing has to hold.
        zip = index / "pack.zip";
        target = index / "pack";
    }
    // The folder the package replaces, with content a failed unpack must keep.
    void makeOldPackage() {
        writeText(target / "old.xml", "old");
        writeText(target / "img" / "a.png", "old image");
    }

    fs::path index;
    fs::path zip;
    fs::path target;
};

TEST_F(ResourcePackageTest, GoodPackageReplacesTheFolderAndRemovesTheZip) {
    // A good package must take the old folder's place completely and leave
    // neither the zip nor any temporary folder behind.
    makeOldPackage();
    // "tex/" has its own directory entry while "music" has none, so that folder has to come from
    // the file's path alone.
    ASSERT_TRUE(test::writeZip(zip, {{"config.xml", "<effect/>"},
                                     {"tex/", ""},
                                     {"tex/b.png", std::string(70000, 'x')},
                                     {"music/song.m4a", "tune"}}));

    auto result = ResourcePackage::unzipPackage(zip.string());

    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.error.empty());
    EXPECT_FALSE(fs::exists(zip));
    // An exact match: old.xml or img/a.png still being here would mean the package was merged into
    // the old folder.
    EXPECT_EQ(listing(target), (std::set<std::string>{"config.xml", "tex", "tex/b.png", "music", "music/song.m4a"}));
    EXPECT_EQ(readText(target / "config.xml"), "<effect/>");
    EXPECT_EQ(readText(target / "tex" / "b.png"), std::string(70000, 'x'));
    EXPECT_EQ(listing(index), (std::set<std::string>{"pack", "pack/config.xml", "pack/tex", "pack/tex/b.png",
                                                     "pack/music", "pack/music/song.m4a"}));
}

TEST_F(ResourcePackageTest, FirstDownloadMakesTheFolder) {
    ASSERT_TRUE(test::writeZip(zip, {{"config.xml", "<effect/>"}}));
    // There is no makeOldPackage() here, so target does not exist before the call.
    ASSERT_TRUE(ResourcePackage::unzipPackage(zip.string()));
    EXPECT_EQ(readText(target / "config.xml"), "<effect/>");
}

// The cases fill this by position, so the order of the fields matters. Empty entries mean that
// plain text is written instead of an archive, and {} for limits takes the default limits.
struct BadPackage {
    const char* what;
    std::vector<ZipEntry> entries;
    ResourcePackageLimits limits;
    bool truncate = false;  // cut the written archive in half
    // Looked for as a substring of result.error, so rewording a message there can fail these
    // cases.
    const char* errorPart;
};
// Named by what it is, so the test list reads the same in every build.
void PrintTo(const BadPackage& p, std::ostream* os) { *os << p.what; }

class BadPackageTest : public ResourcePackageTest, public ::testing::WithParamInterface<BadPackage> {};

TEST_P(BadPackageTest, IsRejectedAndTheOldFolderStays) {
    // Any bad entry must reject the whole package before the old content is
    // touched, and write nothing outside the package folder.
    const BadPackage& bad = GetParam();
    makeOldPackage();
    const auto before = listing(target);
    if (!bad.entries.empty()) {
        ASSERT_TRUE(test::writeZip(zip, bad.entries));
    } else {
        writeText(zip, "this is not a zip archive at all");
    }
    // A zip keeps its central directory at the end, so cutting the file in half removes what a
    // reader needs to find the entries.
    if (bad.truncate) {
        fs::resize_file(zip, fs::file_size(zip) / 2);
    }
    // Taken after the zip is written and cut, so the zip belongs to the expected listing and only
    // changes made by the unpacking count.
    const auto outside = listing(fs::path(Sandbox::documentsPath()));

    auto result = ResourcePackage::unzipPackage(zip.string(), bad.limits);

    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(bad.errorPart), std::string::npos) << result.error;
    // This compares names only, so the next check reads old.xml to catch changed content.
    EXPECT_EQ(listing(target), before);
    EXPECT_EQ(readText(target / "old.xml"), "old");
    EXPECT_TRUE(fs::exists(zip));
    EXPECT_EQ(listing(fs::path(Sandbox::documentsPath())), outside) << "no temporary or escaped file is left";
}

const std::string kBig(5000, 'b');

// In "a/../../x" one step down and two up end one level above the package folder. In the size
// cases one 5000-byte entry passes the 4000 cap, while two fit 8000 singly but total 10000. The
// first limit counts entries, so four exceed 3.
INSTANTIATE_TEST_SUITE_P(
    Archives, BadPackageTest,
    ::testing::Values(
        BadPackage{"climbs out", {{"config.xml", "x"}, {"../x", "escaped"}}, {}, false, "outside"},
        BadPackage{"climbs out deeper", {{"a/../../x", "escaped"}}, {}, false, "outside"},
        BadPackage{"absolute", {{"/x", "escaped"}}, {}, false, "outside"},
        BadPackage{"backslash", {{"..\\x", "escaped"}}, {}, false, "outside"},
        BadPackage{"drive prefix", {{"C:x", "escaped"}}, {}, false, "outside"},
        BadPackage{
            "symbolic link", {{"config.xml", "x"}, {"link", "/etc", S_IFLNK | 0777}}, {}, false, "symbolic link"},
        BadPackage{"device", {{"dev", "", S_IFCHR | 0644}}, {}, false, "not a plain file"},
        BadPackage{"truncated", {{"config.xml", kBig}, {"b.png", kBig}}, {}, true, "not a readable zip"},
        BadPackage{"not a zip", {}, {}, false, "not a readable zip"},
        BadPackage{"over the size cap", {{"a.png", kBig}}, {4096, 4000}, false, "more than 4000 bytes"},
        BadPackage{"over the size cap in total",
                   {{"a.png", kBig}, {"b.png", kBig}},
                   {4096, 8000},
                   false,
                   "more than 8000 bytes"},
        BadPackage{"size recorded too small", {{"a.png", kBig, 0, true}}, {}, false, "checksum"},
        BadPackage{"checksum wrong", {{"a.png", kBig, 0, false, true}}, {}, false, "checksum"},
        BadPackage{
            "too many entries", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}, {3, 1 << 20}, false, "more than 3"}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in these names and needs them
        // unique, so "not a zip" becomes "not_a_zip". A new case's text should therefore hold just
        // letters, digits and spaces, and differ from the others.
        std::string name = info.param.what;
        for (char& c : name) {
            if (c == ' ') c = '_';
        }
        return name;
    });

TEST(ResourcePackageNames, OnlyPlainComponentsAreSafe) {
    struct Case {
        std::string name;
        bool safe;
    };
    // Only the exact names "." and ".." are refused, so "..pack" passes. The explicit length 3
    // keeps the NUL inside the string; without it the name would end there and be a plain "a".
    const Case cases[] = {
        {"7", true},
        {"pack", true},
        {"pack.zip", true},
        {"主题.xml", true},
        {"..pack", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/abs", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
        {std::string(256, 'a'), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResourcePackage::isSafePathComponent(c.name), c.safe) << c.name;
    }
}

TEST(ResourcePackageNames, ZipPathMustNameAPackage) {
    // This test has no fixture, so it sets up its own temporary root. Neither path below is
    // created.
    Sandbox::useTemporaryRoot();
    EXPECT_FALSE(ResourcePackage::unzipPackage(Sandbox::documentsPath() + "/missing.zip").ok);
    EXPECT_FALSE(ResourcePackage::unzipPackage(Sandbox::documentsPath() + "/noextension").ok);
}

}  // namespace
}  // namespace qv
