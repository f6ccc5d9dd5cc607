#include "app/personal/MessageView.h"

#include <algorithm>

#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/data/API.h"
#include "app/personal/MessageCellModel.h"
#include "app/personal/MessageCountModel.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/EmptyView.h"
#include "platform/base/Bundle.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Color.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"

namespace qv {

MessageView::MessageView(const Rect& frame) : View(frame) { setBackgroundColor(Color::rgb255(251, 251, 251)); }

MessageView::~MessageView() {
    for (auto* api : {&api_, &apiMore_}) {
        if (*api) (*api)->cancel();
    }
}

double MessageView::emptyViewTop() const {
    switch (CinUIDevice::mainScreenType()) {
        case 0:
        case 1: return 60;
        case 2: return 80;
        case 3: return 100;
        default: return 120;
    }
}

void MessageView::setType(int32_t type) {
    type_ = type;
    if (tableView_) return;
    const Rect screen = Screen::mainScreen().bounds();
    tableView_ = View::make<QVTableView>(Rect{0, 0, screen.width(), screen.height() - 20 - 44});
    tableView_->setBackgroundColor(Color::clearColor());
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    auto self = std::static_pointer_cast<MessageView>(shared_from_this());
    tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    tableView_->setQvDelegate(std::static_pointer_cast<QVTableViewDelegate>(self));
    addSubview(tableView_);

    const double top = emptyViewTop();
    const Rect emptyFrame{0, top, screen.width(), 200};
    viewEmptyComment_ = EmptyView::viewWithImageName("empty_message", 0, "暂无评论", "", emptyFrame);
    viewEmptyNote_ = EmptyView::viewWithImageName("empty_message", 0, "暂无通知", "", emptyFrame);
    for (auto& empty : {viewEmptyComment_, viewEmptyNote_}) {
        empty->setHidden(true);
        tableView_->addSubview(empty);
    }
}

void MessageView::showLoading() {
    if (!tableView_) return;
    std::weak_ptr<View> weak = weak_from_this();
    View::animate(
        0.3,
        [this] {
            tableView_->setContentOffset({0, kLoadingOffset});
        },
        [weak](bool) {
            auto self = std::static_pointer_cast<MessageView>(weak.lock());
            if (self && self->tableView_) self->tableView_->qvRefreshScrollViewDidEndDragging(*self->tableView_);
        });
}

std::vector<std::shared_ptr<MessageCellModel>> MessageView::recordsOf(const ServerConnection& api) const {
    std::vector<std::shared_ptr<MessageCellModel>> records;
    const Json& data = api.arr();
    if (!data.is_array()) return records;
    for (const Json& item : data) {
        if (auto record = MessageCellModel::initWithMessageDict(&item)) records.push_back(std::move(record));
    }
    return records;
}

void MessageView::getMessageList() {
    if (!tableView_) return;
    // A further page still on its way would land on the new list.
    auto dropMore = [this] {
        if (apiMore_) apiMore_->cancel();
        apiMore_.reset();
    };
    if (!paging_.beginFirstPage(*tableView_, dropMore)) return;
    if (!api_) {
        auto self = std::static_pointer_cast<MessageView>(shared_from_this());
        api_ = API::initWithDelegate(self, &MessageView::messageDataReceived);
    }
    api_->api_GetMessageListType(type_, "0", kPageSize);
}

void MessageView::getMoreMessageList() {
    if (!tableView_ || !paging_.beginFurtherPage(*tableView_)) return;
    const std::string offset = marrayInfo_.empty() ? std::string() : marrayInfo_.back()->messageID;
    if (offset.empty()) {
        // No id to page from: the list ends here.
        tableView_->noMoreLoading();
        return;
    }
    if (!apiMore_) {
        auto self = std::static_pointer_cast<MessageView>(shared_from_this());
        apiMore_ = API::initWithDelegate(self, &MessageView::moreMessageDataReceived);
    }
    apiMore_->api_GetMessageListType(type_, offset, kPageSize);
}

void MessageView::messageDataReceived(ServerConnection& api, const Json*) {
    if (!tableView_) return;
    if (paging_.firstPageReceived(*tableView_, api.hasError(), api.deliveredPage())) {
        setMessageCount();
        marrayInfo_ = recordsOf(api);
        if (auto d = delegate_.lock()) d->messageViewSetClearButtonStatus(*this);
    }
    if (!api.hasError()) tableView_->reloadData();
    showOrHideEmptyView();
}

void MessageView::moreMessageDataReceived(ServerConnection& api, const Json*) {
    if (!tableView_ || !paging_.furtherPageReceived(*tableView_, api.hasError(), api.deliveredPage())) return;
    auto records = recordsOf(api);
    if (records.empty()) return;
    const size_t from = marrayInfo_.size();
    marrayInfo_.insert(marrayInfo_.end(), records.begin(), records.end());
    // Only the page's rows are measured and placed; the rows above stay.
    if (tableView_->numberOfRowsInSection(0) != static_cast<int>(from)) {
        tableView_->reloadData();
        return;
    }
    std::vector<IndexPath> added;
    for (size_t row = from; row < marrayInfo_.size(); ++row)
        added.push_back(IndexPath::forRow(static_cast<int>(row), 0));
    tableView_->insertRowsAtIndexPaths(added, TableViewRowAnimation::None);
}

void MessageView::setMessageCount() {
    auto counts = AppSetting::getUnReadMessageCountInfo<MessageCountModel>();
    if (!counts) counts = MessageCountModel::MessageWithCountNote(0, 0);
    if (type_ == MessageListType_Comment) {
        counts->setCountComment(0);
    } else {
        counts->setCountNote(0);
    }
    AppSetting::saveUnReadMessageCountInfo(*counts);
    if (counts->countSum() == 0) NotificationCenter::defaultCenter().post(NotificationMessageReceived);
}

void MessageView::showOrHideEmptyView() {
    viewEmptyComment_->setHidden(true);
    viewEmptyNote_->setHidden(true);
    if (!marrayInfo_.empty()) {
        // A list known to be complete says so rather than spinning.
        if (paging_.isLoadAllData()) tableView_->noMoreLoading();
        return;
    }
    // Messages that could not be fetched are not "none": the table shows
    // the failure and its 重试.
    if (paging_.isLoadFailed()) return;
    (type_ == MessageListType_Comment ? viewEmptyComment_ : viewEmptyNote_)->setHidden(false);
    tableView_->hideFootView();
}

void MessageView::clearAllMessageSucceed() {
    marrayInfo_.clear();
    if (tableView_) tableView_->reloadData();
    showOrHideEmptyView();
}

std::shared_ptr<TableViewCell> MessageView::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto cell =
        std::dynamic_pointer_cast<MessageTableViewCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) {
        cell = std::make_shared<MessageTableViewCell>(kCellIdentifier);
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    }
    cell->setDelegate(std::static_pointer_cast<MessageTableViewCellDelegate>(
        std::static_pointer_cast<MessageView>(shared_from_this())));
    if (indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < marrayInfo_.size()) {
        cell->setMessageCell(marrayInfo_[static_cast<size_t>(indexPath.row)]);
    }
    return cell;
}

double MessageView::heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= marrayInfo_.size()) return 64;
    return MessageTableViewCell::heightWithMessageCellModel(*marrayInfo_[static_cast<size_t>(indexPath.row)]);
}

uint64_t MessageView::heightKeyForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= marrayInfo_.size()) return 0;
    return MessageTableViewCell::heightKeyWithMessageCellModel(*marrayInfo_[static_cast<size_t>(indexPath.row)]);
}

void MessageView::didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= marrayInfo_.size()) return;
    const auto& model = *marrayInfo_[static_cast<size_t>(indexPath.row)];
    if (model.type != MessageKind_Comment && model.type != MessageKind_Reply) return;
    if (auto d = delegate_.lock()) d->messageViewToVideoDetailVC(*this, model.videoID);
}

void MessageView::commitEditingStyle(TableView&, TableViewCellEditingStyle style, const IndexPath& indexPath) {
    if (style != TableViewCellEditingStyle::Delete || isDeleting_) return;
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= marrayInfo_.size()) return;
    isDeleting_ = true;
    deleteIndex_ = indexPath.row;
    deleteMessageID_ = marrayInfo_[static_cast<size_t>(indexPath.row)]->messageID;
    if (!deleteMsg_) {
        auto self = std::static_pointer_cast<MessageView>(shared_from_this());
        deleteMsg_ = API::initWithDelegate(self, &MessageView::deleteMsgDataReceived);
    }
    deleteMsg_->api_DeleteMessage(deleteMessageID_);
}

void MessageView::deleteMsgDataReceived(ServerConnection& api, const Json*) {
    isDeleting_ = false;
    if (api.hasError()) return;
    if (api.statusCode() != 200) {
        ProgressHUD::showText(Bundle::main().localizedString("ActionFailed"));
        return;
    }
    // A reload may have moved the message since the swipe: it is found
    // again by its id.
    auto it = std::find_if(marrayInfo_.begin(), marrayInfo_.end(), [this](const auto& m) {
        return !deleteMessageID_.empty() && m->messageID == deleteMessageID_;
    });
    if (it == marrayInfo_.end()) {
        if (tableView_) tableView_->reloadData();
    } else {
        const int row = static_cast<int>(it - marrayInfo_.begin());
        marrayInfo_.erase(it);
        if (tableView_) tableView_->deleteRowsAtIndexPaths({IndexPath::forRow(row, 0)}, TableViewRowAnimation::Fade);
    }
    deleteIndex_ = -1;
    deleteMessageID_.clear();
    showOrHideEmptyView();
}

void MessageView::scrollViewWillBeginDragging(ScrollView& scrollView) {
    if (tableView_) tableView_->qvRefreshScrollViewBeginScroll(scrollView);
}

void MessageView::scrollViewDidScroll(ScrollView& scrollView) {
    if (tableView_) tableView_->qvRefreshScrollViewDidScroll(scrollView);
}

void MessageView::scrollViewDidEndDragging(ScrollView& scrollView, bool) {
    if (tableView_) tableView_->qvRefreshScrollViewDidEndDragging(scrollView);
}

void MessageView::scrollViewDidEndDecelerating(ScrollView& scrollView) {
    if (tableView_) tableView_->qvRefreshScrollViewDidEndDecelerating(scrollView);
}

void MessageView::refreshTableView(QVTableView&) { getMessageList(); }

void MessageView::loadMoreTableView(QVTableView&) { getMoreMessageList(); }

void MessageView::messageTableviewCell(MessageTableViewCell&, const std::string& userID) {
    if (auto d = delegate_.lock()) d->messageView(*this, userID);
}

}  // namespace qv
