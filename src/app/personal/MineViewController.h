#pragma once
// A user's home page; with setIsSelfPage the signed-in user's own page,
// the root of the Mine tab. The interface root drives it: reloads after a
// login, the reset after a logout or a rejected token, the unread-count
// badge of its message button, the draft-box dot and the jump to the top
// when an upload begins.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/core/DoubleClickResponder.h"
#include "platform/ui/ViewController.h"

namespace qv {

class Button;
class Label;
class UserInfoModel;
class View;

class MineViewController : public ViewController, public DoubleClickResponder {
public:
    static constexpr const char* kTitle = "我的";
    // The short delay of an animated refresh.
    static constexpr double kRefreshDelay = 0.5;

    MineViewController();
    std::string className() const override { return "MineViewController"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    bool isSelfPage() const { return isSelfPage_; }
    void setIsSelfPage(bool selfPage) { isSelfPage_ = selfPage; }
    const std::optional<std::string>& userID() const { return userID_; }
    void setUserID(std::optional<std::string> userID) { userID_ = std::move(userID); }

    // Reloads the page's data after a short delay.
    void doubleClick() override;
    // Reloads the page's data: after kRefreshDelay when animated, else now.
    void refreshMineViewAnimated(bool animated);
    // Reloads the page's table from the data it holds.
    void reloadMineViewData();
    // Empties the lists, forgets whose page it is, resets the header and
    // reloads.
    void mineVCLogoutSucess();
    // Resets the shown profile to its defaults.
    void removeUserInfo();
    // When next shown, the page scrolls to its top and shows the starting
    // upload.
    void mineVCResetToTopThenBeginPostVideo();
    bool isResetToTopThenBeginPost() const { return resetToTopThenBeginPost_; }
    // The unread count on the message button's badge ("99+" above 99); 0
    // hides the badge.
    void setMineMessageCount(int64_t count);
    // The draft-box dot follows the stored draft-box change mark.
    void showDraftBoxMessageNote();
    // The message button: signed in, the message centre; else the login
    // gate, then the message centre after the login.
    void buttonMessageClick();
    // Pushes the message centre without the tab bar.
    void turnToMessageVC();

    const UserInfoModel& userInfo() const { return *userInfo_; }
    const std::shared_ptr<Button>& messageButton() const { return messageButton_; }
    const std::shared_ptr<Label>& messageBadge() const { return messageBadge_; }
    const std::shared_ptr<View>& draftBoxDot() const { return draftBoxDot_; }
    // How many times the page's data was reloaded.
    int reloadCount() const { return reloadCount_; }

private:
    void loadData();

    bool isSelfPage_ = false;
    std::optional<std::string> userID_;
    std::shared_ptr<UserInfoModel> userInfo_;
    std::shared_ptr<Button> messageButton_;
    std::shared_ptr<Label> messageBadge_;
    std::shared_ptr<View> draftBoxDot_;
    bool resetToTopThenBeginPost_ = false;
    int reloadCount_ = 0;
};

}  // namespace qv
