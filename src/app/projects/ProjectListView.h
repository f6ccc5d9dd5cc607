#pragma once
// The list of the diary chooser: the signed-in user's ongoing diaries from
// the service, reloaded by pulling; a tap on a diary that can still take
// today's clip writes it into the post and tells the owner.
#include <memory>
#include <string>
#include <vector>

#include "app/data/ServerConnection.h"
#include "app/toolkit/QVTableView.h"
#include "platform/ui/View.h"

namespace qv {

class API;
class PostModel;
class ProjectListModel;
class ProjectListView;

class ProjectListViewDelegate {
public:
    virtual ~ProjectListViewDelegate() = default;
    virtual void projectListViewBackToPostVC(ProjectListView& /*view*/) {}
};

class ProjectListView : public View,
                        public TableViewDataSource,
                        public TableViewDelegate,
                        public QVTableViewDelegate,
                        public ServerConnectionDelegate {
public:
    static constexpr const char* kHeaderText = "每个日记每天只能上传一个视频";
    static constexpr const char* kEmptyTitle = "创建一个日记吧！";
    static constexpr const char* kErrorTitle = "日记列表获取失败";
    static constexpr double kPullOffset = -65;

    explicit ProjectListView(const Rect& frame);
    ~ProjectListView() override;
    std::string className() const override { return "ProjectListView"; }
    // Builds the table and the request object; call once after creation.
    void setUp();

    void setDelegate(std::weak_ptr<ProjectListViewDelegate> d) { delegate_ = std::move(d); }
    void setProjectListView(std::shared_ptr<PostModel> post) { postModel_ = std::move(post); }
    // The first load, shown as a pull of the list.
    void loadListDelay();
    void loadInfo();
    // After a creation: reload from the service (the model is not used).
    void addProjectListModel(const std::shared_ptr<ProjectListModel>& model);
    int projectListCount() const { return static_cast<int>(marrayProject_.size()); }
    const std::vector<std::shared_ptr<ProjectListModel>>& projects() const { return marrayProject_; }
    const std::shared_ptr<QVTableView>& tableView() const { return tableView_; }
    const std::shared_ptr<View>& viewBG() const { return viewBG_; }

    void receivedProjectList(ServerConnection& api, const Json* obj);

    // Table.
    int numberOfRowsInSection(TableView&, int) override { return projectListCount(); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath&) override { return 44; }
    double heightForHeaderInSection(TableView&, int) override { return 38; }
    std::shared_ptr<View> viewForHeaderInSection(TableView&, int section) override;
    bool shouldHighlightRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    void refreshTableView(QVTableView& table) override;
    void scrollViewWillBeginDragging(ScrollView& scrollView) override;
    void scrollViewDidScroll(ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ScrollView& scrollView, bool decelerate) override;
    void scrollViewDidEndDecelerating(ScrollView& scrollView) override;

private:
    bool isChoosable(int row) const;
    void showPlaceholder(bool error);
    void hidePlaceholder();

    std::shared_ptr<QVTableView> tableView_;
    std::shared_ptr<API> api_;
    std::vector<std::shared_ptr<ProjectListModel>> marrayProject_;
    std::shared_ptr<PostModel> postModel_;
    std::weak_ptr<ProjectListViewDelegate> delegate_;
    std::shared_ptr<View> viewBG_;
};

}  // namespace qv
