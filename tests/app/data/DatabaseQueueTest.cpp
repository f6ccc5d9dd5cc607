// The drafts saved on the database's queue: the answer on the main queue,
// the row as a save on the caller's thread leaves it, and a committed draft
// kept through a kill while the queue goes on writing.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/data/DBManagerTestSupport.h"
#include "app/data/DataSandbox.h"
#include "app/data/PostModel.h"
#include "app/data/SQLiteConnection.h"
#include "app/data/VideoModel.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/MainQueue.h"
#include "platform/base/RunLoop.h"

extern char** environ;

namespace qv {
namespace {

using namespace dbmanager_test;

class DatabaseQueueTest : public DataSandbox {};

constexpr const char* kChildRoot = "QV_DATABASE_QUEUE_CHILD_ROOT";
constexpr const char* kChildPipe = "QV_DATABASE_QUEUE_CHILD_PIPE";

std::vector<int64_t> listedRecordTimes() {
    std::vector<std::shared_ptr<PostModel>> drafts;
    std::vector<int64_t> times;
    if (!DBManager::readVideoDraftTo(drafts)) return times;
    for (const auto& draft : drafts) times.push_back(draft->videoModel->recordTime);
    std::sort(times.begin(), times.end());
    return times;
}

// Guards against a draft saved behind the caller's back answering before
// its row is in the table, off the main thread, or twice: the answer comes
// on the main queue once the row reads back, with the fields it was saved
// with, and a later change saved so updates that row instead of adding one.
TEST_F(DatabaseQueueTest, ASaveOnTheQueueAnswersOnTheMainQueueOnceTheRowIsThere) {
    ASSERT_TRUE(DBManager::createDefaultTableList_2_2_0());
    auto post = makePost(1500000000);
    post->videoModel->videoDes = "海边";
    auto save = [&] {
        std::optional<bool> saved;
        std::optional<std::vector<int64_t>> seen;
        DBManager::saveVideoDraft(*post, [&](bool ok) {
            EXPECT_EQ(DispatchQueue::current(), DispatchQueue::main());
            EXPECT_FALSE(saved.has_value()) << "answered twice";
            saved = ok;
            seen = listedRecordTimes();
        });
        // The caller's copy changes at once; the queue saves it as it was.
        post->videoModel->videoDes += "!";
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return saved.has_value(); }, 60));
        EXPECT_EQ(seen, std::vector<int64_t>{1500000000});
        return saved.value_or(false);
    };
    ASSERT_TRUE(save());
    std::vector<std::shared_ptr<PostModel>> drafts;
    ASSERT_TRUE(DBManager::readVideoDraftTo(drafts));
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0]->videoModel->videoDes, "海边");
    ASSERT_TRUE(save());
    drafts.clear();
    ASSERT_TRUE(DBManager::readVideoDraftTo(drafts));
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0]->videoModel->videoDes, "海边!");
}

// Guards against the start waiting for the disk on the main thread, and
// against anything reading a half-set-up database meanwhile: the set-up of
// a previous version's file (its draft table upgraded, its rows kept) runs
// on the database's queue; a reader on another thread started at once
// waits for it and lists the upgraded draft whole; a play counted meanwhile
// is counted after it; whenReady answers on the main queue once it is done,
// and at once after.
TEST_F(DatabaseQueueTest, TheStartSetsTheDatabaseUpBehindTheMainThread) {
    {
        RawDatabase raw(databasePath());
        raw.exec(kPreviousDraftTable);
        raw.exec(
            "INSERT INTO videodraft (userid, videodes, recordtime, videofolderpath) "
            "VALUES ('', '旧的', 1420000000123, '/recordMovie/1420000000123')");
    }
    ASSERT_TRUE(AppSetting::isFirstStartVersion_2_2_0());
    std::vector<std::string> order;
    DBManager::setUpInBackground();
    DBManager::whenReady([&] {
        EXPECT_EQ(DispatchQueue::current(), DispatchQueue::main());
        order.push_back("ready");
    });
    EXPECT_TRUE(DBManager::saveVideoPlayCountWithVideoID("77"));
    std::optional<std::vector<std::string>> read;
    DispatchQueue::global()->async([&read] {
        std::vector<std::shared_ptr<PostModel>> drafts;
        std::vector<std::string> descriptions;
        if (DBManager::readVideoDraftTo(drafts))
            for (const auto& d : drafts) descriptions.push_back(d->videoModel->videoDes + " " + d->htmlUrl);
        dispatchMainAsync([&read, descriptions] { read = descriptions; });
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return read.has_value() && !order.empty(); }, 60));
    EXPECT_TRUE(DBManager::isReady());
    EXPECT_EQ(*read, std::vector<std::string>{"旧的 "});
    EXPECT_FALSE(AppSetting::isFirstStartVersion_2_2_0());
    DBManager::whenReady([&] { order.push_back("again"); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return order.size() == 2; }, 60));
    EXPECT_EQ(order, (std::vector<std::string>{"ready", "again"}));
    DBManager::finishPlayCountWrites();
    EXPECT_EQ(DBManager::readVideoCountWithVideoID("77"), 1);
    RawDatabase raw(databasePath());
    EXPECT_EQ(raw.rows("SELECT playcount FROM videocount WHERE videoid = '77'"),
              (std::vector<std::vector<std::string>>{{"1"}}));
}

// Guards against a draft that the queue said was committed being lost, or
// the file left unreadable, when the process is killed (kill -9) while the
// queue still writes: a child process saves a draft, waits for the answer,
// keeps the queue writing drafts one after another without end, says so
// and is killed. The draft is listed afterwards, and the file is whole.
TEST_F(DatabaseQueueTest, ACommittedDraftSurvivesAKillWhileTheQueueWrites) {
    ASSERT_TRUE(DBManager::createDefaultTableList_2_2_0());
    DBManager::resetConnection();
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    std::vector<std::string> settings = {std::string(kChildRoot) + "=" + Sandbox::rootPath(),
                                         std::string(kChildPipe) + "=" + std::to_string(answer[1])};
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    for (auto& s : settings) env.push_back(s.data());
    env.push_back(nullptr);
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=DatabaseQueueChild.*";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, env.data()), 0);
    ::close(answer[1]);
    pollfd ready{answer[0], POLLIN, 0};
    char said = 0;
    const bool answered = ::poll(&ready, 1, 300 * 1000) == 1 && ::read(answer[0], &said, 1) == 1;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(answer[0]);
    ASSERT_TRUE(answered) << "the child never said its draft was saved";
    ASSERT_EQ(said, 'y') << "the child's draft was not saved";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended before the kill";

    std::string problem;
    EXPECT_FALSE(SQLiteConnection::isDamaged(databasePath(), problem)) << problem;
    const auto times = listedRecordTimes();
    EXPECT_TRUE(std::binary_search(times.begin(), times.end(), 42)) << "the committed draft is gone";
}

// The child of the test above, started by it alone (skipped otherwise).
TEST(DatabaseQueueChild, SavesADraftThenKeepsTheQueueWriting) {
    const char* root = std::getenv(kChildRoot);
    const char* pipe = std::getenv(kChildPipe);
    if (!root || !pipe) GTEST_SKIP() << "started by DatabaseQueueTest.ACommittedDraftSurvivesAKillWhileTheQueueWrites";
    Sandbox::useRoot(root);
    std::optional<bool> saved;
    DBManager::saveVideoDraft(*makePost(42), [&](bool ok) { saved = ok; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return saved.has_value(); }, 120));
    // Each save, once answered, sends the next: the queue never runs dry.
    int64_t next = 1000;
    std::function<void(bool)> more = [&](bool) { DBManager::saveVideoDraft(*makePost(next++), more); };
    for (int i = 0; i < 8; ++i) DBManager::saveVideoDraft(*makePost(next++), more);
    const char said = *saved ? 'y' : 'n';
    ASSERT_EQ(::write(std::atoi(pipe), &said, 1), 1);
    RunLoop::main().runUntil([] { return false; }, 600);  // until killed
}

}  // namespace
}  // namespace qv
