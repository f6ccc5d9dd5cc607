/*
 * Runs a menu page whose two counts come from the signed-in user's profile. Each appearance sends
 * a new profile request when a user is signed in, and otherwise resets the counts to zero. A reply
 * is checked against the current login before it reaches the menu view, and a failed one puts up a
 * line with a retry. Taps on the menu arrive through the delegate methods, which either push a
 * page directly or pass a member pointer through the login gate. The request object and the menu
 * view both come from viewDidLoad, so the code that may run earlier tests them for null.
 */
#include "app/personal/MoreViewController.h"

#include "app/accounts/LoginEngine.h"
#include "app/core/AppSetting.h"
#include "app/data/API.h"
#include "app/data/UserInfoModel.h"
#include "app/personal/SettingViewController.h"
#include "app/publishing/DraftboxViewController.h"
#include "app/projects/SetProjectViewController.h"
#include "app/toolkit/NavigationBarLook.h"
#include "platform/base/Bundle.h"
#include "platform/base/Json.h"
#include "platform/ui/Color.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"

namespace qv {

MoreViewController::MoreViewController() { navigationItem().setTitle(kTitle); }

MoreViewController::~MoreViewController() {
    // A request still in flight ends with the page. The pointer is null when the view was never
    // loaded.
    if (userInfoApi_) userInfoApi_->cancel();
}

void MoreViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::rgb255(228, 230, 233));
    addBackBtn();
    // shared_from_this needs an owning shared pointer, so this wiring is done here and not in the
    // constructor.
    auto self = std::dynamic_pointer_cast<MoreViewController>(shared_from_this());
    userInfoApi_ = API::initWithDelegate(self, &MoreViewController::receivedUserInfoData);
    moreView_ = View::make<MoreView>(view()->bounds());
    moreView_->setUp();
    moreView_->setDelegate(std::static_pointer_cast<MoreViewDelegate>(self));
    view()->addSubview(moreView_);
    addGestureRight();
}

void MoreViewController::viewWillAppear(bool animated) {
    StackViewController::viewWillAppear(animated);
    if (AppSetting::isLogin() && userInfoApi_) {
        requestCounts();
    } else {
        // Signed out (from the settings pushed over this page): nothing of
        // the last user's profile stays on show.
        forgetUser();
    }
    // Draws at once with the counts at hand; a good reply that comes later reloads the rows again.
    if (moreView_) moreView_->reloadCellData();
    if (auto navigation = navigationController()) {
        navigation->navigationBar()->setTranslucent(false);
        showNavigationBar(*navigation->navigationBar());
    }
}

void MoreViewController::viewDidAppear(bool animated) {
    StackViewController::viewDidAppear(animated);
    if (auto navigation = navigationController()) showNavigationBar(*navigation->navigationBar());
}

// Sets the values without redrawing: viewWillAppear reloads the rows right after this call.
void MoreViewController::forgetUser() {
    infoModel_.reset();
    if (!moreView_) return;
    // No one is signed in: nothing to fetch, and nothing failed.
    moreView_->hideCountsFailure();
    moreView_->setCountsKnown(true);
    moreView_->setAttentionCount(0);
    moreView_->setFansCount(0);
}

void MoreViewController::requestCounts() {
    if (userInfoApi_) userInfoApi_->api_GetUserInfoWithId(AppSetting::getUserID().value_or(""));
}

void MoreViewController::receivedUserInfoData(ServerConnection& api, const Json*) {
    // A reply that comes after a logout is of a user no longer signed in.
    if (!AppSetting::isLogin()) return;
    // Three failures end in the same null model: a connection error, a status other than 200, and
    // a dictionary that yields no model.
    auto model = api.hasError() || api.statusCode() != 200 ? nullptr : UserInfoModel::initWithUserInfoDict(api.dict());
    if (!model) {
        // Counts shown from an earlier visit stay; unknown ones show none.
        std::weak_ptr<MoreViewController> weak = std::dynamic_pointer_cast<MoreViewController>(shared_from_this());
        // The retry goes to a view that this page owns, so it holds the page weakly; a strong
        // pointer there could keep the two alive in a cycle.
        if (moreView_) {
            moreView_->showCountsFailure(Bundle::main().localizedString("NetErrorTryLater"), [weak] {
                if (auto self = weak.lock()) self->requestCounts();
            });
        }
        return;
    }
    // The login test above is not enough when the account changed meanwhile: if user 7 was asked
    // for and user 9 is signed in when the reply comes, 7 differs from 9 and the reply is dropped.
    // A model without an id is let through.
    if (!model->userID.empty() && model->userID != AppSetting::getUserID().value_or("")) return;
    infoModel_ = model;
    moreView_->hideCountsFailure();
    moreView_->setCountsKnown(true);
    moreView_->setAttentionCount(model->countAttention);
    moreView_->setFansCount(model->countFans);
    moreView_->reloadCellData();
}

void MoreViewController::gestureRiht(GestureRecognizer&) {
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

void MoreViewController::throughLoginGate(void (MoreViewController::*action)()) {
    if (AppSetting::isLogin()) {
        (this->*action)();
        return;
    }
    std::weak_ptr<MoreViewController> weak = std::dynamic_pointer_cast<MoreViewController>(shared_from_this());
    // The member pointer holds no reference to the page, so the weak pointer decides whether there
    // is still a page to run the action on once the login is done.
    LoginEngine::shareInstance().showLoginAlertFrom(shared_from_this(), [weak, action] {
        if (auto s = weak.lock()) ((*s).*action)();
    });
}

// The drafts skip the gate, as the settings do, so both open for a signed-out user too.
void MoreViewController::moreViewToDraftVC(MoreView&) { turnToDraftVC(); }
void MoreViewController::moreViewToProjectSettingVC(MoreView&) {
    throughLoginGate(&MoreViewController::turnToProjectSettingVC);
}
void MoreViewController::moreViewToAttentionVC(MoreView&) { throughLoginGate(&MoreViewController::turnToAttentionVC); }
void MoreViewController::moreViewToFunsVC(MoreView&) { throughLoginGate(&MoreViewController::turnToFunsVC); }

void MoreViewController::moreViewToSettingVC(MoreView&) {
    if (auto navigation = navigationController())
        navigation->pushViewController(std::make_shared<SettingViewController>(), true);
}

void MoreViewController::turnToProjectSettingVC() {
    if (auto navigation = navigationController()) {
        navigation->pushViewController(std::make_shared<SetProjectViewController>(), true);
    }
}

void MoreViewController::turnToAttentionVC() {
    // The id is read when the action runs, not when the row is tapped; after a login through the
    // gate it is therefore the id of the user who just signed in.
    turnToAttentionOrFunsVC(AppSetting::getUserID().value_or(""), FriendListType_Follows);
}
void MoreViewController::turnToFunsVC() {
    turnToAttentionOrFunsVC(AppSetting::getUserID().value_or(""), FriendListType_Followers);
}

void MoreViewController::turnToAttentionOrFunsVC(const std::string& userID, int32_t type) {
    auto list = std::make_shared<FriendViewController>();
    list->setUserID(userID);
    list->setListType(type);
    list->setDelegate(std::dynamic_pointer_cast<FriendVCDelegate>(shared_from_this()));
    if (auto navigation = navigationController()) navigation->pushViewController(list, true);
}

void MoreViewController::turnToDraftVC() {
    if (auto navigation = navigationController()) {
        navigation->pushViewController(std::make_shared<DraftboxViewController>(), true);
    }
}

}  // namespace qv
