#include "platform/base/FileManager.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "platform/base/Sandbox.h"
#include "platform/base/SandboxPersonal.h"
#include "platform/base/SandboxLock.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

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

// Guards against a container others can read: tokens and personal records
// sit in its files. Whatever the umask the program starts with, what it
// makes there is its owner's alone, and a container an earlier version made
// readable is mended when first used; what a link inside points to outside
// is left as it is.
TEST(Sandbox, ContainerIsItsOwnersAlone) {
    namespace fs = std::filesystem;
    const mode_t before = ::umask(022);
    const std::string base = Sandbox::useTemporaryRoot();
    const std::string old = base + "/old-container";
    const std::string outside = base + "/outside.txt";
    ASSERT_TRUE(FileManager::createDirectory(old + "/Library/Preferences"));
    std::ofstream(old + "/Library/Preferences/settings.plist") << "token";
    std::ofstream(old + "/Documents.db") << "rows";
    std::ofstream(outside) << "not ours";
    ::chmod(outside.c_str(), 0644);
    fs::create_symlink(outside, old + "/link");
    for (const auto& path : {old, old + "/Library", old + "/Library/Preferences"}) ::chmod(path.c_str(), 0755);

    Sandbox::useRoot(old);
    ASSERT_TRUE(FileManager::writeFileAtomically(Sandbox::libraryPath() + "/Preferences/new.plist", "t"));
    std::ofstream(Sandbox::documentsPath() + "/written.txt") << "plain";
    ASSERT_TRUE(FileManager::createDirectory(Sandbox::cachesPath() + "/movie"));
    ASSERT_TRUE(FileManager::copyItem(outside, Sandbox::documentsPath() + "/copied.txt"));

    const auto wide = fs::perms::group_all | fs::perms::others_all;
    EXPECT_EQ(fs::status(old).permissions() & wide, fs::perms::none);
    size_t entries = 0;
    for (const auto& entry : fs::recursive_directory_iterator(old)) {
        if (entry.is_symlink()) continue;
        ++entries;
        EXPECT_EQ(entry.status().permissions() & wide, fs::perms::none) << entry.path();
    }
    EXPECT_GE(entries, 10u);
    EXPECT_EQ(fs::status(outside).permissions() & wide, fs::perms::group_read | fs::perms::others_read);

    Sandbox::useTemporaryRoot();
    ::umask(before);
}

// Guards against a person's container and caches lying anywhere but where
// the desktop keeps a person's data and what may be thrown away, and against
// a relative XDG folder (which the base directory rules ignore) being used.
TEST(Sandbox, APersonsContainerAndCachesFollowTheDesktopsFolders) {
    struct Case {
        const char* dataHome;   // nullptr: unset
        const char* cacheHome;  // nullptr: unset
        std::string data;
        std::string caches;
    };
    const std::string home = "/home/someone";
    const Case cases[] = {
        {"/xdg/data", "/xdg/cache/", "/xdg/data/qvideo", "/xdg/cache/qvideo"},
        {nullptr, nullptr, home + "/.local/share/qvideo", home + "/.cache/qvideo"},
        {"relative/data", "", home + "/.local/share/qvideo", home + "/.cache/qvideo"},
    };
    const char* names[] = {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
    std::string saved[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        had[i] = std::getenv(names[i]) != nullptr;
        if (had[i]) saved[i] = std::getenv(names[i]);
    }
    auto put = [](const char* name, const char* value) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    };
    for (const Case& c : cases) {
        put("HOME", home.c_str());
        put("XDG_DATA_HOME", c.dataHome);
        put("XDG_CACHE_HOME", c.cacheHome);
        EXPECT_EQ(personalDataPath(), c.data) << (c.dataHome ? c.dataHome : "(unset)");
        EXPECT_EQ(personalCachesPath(), c.caches) << (c.cacheHome ? c.cacheHome : "(unset)");
    }
    for (int i = 0; i < 3; ++i) put(names[i], had[i] ? saved[i].c_str() : nullptr);
}

// Guards against a container named for a run (--sandbox, a test's) keeping
// its caches anywhere but its own Library/Caches, and against the tidying's
// check taking the caches folder for a place outside the container.
TEST(Sandbox, ANamedContainerKeepsItsCachesInside) {
    const std::string root = Sandbox::useTemporaryRoot() + "/named";
    Sandbox::useRoot(root);
    EXPECT_EQ(Sandbox::cachesPath(), root + "/Library/Caches");
    EXPECT_TRUE(Sandbox::holds(Sandbox::cachesPath() + "/movie"));
    EXPECT_FALSE(Sandbox::holds(personalCachesPath()));
    Sandbox::useTemporaryRoot();
}

// A child process that takes the current sandbox root and holds it until
// end() (or the end of the scope).
class HoldingProcess {
public:
    HoldingProcess() {
        if (::pipe(ready_) != 0 || ::pipe(done_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const char taken = SandboxLock::lockRoot(nullptr) ? 'y' : 'n';
            (void)!::write(ready_[1], &taken, 1);
            char end = 0;
            (void)!::read(done_[0], &end, 1);
            ::_exit(0);
        }
        char taken = 0;
        took_ = pid_ > 0 && ::read(ready_[0], &taken, 1) == 1 && taken == 'y';
    }
    ~HoldingProcess() { end(); }
    bool took() const { return took_; }
    pid_t pid() const { return pid_; }
    void end() {
        if (pid_ > 0) {
            (void)!::write(done_[1], "x", 1);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        for (int* fd : {&ready_[0], &ready_[1], &done_[0], &done_[1]}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }

private:
    int ready_[2] = {-1, -1}, done_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool took_ = false;
};

// Guards against two processes sharing a sandbox: while one holds it,
// another is refused, told which process has it, and changes nothing there;
// when the holder ends, the lock goes with it.
TEST(Sandbox, OneProcessAtATimeHoldsARoot) {
    const std::string root = Sandbox::useTemporaryRoot();
    HoldingProcess holding;
    ASSERT_TRUE(holding.took());
    const pid_t holder = holding.pid();
    const std::string lockFile = root + "/" + SandboxLock::kFileName;
    const auto before = FileManager::readFile(lockFile);
    std::string error;
    EXPECT_FALSE(SandboxLock::lockRoot(&error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    EXPECT_NE(error.find("process " + std::to_string(holder)), std::string::npos) << error;
    EXPECT_EQ(FileManager::readFile(lockFile), before) << "the refused process wrote nothing";
    EXPECT_EQ(FileManager::contentsOfDirectory(root), (std::vector<std::string>{SandboxLock::kFileName}));

    holding.end();
    EXPECT_TRUE(SandboxLock::lockRoot(&error)) << error;
    EXPECT_EQ(FileManager::readFile(lockFile), std::to_string(::getpid()) + "\n");
}

// Guards against the lock file reaching outside the sandbox, and against a
// sandbox that cannot be opened again after a copy: a link in its place (to
// a file outside, or to a name there that does not exist yet), a second name
// of a file outside (a hard link), a named pipe or an empty folder is removed
// by name and a lock file of the sandbox's own is made; nothing outside is
// created, truncated or written. A folder with files in it is no lock file
// to remove: refused, its files kept.
TEST(Sandbox, TheLockFileIsNeverALink) {
    // Beside the temporary roots, on their file system, so a hard link can be made.
    std::string outsideTemplate = (std::filesystem::temp_directory_path() / "qv-outside-XXXXXX").string();
    ASSERT_NE(::mkdtemp(outsideTemplate.data()), nullptr);
    const std::string outside = outsideTemplate;
    const std::string kept = outside + "/kept.txt";
    ASSERT_TRUE(FileManager::writeFileAtomically(kept, "someone else's file\n"));
    struct stat keptBefore {};
    ASSERT_EQ(::stat(kept.c_str(), &keptBefore), 0);
    struct Case {
        const char* name;
        std::string target;  // a symbolic link to it, or "hard link", "folder", "full folder" or "fifo" in its place
        bool taken;
    } cases[] = {
        {"a link to a file outside", kept, true},
        {"a link to a name outside that does not exist", outside + "/made.txt", true},
        {"a hard link to a file outside", "hard link", true},
        {"an empty folder", "folder", true},
        {"a named pipe", "fifo", true},
        {"a folder with a file in it", "full folder", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = Sandbox::useTemporaryRoot();
        const std::string lockFile = root + "/" + SandboxLock::kFileName;
        if (c.target == "folder" || c.target == "full folder") {
            ASSERT_TRUE(FileManager::createDirectory(lockFile));
            if (c.target == "full folder") {
                ASSERT_TRUE(FileManager::writeFileAtomically(lockFile + "/note", "n"));
            }
        } else if (c.target == "hard link") {
            ASSERT_EQ(::link(kept.c_str(), lockFile.c_str()), 0) << std::strerror(errno);
        } else if (c.target == "fifo") {
            ASSERT_EQ(::mkfifo(lockFile.c_str(), 0644), 0);
        } else {
            ASSERT_EQ(::symlink(c.target.c_str(), lockFile.c_str()), 0);
        }
        std::string error;
        EXPECT_EQ(SandboxLock::lockRoot(&error), c.taken) << error;
        struct stat made {};
        ASSERT_EQ(::lstat(lockFile.c_str(), &made), 0);
        if (c.taken) {
            EXPECT_TRUE(S_ISREG(made.st_mode));
            EXPECT_EQ(made.st_nlink, 1u);
            EXPECT_NE(made.st_ino, keptBefore.st_ino);
            EXPECT_EQ(FileManager::readFile(lockFile), std::to_string(::getpid()) + "\n");
        } else {
            EXPECT_NE(error.find("Directory not empty"), std::string::npos) << error;
            EXPECT_EQ(FileManager::readFile(lockFile + "/note"), "n");
        }
        EXPECT_EQ(FileManager::readFile(kept), "someone else's file\n");
        struct stat keptAfter {};
        ASSERT_EQ(::stat(kept.c_str(), &keptAfter), 0);
        EXPECT_EQ(keptAfter.st_mtim.tv_sec, keptBefore.st_mtim.tv_sec);
        EXPECT_EQ(keptAfter.st_mtim.tv_nsec, keptBefore.st_mtim.tv_nsec);
        EXPECT_EQ(keptAfter.st_nlink, 1u);
        EXPECT_EQ(FileManager::contentsOfDirectory(outside), (std::vector<std::string>{"kept.txt"}));
    }
    std::filesystem::remove_all(outside);
}

// Guards against a sandbox copied with hard links (`cp -al` for a backup):
// the copy opens with a lock file of its own while the first sandbox's stays
// as it was; but a second name of a lock file that a running copy holds is
// that copy's sandbox, and is refused with the holder named.
TEST(Sandbox, ACopyMadeWithHardLinksOpensUnlessItsLockIsHeld) {
    // The first container, beside the temporary roots (a new one replaces the last).
    std::string firstTemplate = (std::filesystem::temp_directory_path() / "qv-first-XXXXXX").string();
    ASSERT_NE(::mkdtemp(firstTemplate.data()), nullptr);
    const std::string first = firstTemplate;
    const std::string firstLock = first + "/" + SandboxLock::kFileName;
    ASSERT_TRUE(FileManager::writeFileAtomically(firstLock, "4242\n"));  // as a copy that ended left it

    const std::string copy = Sandbox::useTemporaryRoot();
    const std::string copyLock = copy + "/" + SandboxLock::kFileName;
    ASSERT_EQ(::link(firstLock.c_str(), copyLock.c_str()), 0) << std::strerror(errno);
    std::string error;
    EXPECT_TRUE(SandboxLock::lockRoot(&error)) << error;
    EXPECT_EQ(FileManager::readFile(firstLock), "4242\n");
    EXPECT_EQ(FileManager::readFile(copyLock), std::to_string(::getpid()) + "\n");
    struct stat firstStat {
    }, copyStat{};
    ASSERT_EQ(::stat(firstLock.c_str(), &firstStat), 0);
    ASSERT_EQ(::stat(copyLock.c_str(), &copyStat), 0);
    EXPECT_NE(firstStat.st_ino, copyStat.st_ino);
    EXPECT_EQ(firstStat.st_nlink, 1u);
    std::filesystem::remove_all(first);

    // A running copy holds a sandbox; its lock file gets a second name.
    std::string heldTemplate = (std::filesystem::temp_directory_path() / "qv-held-XXXXXX").string();
    ASSERT_NE(::mkdtemp(heldTemplate.data()), nullptr);
    const std::string held = heldTemplate;
    Sandbox::useRoot(held);
    HoldingProcess holding;
    ASSERT_TRUE(holding.took());
    const pid_t holder = holding.pid();
    const std::string heldLock = held + "/" + SandboxLock::kFileName;
    const std::string second = Sandbox::useTemporaryRoot();
    const std::string secondLock = second + "/" + SandboxLock::kFileName;
    ASSERT_EQ(::link(heldLock.c_str(), secondLock.c_str()), 0) << std::strerror(errno);
    EXPECT_FALSE(SandboxLock::lockRoot(&error));
    EXPECT_NE(error.find("process " + std::to_string(holder)), std::string::npos) << error;
    struct stat heldStat {
    }, secondStat{};
    ASSERT_EQ(::stat(heldLock.c_str(), &heldStat), 0);
    ASSERT_EQ(::stat(secondLock.c_str(), &secondStat), 0);
    EXPECT_EQ(heldStat.st_ino, secondStat.st_ino) << "the held file keeps both its names";
    EXPECT_EQ(FileManager::readFile(heldLock), std::to_string(holder) + "\n");
    holding.end();
    std::filesystem::remove_all(held);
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

// Guards against a cache that grows without bound, a trim that takes the
// most recently used files first, one that removes a transfer still being
// written or the file just added, and one that follows a link out.
TEST(FileManager, TrimFolderLeavesLeastRecentlyUsedFirst) {
    namespace fs = std::filesystem;
    Sandbox::useTemporaryRoot();
    const std::string top = Sandbox::cachesPath() + "/movie";
    ASSERT_TRUE(FileManager::createDirectory(top));
    const auto now = fs::file_time_type::clock::now();
    // name, size, minutes since last use
    const std::vector<std::tuple<std::string, size_t, int>> files = {
        {"old.mp4", 400, 50},  {"older.mp4", 400, 60},       {"recent.mp4", 400, 5},
        {"kept.mp4", 400, 90}, {"x.mp4.download", 400, 100}, {"played.mp4", 400, 80},
    };
    for (const auto& [name, size, minutes] : files) {
        ASSERT_TRUE(FileManager::writeFileAtomically(top + "/" + name, std::string(size, 'v')));
        fs::last_write_time(top + "/" + name, now - std::chrono::minutes(minutes));
    }
    const std::string outside = Sandbox::cachesPath() + "/outside.mp4";
    ASSERT_TRUE(FileManager::writeFileAtomically(outside, std::string(400, 'o')));
    ASSERT_EQ(::symlink(outside.c_str(), (top + "/link.mp4").c_str()), 0);
    ASSERT_TRUE(FileManager::touch(top + "/played.mp4"));

    const uint64_t left = FileManager::trimFolder(top, 1300, top + "/kept.mp4", {".download"});
    EXPECT_EQ(left, 1200u);
    for (const char* gone : {"older.mp4", "old.mp4", "recent.mp4"})
        EXPECT_FALSE(FileManager::fileExists(top + "/" + gone)) << gone;
    for (const char* stays : {"kept.mp4", "x.mp4.download", "played.mp4", "link.mp4"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(top + "/" + stays))) << stays;
    EXPECT_TRUE(FileManager::fileExists(outside));
    EXPECT_EQ(FileManager::trimFolder(top + "/missing", 0), 0u);

    // Kept while written lately: a transfer given up an hour ago goes, one
    // writing now stays.
    ASSERT_TRUE(FileManager::writeFileAtomically(top + "/y.mp4.download", std::string(400, 'w')));
    EXPECT_EQ(FileManager::trimFolder(top, 0, {}, {".download"}, 60), 400u);
    EXPECT_FALSE(FileManager::fileExists(top + "/x.mp4.download"));
    EXPECT_TRUE(FileManager::fileExists(top + "/y.mp4.download"));
}

}  // namespace
}  // namespace qv
