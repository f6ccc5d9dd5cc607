// A loop at rest makes no wake-ups of its own: waiting for a condition that
// only its own work meets, it sleeps until work, a timer or a signal comes,
// and a signal reaches it through the signal watch, not through a poll.
#include "platform/base/RunLoop.h"
#include "platform/base/SignalWatch.h"
#include "platform/base/SteadyClock.h"
#include "platform/base/Timer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

// The test's own write: a write made on the thread named by holdWritesOf
// (once) waits, as a handler the scheduler stops just before its write
// would, until releaseHeldWrite; every other write is the usual one. All it
// does is safe in a signal handler.
namespace {
using WriteFunction = ssize_t (*)(int, const void*, size_t);
const WriteFunction usualWrite = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
std::atomic<pid_t> writerToHold{0};
std::atomic<bool> writeHeld{false}, writeReleased{false};
}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    const pid_t holding = writerToHold.load();
    if (holding != 0 && holding == static_cast<pid_t>(syscall(SYS_gettid))) {
        writerToHold = 0;
        writeHeld = true;
        // A bound, so that a test gone wrong ends.
        for (int i = 0; i < 60000 && !writeReleased; ++i) {
            const timespec ms = {0, 1000 * 1000};
            nanosleep(&ms, nullptr);
        }
    }
    return usualWrite ? usualWrite(fd, data, size) : syscall(SYS_write, fd, data, size);
}

namespace qv {
namespace {

void holdWritesOf(pid_t thread) {
    writeHeld = false;
    writeReleased = false;
    writerToHold = thread;
}

bool waitForHeldWrite(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!writeHeld && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return writeHeld;
}

void releaseHeldWrite() { writeReleased = true; }

}  // namespace
}  // namespace qv

namespace qv {
namespace {

class LoopAtRestTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().cancelAll();
        RunLoop::main().setClock(std::make_shared<SteadyClock>());
    }
    void TearDown() override { RunLoop::main().cancelAll(); }
    // Runs the first time the loop is about to wait (and never again).
    void onFirstWait(std::function<void()> work) {
        observer = RunLoop::main().addBeforeWaiting([this, work = std::move(work)] {
            if (std::exchange(waited, true)) return;
            work();
        });
    }
    ~LoopAtRestTest() override {
        if (observer) RunLoop::main().removeBeforeWaiting(observer);
    }

    std::uint64_t observer = 0;
    bool waited = false;
};

TEST_F(LoopAtRestTest, AnIdleLoopLooksAtItsConditionOnlyWhenWorkWakesIt) {
    // With nothing to do, the condition is looked at when the loop starts
    // and when its time is up (twice); a loop that polls looks many times.
    int looks = 0;
    EXPECT_FALSE(RunLoop::main().runUntilWoken([&] { return ++looks, false; }, 0.3));
    EXPECT_LE(looks, 3);
    // The polling loop, for comparison, looks again and again with nothing
    // to wake it (on a busy machine less often, so it is given the time).
    int polls = 0;
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return ++polls > 5; }, 10));

    // Work another thread posts once the loop waits, and a timer, end it.
    struct Case {
        const char* what;
        std::function<void(std::atomic<bool>&)> start;
    };
    std::thread poster;
    const Case cases[] = {
        {"posted from another thread",
         [&](std::atomic<bool>& done) {
             onFirstWait([&] { poster = std::thread([&] { RunLoop::main().post([&] { done = true; }); }); });
         }},
        {"a timer", [](std::atomic<bool>& done) { Timer::scheduled(0.05, false, [&](Timer&) { done = true; }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        waited = false;
        std::atomic<bool> done{false};
        looks = 0;
        c.start(done);
        EXPECT_TRUE(RunLoop::main().runUntilWoken([&] { return ++looks, done.load(); }, 30));
        EXPECT_LE(looks, 4);
        if (poster.joinable()) poster.join();
        if (observer) RunLoop::main().removeBeforeWaiting(std::exchange(observer, 0));
    }
}

TEST_F(LoopAtRestTest, ASignalEndsALoopWaitingWithoutATimerAndTheOldHandlerComesBack) {
    struct sigaction before = {};
    ASSERT_EQ(sigaction(SIGUSR1, nullptr, &before), 0);
    {
        int got = 0;
        SignalWatch watch({SIGUSR1}, [&](int signal) { got = signal; });
        ASSERT_TRUE(watch.isWatching());
        std::thread sender;
        onFirstWait([&] { sender = std::thread([] { kill(getpid(), SIGUSR1); }); });
        int looks = 0;
        EXPECT_TRUE(RunLoop::main().runUntilWoken([&] { return ++looks, got != 0; }, 30));
        EXPECT_EQ(got, SIGUSR1);
        EXPECT_LE(looks, 4);
        sender.join();
    }
    struct sigaction after = {};
    ASSERT_EQ(sigaction(SIGUSR1, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// Runs the body of the test on one thread, with SIGUSR2 held back from it
// (and from the watches' threads, which it starts) and a quiet handler
// between watches, and a thread of its own that takes the signal.
class SignalWatchEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().cancelAll();
        struct sigaction quiet = {};
        quiet.sa_handler = [](int) {};
        sigemptyset(&quiet.sa_mask);
        ASSERT_EQ(sigaction(SIGUSR2, &quiet, &before), 0);
        sigemptyset(&usr2);
        sigaddset(&usr2, SIGUSR2);
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr2, &mask), 0);
        receiver = std::thread([this] {
            pthread_sigmask(SIG_UNBLOCK, &usr2, nullptr);
            receiverId = static_cast<pid_t>(syscall(SYS_gettid));
            while (!stop) std::this_thread::yield();
        });
        while (receiverId == 0) std::this_thread::yield();
    }
    void TearDown() override {
        stop = true;
        receiver.join();
        pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        sigaction(SIGUSR2, &before, nullptr);
        RunLoop::main().cancelAll();
    }

    struct sigaction before = {};
    sigset_t usr2 = {}, mask = {};
    std::atomic<bool> stop{false};
    std::atomic<pid_t> receiverId{0};
    std::thread receiver;
};

// A handler held just before its write, as the scheduler may stop one, while
// the watch ends: the watch waits for it, and what it writes reaches no
// descriptor opened meanwhile (one that takes the number the watch's pipe
// had).
TEST_F(SignalWatchEndTest, AHandlerAboutToWriteAsTheWatchEndsWritesNoDescriptorOpenedMeanwhile) {
    auto watch = std::make_unique<SignalWatch>(std::initializer_list<int>{SIGUSR2}, [](int) {});
    ASSERT_TRUE(watch->isWatching());
    holdWritesOf(receiverId);
    pthread_kill(receiver.native_handle(), SIGUSR2);
    ASSERT_TRUE(waitForHeldWrite(30)) << "the handler never wrote";
    std::atomic<bool> ended{false};
    std::thread ender([&] {
        watch.reset();
        ended = true;
    });
    // A watch that does not wait has closed its pipe well before this.
    for (int i = 0; i < 50 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(ended) << "the watch ended while a handler was about to write to its pipe";
    int opened[2];
    ASSERT_EQ(pipe2(opened, O_NONBLOCK | O_CLOEXEC), 0);
    releaseHeldWrite();
    ender.join();
    unsigned char byte = 0;
    EXPECT_EQ(read(opened[0], &byte, 1), -1) << "the handler wrote " << int(byte) << " into a pipe opened meanwhile";
    close(opened[0]);
    close(opened[1]);
}

// Signals arrive on the receiver again and again while watches come and go
// on this thread: every handler is done with a watch's pipe before it
// closes (the thread sanitizer and repeated runs look at this one).
TEST_F(SignalWatchEndTest, WatchesComeAndGoWhileSignalsArrive) {
    std::thread sender([&] {
        while (!stop) pthread_kill(receiver.native_handle(), SIGUSR2);
    });
    int strays = 0;
    for (int round = 0; round < 100; ++round) {
        {
            SignalWatch watch({SIGUSR2}, [](int) {});
        }
        int opened[2];
        ASSERT_EQ(pipe2(opened, O_NONBLOCK | O_CLOEXEC), 0);
        {
            SignalWatch watch({SIGUSR2}, [](int) {});
        }
        unsigned char byte;
        if (read(opened[0], &byte, 1) == 1) ++strays;
        close(opened[0]);
        close(opened[1]);
    }
    stop = true;
    sender.join();
    EXPECT_EQ(strays, 0) << "a handler wrote into a pipe opened after its watch ended";
}

}  // namespace
}  // namespace qv
