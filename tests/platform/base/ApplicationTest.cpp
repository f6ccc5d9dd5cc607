#include "platform/base/ApplicationDelegate.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Pasteboard.h"
#include "platform/base/RunLoop.h"
#include "platform/base/URLSchemeRegistry.h"
#include "support/ManualTime.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

class RecordingDelegate : public ApplicationDelegate {
public:
    bool didFinishLaunching() override { return log("launch"), true; }
    void didBecomeActive() override { log("active"); }
    void willResignActive() override { log("resign"); }
    void didEnterBackground() override { log("background"); }
    void willEnterForeground() override { log("foreground"); }
    bool openURL(const std::string& url, const std::string& source) override {
        log("open " + url + " from " + source);
        return false;
    }
    void log(const std::string& event) { events.push_back(event); }
    std::vector<std::string> events;
};

// Guards against life-cycle events not reaching the delegate and then the
// observers of the platform's notifications, arriving out of order, or
// leaving the state wrong.
TEST(ApplicationLifecycle, EventsReachTheDelegateAndMoveTheState) {
    ApplicationLifecycle::reset();
    EXPECT_FALSE(ApplicationLifecycle::launch());  // no delegate: nothing to launch
    auto delegate = std::make_shared<RecordingDelegate>();
    ApplicationLifecycle::setDelegate(delegate);
    std::vector<ObserverToken> tokens;
    for (const char* name : {UIApplicationDidBecomeActiveNotification, UIApplicationWillResignActiveNotification,
                             UIApplicationDidEnterBackgroundNotification})
        tokens.push_back(NotificationCenter::defaultCenter().addObserver(
            name, [&delegate, name](const Notification&) { delegate->log(std::string("note ") + name); }));
    EXPECT_TRUE(ApplicationLifecycle::launch());
    EXPECT_EQ(ApplicationLifecycle::state(), ApplicationLifecycle::State::Inactive);
    ApplicationLifecycle::becomeActive();
    EXPECT_EQ(ApplicationLifecycle::state(), ApplicationLifecycle::State::Active);
    ApplicationLifecycle::resignActive();
    ApplicationLifecycle::enterBackground();
    EXPECT_EQ(ApplicationLifecycle::state(), ApplicationLifecycle::State::Background);
    ApplicationLifecycle::enterForeground();
    ApplicationLifecycle::becomeActive();
    EXPECT_FALSE(ApplicationLifecycle::openURL("app://x", "other"));
    const std::string active = std::string("note ") + UIApplicationDidBecomeActiveNotification;
    EXPECT_EQ(delegate->events,
              (std::vector<std::string>{"launch", "active", active, "resign",
                                        std::string("note ") + UIApplicationWillResignActiveNotification, "background",
                                        std::string("note ") + UIApplicationDidEnterBackgroundNotification,
                                        "foreground", "active", active, "open app://x from other"}));
    ApplicationLifecycle::reset();
}

// Guards the road a window's host takes when the window is hidden, shown,
// or loses and takes the focus: the application hears the phone's events in
// the phone's order from whatever state it is in, nothing twice, and
// nothing before it was launched or after it ended.
TEST(ApplicationLifecycle, MovesToAStateThroughThePhonesEvents) {
    using State = ApplicationLifecycle::State;
    struct Case {
        std::vector<State> road;  // after launch and activation
        State target;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {{}, State::Background, {"resign", "background"}},
        {{}, State::Inactive, {"resign"}},
        {{}, State::Active, {}},
        {{State::Background}, State::Active, {"foreground", "active"}},
        {{State::Background}, State::Inactive, {"foreground"}},
        {{State::Background}, State::Background, {}},
        {{State::Inactive}, State::Background, {"background"}},
        {{State::Inactive}, State::Active, {"active"}},
        {{State::Background, State::Inactive}, State::Active, {"active"}},
    };
    for (const auto& c : cases) {
        ApplicationLifecycle::reset();
        auto delegate = std::make_shared<RecordingDelegate>();
        ApplicationLifecycle::setDelegate(delegate);
        ApplicationLifecycle::launch();
        ApplicationLifecycle::becomeActive();
        for (State s : c.road) ApplicationLifecycle::moveTo(s);
        delegate->events.clear();
        ApplicationLifecycle::moveTo(c.target);
        EXPECT_EQ(delegate->events, c.events) << "to " << int(c.target) << " after " << c.road.size() << " moves";
        EXPECT_EQ(ApplicationLifecycle::state(), c.target);
    }
    // Not launched, or ended: nothing is sent.
    ApplicationLifecycle::reset();
    auto delegate = std::make_shared<RecordingDelegate>();
    ApplicationLifecycle::setDelegate(delegate);
    ApplicationLifecycle::moveTo(State::Background);
    ApplicationLifecycle::launch();
    ApplicationLifecycle::terminate();
    ApplicationLifecycle::moveTo(State::Active);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"launch"}));
    EXPECT_EQ(ApplicationLifecycle::state(), State::NotRunning);
    ApplicationLifecycle::reset();
}

// Guards against URLs reaching an application that did not register their
// scheme, against a scheme's case mattering, and against delivery inside the
// caller instead of on the next pass of the main loop.
TEST(URLSchemeRegistry, OpensRegisteredSchemesOnTheMainLoop) {
    test::ManualTime time;
    URLSchemeRegistry registry;
    std::vector<std::string> opened;
    registry.registerScheme("wx123", "com.example.chat", [&](const std::string& url, const std::string& source) {
        opened.push_back(url + "|" + source);
        return true;
    });
    EXPECT_TRUE(registry.canOpenURL("WX123://oauth?code=1"));
    EXPECT_FALSE(registry.canOpenURL("wx1234://x"));
    EXPECT_FALSE(registry.canOpenURL("not a url"));
    EXPECT_FALSE(registry.canOpenURL(""));
    EXPECT_TRUE(registry.openURL("wx123://oauth?code=1", "com.qvideo.app"));
    EXPECT_FALSE(registry.openURL("other://x"));
    EXPECT_TRUE(opened.empty());
    RunLoop::main().drain();
    EXPECT_EQ(opened, (std::vector<std::string>{"wx123://oauth?code=1|com.qvideo.app"}));
    registry.unregisterScheme("WX123");
    EXPECT_FALSE(registry.canOpenURL("wx123://x"));
}

// Guards against web and store addresses going nowhere (the system's
// browser and store take them) and against an application that registered
// such a scheme losing it to the system.
TEST(URLSchemeRegistry, SystemTakesWebAndStoreAddresses) {
    test::ManualTime time;
    URLSchemeRegistry registry;
    const std::string web = "https://store.test/cn/app/id1?action=write-review";
    const std::string store = std::string(URLSchemeRegistry::kStoreScheme) + "://review?id=1";
    EXPECT_TRUE(registry.canOpenURL(web));
    EXPECT_TRUE(registry.canOpenURL("HTTP://x.test"));
    EXPECT_TRUE(registry.openURL(web));
    EXPECT_TRUE(registry.openURL(store));
    EXPECT_FALSE(registry.openURL("ftp://x.test"));
    EXPECT_EQ(registry.systemOpenedURLs(), (std::vector<std::string>{web, store}));

    std::vector<std::string> mine;
    registry.registerScheme("http", "browser", [&](const std::string& url, const std::string&) {
        mine.push_back(url);
        return true;
    });
    EXPECT_TRUE(registry.openURL("http://x.test/"));
    RunLoop::main().drain();
    EXPECT_EQ(mine, std::vector<std::string>{"http://x.test/"});
    EXPECT_EQ(registry.systemOpenedURLs().size(), 2u);
    registry.clear();
    EXPECT_TRUE(registry.systemOpenedURLs().empty());
}

// Guards against a withdrawn record lingering under its type (other types
// of the same item must stay) and against the persistent flag not sticking.
TEST(Pasteboard, RemovingATypeAndThePersistentFlag) {
    Pasteboard& board = Pasteboard::named("test.remove");
    board.setItems({{{"record", {1}}, {"other", {2}}}, {{"record", {3}}}});
    const auto before = board.changeCount();
    board.removeType("record");
    EXPECT_FALSE(board.dataForType("record"));
    EXPECT_EQ(board.dataForType("other"), (Pasteboard::Bytes{2}));
    EXPECT_EQ(board.items().size(), 1u);
    EXPECT_GT(board.changeCount(), before);
    const auto unchanged = board.changeCount();
    board.removeType("absent");
    EXPECT_EQ(board.changeCount(), unchanged);
    EXPECT_FALSE(board.isPersistent());
    board.setPersistent(true);
    EXPECT_TRUE(Pasteboard::named("test.remove").isPersistent());
    board.setPersistent(false);
    EXPECT_FALSE(board.isPersistent());
}

// Guards against pasteboards not being shared by name, items being merged
// instead of replaced, or the change count not moving.
TEST(Pasteboard, NamedBoardsAreSharedAndTyped) {
    Pasteboard& board = Pasteboard::named("test.board");
    EXPECT_EQ(&board, &Pasteboard::named("test.board"));
    EXPECT_NE(&board, &Pasteboard::general());
    const auto before = board.changeCount();
    board.setData({1, 2, 3}, "com.example.record");
    EXPECT_EQ(board.dataForType("com.example.record"), (Pasteboard::Bytes{1, 2, 3}));
    board.setString("链接");
    EXPECT_FALSE(board.dataForType("com.example.record"));
    EXPECT_EQ(board.string(), "链接");
    board.setItems({{{"a", {1}}}, {{"b", {2}}, {"a", {3}}}});
    EXPECT_EQ(board.dataForType("a"), (Pasteboard::Bytes{1}));
    EXPECT_EQ(board.dataForType("b"), (Pasteboard::Bytes{2}));
    board.clear();
    EXPECT_TRUE(board.items().empty());
    EXPECT_EQ(board.changeCount(), before + 4);
}

}  // namespace
}  // namespace qv
