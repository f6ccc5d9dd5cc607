#pragma once
// One list of the message centre: the comment messages (type 2) or the
// notification messages (type 1) of the signed-in user, paged from the
// video service, with pull-to-refresh, load-more, swipe-to-delete and an
// empty state. Loading a first page marks its kind as read in the stored
// unread counts.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/data/ServerConnection.h"
#include "app/personal/MessageTableViewCell.h"
#include "app/toolkit/QVTablePaging.h"
#include "app/toolkit/QVTableView.h"
#include "platform/ui/View.h"

namespace qv {

class API;
class MessageCellModel;
class MessageView;

class MessageViewDelegate {
public:
    virtual ~MessageViewDelegate() = default;
    virtual void messageView(MessageView& /*view*/, const std::string& /*userID*/) {}
    virtual void messageViewToVideoDetailVC(MessageView& /*view*/, const std::string& /*videoID*/) {}
    // A first page has loaded.
    virtual void messageViewSetClearButtonStatus(MessageView& /*view*/) {}
};

class MessageView : public View,
                    public TableViewDataSource,
                    public TableViewDelegate,
                    public QVTableViewDelegate,
                    public MessageTableViewCellDelegate,
                    public ServerConnectionDelegate {
public:
    static constexpr const char* kPageSize = "20";
    // A page shorter than this is the last one.
    static constexpr size_t kFullPage = 6;
    static constexpr double kLoadingOffset = -65;
    static constexpr const char* kCellIdentifier = "MessageTableViewCell";

    explicit MessageView(const Rect& frame);
    ~MessageView() override;
    std::string className() const override { return "MessageView"; }

    // The kind, set once after creation; builds the list.
    void setType(int32_t type);
    int32_t type() const { return type_; }
    void setDelegate(std::weak_ptr<MessageViewDelegate> d) { delegate_ = std::move(d); }
    // Pulls the list down to the refresh threshold and lets it go, so that
    // the header reloads the first page.
    void showLoading();

    bool isEmpty() const { return marrayInfo_.empty(); }
    const std::vector<std::shared_ptr<MessageCellModel>>& marrayInfo() const { return marrayInfo_; }
    const std::shared_ptr<QVTableView>& tableView() const { return tableView_; }
    const std::shared_ptr<View>& viewEmptyComment() const { return viewEmptyComment_; }
    const std::shared_ptr<View>& viewEmptyNote() const { return viewEmptyNote_; }
    bool isLoadAllData() const { return paging_.isLoadAllData(); }
    bool isDeleting() const { return isDeleting_; }

    void clearAllMessageSucceed();
    void getMessageList();
    void getMoreMessageList();
    void showOrHideEmptyView();

    void messageDataReceived(ServerConnection& api, const Json* obj);
    void moreMessageDataReceived(ServerConnection& api, const Json* obj);
    void deleteMsgDataReceived(ServerConnection& api, const Json* obj);

    // Table.
    int numberOfRowsInSection(TableView&, int) override { return static_cast<int>(marrayInfo_.size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    uint64_t heightKeyForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    bool canEditRowAtIndexPath(TableView&, const IndexPath&) override { return !isDeleting_; }
    void commitEditingStyle(TableView& table, TableViewCellEditingStyle style, const IndexPath& indexPath) override;
    void scrollViewWillBeginDragging(ScrollView& scrollView) override;
    void scrollViewDidScroll(ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ScrollView& scrollView, bool decelerate) override;
    void scrollViewDidEndDecelerating(ScrollView& scrollView) override;
    void refreshTableView(QVTableView& table) override;
    void loadMoreTableView(QVTableView& table) override;
    void messageTableviewCell(MessageTableViewCell& cell, const std::string& userID) override;

private:
    std::vector<std::shared_ptr<MessageCellModel>> recordsOf(const ServerConnection& api) const;
    void setMessageCount();
    double emptyViewTop() const;

    int32_t type_ = 0;
    std::vector<std::shared_ptr<MessageCellModel>> marrayInfo_;
    std::shared_ptr<QVTableView> tableView_;
    std::shared_ptr<View> viewEmptyComment_, viewEmptyNote_;
    // Pages from the last message's id; the counter goes unused.
    QVTablePaging paging_{kFullPage};
    // First pages and further pages go on request objects of their own, so
    // a reply always names its kind.
    std::shared_ptr<API> api_, apiMore_, deleteMsg_;
    int64_t deleteIndex_ = -1;
    std::string deleteMessageID_;
    bool isDeleting_ = false;
    std::weak_ptr<MessageViewDelegate> delegate_;
};

}  // namespace qv
