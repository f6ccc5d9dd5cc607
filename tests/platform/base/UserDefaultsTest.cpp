#include "platform/base/DispatchQueue.h"
#include "platform/base/FileManager.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Sandbox.h"
#include "platform/base/UserDefaults.h"
#include "support/FullDisk.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace qv {
namespace {

class UserDefaultsTest : public testing::Test {
protected:
    void SetUp() override { Sandbox::useTemporaryRoot(); }
};

// Guards against saves or removals that live only in memory: a fresh store
// over the same file (a restart) must see both.
TEST_F(UserDefaultsTest, SavesAndRemovalsSurviveARestart) {
    UserDefaults& store = UserDefaults::standard();
    EXPECT_TRUE(store.setString("myToken", "t-1"));
    EXPECT_TRUE(store.setInteger("loginType", 3));
    EXPECT_TRUE(store.setBool("flag", true));
    EXPECT_TRUE(store.setStringArray("history", {"a", "b"}));
    EXPECT_TRUE(store.setObject("record", PlistValue(PlistValue::Dictionary{{"id", PlistValue("7")}})));
    EXPECT_TRUE(store.removeObjectForKey("myToken"));

    UserDefaults restarted(store.path());
    EXPECT_FALSE(restarted.stringForKey("myToken"));
    EXPECT_EQ(restarted.integerForKey("loginType"), 3);
    EXPECT_TRUE(restarted.boolForKey("flag"));
    EXPECT_EQ(restarted.stringArrayForKey("history"), (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(restarted.dictionaryForKey("record"));
    EXPECT_EQ(*restarted.dictionaryForKey("record")->at("id").string(), "7");
    EXPECT_FALSE(restarted.loadProblem());
}

// Guards against absent or odd-kind values reading as anything but no value,
// 0 or false, and against numbers stored as text being unreadable.
TEST_F(UserDefaultsTest, ReadsOfAbsentAndConvertibleValues) {
    UserDefaults& store = UserDefaults::standard();
    EXPECT_FALSE(store.stringForKey("none"));
    EXPECT_EQ(store.integerForKey("none"), 0);
    EXPECT_FALSE(store.boolForKey("none"));
    store.setString("numeric", "42");
    store.setString("word", "abc");
    store.setObject("list", PlistValue(PlistValue::Array{PlistValue(1)}));
    EXPECT_EQ(store.integerForKey("numeric"), 42);
    EXPECT_TRUE(store.boolForKey("numeric"));
    EXPECT_EQ(store.integerForKey("word"), 0);
    EXPECT_FALSE(store.stringArrayForKey("list"));
    EXPECT_EQ(store.integerForKey("list"), 0);
    EXPECT_TRUE(store.setObject("numeric", PlistValue()));  // a missing value removes the key
    EXPECT_FALSE(store.hasKey("numeric"));
}

// Guards against a damaged settings file crashing start-up or being silently
// overwritten: it is set aside, reported, and the store starts empty.
TEST_F(UserDefaultsTest, DamagedFileIsSetAsideAndReported) {
    const std::string path = UserDefaults::standard().path();
    FileManager::createDirectory(path.substr(0, path.rfind('/')));
    for (const std::string& damaged : {std::string("<plist><dict><key>a</key>"), std::string("\x00\x01garbage", 9),
                                       std::string("<plist><array/></plist>")}) {
        ASSERT_TRUE(FileManager::writeFileAtomically(path, damaged));
        UserDefaults store(path);
        ASSERT_TRUE(store.loadProblem());
        EXPECT_NE(store.loadProblem()->find("set aside"), std::string::npos);
        EXPECT_TRUE(store.dictionaryRepresentation().empty());
        EXPECT_FALSE(FileManager::fileExists(path));
        EXPECT_TRUE(store.setString("k", "v"));
        EXPECT_EQ(UserDefaults(path).stringForKey("k"), "v");
        ASSERT_TRUE(FileManager::removeItem(path));
    }
    int asideFiles = 0;
    for (const auto& name : FileManager::contentsOfDirectory(path.substr(0, path.rfind('/')))) {
        asideFiles += name.find(".damaged-") != std::string::npos;
    }
    EXPECT_GE(asideFiles, 1);
}

// Guards against a settings file far larger than the application writes
// holding the start for seconds while it is parsed, and against losing it:
// one past the bound is set aside unread, its bytes whole, and a second one
// set aside in the same second keeps a name of its own; one at the bound is
// read.
TEST_F(UserDefaultsTest, OverlargeFileIsSetAsideUnreadAndKept) {
    const std::string path = UserDefaults::standard().path();
    const std::string folder = path.substr(0, path.rfind('/'));
    FileManager::createDirectory(folder);
    // A well-formed store of exactly `size` bytes, padded with a long value.
    auto storeOfSize = [](std::size_t size) {
        const std::string head = "<plist><dict><key>userID</key><string>7</string><key>pad</key><string>";
        const std::string tail = "</string></dict></plist>";
        return head + std::string(size - head.size() - tail.size(), 'x') + tail;
    };
    ASSERT_TRUE(FileManager::writeFileAtomically(path, storeOfSize(UserDefaults::kMaxFileBytes)));
    {
        UserDefaults atBound(path);
        EXPECT_EQ(atBound.stringForKey("userID"), "7");
        EXPECT_FALSE(atBound.loadProblem());
    }
    const std::string over = storeOfSize(UserDefaults::kMaxFileBytes + 1);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(FileManager::writeFileAtomically(path, over));
        UserDefaults store(path);
        EXPECT_FALSE(store.stringForKey("userID")) << "an overlarge file is not read";
        ASSERT_TRUE(store.loadProblem());
        EXPECT_NE(store.loadProblem()->find(std::to_string(over.size()) + " bytes"), std::string::npos)
            << *store.loadProblem();
        EXPECT_FALSE(FileManager::fileExists(path));
    }
    int kept = 0;
    for (const auto& name : FileManager::contentsOfDirectory(folder)) {
        if (name.find(".damaged-") == std::string::npos) continue;
        ++kept;
        EXPECT_EQ(FileManager::readFile(folder + "/" + name), over) << name;
    }
    EXPECT_EQ(kept, 2);
}

// Guards against lost writes or torn files when several threads write at once.
TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    UserDefaults& store = UserDefaults::standard();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 25; ++i) store.setInteger("k" + std::to_string(t) + "_" + std::to_string(i), i);
        });
    }
    for (auto& thread : threads) thread.join();
    UserDefaults restarted(store.path());
    EXPECT_EQ(restarted.dictionaryRepresentation().size(), 100u);
    EXPECT_EQ(restarted.integerForKey("k3_24"), 24);
}

// Guards against a value the file cannot carry corrupting the store.
TEST_F(UserDefaultsTest, UnwritableValueIsRefused) {
    UserDefaults& store = UserDefaults::standard();
    store.setString("good", "kept");
    EXPECT_FALSE(store.setString("bad", std::string("\x01")));
    EXPECT_FALSE(store.hasKey("bad"));
    EXPECT_EQ(UserDefaults(store.path()).stringForKey("good"), "kept");
}

// Guards against a poll that rewrites (and waits for the disk) when it sets
// what is already held, and against that shortcut keeping a value that a
// full disk never let reach the file: set again once there is room, it is
// written.
TEST_F(UserDefaultsTest, AnUnchangedValueIsNotWrittenAgainUnlessAWriteFailed) {
    test::FullDisk disk;
    const std::string file = disk.path() + "/settings.plist";
    UserDefaults store(file);
    auto inode = [&] {
        struct stat info {};
        return ::stat(file.c_str(), &info) == 0 ? info.st_ino : ino_t{0};
    };
    ASSERT_TRUE(store.setInteger("unread", 1));
    ASSERT_TRUE(store.synchronize());
    const ino_t written = inode();
    ASSERT_NE(written, ino_t{0});
    EXPECT_TRUE(store.setInteger("unread", 1));
    { UserDefaults reopened(file); }  // has whatever the first store holds pending written
    EXPECT_EQ(inode(), written) << "the same value was written again";

    ASSERT_TRUE(disk.fill());
    EXPECT_TRUE(store.setInteger("unread", 2));
    EXPECT_FALSE(store.synchronize()) << "a full disk took the write";
    EXPECT_EQ(store.integerForKey("unread"), 2);
    disk.makeRoom();
    EXPECT_TRUE(store.setInteger("unread", 2));
    EXPECT_EQ(UserDefaults(file).integerForKey("unread"), 2) << "the value held in memory never reached the file";
}

// Guards against a burst of settings (a sign-in sets a handful, a screen a
// few flags) writing and waiting for the disk once a set, on the caller's
// thread: a hundred sets in a row reach the file in a few writes, made on
// the store's own thread, and are read back at once meanwhile.
TEST_F(UserDefaultsTest, ABurstOfSetsIsWrittenInAFewWritesBehindTheCaller) {
    const std::string folder = Sandbox::rootPath() + "/burst";
    ASSERT_TRUE(FileManager::createDirectory(folder));
    const std::string file = folder + "/settings.plist";
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO), 0);
    {
        UserDefaults store(file);
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(store.setInteger("k" + std::to_string(i), i));
            ASSERT_EQ(store.integerForKey("k" + std::to_string(i)), i) << "a set is read back at once";
        }
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return FileManager::fileExists(file); }, 20));
    }  // a store that goes writes what it holds pending
    EXPECT_EQ(UserDefaults(file).dictionaryRepresentation().size(), 100u);
    int writes = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len > 0 && std::string(event->name) == "settings.plist") ++writes;
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    EXPECT_GE(writes, 1);
    EXPECT_LE(writes, 10) << "the burst was written set by set";
}

// Guards against a sign-in shown as kept before the disk has it: flush
// answers on the main queue once what is set is written, and says so when
// the disk refused it; the store keeps the value and a later flush, with
// room again, writes it.
TEST_F(UserDefaultsTest, FlushAnswersOnTheMainQueueWhetherTheDiskTookIt) {
    test::FullDisk disk;
    const std::string file = disk.path() + "/settings.plist";
    UserDefaults store(file);
    store.setDurableKeys({"userID"});
    auto flushed = [&] {
        std::optional<bool> answer;
        store.flush([&](bool written) {
            EXPECT_EQ(DispatchQueue::current(), DispatchQueue::main());
            answer = written;
        });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return answer.has_value(); }, 20));
        return answer.value_or(false);
    };
    ASSERT_TRUE(store.setString("userID", "7"));
    EXPECT_TRUE(flushed());
    EXPECT_EQ(UserDefaults(file).stringForKey("userID"), "7");

    ASSERT_TRUE(disk.fill());
    ASSERT_TRUE(store.setString("userID", "8"));
    EXPECT_FALSE(flushed()) << "a full disk took the sign-in";
    EXPECT_EQ(store.stringForKey("userID"), "8");
    disk.makeRoom();
    EXPECT_TRUE(flushed());
    EXPECT_EQ(UserDefaults(file).stringForKey("userID"), "8");
}

}  // namespace
}  // namespace qv
