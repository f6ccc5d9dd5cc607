// The seam through which a screen opens a screen of a subsystem above it:
// with no opener installed nothing opens and nothing breaks; with one, the
// helpers push what it makes on the source's stack, as they say.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/ScreenOpeners.h"
#include "app/core/UIViewControllerPushVC.h"
#include "platform/base/DeviceProfile.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UiTestFixture.h"
#include "platform/ui/ViewController.h"

namespace qv {
namespace {

// A screen that remembers what it was made for.
class MadeScreen : public ViewController {
public:
    explicit MadeScreen(std::string what) : what(std::move(what)) {}
    std::string what;
};

class ScreenOpenersTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        saved = ScreenOpeners::shared();
        ScreenOpeners::shared() = ScreenOpeners{};
        DeviceProfile::reset();
        source = std::make_shared<ViewController>();
        stack = std::make_shared<NavigationController>(source);
        window->setRootViewController(stack);
        advance(0.5);
    }
    void TearDown() override {
        window->setRootViewController(nullptr);
        ScreenOpeners::shared() = saved;
        DeviceProfile::reset();
        UiTestFixture::TearDown();
    }
    std::shared_ptr<MadeScreen> top() const {
        return std::dynamic_pointer_cast<MadeScreen>(stack->topViewController());
    }

    ScreenOpeners saved;
    std::shared_ptr<ViewController> source;
    std::shared_ptr<NavigationController> stack;
};

// Guards against a screen of a lower subsystem crashing, or pushing an empty
// screen, when the root has not installed the opener it asks for.
TEST_F(ScreenOpenersTest, MissingOpenersOpenNothing) {
    EXPECT_EQ(openScreen(ScreenOpeners::shared().userPage, "user page", std::string("8")), nullptr);
    EXPECT_EQ(openScreen(ScreenOpeners::shared().findList, "find list"), nullptr);
    goToProjectDetailVC(*source, *source, nullptr);
    goToMineVC(*source, *source, std::string("8"));
    goToFeedbackVC(*source, *source, "v1", "p1");
    goToCameraVC(*source, *source, "p1");
    pushUserPage(*source, "8");
    advance(0.5);
    EXPECT_EQ(stack->viewControllers().size(), 1u);
    EXPECT_EQ(source->presentedViewController(), nullptr);
}

// Guards against the helpers losing an argument on its way to the opener,
// pushing on the wrong stack, or showing the tab bar over the project page.
TEST_F(ScreenOpenersTest, HelpersPushWhatTheInstalledOpenersMake) {
    auto& openers = ScreenOpeners::shared();
    openers.userPage = [](const std::string& id) { return std::make_shared<MadeScreen>("user " + id); };
    openers.projectPage = [](std::shared_ptr<ProjectListModel> project) {
        return std::make_shared<MadeScreen>(project ? "project" : "no project");
    };
    openers.reportScreen = [](const std::string& video, const std::string& project) {
        return std::make_shared<MadeScreen>("report " + video + "/" + project);
    };
    struct Case {
        const char* name;
        std::function<void()> open;
        const char* made;
        bool hidesTabBar;
    };
    const std::vector<Case> cases = {
        {"user page", [&] { goToMineVC(*source, *source, std::string("8")); }, "user 8", false},
        {"user page from a row", [&] { pushUserPage(*source, "9"); }, "user 9", true},
        {"project page", [&] { goToProjectDetailVC(*source, *source, nullptr); }, "no project", true},
        {"report", [&] { goToFeedbackVC(*source, *source, "v1", "p1"); }, "report v1/p1", false},
        {"project report", [&] { goToFeedbackVC(*source, *source, "", "p2"); }, "report /p2", false},
    };
    for (const auto& c : cases) {
        c.open();
        advance(0.5);
        auto screen = top();
        ASSERT_NE(screen, nullptr) << c.name;
        EXPECT_EQ(screen->what, c.made) << c.name;
        EXPECT_EQ(screen->hidesBottomBarWhenPushed(), c.hidesTabBar) << c.name;
        stack->popToRootViewController(false);
        advance(0.5);
    }
}

// Guards against the recording screen opening on a simulator, or from the
// source instead of the receiver.
TEST_F(ScreenOpenersTest, RecorderIsPresentedFromTheReceiverOnDevicesOnly) {
    std::vector<ViewController*> presentedFrom;
    ScreenOpeners::shared().presentRecorder = [&](ViewController& from) { presentedFrom.push_back(&from); };
    auto receiver = std::make_shared<ViewController>();
    DeviceProfile profile;
    profile.machine = "x86_64";
    DeviceProfile::setCurrent(profile);
    goToCameraVC(*receiver, *source, "p1");
    EXPECT_TRUE(presentedFrom.empty());
    DeviceProfile::reset();
    goToCameraVC(*receiver, *source, "p1");
    ASSERT_EQ(presentedFrom.size(), 1u);
    EXPECT_EQ(presentedFrom[0], receiver.get());
}

}  // namespace
}  // namespace qv
