// Temporary files left by an export or a package unpacking that was killed
// half-way: removed when the same file or package is written again, and by
// the sweep of the application's folders at start.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/engine/LeftoverFiles.h"
#include "app/engine/Mp4Writer.h"
#include "app/engine/ResourcePackage.h"
#include "app/engine/ZipFixture.h"
#include "support/MediaFixtures.h"
#include "platform/base/Sandbox.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

void plant(const fs::path& path, const std::string& text = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class LeftoverFilesTest : public ::testing::Test {
protected:
    void SetUp() override { root = Sandbox::useTemporaryRoot(); }
    fs::path root;
};

// Guards against the sweep missing a leftover at any depth, or taking
// anything that only looks alike: a finished clip, a download kept for
// resuming, a hidden folder of another shape, a package folder itself.
TEST_F(LeftoverFilesTest, SweepRemovesLeftoversAndNothingElse) {
    struct Entry {
        const char* path;
        bool folder;
        bool leftover;
    };
    const Entry entries[] = {
        {"Documents/recordMovie/1420000000001/merged.mp4.part", false, true},
        {"Documents/recordMovie/1420000000001/merged.mp4", false, false},
        {"Documents/clip_1.mp4.part", false, true},
        {"Library/VPResources/7/.pack.unpack-a1B2c3", true, true},
        {"Library/VPResources/7/.pack.old-Zz9Yy8", true, true},
        {"Library/VPResources/7/pack", true, false},
        {"Library/VPResources/7/.pack.unpack-short", true, false},
        {"Library/VPResources/7/.hidden", true, false},
        {"Caches/movie/clip.mp4.download", false, false},
        {"Caches/movie/part", false, false},
        {"tmp/deep/deeper/deepest/x.part", false, true},
    };
    for (const auto& e : entries) {
        if (e.folder) {
            plant(root / e.path / "inside.xml");
        } else {
            plant(root / e.path);
        }
    }
    size_t removed = 0;
    for (const char* folder : {"Documents", "Library", "Caches", "tmp"}) {
        removed += LeftoverFiles::removeUnder((root / folder).string());
    }
    size_t expected = 0;
    for (const auto& e : entries) {
        SCOPED_TRACE(e.path);
        EXPECT_EQ(fs::exists(root / e.path), !e.leftover);
        expected += e.leftover ? 1 : 0;
    }
    EXPECT_EQ(removed, expected);
}

// Guards the start-up sweep, which runs beside the program's own work,
// against taking what this run writes: given the run's start, a ".part" and
// an unpacking folder written since then stay whole (a ".part" inside such
// a folder too), and the older ones still go.
TEST_F(LeftoverFilesTest, SweepGivenTheStartLeavesWhatThisRunWrote) {
    struct Entry {
        const char* path;
        bool folder;
        bool earlier;  // written before the start
    };
    const Entry entries[] = {
        {"Documents/recordMovie/1420000000001/merged.mp4.part", false, true},
        {"Documents/recordMovie/1420000000002/merged.mp4.part", false, false},
        {"Library/VPResources/7/.pack.unpack-a1B2c3", true, true},
        {"Library/VPResources/8/.pack.unpack-d4E5f6", true, false},
    };
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& e : entries) {
        plant(e.folder ? root / e.path / "inside.mp4.part" : root / e.path);
        if (e.earlier) fs::last_write_time(root / e.path, hourAgo);
    }
    const double started =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - 60;
    size_t removed = 0;
    for (const char* folder : {"Documents", "Library"})
        removed += LeftoverFiles::removeUnder((root / folder).string(), started);
    for (const auto& e : entries) {
        SCOPED_TRACE(e.path);
        EXPECT_EQ(fs::exists(root / e.path), !e.earlier);
        if (e.folder && !e.earlier) {
            EXPECT_TRUE(fs::exists(root / e.path / "inside.mp4.part"));
        }
    }
    EXPECT_EQ(removed, 2u);
}

// Guards against the start-up sweep following a link out of the container:
// a Caches folder that is a link to another tree, or a link to one below
// Documents, loses nothing there; a ".part" that is a link stays with the
// file it names; the container's own leftovers still go.
TEST_F(LeftoverFilesTest, SweepNeverFollowsALinkOutOfTheContainer) {
    test::ScratchDir outside;
    const fs::path there = outside.path();
    plant(there / "clip.mp4.part", "another program's download");
    plant(there / ".pack.unpack-a1B2c3" / "inside.xml");
    plant(there / "deep" / "x.part");
    plant(there / "deep" / ".pack.old-Zz9Yy8" / "inside.xml");
    const std::vector<std::string> before = test::treeListing(outside.path());
    fs::create_directories(root / "Library");
    fs::create_directory_symlink(there, root / "Library" / "Caches");
    fs::create_directories(root / "Documents");
    fs::create_directory_symlink(there / "deep", root / "Documents" / "linked");
    plant(root / "Documents" / "own.mp4.part");
    fs::create_directories(root / "tmp");
    fs::create_symlink(there / "clip.mp4.part", root / "tmp" / "taken.mp4.part");

    size_t removed = 0;
    for (const std::string& folder :
         {Sandbox::documentsPath(), Sandbox::libraryPath(), Sandbox::cachesPath(), Sandbox::tmpPath()}) {
        removed += LeftoverFiles::removeUnder(folder);
    }
    EXPECT_EQ(removed, 1u);
    EXPECT_FALSE(fs::exists(root / "Documents" / "own.mp4.part"));
    EXPECT_EQ(test::treeListing(outside.path()), before);
    std::ifstream kept(there / "clip.mp4.part");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "another program's download");
    EXPECT_TRUE(fs::is_symlink(root / "Library" / "Caches"));
    EXPECT_TRUE(fs::is_symlink(root / "Documents" / "linked"));
    EXPECT_TRUE(fs::is_symlink(root / "tmp" / "taken.mp4.part"));
}

// Guards against a package unpacking leaving the folders of an earlier,
// killed unpacking of the same package for ever, or touching those of
// another package that may be unpacking now.
TEST_F(LeftoverFilesTest, UnpackingAgainRemovesItsOwnLeftovers) {
    const fs::path index = root / "Library" / "VPResources" / "7";
    plant(index / ".pack.unpack-AAAAAA" / "half.png");
    plant(index / ".pack.old-BBBBBB" / "content" / "old.xml");
    plant(index / ".other.unpack-CCCCCC" / "busy.png");
    ASSERT_TRUE(test::writeZip((index / "pack.zip").string(), {{"config.xml", "<effect/>"}}));
    auto result = ResourcePackage::unzipPackage((index / "pack.zip").string());
    ASSERT_TRUE(result.ok) << result.error;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(index)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".other.unpack-CCCCCC", "pack"}));
}

// Guards against an export killed with kill -9 leaving its ".part" beside
// the clips for ever (the next export of that file replaces it), and against
// an export taking ".part" files that are not its own: another export's
// unfinished output, which then could not be moved into place, or a file
// someone else keeps there.
TEST_F(LeftoverFilesTest, ExportReplacesOnlyItsOwnPart) {
    const fs::path folder = root / "Documents" / "recordMovie" / "1420000000001";
    plant(folder / "other.mp4.part", std::string(4096, 'p'));  // another export, still writing
    plant(folder / "notes.part", "someone else's");
    plant(folder / "clip.mp4.part", "stale");
    plant(folder / "source.mp4", "kept");
    register_ffmpeg();
    convert_reset_cancel();
    register_graphic_prepare_callback({});
    register_graphic_resolve_callback({});
    register_graphic_fetch_callback({});
    register_graphic_render_callback([](int64_t t) { return t >= 60; });
    register_graphic_readback_callback([](uint8_t* rgba, int w, int h) { std::fill(rgba, rgba + w * h * 4, 128); });
    register_audio_render_callback([](float* l, float* r, int bytes, double) {
        std::fill(l, l + bytes / 4, 0.0f);
        std::fill(r, r + bytes / 4, 0.0f);
    });
    ASSERT_EQ(convert((folder / "clip.mp4").string()), 0) << convert_last_error();
    register_graphic_render_callback({});
    register_graphic_readback_callback({});
    register_audio_render_callback({});
    EXPECT_FALSE(fs::exists(folder / "clip.mp4.part"));
    EXPECT_GT(fs::file_size(folder / "clip.mp4"), 1000u);
    EXPECT_TRUE(fs::exists(folder / "source.mp4"));
    EXPECT_TRUE(fs::exists(folder / "notes.part"));
    // The other export still moves its file into place.
    std::error_code ec;
    fs::rename(folder / "other.mp4.part", folder / "other.mp4", ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(fs::file_size(folder / "other.mp4"), 4096u);
}

}  // namespace
}  // namespace qv
