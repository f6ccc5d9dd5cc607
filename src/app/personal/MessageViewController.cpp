/*
 * Runs the message centre screen, which hosts the view holding the lists, puts a clear button in
 * the bar and pushes the pages the lists ask for. A press on the button raises a confirmation
 * alert, the alert's answer sends the clear request under a progress overlay, and the reply
 * empties the list and settles the overlay. viewDidLoad must run before any of this, as it builds
 * the request object, the list view and the button.
 */
#include "app/personal/MessageViewController.h"

#include "app/core/AppSetting.h"
#include "app/data/API.h"
#include "app/data/QVStatistics.h"
#include "app/feeds/VideoDetailViewController.h"
#include "app/personal/MineViewController.h"
#include "app/toolkit/NavigationBarLook.h"
#include "platform/base/Bundle.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"

namespace qv {

MessageViewController::MessageViewController() { navigationItem().setTitle(kTitle); }

MessageViewController::~MessageViewController() {
    // The request object is created in viewDidLoad, so a screen that was never loaded has nothing
    // to cancel.
    if (apiClear_) apiClear_->cancel();
}

void MessageViewController::viewWillAppear(bool animated) {
    StackViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, false);
        // Opaque, with the bar's own picture: the Mine page it is pushed
        // from leaves the bar transparent.
        navigation->navigationBar()->setTranslucent(false);
        showNavigationBar(*navigation->navigationBar());
    }
}

void MessageViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::rgb255(228, 230, 233));
    addBackBtn();
    addGestureRight();
    auto self = std::dynamic_pointer_cast<MessageViewController>(shared_from_this());
    apiClear_ = API::initWithDelegate(self, &MessageViewController::dataClearReceived);

    messageView_ = View::make<MessageAllView>(view()->bounds());
    messageView_->setDelegate(std::static_pointer_cast<MessageAllViewDelegate>(self));
    view()->addSubview(messageView_);
    messageView_->drawMainUI();

    auto image = Image::named("navi_message_clear");
    const Size size = image ? image->size() : Size{22, 22};
    const double w = Screen::mainScreen().bounds().width();
    // Leaves a 15-point margin on the right: with the fallback 22-point size on a 375-point
    // screen, x is 375 - 15 - 22 = 338.
    clearButton_ = View::make<Button>(Rect{w - 15 - size.width, 11, size.width, size.height});
    clearButton_->setImage(image, ControlStateNormal);
    clearButton_->setAccessibilityLabel("清空");
    clearButton_->setExclusiveTouch(true);
    // Stays disabled until the list view reports through messageAllViewSetClearButtonStatus that
    // there is something to clear.
    clearButton_->setEnabled(false);
    // The controller owns the button and the button owns this closure, so a strong capture would
    // form a cycle and keep both alive.
    std::weak_ptr<MessageViewController> weak = self;
    clearButton_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto s = weak.lock()) s->clearButtonPress();
    });
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(clearButton_));
    QVStatistics::defaultStatistics().setStatisticsClick("5001", "500100013");
}

void MessageViewController::clearButtonPress() {
    const bool comments = messageView_->type() != MessageListType_Notification;
    auto self = std::dynamic_pointer_cast<AlertViewDelegate>(shared_from_this());
    auto alert = std::make_shared<AlertView>(comments ? "是否清除所有评论消息" : "是否清除所有通知消息", "", self,
                                             std::string("取消"), std::vector<std::string>{"确定"});
    alert->show();
}

void MessageViewController::clickedButtonAtIndex(AlertView&, int index) {
    // Index 1 is the confirming button; any other answer leaves the messages as they are and sends
    // nothing.
    if (index != 1) return;
    apiClear_->api_ClearMessageListType(messageView_->shownView().type());
    clearOverlay_ = ProgressHUD::showProgress(kDeletingText);
}

void MessageViewController::dataClearReceived(ServerConnection& api, const Json*) {
    auto overlay = clearOverlay_.lock();
    // Forgotten before the outcome is looked at, so that no branch leaves an old overlay behind
    // for the next clear request.
    clearOverlay_.reset();
    if (!api.hasError() && api.statusCode() == 200) {
        ProgressHUD::showSuccess(kClearedText);
        messageView_->clearAllMessageSucceed();
        return;
    }
    if (!api.hasError()) {
        // A reply that is neither a success nor a reported error.
        ProgressHUD::showText(Bundle::main().localizedString("ActionFailed"));
        return;
    }
    // The request layer's toast replaces the overlay; where it shows none,
    // the overlay closes here.
    if (overlay && ProgressHUD::current() == overlay) overlay->hide();
}

void MessageViewController::messageAllView(MessageAllView&, const std::string& userID) {
    // The signed-in user's own messages lead nowhere. getUserID yields an optional, so with nobody
    // signed in the comparison is false and the sender's page is still pushed.
    if (userID.empty() || userID == AppSetting::getUserID()) return;
    auto navigation = navigationController();
    if (!navigation) return;
    auto page = std::make_shared<MineViewController>();
    page->setUserID(userID);
    navigation->pushViewController(page, true);
}

void MessageViewController::messageAllViewToVideoDetailVC(MessageAllView&, const std::string& videoID) {
    auto navigation = navigationController();
    if (!navigation) return;
    auto detail = std::make_shared<VideoDetailViewController>(videoID);
    detail->setHidesBottomBarWhenPushed(true);
    navigation->pushViewController(detail, true);
}

void MessageViewController::messageAllViewSetClearButtonStatus(MessageAllView&, bool disable) {
    // viewDidLoad sets up the list view before it makes the button, so a status sent during that
    // setup finds no button and is dropped.
    if (clearButton_) clearButton_->setEnabled(!disable);
}

}  // namespace qv
