#pragma once
// The header of a user page: the background picture with the user's round
// photo and name, the profile it loads and keeps, and on the own page the
// two list tabs ("我的视频", "我关注的") and the invitation to log in. It
// follows the list's scrolling with a parallax: the photo group shrinks as
// the header scrolls away; the background stretches and its overlay fades
// as the list is pulled down.
#include <memory>
#include <string>

#include "app/data/ServerConnection.h"
#include "platform/ui/View.h"

namespace qv {

class API;
class Button;
class Control;
class ImageView;
class Label;
class MyUserInfoView;
class TitleHeadView;
class UserInfoModel;

class TitleHeadViewDelegate {
public:
    virtual ~TitleHeadViewDelegate() = default;
    virtual void titleHeadViewClickAtIndex(TitleHeadView& /*view*/, int /*index*/) {}
};

// The own page's two tabs inside the header.
class TitleHeadView : public View {
public:
    static constexpr int kFirstTag = 100001;
    static constexpr double kHeight = 33;
    static std::shared_ptr<TitleHeadView> create(const Rect& frame);
    explicit TitleHeadView(const Rect& frame);
    std::string className() const override { return "TitleHeadView"; }
    void setDelegate(std::weak_ptr<TitleHeadViewDelegate> d) { delegate_ = std::move(d); }
    // Exactly the tab of the index is selected.
    void setSelectIndex(int index);
    void buttonClick(Control& sender);
    std::shared_ptr<Button> tab(int index) const;

private:
    void build();
    std::weak_ptr<TitleHeadViewDelegate> delegate_;
    std::shared_ptr<ImageView> background_;
};

class MyUserInfoViewDelegate {
public:
    virtual ~MyUserInfoViewDelegate() = default;
    virtual void myUserInfoViewFrameChanged(MyUserInfoView&) {}
    virtual void myUserInfoViewSelectIndex(MyUserInfoView&, int /*index*/) {}
    virtual void myUserInfoViewToLoginVC(MyUserInfoView&) {}
    virtual void myUserInfoViewRefreshAttentionStatus(MyUserInfoView&) {}
};

class MyUserInfoView : public View, public ServerConnectionDelegate, public TitleHeadViewDelegate {
public:
    static constexpr double kSelfHeight = 230;
    static constexpr double kOtherHeight = 197;
    static constexpr const char* kLoginText = "点击登录";
    static constexpr const char* kNoNameText = "Quelmo用户";
    static constexpr const char* kPlaceholder = "user_head_default_68x68";

    static std::shared_ptr<MyUserInfoView> create(const Rect& frame, bool isSelfPage);
    MyUserInfoView(const Rect& frame, bool isSelfPage);
    ~MyUserInfoView() override;
    std::string className() const override { return "MyUserInfoView"; }

    // Stores the id only.
    void setMyUserInfo(const std::string& userID) { userID_ = userID; }
    // Loads the profile when it lacks a name or a photo (another user's page,
    // or the own page while signed in).
    void refreshMyUserInfoView(const std::string& userID);
    // Redraws photo and name from the profile.
    void setMyUserInfoView();
    // Clears the profile and the id and redraws.
    void defaultInit();
    // The list's vertical offset: the parallax.
    void setMyuserInfoViewScrollView(double y);
    void refreshTitleHeadViewIndex(int listType);
    void setTitleViewHidden(bool hidden);
    void changeFrame();

    const std::shared_ptr<UserInfoModel>& infoModel() const { return infoModel_; }
    void setInfoModel(std::shared_ptr<UserInfoModel> model);
    void setDelegate(std::weak_ptr<MyUserInfoViewDelegate> d) { delegate_ = std::move(d); }
    const std::string& userID() const { return userID_; }
    bool isSelfPage() const { return isSelfPage_; }
    // A profile request is in flight.
    bool isProfileLoading() const { return profileLoading_; }
    double headerHeight() const { return isSelfPage_ ? kSelfHeight : kOtherHeight; }
    // Created on first read; hidden unless the own page.
    const std::shared_ptr<TitleHeadView>& titleHeadView();

    void titleHeadViewClickAtIndex(TitleHeadView& view, int index) override;
    void receivedUserInfoData(ServerConnection& request, const Json* reply);
    // A tap on photo or name.
    void tapClick(bool ended);

    const std::shared_ptr<ImageView>& imageViewBG() const { return imageViewBG_; }
    const std::shared_ptr<ImageView>& alphaBG() const { return alphaBG_; }
    const std::shared_ptr<View>& viewBG() const { return viewBG_; }
    const std::shared_ptr<ImageView>& iPhoto() const { return iPhoto_; }
    const std::shared_ptr<Label>& labelName() const { return labelName_; }

private:
    void drawMainUI();
    void setPhotoOffset(double y);
    void setBGOffset(double y);

    bool isSelfPage_;
    std::string userID_;
    std::shared_ptr<ImageView> imageViewBG_, alphaBG_, iPhoto_;
    std::shared_ptr<View> viewBG_;
    std::shared_ptr<Label> labelName_;
    std::shared_ptr<API> api_;
    std::shared_ptr<UserInfoModel> infoModel_;
    std::weak_ptr<MyUserInfoViewDelegate> delegate_;
    std::shared_ptr<TitleHeadView> titleHeadView_;
    bool profileLoading_ = false;
    // The last profile asked did not come: no name is known, and none is
    // made up in its place.
    bool profileFailed_ = false;
};

}  // namespace qv
