#include "app/personal/MessageAllView.h"

#include "app/core/AppSetting.h"
#include "app/data/API.h"
#include "app/personal/MessageCountModel.h"
#include "platform/ui/Screen.h"

namespace qv {

MessageAllView::MessageAllView(const Rect& frame) : View(frame) {}

void MessageAllView::drawMainUI() {
    if (topView_) return;
    const double w = Screen::mainScreen().bounds().width();
    auto self = std::static_pointer_cast<MessageAllView>(shared_from_this());
    topView_ =
        View::make<CommonTopBarView>(Rect{0, 0, w, 44}, std::static_pointer_cast<CommonTopBarViewDelegate>(self));
    topView_->drawMainUI();
    addSubview(topView_);

    scrollView_ = View::make<ScrollView>(Rect{0, 44, w, bounds().height() - 44});
    scrollView_->setPagingEnabled(true);
    scrollView_->setScrollEnabled(false);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setContentSize({w * 2, scrollView_->bounds().height()});
    scrollView_->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(self));
    addSubview(scrollView_);

    const Rect page = {0, 0, w, scrollView_->bounds().height()};
    viewComment_ = View::make<MessageView>(page);
    viewNote_ = View::make<MessageView>(page);
    viewNote_->setCenter({1.5 * w, page.height() / 2});
    for (auto& [view, type] :
         {std::pair{viewComment_, MessageListType_Comment}, std::pair{viewNote_, MessageListType_Notification}}) {
        view->setType(type);
        view->setDelegate(std::static_pointer_cast<MessageViewDelegate>(self));
        scrollView_->addSubview(view);
    }

    // The page of the unread kind: notifications only when there are no
    // unread comments but some unread notifications.
    auto counts = AppSetting::getUnReadMessageCountInfo<MessageCountModel>();
    const bool notesFirst = counts && counts->countComment() <= 0 && counts->countNote() >= 1;
    if (notesFirst) {
        scrollView_->setContentOffset({w, 0});
    }
    topView_->buttonSelectedAtIndex(notesFirst ? 1 : 0);
    viewComment_->showLoading();
    viewNote_->showLoading();
}

int32_t MessageAllView::type() const {
    if (!scrollView_) return 0;
    const double x = scrollView_->contentOffset().x;
    if (x == 0) return MessageListType_Comment;
    if (x == Screen::mainScreen().bounds().width()) return MessageListType_Notification;
    return 0;
}

MessageView& MessageAllView::shownView() const {
    return type() == MessageListType_Notification ? *viewNote_ : *viewComment_;
}

void MessageAllView::clearAllMessageSucceed() { shownView().clearAllMessageSucceed(); }

void MessageAllView::setClearButtonStatus() {
    if (!viewComment_) return;
    if (auto d = delegate_.lock()) d->messageAllViewSetClearButtonStatus(*this, shownView().isEmpty());
}

void MessageAllView::messageView(MessageView&, const std::string& userID) {
    if (auto d = delegate_.lock()) d->messageAllView(*this, userID);
}

void MessageAllView::messageViewToVideoDetailVC(MessageView&, const std::string& videoID) {
    if (auto d = delegate_.lock()) d->messageAllViewToVideoDetailVC(*this, videoID);
}

void MessageAllView::messageViewSetClearButtonStatus(MessageView&) { setClearButtonStatus(); }

void MessageAllView::topBarViewDidSelectIndex(CommonTopBarView&, int64_t index) {
    const double w = Screen::mainScreen().bounds().width();
    if (index == 0 && type() == MessageListType_Notification) scrollView_->setContentOffset({0, 0}, false);
    if (index == 1 && type() == MessageListType_Comment) scrollView_->setContentOffset({w, 0}, false);
    setClearButtonStatus();
}

void MessageAllView::topBarViewWithCotentMarray(CommonTopBarView&, std::vector<std::string>& titles) {
    titles = {"评论", "通知"};
}

void MessageAllView::scrollViewDidScroll(ScrollView& scrollView) {
    if (!topView_) return;
    const double x = scrollView.contentOffset().x;
    if (x == 0) topView_->buttonSelectedAtIndex(0);
    if (x == Screen::mainScreen().bounds().width()) topView_->buttonSelectedAtIndex(1);
}

}  // namespace qv
