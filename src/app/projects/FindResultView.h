#pragma once
// One list of search results of the search page: diaries (type 0) or users
// (type 1) for a keyword, 20 a page, with load-more, a spinner while the
// first page loads and a placeholder when nothing was found. A new search
// cancels a further page still on its way, and a reply for another keyword
// or type than the running search is dropped.
#include <memory>
#include <string>
#include <vector>

#include "app/data/ServerConnection.h"
#include "app/toolkit/QVTablePaging.h"
#include "app/toolkit/QVTableView.h"
#include "platform/base/Json.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/View.h"

namespace qv {

class API;
class ReplyRelay;
class ActivityIndicatorView;
class ImageView;
class Label;
class ProjectListModel;

class FindResultViewDelegate {
public:
    virtual ~FindResultViewDelegate() = default;
    virtual void findResultViewToLoginVC() {}
    virtual void findResultViewToProjectDetailVC(const std::shared_ptr<ProjectListModel>& /*project*/) {}
    virtual void findResultViewToMineVC(const std::string& /*userID*/) {}
};

// A diary found: cover with its clip count, name (two lines at most), user
// name and creation date.
class SearchProjectResultCell : public TableViewCell {
public:
    static constexpr double kNameWidth = 237;
    explicit SearchProjectResultCell(const std::string& reuseIdentifier);
    std::string className() const override { return "SearchProjectResultCell"; }
    void customCellWithDict(const Json& dict);
    // The name's full wrapped height in system 15 at 237 points, plus 63.
    static double getCellHeight(const std::string& projectName);

    const std::shared_ptr<ImageView>& coverView() const { return cover_; }
    const std::shared_ptr<Label>& countLabel() const { return count_; }
    const std::shared_ptr<Label>& nameLabel() const { return name_; }
    const std::shared_ptr<Label>& userNameLabel() const { return userName_; }
    const std::shared_ptr<Label>& dateLabel() const { return date_; }

private:
    std::shared_ptr<ImageView> cover_;
    std::shared_ptr<Label> count_, name_, userName_, date_, dayLabel_;
    std::shared_ptr<View> darkLine_, lightLine_;
};

// A user found: round portrait, name and the counters line.
class SearchUserResultCell : public TableViewCell {
public:
    static constexpr double kRowHeight = 58;
    explicit SearchUserResultCell(const std::string& reuseIdentifier);
    std::string className() const override { return "SearchUserResultCell"; }
    void customCellWithDict(const Json& dict);

    const std::shared_ptr<ImageView>& portraitView() const { return portrait_; }
    const std::shared_ptr<Label>& nameLabel() const { return name_; }
    const std::shared_ptr<Label>& countersLabel() const { return counters_; }

private:
    std::shared_ptr<ImageView> portrait_;
    std::shared_ptr<Label> name_, counters_;
};

class FindResultView : public View,
                       public TableViewDataSource,
                       public TableViewDelegate,
                       public QVTableViewDelegate,
                       public ServerConnectionDelegate {
public:
    static constexpr int kPageSize = 20;
    static constexpr const char* kProjectCellIdentifier = "resultIndentifer2";
    static constexpr const char* kUserCellIdentifier = "resultIndentifer3";

    static std::shared_ptr<FindResultView> create(const Rect& frame);
    explicit FindResultView(const Rect& frame);
    ~FindResultView() override;
    std::string className() const override { return "FindResultView"; }

    int searchType() const { return searchType_; }
    void setSearchType(int type) { searchType_ = type; }
    void setDelegate(std::weak_ptr<FindResultViewDelegate> d) { delegate_ = std::move(d); }

    void searchWithKeyword(const std::string& keyword);
    void loadMoreData();

    const std::shared_ptr<QVTableView>& tableView() const { return qvView_; }
    const std::vector<Json>& listArr() const { return listArr_; }
    const std::string& searchKeyword() const { return searchKeyword_; }
    int pageNum() const { return paging_.pageNum(); }
    bool isLoadAllData() const { return paging_.isLoadAllData(); }
    const std::shared_ptr<ActivityIndicatorView>& spinner() const { return aiv_; }
    const std::shared_ptr<View>& viewEmpty() const { return viewEmpty_; }

    void searchProjectReceived(ServerConnection& api, const Json* obj);
    void searchMoreProjectReceived(ServerConnection& api, const Json* obj);
    void searchUserReceived(ServerConnection& api, const Json* obj);
    void searchMoreUserReceived(ServerConnection& api, const Json* obj);

    int numberOfRowsInSection(TableView&, int) override { return static_cast<int>(listArr_.size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    void scrollViewWillBeginDecelerating(ScrollView& scrollView) override;
    void scrollViewDidScroll(ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ScrollView& scrollView, bool decelerate) override;
    void scrollViewDidEndDecelerating(ScrollView& scrollView) override;
    // The list has no pull-down; a failed search's 重试 asks it again.
    void refreshTableView(QVTableView&) override;
    void loadMoreTableView(QVTableView& table) override;

private:
    void build();
    void firstPageReceived(ServerConnection& api);
    void morePageReceived(ServerConnection& api);
    // Whether the reply came on the request object of the running search.
    static bool isCurrent(const ServerConnection& api, const std::shared_ptr<API>& current);
    void showOrHideEmptyView();

    std::shared_ptr<QVTableView> qvView_;
    std::vector<Json> listArr_;
    int searchType_ = 0;
    std::string searchKeyword_;
    std::shared_ptr<API> apiSearchProject_, apiSearchMoreProject_, apiSearchUser_, apiSearchMoreUser_;
    // What the requests hold instead of this object (see WeakReceiver.h).
    std::shared_ptr<ReplyRelay> relay_;
    QVTablePaging paging_{kPageSize};
    std::shared_ptr<ActivityIndicatorView> aiv_;
    std::shared_ptr<View> viewEmpty_;
    std::weak_ptr<FindResultViewDelegate> delegate_;
};

}  // namespace qv
