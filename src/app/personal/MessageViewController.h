#pragma once
// The message centre screen ("消息通知"): the comment and notification
// lists, a clear-all button in the bar, and the way on to the users who
// sent messages and to the videos that comments concern.
#include <memory>
#include <string>

#include "app/data/ServerConnection.h"
#include "app/personal/MessageAllView.h"
#include "app/toolkit/StackViewController.h"
#include "platform/ui/AlertView.h"

namespace qv {

class API;
class Button;
class ProgressHUD;

class MessageViewController : public StackViewController,
                              public MessageAllViewDelegate,
                              public AlertViewDelegate,
                              public ServerConnectionDelegate {
public:
    static constexpr const char* kTitle = "消息通知";
    static constexpr const char* kDeletingText = "正在删除";
    static constexpr const char* kClearedText = "清除成功";

    MessageViewController();
    ~MessageViewController() override;
    std::string className() const override { return "MessageViewController"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    const std::shared_ptr<MessageAllView>& messageView() const { return messageView_; }
    const std::shared_ptr<Button>& clearButton() const { return clearButton_; }

    void clearButtonPress();
    void clickedButtonAtIndex(AlertView& alert, int index) override;
    void dataClearReceived(ServerConnection& api, const Json* obj);

    void messageAllView(MessageAllView& view, const std::string& userID) override;
    void messageAllViewToVideoDetailVC(MessageAllView& view, const std::string& videoID) override;
    void messageAllViewSetClearButtonStatus(MessageAllView& view, bool disable) override;

private:
    std::shared_ptr<MessageAllView> messageView_;
    std::shared_ptr<Button> clearButton_;
    std::shared_ptr<API> apiClear_;
    std::weak_ptr<ProgressHUD> clearOverlay_;
};

}  // namespace qv
