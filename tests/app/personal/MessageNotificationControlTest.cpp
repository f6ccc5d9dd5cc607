// The unread-count record and the poll's handling of the service's replies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/data/ServerConnection.h"
#include "app/personal/MessageCountModel.h"
#include "app/personal/MessageNotificationControl.h"
#include "platform/base/ManualClock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Timer.h"
#include "support/ServiceProcess.h"

namespace qv {
namespace {

// Guards against a negative count pulling the badge total below the other
// count, and against the archive losing or inventing counts.
TEST(MessageCountModel, SumIgnoresNegativeCountsAndArchiveRoundTrips) {
    struct Case {
        int64_t note, comment, sum;
    };
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    for (const Case& c : {Case{2, -1, 2}, Case{-5, -1, 0}, Case{0, 0, 0}, Case{40, 60, 100}, Case{kMax, 1, kMax},
                          Case{kMax, kMax, kMax}, Case{kMax, -1, kMax}, Case{-kMax - 1, 3, 3}}) {
        auto model = MessageCountModel::MessageWithCountNote(c.note, c.comment);
        EXPECT_EQ(model->countSum(), c.sum) << c.note << " " << c.comment;
        auto back = MessageCountModel::initWithCoder(model->encodeWithCoder());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->countNote(), c.note);
        EXPECT_EQ(back->countComment(), c.comment);
    }
    EXPECT_FALSE(MessageCountModel::initWithCoder(PlistValue(std::string("not a record"))));
    PlistValue::Dictionary partial;
    partial["countNote"] = std::string("many");
    auto read = MessageCountModel::initWithCoder(PlistValue(std::move(partial)));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->countNote(), 0);
    EXPECT_EQ(read->countComment(), 0);
}

class PollTest : public ::testing::Test {
protected:
    static constexpr const char* kPath = "api/v2/user/getnewmsgcount";

    void SetUp() override {
        Sandbox::useTemporaryRoot();
        RunLoop::main().cancelAll();
        RunLoop::main().setClock(std::make_shared<ManualClock>(1000.0));
        setVideoServerBaseURL(service.baseUrl());
        auto account = service.login("13900000002");
        AppSetting::saveUserID(account.uid);
        AppSetting::saveToken(account.token);
        observer = NotificationCenter::defaultCenter().addObserver(NotificationMessageReceived,
                                                                   [this](const Notification&) { ++received; });
    }
    void TearDown() override {
        observer.reset();
        RunLoop::main().cancelAll();
        setVideoServerBaseURL("");
    }
    // Starts a poller and waits until its first reply has been handled: a
    // reply that is announced, until it is; a refused one, which shows
    // nothing, a short while.
    std::shared_ptr<MessageNotificationControl> pollOnce(bool announced) {
        auto poller = MessageNotificationControl::run();
        EXPECT_TRUE(service.waitForRequests(kPath, 1));
        if (announced) EXPECT_TRUE(RunLoop::main().runUntil([&] { return received == 1; }, 20));
        else RunLoop::main().runUntil([] { return false; }, 0.3);
        return poller;
    }
    test::ServiceProcess service;
    ObserverToken observer;
    int received = 0;
};

// Guards against a reply that lacks one count keeping the previous value
// of that count instead of 0, and against the counts not being announced.
TEST_F(PollTest, StoresBothCountsOfEachReplyAndAnnouncesThem) {
    service.script({{"path", kPath}, {"resultcode", 200}, {"data", {{"noticecount", 3}, {"commentcount", 5}}}});
    service.script({{"path", kPath}, {"resultcode", 200}, {"data", {{"noticecount", "4"}}}});
    auto poller = pollOnce(true);
    auto stored = AppSetting::getUnReadMessageCountInfo<MessageCountModel>();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->countNote(), 3);
    EXPECT_EQ(stored->countComment(), 5);
    EXPECT_EQ(received, 1);

    poller->resumeTimer();
    RunLoop::main().drain();
    ASSERT_TRUE(service.waitForRequests(kPath, 2));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return received == 2; }, 20));
    stored = AppSetting::getUnReadMessageCountInfo<MessageCountModel>();
    EXPECT_EQ(stored->countNote(), 4);
    EXPECT_EQ(stored->countComment(), 0);
    const auto sent = service.requests(kPath);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["params"].value("uid", ""), *AppSetting::getUserID());
}

// Guards against a refused or failed poll changing the stored counts or
// showing anything.
TEST_F(PollTest, RefusedReplyChangesNothing) {
    AppSetting::saveUnReadMessageCountInfo(*MessageCountModel::MessageWithCountNote(1, 2));
    service.script({{"path", kPath}, {"resultcode", 201}, {"data", {{"noticecount", 7}, {"commentcount", 7}}}});
    auto poller = pollOnce(false);
    auto stored = AppSetting::getUnReadMessageCountInfo<MessageCountModel>();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->countNote(), 1);
    EXPECT_EQ(stored->countComment(), 2);
    EXPECT_EQ(received, 0);
}

// Guards against hostile counts: numbers far past any real count (as numbers,
// as texts, past the 64-bit range) used to overflow the badge total; they are
// held at the largest count, a negative one keeps its sign.
TEST_F(PollTest, HostileCountsAreHeldInRange) {
    constexpr int64_t kHeld = MessageCountModel::kMaxServiceCount;
    service.script({{"path", kPath},
                    {"resultcode", 200},
                    {"data", {{"noticecount", std::numeric_limits<int64_t>::max()}, {"commentcount", 1}}}});
    service.script({{"path", kPath},
                    {"resultcode", 200},
                    {"data", {{"noticecount", "-9223372036854775808"}, {"commentcount", 1e300}}}});
    auto poller = pollOnce(true);
    auto stored = AppSetting::getUnReadMessageCountInfo<MessageCountModel>();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->countNote(), kHeld);
    EXPECT_EQ(stored->countComment(), 1);
    EXPECT_EQ(stored->countSum(), kHeld + 1);

    poller->resumeTimer();
    RunLoop::main().drain();
    ASSERT_TRUE(service.waitForRequests(kPath, 2));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return received == 2; }, 20));
    stored = AppSetting::getUnReadMessageCountInfo<MessageCountModel>();
    EXPECT_EQ(stored->countNote(), -kHeld);
    EXPECT_EQ(stored->countComment(), kHeld);
    EXPECT_EQ(stored->countSum(), kHeld);
}

// Guards against a pause that stops the timer for good, and a resume that
// waits a whole interval before it polls.
TEST_F(PollTest, PauseMovesTheFiringAndResumeFiresAtOnce) {
    auto poller = MessageNotificationControl::run();
    ASSERT_TRUE(service.waitForRequests(kPath, 1));
    poller->cancalTimer();
    EXPECT_TRUE(poller->timer()->isValid());
    EXPECT_EQ(poller->timer()->fireDate(), Timer::distantFuture());
    poller->resumeTimer();
    RunLoop::main().drain();
    ASSERT_TRUE(service.waitForRequests(kPath, 2));
    EXPECT_DOUBLE_EQ(poller->timer()->fireDate(), RunLoop::main().now() + 120.0);
    // Both replies handled, so that no request is still out when the test ends.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return received == 2; }, 20));
}

// Guards against a new sign-in's unread mark waiting for the next firing of
// the two-minute poll: signing in asks for the counts at once (the clock
// stands still here, so no firing can be the one that asks).
TEST_F(PollTest, ASignInAsksForTheCountsAtOnce) {
    const std::string uid = *AppSetting::getUserID();
    AppSetting::removeUserID();
    service.script({{"path", kPath}, {"resultcode", 200}, {"data", {{"noticecount", 2}, {"commentcount", 1}}}});
    auto poller = MessageNotificationControl::run();
    RunLoop::main().drain();
    EXPECT_TRUE(service.requests(kPath).empty()) << "nobody signed in: nothing to ask";
    const double next = poller->timer()->fireDate();

    AppSetting::saveUserID(uid);
    NotificationCenter::defaultCenter().post(NotificationRegisterOrLoginSucceed);
    RunLoop::main().drain();
    ASSERT_TRUE(service.waitForRequests(kPath, 1));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return received == 1; }, 20));
    auto stored = AppSetting::getUnReadMessageCountInfo<MessageCountModel>();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->countSum(), 3);
    EXPECT_EQ(service.requests(kPath).at(0)["params"].value("uid", ""), uid);
    EXPECT_DOUBLE_EQ(next, RunLoop::main().now() + 120.0) << "the clock did not move";
    EXPECT_DOUBLE_EQ(poller->timer()->fireDate(), RunLoop::main().now() + 120.0);
}

}  // namespace
}  // namespace qv
