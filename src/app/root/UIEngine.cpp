/*
 * Builds the application's main interface and reacts to application-wide notifications. The
 * constructor creates three navigation stacks under a tab controller, lays the drawn QVTabBar over
 * the system bar and registers the observers. Controllers and their stacks sit in two parallel
 * lists indexed by tab, which the lookups and tab changes rely on. The selected tab is held twice,
 * by the tab controller and by the drawn bar, and the selection methods bring the two together.
 * Notifications arrive through handlers that mostly pass the news on to the Mine screen.
 */
#include "app/root/UIEngine.h"

#include "app/accounts/LoginEngine.h"
#include "app/capture/QVRecorderViewController.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/core/DoubleClickResponder.h"
#include "app/root/CoreEngine.h"
#include "app/root/MainViewController.h"
#include "app/root/QVTabBar.h"
#include "app/data/GlobalData.h"
#include "app/data/QVStatistics.h"
#include "app/feeds/RecommendViewController.h"
#include "app/personal/MessageCountModel.h"
#include "app/personal/MineViewController.h"
#include "app/publishing/PostVideoViewController.h"
#include "app/toolkit/NavigationBarLook.h"
#include "app/toolkit/SystemVersion.h"
#include "app/toolkit/UIImageEffects.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/Window.h"

namespace qv {

namespace {

// Light content over the bars of systems from 7.0 on, the opaque black bar
// before; shown from now on.
void setUpStatusBar() {
    // The version decides the style: 6.1 gives the opaque black bar, 7.0 and later the light
    // content.
    StatusBar::setStyle(systemVersionNumber() >= 7.0f ? StatusBarStyleLightContent : StatusBarStyleBlackOpaque);
    StatusBar::setHidden(false);
}

// Bars made from now on draw no hairline: their shadow is a clear strip as
// wide as the screen.
void clearBarShadows() {
    const Size size{Screen::mainScreen().bounds().width(), 3};
    NavigationBar::appearance().shadowImage = UIImageEffects::imageWithColor(Color::clearColor(), size);
    TabBar::appearance().shadowImage = UIImageEffects::imageWithColor(Color::clearColor(), size);
}

}  // namespace

UIEngine::UIEngine() {
    // Weak references handed out below expire with this object: the anchor
    // shares ownership of a token, not of the engine.
    self_ = std::shared_ptr<UIEngine>(std::make_shared<char>(0), this);
    // self_ must be set before this point, because drawMainUI hands it to the tab controller as
    // its delegate.
    controllers_.reserve(5);
    navigations_.reserve(5);
    drawMainUI();
    setUpStatusBar();
    clearBarShadows();
    registerObservers();
}

UIEngine::~UIEngine() {
    // Observers go first, so that no notification can call into the engine while the rest is taken
    // down; resetting self_ then makes the delegate's weak reference expire.
    observers_.clear();
    self_.reset();
}

// Creates the stacks in tab order: Mine, shooting, Find. The order in which they are added has to
// agree with the kTab constants, since mineVC and recommendVC look up their controllers by those
// positions and cast them.
void UIEngine::drawMainUI() {
    auto mine = std::make_shared<MineViewController>();
    mine->setIsSelfPage(true);
    mine->setUserID(AppSetting::getUserID());
    auto mineNavigation = std::make_shared<NavigationController>(mine);
    customNavigationBar(*mineNavigation->navigationBar());
    // Each controller is added together with its stack, so one index serves both lists.
    controllers_.push_back(mine);
    navigations_.push_back(mineNavigation);

    auto main = std::make_shared<MainViewController>();
    auto mainNavigation = std::make_shared<NavigationController>(main);
    customNavigationBar(*mainNavigation->navigationBar());
    controllers_.push_back(main);
    navigations_.push_back(mainNavigation);

    // The Find stack keeps the platform's own bar.
    auto recommend = std::make_shared<RecommendViewController>();
    auto recommendNavigation = std::make_shared<NavigationController>(recommend);
    controllers_.push_back(recommend);
    navigations_.push_back(recommendNavigation);

    // Has to exist before the first call of qvBar, which takes the system bar's height from it.
    tabBarController_ = std::make_shared<TabBarController>();
    tabBarController_->setDelegate(std::weak_ptr<TabBarControllerDelegate>(self_));
    tabBarController_->setViewControllers({navigations_.begin(), navigations_.end()});
    tabBarController_->setSelectedIndex(kTabShoot);

    // The system bar's buttons take the taps under the drawn bar, which
    // shows their pictures and captions: each button is named by its tab's
    // title, the middle one too, whose caption the drawn bar leaves out.
    auto systemBar = tabBarController_->tabBar();
    // Stops at the shorter of the two lists, so a bar with fewer buttons than titles is not read
    // past its end.
    for (size_t i = 0; i < systemBar->buttons().size() && i < qvBar()->tabTitle().size(); ++i)
        systemBar->buttons()[i]->setAccessibilityLabel(qvBar()->tabTitle()[i]);
    systemBar->setBackgroundImage(Image::named("clear.png"));
    // Placed over the system bar's buttons without blocking them, since the drawn bar has user
    // interaction turned off.
    systemBar->addSubview(qvBar());

    // Selects the tab once more, this time through the method that also moves the drawn bar, whose
    // own index starts at 0.
    tabBarSelectIndex(kTabShoot);
    setOpenGestury();
}

// Runs after the tab controller has received its stacks, because it goes through that list; a
// controller that is no navigation stack is skipped.
void UIEngine::setOpenGestury() {
    for (const auto& controller : tabBarController_->viewControllers())
        if (auto navigation = std::dynamic_pointer_cast<NavigationController>(controller))
            addSwipeRightGesture(*navigation);
}

void UIEngine::registerObservers() {
    // Dropping the old tokens first keeps a second call from handling each notification twice.
    observers_.clear();
    auto& center = NotificationCenter::defaultCenter();
    // To handle another notification, add a pair here; the handler must be a member function that
    // takes the Notification. The lambda below copies the member pointer and calls it on this
    // engine.
    const std::pair<const char*, void (UIEngine::*)(const Notification&)> handlers[] = {
        {NotificationLogoutTokenSucceed, &UIEngine::logoutTokenSucceed},
        {NotificationRegisterOrLoginSucceed, &UIEngine::loginSucceed},
        {NotificationLogoutTokenFailed, &UIEngine::logoutTokenFailed},
        {NotificationTokenInvalidToLoginVC, &UIEngine::tokenInvalidToLoginVCNoti},
        {NotificationUploadVideoBegin, &UIEngine::notificationPostBegin},
        {NotificationMessageReceived, &UIEngine::showMessDotImageNoti},
        {NotificationDraftBoxStatusChanged, &UIEngine::draftBoxStatusChangedNoti},
        {NotificationDismissAllPresentedController, &UIEngine::dismissAllPresentViewControllers},
    };
    // The tokens are members: destroying the engine unregisters them.
    for (const auto& [name, handler] : handlers)
        observers_.push_back(
            center.addObserver(name, [this, method = handler](const Notification& n) { (this->*method)(n); }));
}

// Returns null, which makes rootVC fall through to the tab controller.
std::shared_ptr<ViewController> UIEngine::CheckIfNeedFreshGuide() const { return nullptr; }

std::shared_ptr<ViewController> UIEngine::rootVC() const {
    if (auto guide = CheckIfNeedFreshGuide()) return guide;
    return tabBarController_;
}

// Creates the drawn bar on first use and returns the same one afterwards, so its size is fixed by
// the system bar's height at that moment.
const std::shared_ptr<QVTabBar>& UIEngine::qvBar() {
    if (!qvBar_) {
        const double systemHeight = tabBarController_ ? tabBarController_->tabBar()->frame().height() : TabBar::kHeight;
        // Falls back to the standard height when the system bar reports none, as it may before it
        // is laid out.
        const double height = systemHeight > 0 ? systemHeight : TabBar::kHeight;
        // The bottom edges line up, so a drawn bar taller than the system bar starts above it:
        // heights of 49 and 60 would give a top of -11.
        qvBar_ =
            std::make_shared<QVTabBar>(Rect{0, height - kBarHeight, Screen::mainScreen().bounds().width(), kBarHeight});
    }
    return qvBar_;
}

// Switches tabs from code, keeping the tab controller and the drawn bar in step. An index outside
// the stacks is ignored.
void UIEngine::tabBarSelectIndex(int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(navigations_.size())) return;
    tabBarController_->setSelectedViewController(navigations_[index]);
    qvBar()->setSelectIndex(index);
    qvBar()->setNeedsDisplay();
}

// Found on first use and then kept. Returns null while the controllers are not built, and callers
// test for that.
std::shared_ptr<MineViewController> UIEngine::mineVC() {
    if (!mineVC_ && !controllers_.empty())
        mineVC_ = std::dynamic_pointer_cast<MineViewController>(controllers_[kTabMine]);
    return mineVC_;
}

std::shared_ptr<RecommendViewController> UIEngine::recommendVC() {
    if (!recommendVC_ && controllers_.size() > kTabFind)
        recommendVC_ = std::dynamic_pointer_cast<RecommendViewController>(controllers_[kTabFind]);
    return recommendVC_;
}

// Uses nothing of the engine's own state, which lets the dismissal callback below call it without
// holding the engine. Each call makes a new recorder in a new stack.
std::shared_ptr<NavigationController> UIEngine::presentQVRecordVC(ViewController& from) {
    auto recorder = std::make_shared<QVRecorderViewController>();
    auto navigation = std::make_shared<NavigationController>(recorder);
    customNavigationBar(*navigation->navigationBar());
    from.presentViewController(navigation, true);
    return navigation;
}

// Follows the drawn bar's index, not the tab controller's, and returns the tab's own controller
// rather than the stack around it. Null when the index fits no tab.
std::shared_ptr<ViewController> UIEngine::selectTabContollerVC() {
    const int64_t index = qvBar()->selectIndex();
    if (index < 0 || index >= static_cast<int64_t>(controllers_.size())) return nullptr;
    return controllers_[index];
}

// Ends the guide by letting go of it and putting the tabs in the key window; without a key window
// only the first happens.
void UIEngine::guideVCFinished(GuideViewController&) {
    guideVC_.reset();
    if (auto window = Window::keyWindow()) window->setRootViewController(tabBarController_);
}

bool UIEngine::shouldSelectViewController(TabBarController&, ViewController&) { return true; }

void UIEngine::didSelectViewController(TabBarController& tabs, ViewController&) {
    const int64_t index = static_cast<int64_t>(tabs.selectedIndex());
    // Find goes back to its first screen on every tap of its tab, also when coming from another
    // tab.
    if (index == kTabFind) {
        QVStatistics::defaultStatistics().setStatisticsClick("5001", "500100006");
        navigations_[kTabFind]->popToRootViewController(false);
    }
    // The drawn bar still holds the previous selection here, so equality means a tap on the tab
    // already shown. With tab 0 selected, a first tap on 2 only switches; a second finds 2 equal
    // to 2 and calls doubleClick. Updating the bar before this test would make every tap count as
    // a repeat.
    if (index == qvBar()->selectIndex() && index < static_cast<int64_t>(controllers_.size())) {
        if (auto responder = std::dynamic_pointer_cast<DoubleClickResponder>(controllers_[index]))
            responder->doubleClick();
    }
    qvBar()->setSelectIndex(index);
    qvBar()->setNeedsDisplay();
}

void UIEngine::logoutTokenSucceed(const Notification&) {
    // The core may be absent, in which case the toast and the Mine screen are still updated.
    if (engineCore_) engineCore_->logoutClearData();
    ProgressHUD::showText("注销成功");
    if (auto mine = mineVC()) mine->mineVCLogoutSucess();
}

void UIEngine::loginSucceed(const Notification&) {
    if (auto mine = mineVC()) mine->refreshMineViewAnimated(true);
}

void UIEngine::logoutTokenFailed(const Notification&) { ProgressHUD::showText("注销失败"); }

// Handles a token that is no longer valid: the stored login type and the account's data are
// cleared before the chooser is offered, and the Mine screen is emptied and reloaded last.
void UIEngine::tokenInvalidToLoginVCNoti(const Notification&) {
    AppSetting::saveLoginType(LoginType_None);
    if (engineCore_) engineCore_->logoutClearData();
    auto& global = GlobalData::sharedInstance();
    // The flag keeps further notifications of this kind from opening another chooser while it
    // remains set. The clearing of data and the refresh still run each time.
    if (!global.isShowLoginAlert()) {
        global.setIsShowLoginAlert(true);
        LoginEngine::shareInstance().showLoginAlertFrom(nullptr, nullptr);
    }
    if (auto mine = mineVC()) {
        mine->removeUserInfo();
        mine->reloadMineViewData();
    }
}

void UIEngine::notificationPostBegin(const Notification&) {
    // The tab comes first, so the Mine screen is the selected one when it scrolls to the top and
    // starts the post.
    tabBarSelectIndex(kTabMine);
    if (auto mine = mineVC()) mine->mineVCResetToTopThenBeginPostVideo();
}

void UIEngine::showMessDotImageNoti(const Notification&) {
    auto counts = AppSetting::getUnReadMessageCountInfo<MessageCountModel>();
    // Without stored counts the sum is 0, and the Mine screen is told so like any other number.
    const int64_t sum = counts ? counts->countSum() : 0;
    if (auto mine = mineVC()) mine->setMineMessageCount(sum);
}

void UIEngine::draftBoxStatusChangedNoti(const Notification&) {
    if (auto mine = mineVC()) mine->showDraftBoxMessageNote();
}

// Clears what is presented over the current tab and opens the recorder there. While the guide
// exists the recorder is presented from the guide and nothing is dismissed.
void UIEngine::dismissAllPresentViewControllers(const Notification&) {
    if (guideVC_) {
        presentQVRecordVC(*guideVC_);
        return;
    }
    auto root = selectTabContollerVC();
    if (!root) return;
    if (root->presentedViewController()) {
        // The recorder is presented from the completion, once the old controller has gone. The
        // weak reference keeps the callback from extending the root's life; if the root is gone by
        // then, nothing is presented.
        std::weak_ptr<ViewController> weakRoot = root;
        root->dismissViewController(false, [weakRoot] {
            if (auto shown = weakRoot.lock()) presentQVRecordVC(*shown);
        });
        return;
    }
    // Nothing was in the way, so the recorder can be presented at once.
    presentQVRecordVC(*root);
}

}  // namespace qv
