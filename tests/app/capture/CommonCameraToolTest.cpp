// Record folders and the files in them: names, thumbnails, moves, and
// removals that stay inside the recordings root.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "app/capture/CommonCameraTool.h"
#include "app/data/DataSandbox.h"
#include "platform/ui/Image.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class CommonCameraToolTest : public DataSandbox {
protected:
    std::string root() const { return FileUtil::getRecordMoviePath(); }
};

TEST_F(CommonCameraToolTest, StampsUseTheTwelveHourClock) {
    std::tm when{};
    when.tm_year = 2015 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 12;
    when.tm_hour = 13;
    when.tm_min = 5;
    when.tm_sec = 7;
    when.tm_isdst = -1;
    const double seconds = static_cast<double>(std::mktime(&when)) + 0.042;
    EXPECT_EQ(CommonCameraTool::recordStamp(seconds), "20150312010507042");

    const auto clip = CommonCameraTool::CreatRecordFileFoldAndPath();
    ASSERT_TRUE(clip);
    const fs::path folder = fs::path(*clip).parent_path();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(folder.parent_path(), fs::path(root()));
    EXPECT_EQ(folder.filename().string().size(), 17u);
    EXPECT_EQ(fs::path(*clip).filename().string(), folder.filename().string() + ".mp4");
    EXPECT_FALSE(fs::exists(*clip));
}

TEST_F(CommonCameraToolTest, EveryFileOfAFolderSharesOneThumbnail) {
    const std::string folder = root() + "/20150312010507042";
    const std::string thumb = folder + "/20150312010507042.jpg";
    struct Case {
        std::string video;
        std::optional<std::string> thumb;
    } cases[] = {{folder + "/20150312010507042.mp4", thumb},
                 {folder + "/20150312010507042.0.mp4", thumb},
                 {folder + "/20150312010507042.12.mp4", thumb},
                 {"", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(CommonCameraTool::getThumbPathWithPath(c.video), c.thumb) << c.video;
}

TEST_F(CommonCameraToolTest, ThumbnailsFitIntoFourHundredEightyPixels) {
    const std::string folder = root() + "/20150312010507042";
    fs::create_directories(folder);
    const std::string clip = folder + "/20150312010507042.0.mp4";
    ASSERT_TRUE(test::runFfmpeg("-f lavfi -i color=c=red:size=640x480:rate=30 -t 0.2 -pix_fmt yuv420p -y '" + clip +
                                "'"));
    auto image = CommonCameraTool::createThumbImageWithPath(clip);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 480);
    EXPECT_EQ(image->pixelHeight(), 360);
    EXPECT_EQ(image->scale(), 1.0);
    const uint32_t middle = image->pixels()[180 * 480 + 240];
    EXPECT_GT((middle >> 16) & 0xFF, 200u) << "red stays red";
    EXPECT_LT(middle & 0xFF, 60u);

    ASSERT_TRUE(CommonCameraTool::createAndSaveThumbImageWithPath(clip));
    auto saved = Image::fromFile(folder + "/20150312010507042.jpg");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->pixelWidth(), 480);

    EXPECT_FALSE(CommonCameraTool::createAndSaveThumbImageWithPath(folder + "/missing.mp4"));
    EXPECT_FALSE(CommonCameraTool::SaveThumbImageWith(nullptr, clip));
    EXPECT_EQ(CommonCameraTool::createThumbImageWithPath(test::makeGarbageFile(folder, "junk.mp4")), nullptr);
}

TEST_F(CommonCameraToolTest, RemovalsStayInsideTheRecordingsRoot) {
    const std::string folder = root() + "/20150312010507042";
    fs::create_directories(folder);
    std::ofstream(folder + "/a.mp4") << "a";
    test::ScratchDir elsewhere;
    std::ofstream(elsewhere.path() + "/keep") << "k";

    struct Case {
        const char* name;
        std::string path;
        bool result;
        bool gone;
    } cases[] = {{"a record folder", folder, true, true},
                 {"already gone", folder, true, true},
                 {"outside the root", elsewhere.path(), false, false},
                 {"the root itself", root(), false, false},
                 {"climbing out", root() + "/../../Library", false, false}};
    for (const auto& c : cases) {
        const bool existed = fs::exists(c.path);
        EXPECT_EQ(CommonCameraTool::deleteFolderInRecordMovie(c.path), c.result) << c.name;
        if (existed) EXPECT_EQ(!fs::exists(c.path), c.gone) << c.name;
    }
    EXPECT_TRUE(fs::exists(elsewhere.path() + "/keep"));

    fs::create_directories(root() + "/x/y");
    CommonCameraTool::deleteRecordMovieAllFile();
    EXPECT_TRUE(fs::is_directory(root()));
    EXPECT_TRUE(fs::is_empty(root()));
    fs::remove_all(root());
    CommonCameraTool::deleteRecordMovieAllFile();
    EXPECT_TRUE(fs::is_directory(root()));
}

TEST_F(CommonCameraToolTest, MovesAndCopiesNeverOverwrite) {
    const std::string a = root() + "/a.mp4", b = root() + "/b.mp4";
    std::ofstream(a) << "A";
    std::ofstream(b) << "B";
    EXPECT_FALSE(CommonCameraTool::moveFileToFolder(b, a)) << "the destination exists";
    EXPECT_TRUE(fs::exists(a) && fs::exists(b));
    fs::remove(b);
    EXPECT_TRUE(CommonCameraTool::moveFileToFolder(b, a));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(CommonCameraTool::moveFileToFolder(b, a)) << "no source";

    struct Case {
        std::string url;
        std::string expected;  // file written into the movie folder, or empty
    } cases[] = {{"http://host/v/clip1.mp4", "clip1.mp4"},
                 {"http://host/v/clip2.mp4?sig=1#t", "clip2.mp4"},
                 {"http://host/v/..", ""},
                 {"http://host/v/", ""}};
    for (const auto& c : cases) {
        CommonCameraTool::saveVideoToMovieCacheIfUploadSuccess(c.url, b);
        if (!c.expected.empty()) EXPECT_TRUE(fs::exists(CommonCameraTool::videoPathWithName(c.expected))) << c.url;
    }
    EXPECT_TRUE(fs::exists(FileUtil::getCachesPath()));
    std::ofstream(CommonCameraTool::videoPathWithName("clip1.mp4"), std::ios::trunc) << "already here";
    CommonCameraTool::saveVideoToMovieCacheIfUploadSuccess("http://host/v/clip1.mp4", b);
    std::ifstream in(CommonCameraTool::videoPathWithName("clip1.mp4"));
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "already here");
}

}  // namespace
}  // namespace qv
