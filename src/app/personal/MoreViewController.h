#pragma once
// The More page ("更多") of the own user page: the draft box, the diary
// settings, the signed-in user's follows and fans with their counts (asked
// again at every appearance) and the settings. The diary settings and the
// two lists pass the login gate first.
#include <cstdint>
#include <memory>
#include <string>

#include "app/data/ServerConnection.h"
#include "app/personal/FriendViewController.h"
#include "app/personal/MoreView.h"
#include "app/toolkit/StackViewController.h"

namespace qv {

class API;
class UserInfoModel;

// The follow lists' kinds.
enum FriendListType : int32_t {
    FriendListType_Follows = 0,
    FriendListType_Followers = 1,
};

class MoreViewController : public StackViewController,
                           public MoreViewDelegate,
                           public FriendVCDelegate,
                           public ServerConnectionDelegate {
public:
    static constexpr const char* kTitle = "更多";

    MoreViewController();
    ~MoreViewController() override;
    std::string className() const override { return "MoreViewController"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    const std::shared_ptr<MoreView>& moreView() const { return moreView_; }
    const std::shared_ptr<UserInfoModel>& infoModel() const { return infoModel_; }

    void receivedUserInfoData(ServerConnection& api, const Json* obj);
    void gestureRiht(GestureRecognizer& recognizer) override;

    void moreViewToDraftVC(MoreView& view) override;
    void moreViewToProjectSettingVC(MoreView& view) override;
    void moreViewToAttentionVC(MoreView& view) override;
    void moreViewToFunsVC(MoreView& view) override;
    void moreViewToSettingVC(MoreView& view) override;

    void turnToProjectSettingVC();
    void turnToAttentionVC();
    void turnToFunsVC();
    // The follows or followers list of the user.
    void turnToAttentionOrFunsVC(const std::string& userID, int32_t type);
    virtual void turnToDraftVC();

private:
    // Clears the signed-out user's profile and counts.
    void forgetUser();
    // Asks the signed-in user's profile for the two counts.
    void requestCounts();
    // Runs the action now when signed in, else after a login through the gate.
    void throughLoginGate(void (MoreViewController::*action)());

    std::shared_ptr<MoreView> moreView_;
    std::shared_ptr<API> userInfoApi_;
    std::shared_ptr<UserInfoModel> infoModel_;
};

}  // namespace qv
