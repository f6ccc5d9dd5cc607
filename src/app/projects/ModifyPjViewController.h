/*
 * Declares a controller that is its own table source and delegate, sheet and alert delegate, and
 * receiver of the new name, so all these events reach the one object that holds the edits. Because
 * it hands itself out through shared_from_this, it must be owned by a shared_ptr. The caller sets
 * the model and the delegate before showing it; the getters then expose the edited values, not the
 * saved ones.
 */
#pragma once
// The "日记修改" form: rename a diary, make it public or private, lengthen
// its cycle, or delete it. The back button saves: changes go to the service
// as the form leaves, and the reply (which may come after the form has gone)
// updates the stored project list and tells the settings list.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/FeedBackViewControllerDelegate.h"
#include "app/data/ServerConnection.h"
#include "app/toolkit/StackViewController.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TableView.h"

namespace qv {

class API;
class Button;
class ImageView;
class Label;
class ModifyProjectCell;
class ProjectCircleBtn;
class ProjectListModel;
class Switch;

// Told after a successful save and after a delete, with no word on which it was; the implementer
// has to look up the current state itself. After a save the call may come when the form is no
// longer on screen.
class ModifyPjViewControllerDelegate {
public:
    virtual ~ModifyPjViewControllerDelegate() = default;
    virtual void modifyPjViewControllerFinished() = 0;
};

class ModifyPjViewController : public StackViewController,
                               public TableViewDataSource,
                               public TableViewDelegate,
                               public ActionSheetDelegate,
                               public AlertViewDelegate,
                               public ServerConnectionDelegate,
                               public FeedBackViewControllerDelegate {
public:
    static constexpr const char* kTitle = "日记修改";
    static constexpr const char* kDeleteTitle = "删除该日记";
    static constexpr const char* kDeleteQuestion = "确定删除该日记吗？";
    static constexpr const char* kModifiedText = "日记修改成功";
    static constexpr const char* kDeletedText = "删除日记成功";
    // Counted in UTF-16 units, so a character outside the basic plane uses up two.
    static constexpr int64_t kNameLimit = 30;

    ModifyPjViewController();
    ~ModifyPjViewController() override;
    std::string className() const override { return "ModifyPjViewController"; }
    void viewDidLoad() override;

    // Held weakly: the form does not keep its listener alive, and a listener that has gone is
    // skipped.
    void setDelegate(std::weak_ptr<ModifyPjViewControllerDelegate> d) { delegate_ = std::move(d); }
    // The model is shared, not copied, so a change made to it elsewhere also moves the baseline
    // that saveAndBackAction compares with.
    void setProjectListModel(const std::shared_ptr<ProjectListModel>& model);

    const std::string& pjName() const { return pjName_; }
    const std::string& pjPrivacyId() const { return pjPrivacyId_; }
    int64_t dayNum() const { return dayNum_; }
    // Empty until the table first asks for the cycle row; the view getters below are likewise null
    // until their views are built.
    const std::vector<std::shared_ptr<ProjectCircleBtn>>& circleBtnArr() const { return circleBtnArr_; }
    const std::shared_ptr<TableView>& modifyTableView() const { return tableView_; }
    const std::shared_ptr<Label>& pjPrivacyLabel() const { return pjPrivacyLabel_; }
    const std::shared_ptr<Switch>& pjPrivacySwitch() const { return pjPrivacySwitch_; }
    const std::shared_ptr<ImageView>& finishMark() const { return finishMark_; }

    void saveAndBackAction();
    void stackBackAction() override { saveAndBackAction(); }
    void moreButtonPress(Control& sender) override;
    void projectCircleButtonPress(Control& sender);
    void pjPrivacyChange(Control& sender);
    void commitFeedBackWithContent(const std::string& content) override;
    void deletePJ();
    void clickedButtonAtIndex(ActionSheet& sheet, int index) override;
    void clickedButtonAtIndex(AlertView& alert, int index) override;
    void dataModifyPjReceived(ServerConnection& api, const Json* obj);
    void dataDeletePjReceived(ServerConnection& api, const Json* obj);

    // Table.
    int numberOfSectionsInTableView(TableView&) override { return 4; }
    // One row per section, which is why the row methods look at the section alone.
    int numberOfRowsInSection(TableView&, int) override { return 1; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    double heightForHeaderInSection(TableView&, int section) override;
    std::shared_ptr<View> viewForHeaderInSection(TableView&, int section) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;

private:
    std::shared_ptr<TableViewCell> cycleCell();
    std::shared_ptr<TableViewCell> privacyCell();
    static bool overlayShown();

    // The project as last stored, used as the baseline; edits are never written into it here.
    std::shared_ptr<ProjectListModel> pjModel_;
    // pjTypeId_ cannot be edited here and is sent back as it came. pjPrivacyId_ is "0" for
    // private.
    std::string pjName_, changedPjName_, pjPrivacyId_, pjTypeId_, pjCreateTime_;
    int64_t dayNum_ = 0;
    std::vector<std::shared_ptr<ProjectCircleBtn>> circleBtnArr_;
    std::shared_ptr<Label> pjPrivacyLabel_;
    std::shared_ptr<Switch> pjPrivacySwitch_;
    std::shared_ptr<ImageView> finishMark_;
    // Kept for the form's whole life, so that the user's choices survive scrolling.
    std::shared_ptr<TableViewCell> cycleCell_, privacyCell_;
    std::shared_ptr<ModifyProjectCell> timeCell_;
    // Each is made on first use and then reused for later requests.
    std::shared_ptr<API> modifyPjInfoAPI_, deletePj_;
    std::shared_ptr<TableView> tableView_;
    std::weak_ptr<ModifyPjViewControllerDelegate> delegate_;
};

}  // namespace qv
