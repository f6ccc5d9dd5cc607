/*
 * Drives view controllers through presentation, pushes, pops, tab selection and bar changes, and
 * checks what they are told and in what order. Screen1 controllers append "name.event" entries to
 * one shared journal. A test reads it with take(), which also empties it, so an expectation covers
 * just what happened since the previous take. Did-callbacks of presentations and pushes come later
 * than the call, so tests advance the clock or drain the main run loop before expecting them.
 * StatusBarScreen and ListScreen keep out of the journal and expose state for the test to read
 * instead.
 */
#include <gtest/gtest.h>

#include "UiTestFixture.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewController.h"

namespace qv {
namespace {

// The function-local static is one list for every controller, so entries from different screens
// keep their relative order. It outlives a single test.
std::vector<std::string>& journal() {
    static std::vector<std::string> j;
    return j;
}

// The name prefix tells the screens apart in the journal: Screen1("A") appearing gives
// "A.willAppear", then "A.didAppear".
class Screen1 : public ViewController {
public:
    explicit Screen1(std::string name) : name_(std::move(name)) {}
    void viewDidLoad() override { journal().push_back(name_ + ".load"); }
    void viewWillAppear(bool) override { journal().push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { journal().push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { journal().push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { journal().push_back(name_ + ".didDisappear"); }

private:
    std::string name_;
};

class ControllerTest : public UiTestFixture {
protected:
    // Without the clear, entries left by an earlier test would turn up in this test's first
    // take().
    void SetUp() override {
        UiTestFixture::SetUp();
        journal().clear();
    }
    // Copies before clearing, since journal() returns a reference to the list being emptied.
    std::vector<std::string> take() {
        auto j = journal();
        journal().clear();
        return j;
    }
};

// Present and dismiss must call the appearance callbacks in the platform's order,
// the did-callbacks and the completion only after the transition.
TEST_F(ControllerTest, PresentAndDismissAppearanceOrder) {
    auto a = std::make_shared<Screen1>("A");
    window->setRootViewController(a);
    EXPECT_EQ(take(), (std::vector<std::string>{"A.load", "A.willAppear", "A.didAppear"}));
    auto b = std::make_shared<Screen1>("B");
    bool presented = false;
    a->presentViewController(b, true, [&] { presented = true; });
    // The will-callbacks run inside the call, after B's view is loaded; the did-callbacks wait for
    // the transition to end.
    EXPECT_EQ(take(), (std::vector<std::string>{"B.load", "A.willDisappear", "B.willAppear"}));
    EXPECT_FALSE(presented);
    EXPECT_TRUE(ViewController::anyPresentationUnderWay()) << "a script's wait-still waits for it";
    EXPECT_EQ(a->presentedViewController(), b);
    EXPECT_EQ(b->presentingViewController(), a);
    advance(ViewController::kTransitionDuration);
    // Here the arriving screen's did-callback comes first; for a push and for a dismissal the
    // leaving screen's comes first.
    EXPECT_EQ(take(), (std::vector<std::string>{"B.didAppear", "A.didDisappear"}));
    EXPECT_TRUE(presented);
    EXPECT_FALSE(ViewController::anyPresentationUnderWay());
    EXPECT_EQ(host->topViewController(), b);
    // A second presentation while one is up is refused.
    a->presentViewController(std::make_shared<Screen1>("C"), false);
    // Gives a presentation of C, had it been accepted, time to finish before the check.
    advance(1);
    EXPECT_EQ(a->presentedViewController(), b);
    // Empties the journal so that the next take() holds the dismissal alone.
    take();

    bool dismissed = false;
    b->dismissViewController(false, [&] { dismissed = true; });
    EXPECT_EQ(take(), (std::vector<std::string>{"B.willDisappear", "A.willAppear"}));
    // Even without animation the dismissal ends on a later turn of the run loop, so it counts as
    // under way until the drain.
    EXPECT_TRUE(ViewController::anyPresentationUnderWay());
    RunLoop::main().drain();
    EXPECT_EQ(take(), (std::vector<std::string>{"B.didDisappear", "A.didAppear"}));
    EXPECT_TRUE(dismissed);
    EXPECT_FALSE(ViewController::anyPresentationUnderWay());
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(b->presentingViewController(), nullptr);
    EXPECT_EQ(host->topViewController(), a);
    EXPECT_EQ(b->view()->window(), nullptr);
}

// Push and pop must call the appearance callbacks in order and keep the stack and bar right.
TEST_F(ControllerTest, PushAndPopAppearanceOrder) {
    auto root = std::make_shared<Screen1>("R");
    root->setTitle("首页");
    auto nav = std::make_shared<NavigationController>(root);
    window->setRootViewController(nav);
    // The navigation controller passes its own appearance on to its root; not being a Screen1, it
    // leaves no entry itself.
    EXPECT_EQ(take(), (std::vector<std::string>{"R.load", "R.willAppear", "R.didAppear"}));
    auto next = std::make_shared<Screen1>("N");
    next->setTitle("详情");
    nav->pushViewController(next, true);
    EXPECT_EQ(take(), (std::vector<std::string>{"N.load", "R.willDisappear", "N.willAppear"}));
    advance(ViewController::kTransitionDuration);
    EXPECT_EQ(take(), (std::vector<std::string>{"R.didDisappear", "N.didAppear"}));
    EXPECT_EQ(next->navigationController(), nav);
    EXPECT_EQ(host->topViewController(), next);
    auto texts = host->visibleTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "详情"), texts.end());

    auto popped = nav->popViewController(true);
    EXPECT_EQ(popped, next);
    EXPECT_EQ(take(), (std::vector<std::string>{"N.willDisappear", "R.willAppear"}));
    advance(ViewController::kTransitionDuration);
    EXPECT_EQ(take(), (std::vector<std::string>{"N.didDisappear", "R.didAppear"}));
    EXPECT_EQ(next->parentViewController(), nullptr);
    // With only the root left there is nothing to pop: the result is null and R stays, as the pop
    // to root below relies on.
    EXPECT_EQ(nav->popViewController(false), nullptr);

    // Pop to root drops every controller above it; only the top one is told.
    auto c1 = std::make_shared<Screen1>("C1"), c2 = std::make_shared<Screen1>("C2");
    nav->pushViewController(c1, false);
    nav->pushViewController(c2, false);
    RunLoop::main().drain();
    take();
    auto dropped = nav->popToRootViewController(false);
    // Both C1 and C2 are returned, but C1 was already covered by C2, so it has no disappearance
    // left to report.
    EXPECT_EQ(dropped.size(), 2u);
    RunLoop::main().drain();
    EXPECT_EQ(take(), (std::vector<std::string>{"C2.willDisappear", "R.willAppear", "C2.didDisappear", "R.didAppear"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// A pushed controller that hides the bottom bar must hide the tab bar; the delegate decides taps.
TEST_F(ControllerTest, TabBarSelectionAndHiddenBottomBar) {
    struct Delegate : TabBarControllerDelegate {
        bool allow = true;
        int selected = 0;
        bool shouldSelectViewController(TabBarController&, ViewController&) override { return allow; }
        void didSelectViewController(TabBarController&, ViewController&) override { ++selected; }
    };
    auto tabs = std::make_shared<TabBarController>();
    // The first tab is a navigation stack so that a screen can be pushed inside it further down.
    auto one = std::make_shared<NavigationController>(std::make_shared<Screen1>("T1"));
    auto two = std::make_shared<Screen1>("T2");
    one->setTitle("我的");
    two->setTitle("发现");
    tabs->setViewControllers({one, two});
    auto delegate = std::make_shared<Delegate>();
    tabs->setDelegate(delegate);
    window->setRootViewController(tabs);
    take();
    delegate->allow = false;
    host->tap(*tabs->tabBar()->buttons()[1]);
    EXPECT_EQ(tabs->selectedIndex(), 0u);
    delegate->allow = true;
    host->tap(*tabs->tabBar()->buttons()[1]);
    EXPECT_EQ(tabs->selectedIndex(), 1u);
    EXPECT_EQ(delegate->selected, 1);
    // This take() spans both taps, so it also shows that the refused one caused no callbacks. T2's
    // view is loaded only on its first selection, after T1 is told it will disappear.
    EXPECT_EQ(take(), (std::vector<std::string>{"T1.willDisappear", "T2.load", "T2.willAppear", "T1.didDisappear",
                                                "T2.didAppear"}));
    tabs->setSelectedIndex(0);
    // Selecting from code is not reported to the delegate: the count stays at 1 from the tap.
    EXPECT_EQ(delegate->selected, 1);
    auto pushed = std::make_shared<Screen1>("P");
    pushed->setHidesBottomBarWhenPushed(true);
    // Tab 0 is selected again by now, so the push happens in the stack on show.
    one->pushViewController(pushed, false);
    EXPECT_TRUE(tabs->tabBar()->isHidden());
    one->popViewController(false);
    EXPECT_FALSE(tabs->tabBar()->isHidden());
}

// Guards against a screen that wants the status bar hidden showing it: the
// bar hides as the screen is about to appear, in a navigation stack too,
// and a screen without the wish leaves the bar as it is.
class StatusBarScreen : public ViewController {
public:
    explicit StatusBarScreen(bool hide) : hide_(hide) {}
    bool prefersStatusBarHidden() const override { return hide_; }
    // Sampled inside the callback, so it tells a bar hidden beforehand from one hidden only
    // afterwards.
    bool hiddenWhenWillAppear = false;
    void viewWillAppear(bool) override { hiddenWhenWillAppear = StatusBar::isHidden(); }

private:
    bool hide_;
};

TEST_F(ControllerTest, ScreenHidesTheStatusBarAsItAppears) {
    // The status bar's state is static and would carry over between tests, hence a reset at both
    // ends.
    StatusBar::reset();
    auto plain = std::make_shared<StatusBarScreen>(false);
    auto nav = std::make_shared<NavigationController>(plain);
    window->setRootViewController(nav);
    advance(0.5);
    EXPECT_FALSE(StatusBar::isHidden());
    auto hiding = std::make_shared<StatusBarScreen>(true);
    nav->pushViewController(hiding, false);
    EXPECT_TRUE(hiding->hiddenWhenWillAppear);
    EXPECT_TRUE(StatusBar::isHidden());
    // Shown by hand, the bar must stay shown when the pop returns to the plain screen.
    StatusBar::setHidden(false);
    nav->popViewController(false);
    EXPECT_FALSE(StatusBar::isHidden());
    // Pushing the same controller again shows that its wish is applied at each appearance, not
    // just the first.
    nav->pushViewController(hiding, false);
    EXPECT_TRUE(StatusBar::isHidden());
    StatusBar::reset();
}

// Guards against content hidden under a translucent bar: the screen's scroll
// view starts below the bar (the bar's 64 points of status and navigation),
// and only that one scroll view, only once, only while the bar covers it.
class ListScreen : public ViewController {
public:
    ListScreen(bool scrollIsRoot, bool adjusts) : scrollIsRoot_(scrollIsRoot) {
        setAutomaticallyAdjustsScrollViewInsets(adjusts);
    }
    void loadView() override {
        list = View::make<ScrollView>(Rect(0, 0, 320, 568));
        list->setContentSize({320, 2000});
        // The bottom inset of 10 shows whether the adjustment keeps the insets the screen set
        // itself.
        list->setContentInset({0, 0, 10, 0});
        if (scrollIsRoot_) {
            setView(list);
            return;
        }
        setView(View::make(Rect(0, 0, 320, 568)));
        view()->addSubview(list);
        // This one also lies under the bar, so its position alone would not exempt it; it is
        // merely not the first.
        second = View::make<ScrollView>(Rect(0, 0, 320, 100));
        view()->addSubview(second);
    }
    // Filled by loadView(); second stays null when the list is itself the root view.
    std::shared_ptr<ScrollView> list, second;

private:
    bool scrollIsRoot_;
};

TEST_F(ControllerTest, ScrollContentStartsBelowATranslucentBar) {
    struct Case {
        const char* name;
        bool scrollIsRoot, adjusts, translucent;
        double top;  // expected top inset
    };
    for (const Case& c : {Case{"root scroll view", true, true, true, 64}, Case{"first subview", false, true, true, 64},
                          Case{"flag off", false, false, true, 0}, Case{"opaque bar", false, true, false, 0}}) {
        SCOPED_TRACE(c.name);
        auto root = std::make_shared<Screen1>("root");
        auto nav = std::make_shared<NavigationController>(root);
        nav->navigationBar()->setTranslucent(c.translucent);
        window->setRootViewController(nav);
        auto screen = std::make_shared<ListScreen>(c.scrollIsRoot, c.adjusts);
        nav->pushViewController(screen, false);
        // With the 64-point bar this is {64, 0, 10, 0}; with the flag off or an opaque bar, {0, 0,
        // 10, 0}.
        EXPECT_EQ(screen->list->contentInset(), (EdgeInsets{c.top, 0, 10, 0}));
        // An offset of -64 puts the content's top edge 64 points down, just below the bar.
        EXPECT_EQ(screen->list->contentOffset().y, -c.top) << "resting at the new top";
        EXPECT_EQ(screen->list->scrollIndicatorInsets().top, c.top);
        if (screen->second) {
            EXPECT_EQ(screen->second->contentInset().top, 0) << "only the first scroll view";
        }
        // Laid out again: nothing added twice.
        nav->setNavigationBarHidden(false, false);
        EXPECT_EQ(screen->list->contentInset().top, c.top);
        // The bar hidden: the inset given back, a list scrolled into its
        // content stays where it is.
        screen->list->setContentOffset({0, 300});
        nav->setNavigationBarHidden(true, false);
        EXPECT_EQ(screen->list->contentInset(), (EdgeInsets{0, 0, 10, 0}));
        // At 300 the list is scrolled away from its top, so giving back the inset must not shift
        // what is being read.
        EXPECT_EQ(screen->list->contentOffset().y, 300);
        // Takes this case's controllers off the window before the next case builds its own.
        window->setRootViewController(nullptr);
    }
}

}  // namespace
}  // namespace qv
