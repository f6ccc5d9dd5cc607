// Weak handles carried across threads: a reply posted back to the main
// loop finds its receiver while it lives and nothing once it is gone, and
// a handle read off its owner's thread is caught.
#include "platform/base/WeakHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/base/MainQueue.h"
#include "platform/base/RunLoop.h"

namespace qv {
namespace {

class Receiver {
public:
    void start(std::atomic<int>& sent) {
        std::thread([handle = handles_.handle(), &sent] {
            dispatchMainAsync([handle] {
                if (Receiver* self = handle.get()) ++self->replies;
            });
            ++sent;
        }).detach();
    }
    int replies = 0;
    WeakHandleFactory<Receiver> handles_{this};
};

// A worker's reply reaches a living receiver; the reply to a receiver gone
// meanwhile, or whose handles were invalidated, does nothing (under the
// address sanitizer, a use after free would fail here).
TEST(WeakHandle, AReplyFindsItsReceiverOrNothing) {
    struct Case {
        const char* what;
        bool destroy;
        bool invalidate;
        int replies;
    };
    for (const Case& c :
         {Case{"alive", false, false, 1}, Case{"destroyed", true, false, 0}, Case{"invalidated", false, true, 0}}) {
        SCOPED_TRACE(c.what);
        auto receiver = std::make_unique<Receiver>();
        std::atomic<int> sent{0};
        receiver->start(sent);
        while (sent.load() == 0) std::this_thread::yield();
        if (c.invalidate) receiver->handles_.invalidateHandles();
        if (c.destroy) receiver.reset();
        RunLoop::main().drain();
        if (receiver) {
            EXPECT_EQ(receiver->replies, c.replies);
        }
    }
}

TEST(WeakHandle, EmptyAndCopiedHandles) {
    WeakHandle<int> none;
    EXPECT_EQ(none.get(), nullptr);
    int value = 7;
    auto factory = std::make_unique<WeakHandleFactory<int>>(&value);
    EXPECT_FALSE(factory->hasHandles());
    WeakHandle<int> first = factory->handle();
    WeakHandle<int> copy = first;
    EXPECT_TRUE(factory->hasHandles());
    EXPECT_EQ(copy.get(), &value);
    factory.reset();
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_FALSE(copy);
}

// Read on a worker, a handle could hand out an object its owner is
// destroying at that moment: the check stops it.
TEST(WeakHandle, ReadOffTheOwnersThreadIsCaught) {
    if (!checksAreFatal()) GTEST_SKIP() << "a failed check is only logged in this build";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int value = 7;
    WeakHandleFactory<int> factory(&value);
    WeakHandle<int> handle = factory.handle();
    EXPECT_DEATH(std::thread([handle] { (void)handle.get(); }).join(), "failed check: .* in get");
}

}  // namespace
}  // namespace qv
