#include "platform/base/FileManager.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "platform/base/Sandbox.h"
#include "platform/base/SandboxLock.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Guards against tests sharing a sandbox, and standard folders that are not
// distinct or not under the root.
TEST(Sandbox, TemporaryRootIsFreshWithDistinctStandardFolders) {
    const std::string first = Sandbox::useTemporaryRoot();
    ASSERT_TRUE(FileManager::writeFileAtomically(Sandbox::documentsPath() + "/left.txt", "x"));
    const std::string second = Sandbox::useTemporaryRoot();
    EXPECT_NE(first, second);
    EXPECT_FALSE(FileManager::fileExists(Sandbox::documentsPath() + "/left.txt"));
    const std::vector<std::string> folders{Sandbox::documentsPath(), Sandbox::libraryPath(), Sandbox::cachesPath(),
                                           Sandbox::tmpPath()};
    for (std::size_t i = 0; i < folders.size(); ++i) {
        EXPECT_EQ(folders[i].rfind(second + "/", 0), 0u) << folders[i];
        EXPECT_TRUE(FileManager::isDirectory(folders[i]));
        for (std::size_t j = i + 1; j < folders.size(); ++j) EXPECT_NE(folders[i], folders[j]);
    }
}

// Guards against two processes sharing a sandbox: while one holds it,
// another is refused, told which process has it, and changes nothing there;
// when the holder ends, the lock goes with it.
TEST(Sandbox, OneProcessAtATimeHoldsARoot) {
    const std::string root = Sandbox::useTemporaryRoot();
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const char taken = SandboxLock::lockRoot(nullptr) ? 'y' : 'n';
        (void)!::write(ready[1], &taken, 1);
        char end = 0;
        (void)!::read(done[0], &end, 1);
        ::_exit(0);
    }
    char taken = 0;
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ASSERT_EQ(taken, 'y');
    const std::string lockFile = root + "/" + SandboxLock::kFileName;
    const auto before = FileManager::readFile(lockFile);
    std::string error;
    EXPECT_FALSE(SandboxLock::lockRoot(&error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    EXPECT_NE(error.find("process " + std::to_string(holder)), std::string::npos) << error;
    EXPECT_EQ(FileManager::readFile(lockFile), before) << "the refused process wrote nothing";
    EXPECT_EQ(FileManager::contentsOfDirectory(root), (std::vector<std::string>{SandboxLock::kFileName}));

    (void)!::write(done[1], "x", 1);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    EXPECT_TRUE(SandboxLock::lockRoot(&error)) << error;
    EXPECT_EQ(FileManager::readFile(lockFile), std::to_string(::getpid()) + "\n");
}

// Guards against the lock file reaching outside the sandbox: a link in its
// place (to a file outside, or to a name there that does not exist yet), a
// second name of a file outside (a hard link) or something that is no plain
// file is refused, said why, and nothing outside is created, truncated or
// written.
TEST(Sandbox, TheLockFileIsNeverALink) {
    // Beside the temporary roots, on their file system, so a hard link can be made.
    std::string outsideTemplate = (std::filesystem::temp_directory_path() / "qv-outside-XXXXXX").string();
    ASSERT_NE(::mkdtemp(outsideTemplate.data()), nullptr);
    const std::string outside = outsideTemplate;
    const std::string kept = outside + "/kept.txt";
    ASSERT_TRUE(FileManager::writeFileAtomically(kept, "someone else's file\n"));
    struct Case {
        const char* name;
        std::string target;  // a symbolic link to it, or "hard link", "folder" or "fifo" in its place
        const char* said;
    } cases[] = {
        {"a link to a file outside", kept, "symbolic link"},
        {"a link to a name outside that does not exist", outside + "/made.txt", "symbolic link"},
        {"a hard link to a file outside", "hard link", "more than one link"},
        {"a folder", "folder", "Is a directory"},
        {"a named pipe", "fifo", "not a plain file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = Sandbox::useTemporaryRoot();
        const std::string lockFile = root + "/" + SandboxLock::kFileName;
        if (c.target == "folder") {
            ASSERT_TRUE(FileManager::createDirectory(lockFile));
        } else if (c.target == "hard link") {
            ASSERT_EQ(::link(kept.c_str(), lockFile.c_str()), 0) << std::strerror(errno);
        } else if (c.target == "fifo") {
            ASSERT_EQ(::mkfifo(lockFile.c_str(), 0644), 0);
        } else {
            ASSERT_EQ(::symlink(c.target.c_str(), lockFile.c_str()), 0);
        }
        std::string error;
        EXPECT_FALSE(SandboxLock::lockRoot(&error));
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_EQ(FileManager::readFile(kept), "someone else's file\n");
        EXPECT_EQ(FileManager::contentsOfDirectory(outside), (std::vector<std::string>{"kept.txt"}));
    }
    std::filesystem::remove_all(outside);
}

// Guards against a recursive delete reaching outside the folder meant: an
// empty, relative or ".." path, the root or a standard folder is refused and
// nothing is removed.
TEST(FileManager, RecursiveDeleteRefusesPathsThatWouldWipeTheContainer) {
    Sandbox::useTemporaryRoot();
    const std::string keep = Sandbox::documentsPath() + "/qvideo_db.sqlite";
    ASSERT_TRUE(FileManager::writeFileAtomically(keep, "db"));
    const std::vector<std::string> refused{"",
                                           "Documents",
                                           ".",
                                           "/",
                                           Sandbox::rootPath(),
                                           Sandbox::rootPath() + "/",
                                           Sandbox::documentsPath(),
                                           Sandbox::documentsPath() + "/",
                                           Sandbox::documentsPath() + "/.",
                                           Sandbox::documentsPath() + "/recordMovie/..",
                                           Sandbox::libraryPath(),
                                           Sandbox::cachesPath(),
                                           Sandbox::tmpPath()};
    for (const auto& path : refused) {
        std::string error;
        EXPECT_FALSE(FileManager::removeItem(path, &error)) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
    EXPECT_TRUE(FileManager::fileExists(keep));

    const std::string folder = Sandbox::documentsPath() + "/recordMovie/123";
    ASSERT_TRUE(FileManager::createDirectory(folder + "/inner"));
    ASSERT_TRUE(FileManager::writeFileAtomically(folder + "/inner/a.mp4", "v"));
    EXPECT_TRUE(FileManager::removeItem(folder));
    EXPECT_FALSE(FileManager::fileExists(folder));
    EXPECT_TRUE(FileManager::isDirectory(Sandbox::documentsPath() + "/recordMovie"));
    EXPECT_FALSE(FileManager::removeItem(folder));  // nothing there any more
}

// Guards against an atomic write leaving its temporary file behind or
// writing into a missing folder.
TEST(FileManager, AtomicWriteReplacesWholeFile) {
    Sandbox::useTemporaryRoot();
    const std::string path = Sandbox::documentsPath() + "/stats.xml";
    ASSERT_TRUE(FileManager::writeFileAtomically(path, "first version, longer"));
    ASSERT_TRUE(FileManager::writeFileAtomically(path, "second"));
    EXPECT_EQ(FileManager::readFile(path), "second");
    EXPECT_EQ(FileManager::contentsOfDirectory(Sandbox::documentsPath()), (std::vector<std::string>{"stats.xml"}));
    EXPECT_FALSE(FileManager::writeFileAtomically(Sandbox::documentsPath() + "/missing/x", "y"));
    EXPECT_FALSE(FileManager::writeFileAtomically(Sandbox::documentsPath(), "y"));
    EXPECT_FALSE(FileManager::readFile(Sandbox::documentsPath()));
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Guards against a folder size that counts the folder itself, misses deep
// entries, follows a link out of the folder or fails on a missing path.
TEST(FileManager, FolderSizeSumsEveryEntryBelow) {
    Sandbox::useTemporaryRoot();
    const std::string top = Sandbox::cachesPath() + "/sized";
    EXPECT_EQ(FileManager::folderSize(top), 0u);
    ASSERT_TRUE(FileManager::createDirectory(top));
    EXPECT_EQ(FileManager::folderSize(top), 0u);
    ASSERT_TRUE(FileManager::writeFileAtomically(top + "/a", std::string(1000, 'a')));
    EXPECT_EQ(FileManager::folderSize(top), 1000u);
    ASSERT_TRUE(FileManager::createDirectory(top + "/deep/er"));
    ASSERT_TRUE(FileManager::writeFileAtomically(top + "/deep/er/b", std::string(24, 'b')));
    const std::string outside = Sandbox::cachesPath() + "/outside";
    ASSERT_TRUE(FileManager::writeFileAtomically(outside, std::string(5000, 'c')));
    ASSERT_EQ(::symlink(outside.c_str(), (top + "/link").c_str()), 0);
    struct stat deep {
    }, deeper{}, link{};
    ASSERT_EQ(::lstat((top + "/deep").c_str(), &deep), 0);
    ASSERT_EQ(::lstat((top + "/deep/er").c_str(), &deeper), 0);
    ASSERT_EQ(::lstat((top + "/link").c_str(), &link), 0);
    EXPECT_EQ(FileManager::folderSize(top),
              1000u + 24u + static_cast<uint64_t>(deep.st_size + deeper.st_size + link.st_size));
    EXPECT_EQ(FileManager::folderSize(top + "/a"), 0u);
    EXPECT_EQ(FileManager::folderSize(""), 0u);
}

}  // namespace
}  // namespace qv
