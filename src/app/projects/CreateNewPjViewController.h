#pragma once
// The "创建新日记" form: a name of at most 30 characters, a cycle of 21, 100
// or 365 days or without end, public or private. A creation accepted by the
// service goes to the front of the stored project list, to the opener and,
// by notification, to the post screen; then the form goes back (over the
// chooser to the post screen when the chooser opened it).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/data/IdempotencyKey.h"
#include "app/data/ServerConnection.h"
#include "app/toolkit/InputTextView.h"
#include "app/toolkit/StackViewController.h"
#include "platform/ui/TableView.h"

namespace qv {

class API;
class ProjectCircleBtn;
class ProjectListModel;
class ProgressHUD;
class ShowSelectionCell;
class Switch;

class CreateNewPjViewControllerDelegate {
public:
    virtual ~CreateNewPjViewControllerDelegate() = default;
    virtual void createNewPjSucceedWithModel(const std::shared_ptr<ProjectListModel>& /*model*/) {}
};

class CreateNewPjViewController : public StackViewController,
                                  public TableViewDataSource,
                                  public TableViewDelegate,
                                  public InputTextViewDelegate,
                                  public ServerConnectionDelegate {
public:
    static constexpr const char* kTitle = "创建新日记";
    static constexpr int64_t kNameLimit = 30;
    static constexpr int64_t kDefaultDayNum = 100;
    static constexpr const char* kEmojiText = "含无效字符";
    static constexpr const char* kBlankNameText = "日记名称为空";
    static constexpr const char* kPublicText = "公开";
    static constexpr const char* kPrivateText = "隐私";
    // The words of the wait for the service's answer.
    static constexpr const char* kSendingText = "正在发送...";

    CreateNewPjViewController();
    ~CreateNewPjViewController() override;
    std::string className() const override { return "CreateNewPjViewController"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void setDelegate(std::weak_ptr<CreateNewPjViewControllerDelegate> d) { delegate_ = std::move(d); }
    bool isFromProjectList() const { return isFromProjectList_; }
    void setIsFromProjectList(bool on) { isFromProjectList_ = on; }

    const std::shared_ptr<InputTextView>& inputTextView() const { return inputTextView_; }
    const std::vector<std::shared_ptr<ProjectCircleBtn>>& circleBtnArr() const { return circleBtnArr_; }
    const std::shared_ptr<ShowSelectionCell>& showSelectionCell() const { return showSelectionCell_; }
    const std::shared_ptr<TableView>& createNewPjTableView() const { return tableView_; }
    int64_t dayNum() const { return dayNum_; }
    const std::string& pjPrivacyId() const { return pjPrivacyId_; }

    void projectCircleButtonPress(Control& sender);
    void pjPrivacyValueChanged(Control& sender);
    void completeButtonPress(Control& sender) override;
    void dataCreatePjReceived(ServerConnection& api, const Json* obj);
    void dismissVCWhenTokenInvalid() override;
    // Back while the create is on its way gives it up and keeps the form;
    // otherwise it leaves the screen.
    void stackBackAction() override;
    bool isWaiting() const { return waiting_; }

    // Table.
    int numberOfSectionsInTableView(TableView&) override { return 3; }
    int numberOfRowsInSection(TableView&, int) override { return 1; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    double heightForHeaderInSection(TableView&, int section) override;
    std::shared_ptr<View> viewForHeaderInSection(TableView&, int section) override;
    void scrollViewWillBeginDragging(ScrollView& scrollView) override;

private:
    void goBackAfterCreation();
    std::shared_ptr<TableViewCell> cycleCell(TableView& table);

    std::shared_ptr<InputTextView> inputTextView_;
    std::vector<std::shared_ptr<ProjectCircleBtn>> circleBtnArr_;
    int64_t dayNum_ = kDefaultDayNum;
    std::string pjPrivacyId_ = "1";
    std::string pjTypeId_;
    std::shared_ptr<API> createPjApi_;
    // A diary whose reply was lost is sent again as the same create.
    CreateActionKey createKey_;
    bool waiting_ = false;
    std::weak_ptr<ProgressHUD> waitOverlay_;
    void endWait();
    std::shared_ptr<ShowSelectionCell> showSelectionCell_;
    std::shared_ptr<TableViewCell> cycleCell_;
    std::shared_ptr<TableView> tableView_;
    bool isFromProjectList_ = false;
    std::weak_ptr<CreateNewPjViewControllerDelegate> delegate_;
};

}  // namespace qv
