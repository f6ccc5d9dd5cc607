#pragma once
// The paged list of the users whom a user follows (type 0, "关注") or who
// follow that user (type 1, "粉丝"), with a follow button on every row.
// Follow and unfollow requests run as operations on the list's own queue,
// at most 5 at once; leaving the list cancels the ones not yet started and
// a reply for an entry that is gone reaches nothing. Tapping a row opens
// that user's page.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/data/ServerConnection.h"
#include "app/toolkit/QVTablePaging.h"
#include "app/toolkit/QVTableView.h"
#include "app/toolkit/StackViewController.h"
#include "platform/base/ObserverToken.h"
#include "platform/ui/TableViewCell.h"

namespace qv {

class API;
class Button;
class Control;
class FriendModel;
class ImageView;
class Label;
class OperationQueue;
struct Notification;

class FriendVCDelegate {
public:
    virtual ~FriendVCDelegate() = default;
    // NO after a successful follow, YES after a successful unfollow.
    virtual void friendVCChangeFollowNumWithType(bool /*unfollowed*/) {}
};

class FriendCell : public TableViewCell {
public:
    static constexpr double kHeight = 58;
    static constexpr const char* kFollowTitle = "+ 关注";
    static constexpr const char* kFollowedTitle = "已关注";
    static constexpr const char* kMutualTitle = "相互关注";

    static std::shared_ptr<FriendCell> create(const std::string& reuseIdentifier = "CellIdentifier");
    explicit FriendCell(const std::string& reuseIdentifier);
    std::string className() const override { return "FriendCell"; }
    void customCellWithModel(const std::shared_ptr<FriendModel>& entry);

    const std::shared_ptr<Button>& followBtn() const { return followBtn_; }
    const std::shared_ptr<ImageView>& headIV() const { return headIV_; }
    const std::shared_ptr<Label>& nameLab() const { return nameLab_; }

private:
    void build();
    std::shared_ptr<ImageView> headIV_;
    std::shared_ptr<Label> nameLab_;
    std::shared_ptr<Button> followBtn_;
};

class FriendViewController : public StackViewController,
                             public ServerConnectionDelegate,
                             public TableViewDataSource,
                             public TableViewDelegate,
                             public QVTableViewDelegate {
public:
    static constexpr int kPageSize = 20;
    // A page with fewer entries than this ends the list.
    static constexpr size_t kLastPageBelow = 6;
    static constexpr int kMaxFollowOperations = 5;

    FriendViewController();
    ~FriendViewController() override;
    std::string className() const override { return "FriendViewController"; }
    void viewDidLoad() override;

    void setUserID(std::string userID) { userID_ = std::move(userID); }
    const std::string& userID() const { return userID_; }
    void setListType(int type) { listType_ = type; }
    int listType() const { return listType_; }
    void setDelegate(std::weak_ptr<FriendVCDelegate> d) { delegate_ = std::move(d); }

    void loadListDelay();
    void loadData();
    void loadMoreData();
    void dataListReceived(ServerConnection& request, const Json* reply);
    void dataMoreListReceived(ServerConnection& request, const Json* reply);
    // The follow button of a row: follows or unfollows that row's entry.
    void followAction(Control& sender);
    void showOrHideEmptyView();
    void gestureRiht(GestureRecognizer& recognizer) override;

    int numberOfRowsInSection(TableView&, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath&) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath&) override { return FriendCell::kHeight; }
    void didSelectRowAtIndexPath(TableView&, const IndexPath&) override;
    void scrollViewDidScroll(ScrollView&) override;
    void scrollViewWillBeginDecelerating(ScrollView&) override;
    void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ScrollView&) override;
    void refreshTableView(QVTableView&) override { loadData(); }
    void loadMoreTableView(QVTableView&) override { loadMoreData(); }

    const std::shared_ptr<QVTableView>& qvView() const { return qvView_; }
    const std::vector<std::shared_ptr<FriendModel>>& listArr() const { return listArr_; }
    const std::shared_ptr<View>& viewEmpty() const { return viewEmpty_; }
    int pageNum() const { return paging_.pageNum(); }
    bool isLoadAllData() const { return paging_.isLoadAllData(); }
    // Follow operations waiting or running on the list's queue.
    size_t pendingOperations() const;

private:
    void drawEmptyView();
    void followResult(const Notification& n);
    std::shared_ptr<FriendModel> entryForButton(const Control& sender) const;

    std::shared_ptr<QVTableView> qvView_;
    std::vector<std::shared_ptr<FriendModel>> listArr_;
    std::shared_ptr<API> api_list_, api_moreList_;
    QVTablePaging paging_{kLastPageBelow};
    std::string userID_;
    int listType_ = 0;
    std::unique_ptr<OperationQueue> operationQueue_;
    std::shared_ptr<View> viewEmpty_;
    std::weak_ptr<FriendVCDelegate> delegate_;
    ObserverToken resultObserver_;
};

}  // namespace qv
