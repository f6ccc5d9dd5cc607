#pragma once
// A user's home page. One instance, with setIsSelfPage, is the root of the
// Mine tab and shows the signed-in user's own page: a message button with
// the unread badge and a More button with the draft dot. Others are pushed
// for another user's id: a back button, a follow button and a right swipe
// that goes back. The page view (MineView) carries the header and lists;
// this controller turns the bar transparent while the header is in view,
// routes the page's taps, guards account actions with the login gate, and
// answers the interface root on login, logout, a rejected token, unread
// counts and the start of an upload.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/core/DoubleClickResponder.h"
#include "app/data/ServerConnection.h"
#include "app/personal/MineView.h"
#include "app/toolkit/StackViewController.h"
#include "app/toolkit/TextHeadView.h"
#include "platform/base/ObserverToken.h"

namespace qv {

class API;
class MineDetailDelegate;
class Button;
class ImageView;
class Label;
class UserInfoModel;
class View;
struct Notification;

class MineViewController : public StackViewController,
                           public DoubleClickResponder,
                           public ServerConnectionDelegate,
                           public MineViewDelegate,
                           public TextHeadViewDelegate {
public:
    static constexpr const char* kTitle = "我的";
    static constexpr const char* kFollowTitle = "+ 关注";
    static constexpr const char* kFollowedTitle = "已关注";
    // The delay of the page's first load after its view was made.
    static constexpr double kFirstLoadDelay = 0.3;
    // The duration of the pull-down animation an animated refresh runs.
    static constexpr double kRefreshDelay = 0.3;
    static constexpr double kBadgeMaxTextWidth = 40;

    MineViewController();
    ~MineViewController() override;
    std::string className() const override { return "MineViewController"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    bool isSelfPage() const { return isSelfPage_; }
    void setIsSelfPage(bool selfPage) { isSelfPage_ = selfPage; }
    const std::optional<std::string>& userID() const { return userID_; }
    void setUserID(std::optional<std::string> userID) { userID_ = std::move(userID); }

    // Calls of the interface root.
    void doubleClick() override;
    void refreshMineViewAnimated(bool animated);
    void reloadMineViewData();
    void mineVCLogoutSucess();
    void removeUserInfo();
    void mineVCResetToTopThenBeginPostVideo();
    bool isResetToTopThenBeginPost() const { return needToTopPage_; }
    void setMineMessageCount(int64_t count);
    void showDraftBoxMessageNote();
    // Calls of the project detail and video detail pages.
    void projectDetailVCDeleteProject() { refreshMineViewAnimated(false); }
    void videoDetaiVCDataChanged() { refreshMineViewAnimated(false); }

    // Bar buttons and routes.
    void buttonMessageClick();
    void turnToMessageVC();
    void buttonMoreClick();
    void buttonAttentionClick();
    void attentionClick();
    void refreshAttentionStatus();
    void receivedAttention(ServerConnection& request, const Json* reply);
    void receivedCancelAttention(ServerConnection& request, const Json* reply);
    void gestureRiht(GestureRecognizer& recognizer) override;
    // The lists of follows or followers of a user (no screen reaches it).
    void mineViewToFriendVC(const std::string& userID, int listType);

    // MineViewDelegate.
    void mineViewToProjectDetailVC(const std::shared_ptr<ProjectListModel>& project) override;
    void mineViewToReportVC(const std::string& videoID, const std::string& projectID) override;
    void mineViewWithScrollViewOffset(MineView&, double y) override;
    void mineViewTypeChange(MineView&) override;
    void mineViewToLoginVC(MineView&) override;
    void mineViewToActivitityVC(MineView&, const std::shared_ptr<AddLabelModel>& label) override;
    void mineViewToMineVC(MineView&, const std::string& userID) override;
    void mineViewRefreshAttentionStatus(MineView&) override { refreshAttentionStatus(); }
    void videoViewToLoginVC() override;
    void mineViewToVideoDetailVCWithModel(const std::shared_ptr<ProjectListModel>& project) override;
    // TextHeadViewDelegate (the bar's tabs).
    void textHeadViewClickAtIndex(TextHeadView&, int64_t index) override;

    // What the page shows.
    const std::shared_ptr<MineView>& mineView() const { return mineView_; }
    const std::shared_ptr<Button>& messageButton() const { return buttonMessage_; }
    const std::shared_ptr<Button>& moreButton() const { return buttonMore_; }
    const std::shared_ptr<Button>& attentionButton() const { return buttonAttention_; }
    const std::shared_ptr<ImageView>& messDotImage() const { return messDotImage_; }
    const std::shared_ptr<Label>& messageBadge() const { return labelCount_; }
    const std::shared_ptr<ImageView>& draftBoxDot() const { return draftDotImage_; }
    const std::shared_ptr<TextHeadView>& textHeadView();
    const std::shared_ptr<Label>& labelName();
    bool isBarHidden() const { return isBarHidden_; }
    // How many reloads the interface root and the detail pages asked for.
    int reloadCount() const { return reloadCount_; }
    // The profile the page shows (empty until it arrives).
    UserInfoModel& userInfo() const;

private:
    // Answers the detail pages opened from here for this page.
    // Answers the video and project detail pages opened from here.
    std::shared_ptr<MineDetailDelegate> detailDelegate_;
    std::shared_ptr<MineDetailDelegate> detailDelegate();
    void drawMainUI();
    void drawNavigitionButton();
    void showNavigationTitle();
    void hideNavigationTitle();
    void setNavigationBarTranslucent(bool translucent);
    void attentionReply(bool follow, ServerConnection& request, const Json* reply);
    void followChanged(const Notification& n, int32_t relation);
    void apiResult(const Notification& n);
    void push(const std::shared_ptr<ViewController>& screen, bool hideTabBar);
    std::weak_ptr<MineViewController> weakSelf();

    bool isSelfPage_ = false;
    std::optional<std::string> userID_;
    std::shared_ptr<MineView> mineView_;
    std::shared_ptr<Button> buttonMessage_, buttonMore_, buttonAttention_;
    std::shared_ptr<ImageView> messDotImage_, draftDotImage_;
    std::shared_ptr<Label> labelCount_;
    std::string tempBtnTitle_;
    std::shared_ptr<API> apiAttention_, apiAttentionCancel_;
    bool isBarHidden_ = false;
    bool needToTopPage_ = false;
    std::shared_ptr<TextHeadView> textHeadView_;
    std::shared_ptr<Label> labelName_;
    int reloadCount_ = 0;
    int64_t pendingMessageCount_ = 0;
    ObserverToken resultObserver_, followObserver_, unfollowObserver_;
};

}  // namespace qv
