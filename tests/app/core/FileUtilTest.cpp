/*
 * Checks the file helpers against real files in a temporary sandbox: clearing the caches, refusing
 * dangerous removals, splitting names, and writing and reading whole files. The fixture redirects
 * the sandbox before a test body runs, so the paths that FileUtil builds and the deletions made
 * through them stay under that root. Tests plant files with the fixture's helper, call FileUtil or
 * the shared QVFileManager, then look at the disk through FileManager, so a wrong return value and
 * a wrong effect on disk show up separately.
 */
#include "app/core/FileUtil.h"
#include "app/core/QVFileManager.h"
#include "platform/base/FileManager.h"
#include "platform/base/Sandbox.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

class FileUtilTest : public testing::Test {
protected:
    void SetUp() override { Sandbox::useTemporaryRoot(); }
    static void put(const std::string& path) {
        // Cuts the path at its last slash, so ".../sub/pic.jpg" first creates ".../sub". The path
        // must contain a slash; without one the whole name would be made a directory.
        FileManager::createDirectory(path.substr(0, path.rfind('/')));
        // A failed ASSERT returns from this helper only; the calling test is marked failed but
        // goes on.
        ASSERT_TRUE(FileManager::writeFileAtomically(path, "x"));
    }
};

// Guards against the always-present folders missing in a new sandbox, and
// against clearing the cache touching documents or effect resources.
TEST_F(FileUtilTest, ClearCacheEmptiesOnlyTheCacheFolders) {
    // Pictures and movies share one folder, which is why the lists below name only the movie path.
    EXPECT_EQ(FileUtil::getMoviePath(), FileUtil::getCachePicPath());
    // Must run before the first put(), which creates parent directories itself and would hide a
    // missing folder.
    for (const auto& folder : {FileUtil::getRecordMoviePath(), FileUtil::getMoviePath(),
                               FileUtil::getCacheIncidentalMusicPath(), FileUtil::getMovieCachePath()}) {
        EXPECT_TRUE(FileManager::isDirectory(folder)) << folder;
    }
    put(FileUtil::getMoviePath() + "/clip.mp4");
    // A nested file shows that clearing also removes subfolders, not just the files at the top
    // level.
    put(FileUtil::getMoviePath() + "/sub/pic.jpg");
    put(FileUtil::getMovieCachePath() + "/stream.mp4");
    put(FileUtil::getCacheIncidentalMusicFile(1425196800.0));
    put(FileUtil::getRecordMoviePath() + "/1/clip.mp4");
    put(FileUtil::getVideoProcessResourcePathFolder() + "/vpConfig.dat");
    put(FileUtil::getDocumentPath() + "/qvideo_db.sqlite");
    FileUtil::clearCache();
    for (const auto& folder :
         {FileUtil::getMoviePath(), FileUtil::getMovieCachePath(), FileUtil::getCacheIncidentalMusicPath()}) {
        // Clearing empties the folders but must leave them in place for later writes.
        EXPECT_TRUE(FileManager::isDirectory(folder));
        EXPECT_TRUE(FileManager::contentsOfDirectory(folder).empty()) << folder;
    }
    EXPECT_TRUE(FileUtil::isExist(FileUtil::getRecordMoviePath() + "/1/clip.mp4"));
    EXPECT_TRUE(FileUtil::isExist(FileUtil::getVideoProcessResourcePathFolder() + "/vpConfig.dat"));
    EXPECT_TRUE(FileUtil::isExist(FileUtil::getDocumentPath() + "/qvideo_db.sqlite"));
}

// Guards against a removal built from a missing or relative name wiping the
// documents folder, the sandbox or a folder of the layout.
TEST_F(FileUtilTest, RemovalsNeverReachOutsideTheFolderMeant) {
    const std::string db = FileUtil::getDocumentPath() + "/qvideo_db.sqlite";
    const std::string clip = FileUtil::getRecordMoviePath() + "/1/clip.mp4";
    put(db);
    put(clip);
    EXPECT_TRUE(FileUtil::clearDir(""));  // no folder there: nothing to do
    // False means refused, whereas true also covers having nothing to remove, as with the empty
    // path above.
    EXPECT_FALSE(FileUtil::clearDir("Documents"));
    EXPECT_FALSE(FileUtil::clearDir("."));
    EXPECT_TRUE(FileUtil::clearFile(""));
    // Some folders appear twice, with and without a trailing slash, because both spellings name
    // the same protected directory.
    for (const auto& path :
         {std::string("recordMovie"), FileUtil::getDocumentPath(), FileUtil::getDocumentPath() + "/",
          FileUtil::getRecordMoviePath(), FileUtil::getRecordMoviePath() + "/", Sandbox::rootPath(),
          FileUtil::getCachesPath(), FileUtil::getMoviePath(), FileUtil::getVideoProcessResourcePathFolder()}) {
        EXPECT_FALSE(FileUtil::clearFile(path)) << path;
    }
    EXPECT_TRUE(FileUtil::isExist(db));
    EXPECT_TRUE(FileUtil::isExist(clip));
    // One level below a protected folder removal is allowed and takes the contents along, so the
    // check that the clip survived has to come before this.
    EXPECT_TRUE(FileUtil::clearFile(FileUtil::getRecordMoviePath() + "/1"));
    EXPECT_FALSE(FileManager::fileExists(FileUtil::getRecordMoviePath() + "/1"));
    EXPECT_TRUE(FileManager::isDirectory(FileUtil::getRecordMoviePath()));
    EXPECT_TRUE(FileUtil::clearFile(FileUtil::getRecordMoviePath() + "/gone"));
    EXPECT_TRUE(FileUtil::clearDir(db));  // a file, not a folder: nothing removed
    EXPECT_TRUE(FileUtil::isExist(db));
    // An empty name leaves only the documents folder itself as the target, so the write must fail
    // and the folder stay a directory.
    EXPECT_FALSE(QVFileManager::shareFlManager().writeFileToDocumentWithName("", PlistValue("x")));
    EXPECT_TRUE(FileManager::isDirectory(FileUtil::getDocumentPath()));
}

// Guards against the name helpers splitting at the wrong dot or stripping a
// suffix that the name does not end with.
TEST_F(FileUtilTest, NameHelpers) {
    EXPECT_EQ(FileUtil::getFilePart("clip.mp4", 0), "clip");
    EXPECT_EQ(FileUtil::getFilePart("clip.mp4", 1), "mp4");
    EXPECT_EQ(FileUtil::getFilePart("clip", 0), "clip");
    EXPECT_EQ(FileUtil::getFilePart("clip", 1), "");
    // The split is at the last dot: part 0 is everything before it, part 1 what follows. With no
    // dot, part 0 is the whole name and part 1 is empty.
    EXPECT_EQ(FileUtil::getFilePart("a.b.c", 0), "a.b");
    EXPECT_EQ(FileUtil::getFilePart("a.b.c", 1), "c");
    EXPECT_EQ(FileUtil::getFileName("/x/y/clip.mp4", ".mp4"), "clip");
    EXPECT_EQ(FileUtil::getFileName("/x/y/clip.mp4", ".mov"), "clip.mp4");
    EXPECT_EQ(FileUtil::getFileName("/x/y/a.mp4.b", ".mp4"), "a.mp4.b");
    EXPECT_EQ(FileUtil::getFileName("plain"), "plain");
    // Fractions of a second don't count: 100.7 and 100.2 give the same path, while rounding to the
    // nearest second would give 101 and 100.
    EXPECT_EQ(FileUtil::getCacheIncidentalMusicFile(100.7), FileUtil::getCacheIncidentalMusicFile(100.2));
    // isExist answers for files only and is false for a folder, hence the use of
    // FileManager::isDirectory for folders elsewhere.
    EXPECT_FALSE(FileUtil::isExist(FileUtil::getMoviePath()));
    EXPECT_TRUE(FileUtil::isLocalFile(FileUtil::getRecordMoviePath()));
}

// Guards against whole-file writes of each kind not reading back, and
// against unsupported kinds leaving files behind.
TEST_F(FileUtilTest, WholeFileWritesAndReads) {
    QVFileManager& files = QVFileManager::shareFlManager();
    const std::string stats = "QuelmoVideoStatistics.xml";
    ASSERT_TRUE(files.writeFileToDocumentWithName(stats, PlistValue("<stats/>")));
    // The second argument serves as a sample: its kind, not its content, decides how the file is
    // read.
    EXPECT_EQ(files.readFileFromDocument(stats, PlistValue(""))->string() != nullptr, true);
    EXPECT_EQ(*files.readFileFromDocument(stats, PlistValue(""))->string(), "<stats/>");
    ASSERT_TRUE(files.writeFileToDocumentWithName(stats, PlistValue("")));  // empties the file
    EXPECT_EQ(FileManager::fileSize(FileUtil::getDocumentPath() + "/" + stats), 0u);

    const PlistValue dict(PlistValue::Dictionary{{"k", PlistValue(1)}});
    ASSERT_TRUE(files.writeFileToDocumentWithName("d.plist", dict));
    EXPECT_EQ(files.readFileFromDocument("d.plist", PlistValue(PlistValue::Dictionary{})), dict);
    // The file holds a dictionary, so asking for an array gives nothing rather than a value of the
    // wrong kind.
    EXPECT_FALSE(files.readFileFromDocument("d.plist", PlistValue(PlistValue::Array{})));
    // Byte 0 would end a C string and 255 never occurs in valid UTF-8, so this pair survives only
    // if data is kept as raw bytes.
    ASSERT_TRUE(files.writeFileToDocumentWithName("b.bin", PlistValue(PlistValue::Data{0, 255})));
    EXPECT_EQ(*files.readFileFromDocument("b.bin", PlistValue(PlistValue::Data{}))->data(), (PlistValue::Data{0, 255}));

    EXPECT_FALSE(files.writeFileToDocumentWithName("n.txt", PlistValue(5)));
    EXPECT_FALSE(FileManager::fileExists(FileUtil::getDocumentPath() + "/n.txt"));
    EXPECT_FALSE(files.writeFileToPath("", PlistValue("x")));
    // A number is not a readable kind, so the sample itself comes back, even for a path that
    // doesn't exist. With a readable kind, as in the next check, a missing file gives no value.
    EXPECT_EQ(files.readFileFromFilePath("/nowhere", PlistValue(3)), PlistValue(3));  // unread
    EXPECT_FALSE(files.readFileFromFilePath(FileUtil::getDocumentPath() + "/missing", PlistValue("")));
}

}  // namespace
}  // namespace qv
