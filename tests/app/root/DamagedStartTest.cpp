// A start on a phone where things went wrong before: settings file and
// database damaged, an export and a package unpacking killed half-way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/core/FileUtil.h"
#include "app/data/DBManager.h"
#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"
#include "app/root/StartupFixture.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

void plant(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

using DamagedStartTest = StartupTest;

// Guards against such a start deleting the user's recordings ("starting
// afresh" once the settings were lost) or leaving them listed by no draft,
// running without a database for ever, or leaving the temporary files of
// killed work behind.
TEST_F(DamagedStartTest, StartKeepsRecordingsHealsTheDatabaseAndSweepsLeftovers) {
    const fs::path documents = Sandbox::documentsPath();
    const fs::path recording = fs::path(FileUtil::getRecordMoviePath()) / "20150101010101001";
    test::ScratchDir scratch;
    const std::string clip = test::makeColourClip(scratch.path(), "clip.mp4", 1);
    ASSERT_FALSE(clip.empty());
    fs::create_directories(recording);
    fs::copy_file(clip, recording / "merged.mp4");
    plant(recording / "sessionConfig.dat", "session");
    plant(recording / "merged_effect.mp4.part", "half an export");
    const fs::path unpacking = fs::path(Sandbox::libraryPath()) / "VPResources" / "7" / ".pack.unpack-Q1w2E3";
    plant(unpacking / "half.png", "half");
    plant(documents / DBManager::kDatabaseFileName, std::string(4096, '\x5a'));
    plant(UserDefaults::standard().path(), "<?xml version=\"1.0\"?><plist><dict><key>cut");
    Sandbox::useRoot(Sandbox::rootPath());

    launch();

    // The folders are tidied and the leftovers swept off the main thread,
    // after the first frame.
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] {
            return DBManager::isExistVideoPathFolder(recording.string()) == DraftListing::Listed &&
                   !fs::exists(recording / "merged_effect.mp4.part") && !fs::exists(unpacking);
        },
        30))
        << "the recording is a draft again and the leftovers are gone";
    EXPECT_TRUE(fs::exists(recording / "merged.mp4"));
    EXPECT_TRUE(fs::exists(recording / "sessionConfig.dat"));
    size_t setAside = 0;
    for (const auto& entry : fs::directory_iterator(documents)) {
        if (entry.path().filename().string().rfind(std::string(DBManager::kDatabaseFileName) + ".damaged-", 0) == 0) {
            ++setAside;
        }
    }
    EXPECT_EQ(setAside, 1u);
    auto post = std::make_shared<PostModel>();
    post->videoModel->recordTime = 1420000000001;
    post->videoPathFolder = recording.string();
    EXPECT_TRUE(DBManager::saveVideoDraft(*post));
    EXPECT_EQ(DBManager::isExistVideoPathFolder(recording.string()), DraftListing::Listed);
}

}  // namespace
}  // namespace qv
