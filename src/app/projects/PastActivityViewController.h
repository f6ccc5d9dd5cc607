#pragma once
// "往期活动": the activities that have ended, ten a page, one picture per
// row; a row opens that activity's page marked finished. First pages and
// further pages travel on request objects of their own, so a reply always
// names its kind, and no further page is asked while a first page loads.
#include <memory>
#include <string>
#include <vector>

#include "app/data/ServerConnection.h"
#include "app/toolkit/QVTablePaging.h"
#include "app/toolkit/QVTableView.h"
#include "app/toolkit/StackViewController.h"
#include "platform/ui/TableViewCell.h"

namespace qv {

class API;
class ReplyRelay;
class ActivityModel;
class ImageView;

class PastActivityTableViewCell : public TableViewCell {
public:
    explicit PastActivityTableViewCell(const std::string& reuseIdentifier);
    std::string className() const override { return "PastActivityTableViewCell"; }
    void setDataForCell(const std::shared_ptr<ActivityModel>& activity);
    const std::shared_ptr<ImageView>& pictureView() const { return pictureView_; }

private:
    std::shared_ptr<ImageView> pictureView_;
    std::shared_ptr<ActivityModel> activity_;
};

class PastActivityViewController : public StackViewController,
                                   public TableViewDataSource,
                                   public TableViewDelegate,
                                   public QVTableViewDelegate,
                                   public ServerConnectionDelegate {
public:
    static constexpr const char* kTitle = "往期活动";
    static constexpr const char* kEmptyText = "暂无往期活动";
    static constexpr const char* kCellIdentifier = "pastActivityTableViewCellIdentifier";
    static constexpr int kPageSize = 10;
    static constexpr double kRowHeight = 163;

    PastActivityViewController() = default;
    ~PastActivityViewController() override;
    std::string className() const override { return "PastActivityViewController"; }
    void viewDidLoad() override;

    const std::shared_ptr<QVTableView>& tableView() const { return tableView_; }
    const std::vector<std::shared_ptr<ActivityModel>>& activityList() const { return activityList_; }
    const std::shared_ptr<View>& emptyView() const { return emptyView_; }
    int page() const { return paging_.pageNum(); }
    bool isLoadAllData() const { return paging_.isLoadAllData(); }

    // The animated pull that starts the first load.
    void loadListDelay();
    void receivedApiData(ServerConnection& api, const Json* obj);
    void receivedMoreApiData(ServerConnection& api, const Json* obj);

    int numberOfRowsInSection(TableView&, int) override { return static_cast<int>(activityList_.size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath&) override { return kRowHeight; }
    double heightForHeaderInSection(TableView&, int) override { return 0; }
    double heightForFooterInSection(TableView&, int) override { return 0; }
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    void scrollViewWillBeginDragging(ScrollView& scrollView) override;
    void scrollViewDidScroll(ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ScrollView& scrollView, bool decelerate) override;
    void scrollViewDidEndDecelerating(ScrollView& scrollView) override;
    void refreshTableView(QVTableView& table) override;
    void loadMoreTableView(QVTableView& table) override;

private:
    std::vector<std::shared_ptr<ActivityModel>> recordsOf(const ServerConnection& api) const;
    void showOrHideEmptyView();

    std::shared_ptr<QVTableView> tableView_;
    std::vector<std::shared_ptr<ActivityModel>> activityList_;
    std::shared_ptr<API> apiList_, apiMoreList_;
    // What the requests hold instead of this object (see WeakReceiver.h).
    std::shared_ptr<ReplyRelay> relay_;
    QVTablePaging paging_{kPageSize};
    std::shared_ptr<View> emptyView_;
};

}  // namespace qv
