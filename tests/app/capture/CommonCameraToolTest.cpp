// Record folders and the files in them: names, thumbnails, moves, and
// removals that stay inside the recordings root.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/capture/CommonCameraTool.h"
#include "app/data/DataSandbox.h"
#include "app/data/RecordSessionFile.h"
#include "app/toolkit/NQImageCache.h"
#include "platform/base/RunLoop.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Image.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The recordings root is asked for anew at each call, also by tests that have just removed the
// folder. Paths are built from it by adding "/" and a name.
class CommonCameraToolTest : public DataSandbox {
protected:
    std::string root() const { return FileUtil::getRecordMoviePath(); }
};

TEST_F(CommonCameraToolTest, StampsUseTheTwelveHourClock) {
    // The fields are local time, with the year counted from 1900 and months from 0, so 2 is March.
    // A tm_isdst of -1 lets mktime work out daylight saving, and the result does not depend on the
    // machine's time zone.
    std::tm when{};
    when.tm_year = 2015 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 12;
    when.tm_hour = 13;
    when.tm_min = 5;
    when.tm_sec = 7;
    when.tm_isdst = -1;
    const double seconds = static_cast<double>(std::mktime(&when)) + 0.042;
    // Year, month, day, hour, minute, second and three digits of milliseconds: 13:05:07.042
    // becomes 01 05 07 042, with nothing to tell it from the same time in the morning.
    EXPECT_EQ(CommonCameraTool::recordStamp(seconds), "20150312010507042");

    // The call creates the folder but only names the clip; the recorder's file must not exist yet.
    const auto clip = CommonCameraTool::CreatRecordFileFoldAndPath();
    ASSERT_TRUE(clip);
    const fs::path folder = fs::path(*clip).parent_path();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(folder.parent_path(), fs::path(root()));
    // Eight digits of date, six of time and three of milliseconds.
    EXPECT_EQ(folder.filename().string().size(), 17u);
    EXPECT_EQ(fs::path(*clip).filename().string(), folder.filename().string() + ".mp4");
    EXPECT_FALSE(fs::exists(*clip));
}

// A new record folder names the user who records into it (nobody: "").
TEST_F(CommonCameraToolTest, ANewRecordFolderNamesItsUser) {
    // The user is read when the folder is made, so the ID is set or removed before each call.
    for (const auto& user : {std::optional<std::string>("alice"), std::optional<std::string>()}) {
        if (user) AppSetting::saveUserID(*user);
        else AppSetting::removeUserID();
        const auto clip = CommonCameraTool::CreatRecordFileFoldAndPath();
        ASSERT_TRUE(clip);
        const std::string folder = fs::path(*clip).parent_path().string();
        EXPECT_EQ(RecordSessionFile::recordingUser(folder), user.value_or(""));
        EXPECT_FALSE(RecordSessionFile::listedSegments(folder)) << "no segment yet";
    }
}

// Two recordings begun within one millisecond (or at the same hour of the
// 12-hour clock, twelve hours apart) must not share a folder.
TEST_F(CommonCameraToolTest, ANewRecordFolderNeverReusesAnExistingOne) {
    std::tm when{};
    when.tm_year = 2015 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 12;
    when.tm_hour = 13;
    when.tm_min = 5;
    when.tm_sec = 7;
    when.tm_isdst = -1;
    const double seconds = static_cast<double>(std::mktime(&when)) + 0.042;
    struct Case {
        double at;
        const char* folder;
    } cases[] = {{seconds, "20150312010507042"},
                 {seconds, "20150312010507043"},
                 {seconds, "20150312010507044"},
                 {seconds - 12 * 3600, "20150312010507045"},
                 {seconds + 0.0004, "20150312010507046"}};
    for (const auto& c : cases) {
        const auto clip = CommonCameraTool::CreatRecordFileFoldAndPath(c.at);
        ASSERT_TRUE(clip) << c.folder;
        // The clip carries the name its folder finally got, not the stamp first asked for.
        EXPECT_EQ(*clip, root() + "/" + c.folder + "/" + c.folder + ".mp4");
        EXPECT_TRUE(fs::is_directory(fs::path(*clip).parent_path()));
    }
}

// A recordings root that cannot be made yields no folder (and no crash).
TEST_F(CommonCameraToolTest, NoRecordFolderWhereTheRootCannotBeMade) {
    fs::remove_all(root());
    // A plain file under the root's name makes creating the directory fail, whatever rights the
    // test runs with.
    std::ofstream(root()) << "a file where the folder belongs";
    EXPECT_FALSE(CommonCameraTool::CreatRecordFileFoldAndPath());
    EXPECT_FALSE(CommonCameraTool::getRecordMoviePathFolderCreatedIfNotExist("20150312010507042"));
    fs::remove(root());
    // With the file out of the way the same call succeeds, and it makes the missing root along
    // with the folder.
    EXPECT_EQ(CommonCameraTool::getRecordMoviePathFolderCreatedIfNotExist("20150312010507042"),
              root() + "/20150312010507042");
}

TEST_F(CommonCameraToolTest, FileSizesDecideValidity) {
    fs::create_directories(root());
    // Writes a file of exactly the given length and returns its path, so the table below creates
    // its files while it is being initialised.
    auto sized = [&](const std::string& name, size_t bytes) {
        const std::string path = root() + "/" + name;
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
        return path;
    };
    struct Case {
        std::string path;
        uint64_t size;
        // A clip counts as valid only above 100 bytes: 100 fails and 101 passes. A missing file, a
        // folder and an empty path all report size 0 and so are invalid too.
        bool valid;
    } cases[] = {{root() + "/missing.mp4", 0, false},
                 {sized("empty.mp4", 0), 0, false},
                 {sized("hundred.mp4", 100), 100, false},
                 {sized("hundred-one.mp4", 101), 101, true},
                 {root(), 0, false},
                 {"", 0, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(CommonCameraTool::fileSizeOfPath(c.path), c.size) << c.path;
        EXPECT_EQ(CommonCameraTool::videoFileValid(c.path), c.valid) << c.path;
    }

    fs::create_directories(root() + "/sub/deeper");
    // Emptying a directory removes nested folders as well but keeps the directory itself, whereas
    // deleteFileAtPath takes the directory away too.
    CommonCameraTool::deleteAllFileOfDirectory(root());
    EXPECT_TRUE(fs::is_directory(root()));
    EXPECT_TRUE(fs::is_empty(root()));
    CommonCameraTool::deleteFileAtPath(root());
    EXPECT_FALSE(fs::exists(root()));
    CommonCameraTool::deleteFileAtPath(root());  // nothing there: no harm
}

TEST_F(CommonCameraToolTest, EveryFileOfAFolderSharesOneThumbnail) {
    const std::string folder = root() + "/20150312010507042";
    const std::string thumb = folder + "/20150312010507042.jpg";
    // The segment number between stem and extension does not reach the thumbnail's name, so
    // segments 0 and 12 and the joined clip all lead to one picture. An empty path has no
    // thumbnail, which is reported as nullopt and not as an empty string.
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
    ASSERT_TRUE(
        test::runFfmpeg("-f lavfi -i color=c=red:size=640x480:rate=30 -t 0.2 -pix_fmt yuv420p -y '" + clip + "'"));
    auto image = CommonCameraTool::createThumbImageWithPath(clip);
    // The longer side is brought to 480 and the other follows: 640x480 times 0.75 is 480x360.
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 480);
    EXPECT_EQ(image->pixelHeight(), 360);
    EXPECT_EQ(image->scale(), 1.0);
    // Row 180, column 240 of a picture 480 wide is its centre. Red sits in bits 16 to 23 and blue
    // in the lowest eight, so swapped channels would fail both checks. The bounds are loose
    // because video coding shifts colours a little.
    const uint32_t middle = image->pixels()[180 * 480 + 240];
    EXPECT_GT((middle >> 16) & 0xFF, 200u) << "red stays red";
    EXPECT_LT(middle & 0xFF, 60u);

    ASSERT_TRUE(CommonCameraTool::createAndSaveThumbImageWithPath(clip));
    // The saved file has no ".0" in its name, in line with the shared thumbnail path.
    auto saved = Image::fromFile(folder + "/20150312010507042.jpg");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->pixelWidth(), 480);

    // A clip marked as turned keeps its stored picture: the transform is not applied.
    const std::string turned = folder + "/20150312010507042.1.mp4";
    ASSERT_TRUE(
        test::runFfmpeg("-f lavfi -i color=c=blue:size=640x480:rate=30 -t 0.2 -pix_fmt yuv420p "
                        "-metadata:s:v:0 rotate=90 -y '" +
                        turned + "'"));
    auto unturned = CommonCameraTool::createThumbImageWithPath(turned);
    ASSERT_TRUE(unturned);
    // Had the turn been applied, the sides would be swapped to 360x480.
    EXPECT_EQ(unturned->pixelWidth(), 480);
    EXPECT_EQ(unturned->pixelHeight(), 360);

    // Each way to fail gives a plain false or null: no source file, no picture to save, and a file
    // that is not a video.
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

    // The first two cases share a path and must stay in this order: the first removes the folder,
    // and the second finds it gone and still reports success. The last path begins with the root's
    // own text but leads out of it, so comparing prefixes without resolving ".." would let it
    // through.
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
        // A path that was absent beforehand says nothing about removal, so only the return value
        // is checked for it.
        if (existed) {
            EXPECT_EQ(!fs::exists(c.path), c.gone) << c.name;
        }
    }
    EXPECT_TRUE(fs::exists(elsewhere.path() + "/keep"));

    fs::create_directories(root() + "/x/y");
    // Leaves an existing but empty root in both situations: when it had nested folders, and when
    // it was missing altogether.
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
    // The destination is the first argument and the source the second. This call would move a onto
    // b, and both files must survive the refusal.
    EXPECT_FALSE(CommonCameraTool::moveFileToFolder(b, a)) << "the destination exists";
    EXPECT_TRUE(fs::exists(a) && fs::exists(b));
    fs::remove(b);
    // From here on b holds the moved clip and serves as the uploaded file below, while a is gone,
    // so the next call fails for want of a source.
    EXPECT_TRUE(CommonCameraTool::moveFileToFolder(b, a));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(CommonCameraTool::moveFileToFolder(b, a)) << "no source";

    // The name is the last part of the address without its query and fragment: "clip2.mp4?sig=1#t"
    // is kept as "clip2.mp4". The last two addresses give no usable name, and ".." must not be
    // taken as a path; the check after the loop that the caches folder still stands belongs to
    // them.
    struct Case {
        std::string url;
        std::string expected;  // file written into the movie folder, or empty
    } cases[] = {{"http://host/v/clip1.mp4", "clip1.mp4"},
                 {"http://host/v/clip2.mp4?sig=1#t", "clip2.mp4"},
                 {"http://host/v/..", ""},
                 {"http://host/v/", ""}};
    for (const auto& c : cases) {
        // The clip is copied, not moved, since b is the source again for the next address.
        CommonCameraTool::saveVideoToMovieCacheIfUploadSuccess(c.url, b);
        if (!c.expected.empty()) {
            EXPECT_TRUE(fs::exists(CommonCameraTool::videoPathWithName(c.expected))) << c.url;
        }
    }
    EXPECT_TRUE(fs::exists(FileUtil::getCachesPath()));
    // Overwrites the cached clip with a marker, so a second save under the same name would show by
    // replacing it.
    std::ofstream(CommonCameraTool::videoPathWithName("clip1.mp4"), std::ios::trunc) << "already here";
    CommonCameraTool::saveVideoToMovieCacheIfUploadSuccess("http://host/v/clip1.mp4", b);
    std::ifstream in(CommonCameraTool::videoPathWithName("clip1.mp4"));
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "already here");
}

// The cover kept after an upload must lie where the image loader looks the
// cover's address up, or the loader fetches it again and the share payload
// finds no thumbnail.
TEST_F(CommonCameraToolTest, TheUploadedCoverIsKeptUnderTheImageCacheName) {
    fs::create_directories(root());
    const std::string cover = root() + "/cover.jpg";
    std::ofstream(cover) << "jpeg";
    // Both addresses end in cover.jpg, so a cache named after the last part alone would let one
    // cover overwrite the other. The key covers the whole address, which the inequality below
    // confirms.
    const std::string urls[] = {"http://host/c/cover.jpg", "http://host/d/cover.jpg?v=2"};
    for (const auto& url : urls) {
        // The source cover must still be there after the first save, because the second address
        // uses it again.
        CommonCameraTool::saveImageToTempPicCacheIfUploadSuccess(url, cover);
        EXPECT_TRUE(fs::exists(NQImageCache::filePathForKey(url))) << url;
    }
    EXPECT_NE(NQImageCache::filePathForKey(urls[0]), NQImageCache::filePathForKey(urls[1]));
    CommonCameraTool::saveImageToTempPicCacheIfUploadSuccess("", cover);  // no address: nothing
}

class AlbumSaveTest : public CommonCameraToolTest {
protected:
    // Saves and waits for one of the two blocks; "success", "failure" or "" (none in time).
    std::string save(const std::string& path) {
        std::string outcome;
        CommonCameraTool::saveVideoToAlbum(
            path, [&] { outcome = "success"; }, [&] { outcome = "failure"; });
        // The blocks arrive while the main run loop is turning, so waiting without running it
        // would never see an outcome. The wait ends at the first block, or at the time limit with
        // the outcome still empty.
        RunLoop::main().runUntil([&] { return !outcome.empty(); }, 30);
        return outcome;
    }
    static std::vector<std::string> filesIn(const std::string& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code forms make a missing folder read as an empty list and not throw; the
        // failure test relies on this if no photo folder has been made.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        // Directory order is unspecified, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(AlbumSaveTest, TheClipLandsInTheSavedPhotosAndTheAlbumMadeOnce) {
    fs::create_directories(root());
    const std::string clip = root() + "/clip.mp4";
    std::ofstream(clip) << std::string(500, 'v');
    const std::string album = PhotoLibrary::albumPath(CommonCameraTool::kAlbumName);
    EXPECT_EQ(album, PhotoLibrary::rootPath() + "/Quelmo视频");

    EXPECT_EQ(save(clip), "success");
    EXPECT_EQ(save(clip), "success");
    // Saving the same clip twice keeps both copies, and the second gets "-1" before its extension.
    // It is listed first because "-" sorts before ".".
    EXPECT_EQ(filesIn(PhotoLibrary::savedPhotosPath()), (std::vector<std::string>{"clip-1.mp4", "clip.mp4"}));
    EXPECT_EQ(filesIn(album), (std::vector<std::string>{"clip-1.mp4", "clip.mp4"}));
    EXPECT_EQ(filesIn(PhotoLibrary::rootPath()), (std::vector<std::string>{"Camera Roll", "Quelmo视频"}))
        << "one album, made once";
    // The album entry has the full 500 bytes, so it is a complete clip and not an empty
    // placeholder.
    EXPECT_EQ(fs::file_size(album + "/clip.mp4"), 500u);
}

// A write that fails must not be reported as saved.
TEST_F(AlbumSaveTest, AFailedWriteCallsTheFailureBlock) {
    EXPECT_EQ(save(root() + "/missing.mp4"), "failure");
    EXPECT_EQ(save(root()), "failure") << "a folder is no clip";
    // Neither failed save may leave a partial file among the saved photos.
    EXPECT_TRUE(filesIn(PhotoLibrary::savedPhotosPath()).empty());
    CommonCameraTool::saveVideoToAlbum(root() + "/missing.mp4", nullptr, nullptr);  // no blocks: no crash
    EXPECT_EQ(save(root() + "/missing.mp4"), "failure");                            // after the one before, in order
}

}  // namespace
}  // namespace qv
