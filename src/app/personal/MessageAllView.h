#pragma once
// The content of the message centre: the tab bar ("评论", "通知") over a
// paging scroll view that holds the comment list and the notification list
// side by side. The shown page is the scroll position.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/personal/MessageView.h"
#include "app/toolkit/CommonTopBarView.h"
#include "platform/ui/ScrollView.h"

namespace qv {

class MessageAllView;

class MessageAllViewDelegate {
public:
    virtual ~MessageAllViewDelegate() = default;
    virtual void messageAllView(MessageAllView& /*view*/, const std::string& /*userID*/) {}
    virtual void messageAllViewToVideoDetailVC(MessageAllView& /*view*/, const std::string& /*videoID*/) {}
    virtual void messageAllViewSetClearButtonStatus(MessageAllView& /*view*/, bool /*disable*/) {}
};

class MessageAllView : public View,
                       public MessageViewDelegate,
                       public CommonTopBarViewDelegate,
                       public ScrollViewDelegate {
public:
    explicit MessageAllView(const Rect& frame);
    std::string className() const override { return "MessageAllView"; }

    // Builds the tab bar and both lists, opens the first page the stored
    // unread counts choose and starts both lists loading.
    void drawMainUI();
    void setDelegate(std::weak_ptr<MessageAllViewDelegate> d) { delegate_ = std::move(d); }

    // 2 while the comment page shows, 1 for the notification page, 0 between.
    int32_t type() const;
    // The list of the shown page (the comment list between pages).
    MessageView& shownView() const;
    void clearAllMessageSucceed();
    void setClearButtonStatus();

    const std::shared_ptr<CommonTopBarView>& topView() const { return topView_; }
    const std::shared_ptr<ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<MessageView>& viewComment() const { return viewComment_; }
    const std::shared_ptr<MessageView>& viewNote() const { return viewNote_; }

    void messageView(MessageView& view, const std::string& userID) override;
    void messageViewToVideoDetailVC(MessageView& view, const std::string& videoID) override;
    void messageViewSetClearButtonStatus(MessageView& view) override;
    void topBarViewDidSelectIndex(CommonTopBarView& bar, int64_t index) override;
    void topBarViewWithCotentMarray(CommonTopBarView& bar, std::vector<std::string>& titles) override;
    void scrollViewDidScroll(ScrollView& scrollView) override;

private:
    std::shared_ptr<CommonTopBarView> topView_;
    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<MessageView> viewComment_, viewNote_;
    std::weak_ptr<MessageAllViewDelegate> delegate_;
};

}  // namespace qv
