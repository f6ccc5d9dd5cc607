#pragma once
// The "日记设置" list: the signed-in user's diaries, ongoing and finished,
// each section with its count; a row opens the edit form, the create button
// the create form (at most 20 ongoing). After a creation, change or
// deletion the sections are rebuilt from the stored project list.
#include <memory>
#include <string>
#include <vector>

#include "app/data/ServerConnection.h"
#include "app/projects/CreateNewPjViewController.h"
#include "app/projects/ModifyPjViewController.h"
#include "app/toolkit/StackViewController.h"
#include "platform/ui/TableView.h"

namespace qv {

class API;
class ActivityIndicatorView;
class ProjectListModel;

class SetProjectViewController : public StackViewController,
                                 public TableViewDataSource,
                                 public TableViewDelegate,
                                 public ModifyPjViewControllerDelegate,
                                 public CreateNewPjViewControllerDelegate,
                                 public ServerConnectionDelegate {
public:
    static constexpr const char* kTitle = "日记设置";
    static constexpr const char* kOngoingTitle = "进行中的日记";
    static constexpr const char* kFinishedTitle = "已完成的日记";
    static constexpr int kOngoingLimit = 20;

    SetProjectViewController();
    ~SetProjectViewController() override;
    std::string className() const override { return "SetProjectViewController"; }
    void viewDidLoad() override;

    std::vector<std::shared_ptr<ProjectListModel>> progressingPjArr;
    std::vector<std::shared_ptr<ProjectListModel>> finishedPjArr;
    const std::shared_ptr<TableView>& setPjtableView() const { return tableView_; }
    const std::shared_ptr<ActivityIndicatorView>& spinner() const { return aiv_; }
    // In place of the sections while the diaries could not be fetched.
    const std::shared_ptr<View>& failureView() const { return failureView_; }

    void getProjectListServer();
    void getProjectListLocal();
    void defaultInitData();
    void dataMyPjReceived(ServerConnection& api, const Json* obj);
    void createButtonPress(Control& sender) override;
    void stackBackAction() override;
    void gestureRiht(GestureRecognizer& recognizer) override;
    void modifyPjViewControllerFinished() override { defaultInitData(); }
    void createNewPjSucceedWithModel(const std::shared_ptr<ProjectListModel>&) override { defaultInitData(); }

    // Table.
    int numberOfSectionsInTableView(TableView&) override { return 2; }
    int numberOfRowsInSection(TableView&, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath&) override { return 44; }
    double heightForHeaderInSection(TableView&, int) override { return 39; }
    std::shared_ptr<View> viewForHeaderInSection(TableView&, int section) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;

private:
    const std::vector<std::shared_ptr<ProjectListModel>>& section(int index) const;

    std::shared_ptr<API> myPjAPI_;
    std::shared_ptr<ActivityIndicatorView> aiv_;
    std::shared_ptr<TableView> tableView_;
    std::shared_ptr<View> failureView_;
    // The diaries are known (fetched, or rebuilt after a change here):
    // until then the sections show no rows and no count.
    bool known_ = false;
};

}  // namespace qv
