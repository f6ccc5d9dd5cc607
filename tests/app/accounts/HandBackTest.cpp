// The video hand-back to the messenger and the chat target: the answer is a
// keyed archive an independent reader accepts, the callback URL goes out,
// an unreachable messenger leaves no item behind, and a second answer does
// nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/accounts/QuelmoShareTypeModel.h"
#include "app/accounts/ShareLocalDataManager.h"
#include "platform/base/KeyedArchive.h"
#include "platform/base/Pasteboard.h"
#include "platform/base/RunLoop.h"
#include "platform/base/URLSchemeRegistry.h"

namespace qv {
namespace {

constexpr const char* kMessengerScheme = "qvtestmessenger";

class HandBackTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().cancelAll();
        URLSchemeRegistry::shared().unregisterScheme(kMessengerScheme);
        Pasteboard::general().clear();
        Pasteboard::general().setPersistent(false);
        manager.handleShareLocalDataRequestURL(std::string("QuellmoVideoShareLocalData900000001://?") +
                                               kMessengerScheme + "#entry-7");
    }
    void TearDown() override {
        URLSchemeRegistry::shared().unregisterScheme(kMessengerScheme);
        Pasteboard::general().clear();
        Pasteboard::general().setPersistent(false);
        RunLoop::main().cancelAll();
    }
    // The stand-in messenger: records the URLs it is opened with.
    void installMessenger() {
        URLSchemeRegistry::shared().registerScheme(kMessengerScheme, "messenger",
                                                   [this](const std::string& url, const std::string&) {
                                                       opened.push_back(url);
                                                       return true;
                                                   });
    }
    std::optional<Pasteboard::Bytes> record() const {
        return Pasteboard::general().dataForType(ShareLocalDataManager::pasteboardType());
    }

    ShareLocalDataManager manager;
    std::vector<std::string> opened;
};

KeyedValue clip() {
    return KeyedValue(KeyedValue::Dictionary{{"videoData", KeyedValue(KeyedValue::Bytes{0, 0, 0, 0x18, 'f', 't'})},
                                             {"times", KeyedValue(9.5f)}});
}

// Guards against an answer the messenger cannot find: the record must lie
// under the bundle identifier's type, persistent, and the callback URL must
// carry the entry flag and the pasteboard's name in that order.
TEST_F(HandBackTest, AnswerPutsTheArchiveOnThePasteboardAndOpensTheCallback) {
    installMessenger();
    manager.sendDataToApplication(clip());
    EXPECT_FALSE(manager.isShareLocalData);
    EXPECT_EQ(ShareLocalDataManager::pasteboardType(), "com.qvideo.app.shareLocalData");
    ASSERT_TRUE(record());
    EXPECT_TRUE(Pasteboard::general().isPersistent());
    auto root = KeyedUnarchiver::unarchiveObjectWithData(*record());
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, clip());
    EXPECT_EQ(root->find("times")->type(), KeyedValue::Type::Float);
    RunLoop::main().runUntil([&] { return !opened.empty(); }, 5);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::string(kMessengerScheme) + "://?entry-7#" + Pasteboard::general().name());
}

// Guards against an abandoned recording that leaves the messenger waiting:
// the answer is an archive of nothing, and the messenger is still opened.
TEST_F(HandBackTest, AbandonedRecordingAnswersWithNothing) {
    installMessenger();
    manager.sendDataToApplication();
    ASSERT_TRUE(record());
    auto root = KeyedUnarchiver::unarchiveObjectWithData(*record());
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->isNil());
    RunLoop::main().runUntil([&] { return !opened.empty(); }, 5);
    EXPECT_EQ(opened.size(), 1u);
}

// Guards against a clip left on a persistent pasteboard when nobody can
// take it, and against a second answer sending the clip again.
TEST_F(HandBackTest, UnreachableMessengerWithdrawsTheItemAndAnswersOnce) {
    manager.sendDataToApplication(clip());
    EXPECT_FALSE(record());
    EXPECT_FALSE(Pasteboard::general().isPersistent());
    EXPECT_FALSE(manager.isShareLocalData);

    installMessenger();
    const auto changes = Pasteboard::general().changeCount();
    manager.sendDataToApplication(clip());
    EXPECT_EQ(Pasteboard::general().changeCount(), changes);
    EXPECT_FALSE(record());
    RunLoop::main().runUntil([] { return false; }, 0.05);
    EXPECT_TRUE(opened.empty());
}

// Guards against an archive only our own reader accepts: Python's plistlib
// reads the record on the pasteboard with the standard layout and sees
// "times" as the float it was.
TEST_F(HandBackTest, IndependentReaderReadsTheRecord) {
    if (std::system("python3 -c 'import plistlib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    installMessenger();
    manager.sendDataToApplication(clip());
    ASSERT_TRUE(record());
    const auto dir = std::filesystem::temp_directory_path();
    const std::string path = (dir / ("handback-" + std::to_string(::getpid()))).string();
    const std::string script = path + ".py";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(record()->data()), static_cast<std::streamsize>(record()->size()));
    std::ofstream(script) << R"PY(
import plistlib, sys
top = plistlib.load(open(sys.argv[1], 'rb'))
objs = top['$objects']
root = objs[top['$top']['root'].data]
keys = [objs[k.data] for k in root['NS.keys']]
vals = [objs[v.data] for v in root['NS.objects']]
print(top['$archiver'], top['$version'], objs[0], objs[root['$class'].data]['$classname'], keys, vals[0].hex(), vals[1])
)PY";
    std::string out;
    if (FILE* pipe = ::popen(("python3 " + script + " " + path).c_str(), "r")) {
        char buffer[1024];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    std::filesystem::remove(path);
    std::filesystem::remove(script);
    EXPECT_EQ(out, "NSKeyedArchiver 100000 $null NSDictionary ['videoData', 'times'] 000000186674 9.5\n");
}

// Guards against a chat target that outlives the share it was meant for.
TEST(QuelmoShareTypeModel, ReleaseEmptiesTheTarget) {
    QuelmoShareTypeModel model;
    model.assignWithString("session900000001://id=friend 42&type=1");
    EXPECT_EQ(model.ID, "friend42");
    EXPECT_EQ(model.type, 1);
    model.releaseModel();
    EXPECT_EQ(model.ID, "");
    EXPECT_EQ(model.type, 0);
    model.assignWithString("session900000001://id=x&type=4");
    EXPECT_EQ(model.ID, "x");
    EXPECT_EQ(model.type, 0);
}

}  // namespace
}  // namespace qv
