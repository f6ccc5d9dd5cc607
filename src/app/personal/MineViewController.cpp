#include "app/personal/MineViewController.h"

#include <algorithm>

#include "app/accounts/LoginEngine.h"
#include "app/core/AppSetting.h"
#include "app/personal/MessageViewController.h"
#include "app/data/UserInfoModel.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"

namespace qv {
namespace {
constexpr double kBadgeHeight = 16;
constexpr double kDotSize = 8;
}  // namespace

MineViewController::MineViewController() : userInfo_(std::make_shared<UserInfoModel>()) {
    navigationItem().setTitle(kTitle);
    // The badge and the dot exist before the view, so counts that arrive
    // before the tab is first shown are kept.
    messageButton_ = std::make_shared<Button>(Rect{0, 0, 44, 44});
    messageButton_->setImage(Image::named("mine_navi_message"), ControlStateNormal);
    messageBadge_ = std::make_shared<Label>(Rect{44 - kBadgeHeight, 4, kBadgeHeight, kBadgeHeight});
    messageBadge_->setFont(Font::systemFont(11));
    messageBadge_->setTextColor(Color::whiteColor());
    messageBadge_->setTextAlignment(TextAlignment::Center);
    messageBadge_->setBackgroundColor(Color::rgb255(251, 91, 166));
    messageBadge_->layer()->setCornerRadius(kBadgeHeight / 2);
    messageBadge_->setClipsToBounds(true);
    messageBadge_->setHidden(true);
    messageButton_->addSubview(messageBadge_);
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(messageButton_));
    MineViewController* page = this;  // the button never outlives its page
    messageButton_->addAction(ControlEventTouchUpInside, [page](Control&) { page->buttonMessageClick(); });

    draftBoxDot_ = std::make_shared<View>(Rect{0, 0, kDotSize, kDotSize});
    draftBoxDot_->setBackgroundColor(Color::rgb255(251, 91, 166));
    draftBoxDot_->layer()->setCornerRadius(kDotSize / 2);
    draftBoxDot_->setHidden(true);
}

void MineViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::rgb255(228, 230, 233));
    draftBoxDot_->setFrame({view()->bounds().width() - 20, 12, kDotSize, kDotSize});
    view()->addSubview(draftBoxDot_);
}

void MineViewController::viewWillAppear(bool) {
    if (resetToTopThenBeginPost_) {
        resetToTopThenBeginPost_ = false;
        reloadMineViewData();
    }
}

void MineViewController::doubleClick() { refreshMineViewAnimated(true); }

void MineViewController::refreshMineViewAnimated(bool animated) {
    if (!animated) {
        loadData();
        return;
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    dispatchAfter(kRefreshDelay, [weak] {
        if (auto self = std::static_pointer_cast<MineViewController>(weak.lock())) self->loadData();
    });
}

void MineViewController::loadData() {
    ++reloadCount_;
    reloadMineViewData();
}

void MineViewController::reloadMineViewData() {
    if (isViewLoaded()) view()->setNeedsLayout();
}

void MineViewController::mineVCLogoutSucess() {
    userID_.reset();
    removeUserInfo();
    loadData();
}

void MineViewController::removeUserInfo() { userInfo_ = std::make_shared<UserInfoModel>(); }

void MineViewController::mineVCResetToTopThenBeginPostVideo() { resetToTopThenBeginPost_ = true; }

void MineViewController::setMineMessageCount(int64_t count) {
    if (count == 0) {
        messageBadge_->setHidden(true);
        return;
    }
    messageBadge_->setText(count > 99 ? "99+" : std::to_string(count));
    // The badge grows with its text and stays at least round.
    Size fit = messageBadge_->sizeThatFits({100, kBadgeHeight});
    Rect frame = messageBadge_->frame();
    frame.size.width = std::max(kBadgeHeight, fit.width + 8);
    // The badge keeps to the button's top right corner, inside the button.
    frame.origin.x = messageButton_->bounds().width() - frame.width();
    messageBadge_->setFrame(frame);
    messageBadge_->setHidden(false);
}

void MineViewController::buttonMessageClick() {
    if (AppSetting::isLogin()) {
        turnToMessageVC();
        return;
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    LoginEngine::shareInstance().showLoginAlertFrom(shared_from_this(), [weak] {
        if (auto self = std::static_pointer_cast<MineViewController>(weak.lock())) self->turnToMessageVC();
    });
}

void MineViewController::turnToMessageVC() {
    auto navigation = navigationController();
    if (!navigation) return;
    auto centre = std::make_shared<MessageViewController>();
    centre->setHidesBottomBarWhenPushed(true);
    navigation->pushViewController(centre, true);
}

void MineViewController::showDraftBoxMessageNote() {
    draftBoxDot_->setHidden(!AppSetting::getDraftBoxHasChangeStatus());
}

}  // namespace qv
