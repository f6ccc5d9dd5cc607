// The diary settings list and the edit form against the service stand-in:
// the two sections and their counts, what an edit sends (and leaves out),
// the cycle that only grows, deletion, and a reply that arrives after the
// form and the list have gone.
#include <gtest/gtest.h>

#include "ProjectFormFixture.h"
#include "app/core/AppSetting.h"
#include "app/data/API.h"
#include "app/data/ProjectListModel.h"
#include "app/data/QVStatistics.h"
#include "app/data/QVStatisticsFileController.h"
#include "app/personal/FeedBackViewController.h"
#include "app/projects/CreateNewPjViewController.h"
#include "app/projects/ModifyPjViewController.h"
#include "app/projects/ModifyProjectCell.h"
#include "app/projects/ProjectCircleBtn.h"
#include "app/projects/ProjectSettingCell.h"
#include "app/projects/SetProjectViewController.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Switch.h"
#include "support/Contrast.h"

namespace qv {
namespace {

class SettingsListTest : public ProjectFormTest {
protected:
    std::shared_ptr<SetProjectViewController> open() {
        auto list = std::make_shared<SetProjectViewController>();
        push(list);
        return list;
    }
    std::shared_ptr<SetProjectViewController> openWithReply(const Json& projects) {
        service.script({{"path", "api/project/list/setting"}, {"resultcode", 200}, {"data", projects}});
        auto list = open();
        EXPECT_TRUE(settle([&] { return !list->spinner()->isAnimating(); }));
        return list;
    }
    static std::shared_ptr<ProjectSettingCell> cell(SetProjectViewController& list, int section, int row) {
        return std::dynamic_pointer_cast<ProjectSettingCell>(
            list.setPjtableView()->cellForRowAtIndexPath(IndexPath::forRow(row, section)));
    }
    // The texts of a section's header band, in order.
    static std::vector<std::string> headerTexts(SetProjectViewController& list, int section) {
        std::vector<std::string> texts;
        auto header = list.viewForHeaderInSection(*list.setPjtableView(), section);
        for (const auto& sub : header->subviews()) {
            if (auto label = std::dynamic_pointer_cast<Label>(sub)) texts.push_back(label->text());
        }
        return texts;
    }
    std::shared_ptr<ModifyPjViewController> openEdit(SetProjectViewController& list, int section, int row) {
        EXPECT_TRUE(host->tap(*cell(list, section, row)));
        idle();
        auto form = std::dynamic_pointer_cast<ModifyPjViewController>(navigation->viewControllers().back());
        EXPECT_TRUE(form);
        return form;
    }
    size_t updates() const { return service.requests("api/project/update").size(); }
};

// Guards against placeholders that count as projects, a status other than
// 0 or 1 listed somewhere, and a creation that needs a new request.
TEST_F(SettingsListTest, SectionsFollowTheStoredListWithoutAskingAgain) {
    logIn();
    auto list = openWithReply(Json::array());
    EXPECT_EQ(headerTexts(*list, 0), (std::vector<std::string>{"进行中的日记", "0 个"}));
    EXPECT_EQ(headerTexts(*list, 1), (std::vector<std::string>{"已完成的日记", "0 个"}));
    for (int section : {0, 1}) {
        auto placeholder = cell(*list, section, 0);
        EXPECT_EQ(placeholder->nameLabel()->text(), localized(section == 0 ? "NoProjectInPostVC" : "NoFinishedPj"));
        EXPECT_EQ(placeholder->accessoryType(), TableViewCellAccessoryType::None);
        EXPECT_TRUE(placeholder->leftImage()->isHidden());
        ASSERT_TRUE(host->tap(*placeholder));
        idle();
        EXPECT_EQ(top(), list.get());
    }

    service.clearLog();
    auto replyList = openWithReply(Json::array(
        {project("1", "跑步", 0), project("2", "读书", 1, 21, 21), project("3", "奇怪", 5), project("4", "画画", 0)}));
    EXPECT_EQ(AppSetting::getProjectList<ProjectListModel>().size(), 4u);
    EXPECT_EQ(headerTexts(*replyList, 0)[1], "2 个");
    EXPECT_EQ(headerTexts(*replyList, 1)[1], "1 个");
    EXPECT_EQ(cell(*replyList, 0, 0)->nameLabel()->text(), "跑步");
    EXPECT_FALSE(cell(*replyList, 0, 0)->separatorLineBgView()->isHidden());
    EXPECT_TRUE(cell(*replyList, 0, 1)->separatorLineBgView()->isHidden());
    EXPECT_EQ(cell(*replyList, 1, 0)->nameLabel()->text(), "读书");
    EXPECT_FALSE(cell(*replyList, 1, 0)->leftImage()->isHidden());

    // A creation through the list's create button: first among the ongoing,
    // without a new list request.
    const size_t listRequests = service.requests("api/project/list/setting").size();
    ASSERT_TRUE(host->tap(*rightButton(*replyList)));
    idle();
    auto form = std::dynamic_pointer_cast<CreateNewPjViewController>(navigation->viewControllers().back());
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->isFromProjectList());
    enter(*form->inputTextView(), "新日记");
    ASSERT_TRUE(host->tap(*rightButton(*form)));
    ASSERT_TRUE(settle([&] { return replyList->progressingPjArr.size() == 3; }));
    idle();
    EXPECT_EQ(top(), replyList.get());
    EXPECT_EQ(cell(*replyList, 0, 0)->nameLabel()->text(), "新日记");
    EXPECT_EQ(headerTexts(*replyList, 0)[1], "3 个");
    EXPECT_EQ(service.requests("api/project/list/setting").size(), listRequests);
}

// Guards against the limit letting a 21st ongoing diary be opened, and the
// click event recorded only when the form opens.
TEST_F(SettingsListTest, CreateButtonRefusesAtTwentyAndRecordsEveryPress) {
    logIn();
    Json projects = Json::array();
    for (int i = 0; i < 20; ++i) projects.push_back(project(std::to_string(i + 1), "日记" + std::to_string(i)));
    auto list = openWithReply(projects);
    ASSERT_EQ(list->progressingPjArr.size(), 20u);
    auto clicks = [] { return QVStatistics::defaultStatistics().fileController().countsByTid()["500100044"]; };
    const int64_t before = clicks();
    ASSERT_TRUE(host->tap(*rightButton(*list)));
    idle(0.1);
    EXPECT_EQ(*toast(), localized("NotMoreThan20Pj"));
    EXPECT_EQ(top(), list.get());
    EXPECT_EQ(clicks(), before + 1);
}

// Guards against an edit that sends when nothing changed, sends an unchanged
// cycle, or lets a cycle shrink.
TEST_F(SettingsListTest, EditSendsOnlyWhatChanged) {
    logIn();
    auto list = openWithReply(Json::array({project("11", "一年", 0, 365, 3, 0, 0), project("12", "怪周期", 0, 50, 3)}));

    // Unchanged: nothing is sent.
    auto form = openEdit(*list, 0, 0);
    ASSERT_TRUE(host->tap(*leftButton(*form)));
    idle();
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(updates(), 0u);
    EXPECT_EQ(top(), list.get());

    // A 365-day private diary: the shorter cycles are disabled and ignored;
    // switching privacy off sends "1".
    form = openEdit(*list, 0, 0);
    EXPECT_EQ(form->pjPrivacyLabel()->text(), "隐私");
    EXPECT_TRUE(form->pjPrivacySwitch()->isOn());
    const auto& buttons = form->circleBtnArr();
    EXPECT_FALSE(buttons[0]->isEnabled());
    EXPECT_FALSE(buttons[1]->isEnabled());
    EXPECT_TRUE(buttons[2]->isChosen());
    form->projectCircleButtonPress(*buttons[0]);
    EXPECT_EQ(form->dayNum(), 365);
    ASSERT_TRUE(host->tap(*form->pjPrivacySwitch()));
    EXPECT_EQ(form->pjPrivacyLabel()->text(), "公开");
    // The diaries of this list live in scripted replies only.
    service.script({{"path", "api/project/update"}, {"resultcode", 200}, {"data", project("11", "一年", 0, 365, 3)}});
    ASSERT_TRUE(host->tap(*leftButton(*form)));
    ASSERT_TRUE(service.waitForRequests("api/project/update", 1));
    Json sent = service.requests("api/project/update").back()["params"];
    EXPECT_EQ(sent["ispublic"], "1");
    EXPECT_EQ(sent["projectid"], "11");
    EXPECT_FALSE(sent.contains("duration"));

    // A rename of an unusual cycle: nothing disabled, shorter values
    // ignored, the cycle left out.
    ASSERT_TRUE(
        settle([&] { return ProgressHUD::current() && ProgressHUD::current()->labelText() == "日记修改成功"; }));
    idle(2);
    form = openEdit(*list, 0, 1);
    for (const auto& b : form->circleBtnArr()) {
        EXPECT_TRUE(b->isEnabled());
        EXPECT_FALSE(b->isChosen());
    }
    form->projectCircleButtonPress(*form->circleBtnArr()[0]);
    EXPECT_FALSE(form->circleBtnArr()[0]->isChosen());
    form->commitFeedBackWithContent("新名字");
    service.script({{"path", "api/project/update"}, {"resultcode", 200}, {"data", project("12", "新名字", 0, 50, 3)}});
    ASSERT_TRUE(host->tap(*leftButton(*form)));
    ASSERT_TRUE(service.waitForRequests("api/project/update", 2));
    sent = service.requests("api/project/update").back()["params"];
    EXPECT_EQ(sent["name"], "新名字");
    EXPECT_FALSE(sent.contains("duration"));
    ASSERT_TRUE(settle([&] { return cell(*list, 0, 1)->nameLabel()->text() == "新名字"; }));

    // Lengthening sends the new cycle.
    idle(2);
    form = openEdit(*list, 0, 1);
    ASSERT_TRUE(host->tap(*form->circleBtnArr()[3]));
    EXPECT_TRUE(form->circleBtnArr()[3]->isChosen());
    service.script(
        {{"path", "api/project/update"}, {"resultcode", 200}, {"data", project("12", "新名字", 0, 2147483647, 3)}});
    ASSERT_TRUE(host->tap(*leftButton(*form)));
    ASSERT_TRUE(service.waitForRequests("api/project/update", 3));
    EXPECT_EQ(service.requests("api/project/update").back()["params"]["duration"], "2147483647");
}

// The update is sent as the form pops; its reply may come after the list
// that opened the form is gone. It still updates the stored list and calls
// no destroyed list.
TEST_F(SettingsListTest, LateUpdateReplyReachesNoGoneList) {
    struct Listener : ModifyPjViewControllerDelegate {
        void modifyPjViewControllerFinished() override { ++finished; }
        int finished = 0;
    };
    logIn();
    auto stored = std::make_shared<ProjectListModel>();
    stored->projectID = "21";
    stored->projectName = "原来的";
    stored->durationDay = 21;
    stored->isPublic = 1;
    AppSetting::saveProjectList(std::vector<std::shared_ptr<ProjectListModel>>{stored});
    service.script(
        {{"path", "api/project/update"}, {"resultcode", 200}, {"data", project("21", "改过的")}, {"hold", true}});
    auto listener = std::make_shared<Listener>();
    auto form = std::make_shared<ModifyPjViewController>();
    form->setDelegate(listener);
    form->setProjectListModel(stored);
    push(form);
    form->commitFeedBackWithContent("改过的");
    ASSERT_TRUE(host->tap(*leftButton(*form)));
    idle();
    EXPECT_EQ(top(), root.get());
    std::weak_ptr<Listener> gone = listener;
    listener.reset();
    ASSERT_TRUE(gone.expired());
    service.release("api/project/update");
    ASSERT_TRUE(settle([] {
        auto list = AppSetting::getProjectList<ProjectListModel>();
        return !list.empty() && list.front()->projectName == "改过的";
    }));
    EXPECT_EQ(*toast(), ModifyPjViewController::kModifiedText);
}

// Guards against a deletion already done on the service (207) staying in
// the list, and a finished diary's edit form without its mark.
TEST_F(SettingsListTest, DeletionAndFinishedMarks) {
    logIn();
    auto list = openWithReply(Json::array(
        {project("31", "进行中", 0), project("32", "完美的", 1, 21, 21, 0, 1, 1), project("33", "已删的", 1, 21, 21)}));
    auto deleteThrough = [&](ModifyPjViewController& form) {
        ASSERT_TRUE(host->tap(*rightButton(form)));
        auto sheets = host->findViewsOfClass<ActionSheet>();
        ASSERT_EQ(sheets.size(), 1u);
        ASSERT_TRUE(host->tap(*buttonTitled(sheets[0], ModifyPjViewController::kDeleteTitle)));
        idle();
        auto alerts = host->findViewsOfClass<AlertView>();
        ASSERT_EQ(alerts.size(), 1u);
        ASSERT_TRUE(host->tap(*buttonTitled(alerts[0], "确定")));
    };

    auto form = openEdit(*list, 1, 0);
    auto timeCell = std::dynamic_pointer_cast<ModifyProjectCell>(
        form->modifyTableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 3)));
    ASSERT_TRUE(timeCell);
    EXPECT_TRUE(timeCell->rightTitleLabel()->text().ends_with("  完美完成"));
    ASSERT_TRUE(form->finishMark());
    EXPECT_FALSE(form->finishMark()->isHidden());
    service.script({{"path", "api/project/remove"}, {"resultcode", 200}});
    deleteThrough(*form);
    ASSERT_TRUE(settle([&] { return top() == list.get(); }));
    EXPECT_EQ(*toast(), ModifyPjViewController::kDeletedText);
    EXPECT_EQ(service.requests("api/project/remove").back()["params"]["projectid"], "32");
    ASSERT_EQ(list->finishedPjArr.size(), 1u);
    EXPECT_EQ(list->finishedPjArr[0]->projectName, "已删的");

    idle(2);
    service.script({{"path", "api/project/remove"}, {"resultcode", 207}});
    form = openEdit(*list, 1, 0);
    deleteThrough(*form);
    ASSERT_TRUE(settle([&] { return top() == list.get(); }));
    EXPECT_EQ(*toast(), localized("ProjectWasDeleted"));
    EXPECT_TRUE(list->finishedPjArr.empty());
    EXPECT_EQ(AppSetting::getProjectList<ProjectListModel>().size(), 1u);
}

// Guards against a "创建" that cannot be read: the pink title stands out from
// the navigation bar drawn around it by at least 3:1.
TEST_F(SettingsListTest, CreateReadsOnTheBar) {
    logIn();
    auto list = openWithReply(Json::array({project("11", "一年", 0, 365, 3, 0, 0)}));
    auto create = std::dynamic_pointer_cast<Button>(rightButton(*list));
    ASSERT_TRUE(create);
    EXPECT_EQ(create->titleForState(ControlStateNormal), "创建");
    std::string error;
    EXPECT_TRUE(host->snapshot(test::snapshotFile("diary-settings-bar.png"), &error)) << error;
    EXPECT_GE(test::buttonTitleContrast(*window, *create), 3.0);
}

}  // namespace
}  // namespace qv
