// The create form against the service stand-in: the name checks and their
// order, what is sent, where a success lands, the service's limit, the
// login gate, and a reply that outlives its opener.
#include <gtest/gtest.h>

#include "ProjectFormFixture.h"
#include "app/accounts/LoginEngine.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/data/ProjectListModel.h"
#include "app/projects/CreateNewPjViewController.h"
#include "app/projects/ProjectCircleBtn.h"
#include "app/projects/ShowSelectionCell.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Switch.h"

namespace qv {
namespace {

std::string repeat(const std::string& unit, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += unit;
    return s;
}

class Opener : public ViewController, public CreateNewPjViewControllerDelegate {
public:
    void createNewPjSucceedWithModel(const std::shared_ptr<ProjectListModel>& model) override {
        created.push_back(model);
    }
    std::vector<std::shared_ptr<ProjectListModel>> created;
};

class CreateNewPjTest : public ProjectFormTest {
protected:
    std::shared_ptr<CreateNewPjViewController> open(bool fromChooser = false) {
        opener = std::make_shared<Opener>();
        push(opener);
        auto form = std::make_shared<CreateNewPjViewController>();
        form->setDelegate(std::static_pointer_cast<CreateNewPjViewControllerDelegate>(opener));
        form->setIsFromProjectList(fromChooser);
        push(form);
        return form;
    }
    void confirm(CreateNewPjViewController& form) {
        auto button = rightButton(form);
        ASSERT_TRUE(button);
        ASSERT_TRUE(host->tap(*button));
    }
    size_t creations() const { return service.requests("api/project/create").size(); }
    Json lastCreation() const { return service.requests("api/project/create").back()["params"]; }

    std::shared_ptr<Opener> opener;
};

// Guards against a refused name reaching the service, the checks in the
// wrong order, and a name of line breaks only going out empty.
TEST_F(CreateNewPjTest, RefusedNamesShowTheirToastAndSendNothing) {
    logIn();
    struct Case {
        std::string name;
        std::string toast;
    };
    const std::vector<Case> cases = {
        {repeat("日", 31), localized("PjNameNotMoreThan30Words")},
        {repeat("日", 31) + "\xF0\x9F\x98\x80", CreateNewPjViewController::kEmojiText},
        {"", localized("PleaseInputPjName")},
        {"   \t ", CreateNewPjViewController::kBlankNameText},
        {"\n\n\r\n", CreateNewPjViewController::kBlankNameText},
    };
    auto form = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enter(*form->inputTextView(), c.name);
        confirm(*form);
        ASSERT_TRUE(toast());
        EXPECT_EQ(*toast(), c.toast);
        ProgressHUD::dismiss();
    }
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(creations(), 0u);
    EXPECT_EQ(top(), form.get());
}

// Guards against a default that is not sent as shown, a name sent untrimmed
// or with its line break, and the 30-character limit off by one.
TEST_F(CreateNewPjTest, SendsTheCleanedNameWithTheChosenCycleAndPrivacy) {
    logIn();
    struct Case {
        std::string typed;
        int pressedIndex;  // -1: the cycle row untouched
        bool makePrivate;
        std::string name, duration, isPublic;
    };
    const std::vector<Case> cases = {
        {"  第二本 100% 日记 \n", -1, false, "第二本 100% 日记", "100", "1"},
        {"上班\n路上", 3, true, "上班 路上", "2147483647", "0"},
        {repeat("记", 30), 0, false, repeat("记", 30), "21", "1"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.typed);
        auto form = open();
        enter(*form->inputTextView(), c.typed);
        if (c.pressedIndex >= 0) {
            ASSERT_TRUE(host->tap(*form->circleBtnArr()[c.pressedIndex]));
            for (int b = 0; b < 4; ++b) {
                EXPECT_EQ(form->circleBtnArr()[b]->isChosen(), b == c.pressedIndex);
                if (b != c.pressedIndex) {
                    EXPECT_EQ(form->circleBtnArr()[b]->numLable()->textColor(), Color::rgb255(226, 56, 138));
                }
            }
        }
        if (c.makePrivate) {
            auto privacy = form->showSelectionCell()->pjPrivacy();
            ASSERT_TRUE(host->tap(*privacy));
            EXPECT_EQ(form->showSelectionCell()->rightTitleLabel()->text(), "隐私");
        }
        // The reply is held until the wait has been seen: its words, and a
        // bar left free for back.
        service.script({{"path", "api/project/create"}, {"hold", true}});
        confirm(*form);
        ASSERT_TRUE(ProgressHUD::current());
        EXPECT_EQ(ProgressHUD::current()->labelText(), CreateNewPjViewController::kSendingText);
        EXPECT_FALSE(ProgressHUD::current()->blocksTouches());
        EXPECT_TRUE(form->isWaiting());
        ASSERT_TRUE(service.waitForRequests("api/project/create", i + 1));
        service.release("api/project/create");
        const Json sent = lastCreation();
        EXPECT_EQ(sent["name"], c.name);
        EXPECT_EQ(sent["duration"], c.duration);
        EXPECT_EQ(sent["ispublic"], c.isPublic);
        EXPECT_FALSE(sent.contains("typeid"));
        ASSERT_TRUE(settle([&] { return opener->created.size() == 1; }));
        idle();
        EXPECT_EQ(top(), opener.get());
        navigation->popToRootViewController(false);
        idle();
    }
}

// Guards against a success that forgets the stored list, the opener or the
// post screen, and against landing on the chooser instead of the screen
// under it.
TEST_F(CreateNewPjTest, SuccessFromTheChooserLandsTwoScreensBelow) {
    logIn();
    for (bool fromChooser : {true, false}) {
        SCOPED_TRACE(fromChooser);
        navigation->popToRootViewController(false);
        idle();
        std::vector<std::shared_ptr<ProjectListModel>> announced;
        auto token = NotificationCenter::defaultCenter().addObserver(
            NotificationCreateDiarySucceedToPostView, [&](const Notification& n) {
                if (auto* m = std::any_cast<std::shared_ptr<ProjectListModel>>(&n.object)) announced.push_back(*m);
            });
        auto form = open(fromChooser);
        const std::string name = fromChooser ? "从选择页来" : "从设置来";
        enter(*form->inputTextView(), name);
        confirm(*form);
        ASSERT_TRUE(settle([&] { return announced.size() == 1; }));
        idle();
        EXPECT_EQ(announced[0]->projectName, name);
        ASSERT_EQ(opener->created.size(), 1u);
        EXPECT_EQ(opener->created[0]->projectName, name);
        const auto stored = AppSetting::getProjectList<ProjectListModel>();
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(stored.front()->projectName, name);
        EXPECT_EQ(top(), fromChooser ? root.get() : opener.get());
        EXPECT_EQ(*toast(), localized("CreateProjectSucceed"));
    }
}

// Guards against a wait without a way out, and a diary created twice: back
// during the wait gives the request up and keeps the form; a confirmation
// again after a reply that never came goes with the first one's key.
TEST_F(CreateNewPjTest, BackEndsTheWaitAndAConfirmationAgainKeepsItsKey) {
    logIn();
    service.script({{"path", "api/project/create"}, {"hold", true}});
    auto form = open();
    enter(*form->inputTextView(), "旅行");
    confirm(*form);
    ASSERT_TRUE(service.waitForRequests("api/project/create", 1));
    form->stackBackAction();
    EXPECT_FALSE(form->isWaiting());
    EXPECT_FALSE(ProgressHUD::current());
    EXPECT_EQ(top(), form.get());
    service.release("api/project/create");
    service.resetScripts();
    confirm(*form);
    ASSERT_TRUE(settle([&] { return opener->created.size() == 1; }));
    const auto sent = service.requests("api/project/create");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[0]["headers"].value("idempotency-key", "").empty());
    EXPECT_EQ(sent[1]["headers"].value("idempotency-key", ""), sent[0]["headers"].value("idempotency-key", ""));
}

// Guards against the service's limit leaving the form waiting under its
// overlay.
TEST_F(CreateNewPjTest, LimitReplyToastsAndGoesBack) {
    logIn();
    service.script({{"path", "api/project/create"}, {"resultcode", 214}});
    auto form = open();
    enter(*form->inputTextView(), "第二十一本");
    confirm(*form);
    ASSERT_TRUE(settle([&] { return top() == opener.get(); }));
    EXPECT_EQ(*toast(), localized("NotMoreThan20Pj"));
    EXPECT_TRUE(opener->created.empty());
    EXPECT_TRUE(AppSetting::getProjectList<ProjectListModel>().empty());
}

// Signed out, nothing could be sent and no reply would take a blocking
// overlay away: the login gate opens instead, and no overlay.
TEST_F(CreateNewPjTest, SignedOutOpensTheLoginGateWithoutOverlay) {
    auto form = open();
    enter(*form->inputTextView(), "没登录");
    confirm(*form);
    EXPECT_TRUE(LoginEngine::shareInstance().isLoginAlertShown());
    EXPECT_FALSE(ProgressHUD::current() && ProgressHUD::current()->blocksTouches());
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(creations(), 0u);
    LoginEngine::shareInstance().dismissLoginAlert();
}

// A reply that arrives after the opener is gone still stores the project
// and calls nobody.
TEST_F(CreateNewPjTest, LateReplyReachesNoGoneOpener) {
    logIn();
    auto form = open();
    enter(*form->inputTextView(), "晚到的回复");
    confirm(*form);
    // The opener leaves the stack and dies before the reply.
    navigation->setViewControllers({root, form}, false);
    std::weak_ptr<Opener> gone = opener;
    opener.reset();
    HeadlessHost::runFor(0.1);
    ASSERT_TRUE(gone.expired());
    ASSERT_TRUE(settle([] {
        auto list = AppSetting::getProjectList<ProjectListModel>();
        return !list.empty();
    }));
    EXPECT_EQ(AppSetting::getProjectList<ProjectListModel>().front()->projectName, "晚到的回复");
    idle();
    EXPECT_EQ(top(), root.get());
}

}  // namespace
}  // namespace qv
