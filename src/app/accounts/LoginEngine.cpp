/*
 * Carries a login request from the chooser to the block waiting for it. showLoginAlertFrom keeps
 * the asking screen and its block, show puts overlay, panel and close button on the key window,
 * and a tapped entry comes back through loginAlertViewClick, which starts that way in and fades
 * the chooser out. Weibo, WeChat and QQ fetch the user's info and queue a registration, while the
 * phone way presents a screen of its own. Success arrives later as a notification, so fromVC_ and
 * sucess_ have to outlive the chooser.
 */
#include "app/accounts/LoginEngine.h"

#include <any>

#include "app/accounts/LoginAlertView.h"
#include "app/accounts/LoginModel.h"
#include "app/accounts/LoginPhoneViewController.h"
#include "app/accounts/QVLoginManager.h"
#include "app/accounts/QVQQShareManager.h"
#include "app/accounts/QVShareManager.h"
#include "app/accounts/QVWeiXinManager.h"
#include "app/accounts/QuelmoSDK.h"
#include "app/accounts/ShareKitConfig.h"
#include "app/core/AppNotifications.h"
#include "app/toolkit/NavigationBarLook.h"
#include "app/toolkit/UIImageEffects.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace qv {
namespace {

// The login result delivered by an outside way: the overlay says so and
// the registration is queued.
void registerLogin(const std::shared_ptr<LoginModel>& model) {
    ProgressHUD::showProgress(LoginEngine::kLoggingIn);
    QVLoginManager::shareInstance().RegisterWithInfo(model);
}

// The screen a way in presents from: the one that asked, else (the chooser
// opened by itself, after a refused token) the screen the user sees.
std::shared_ptr<ViewController> presenterOr(const std::shared_ptr<ViewController>& asked) {
    if (asked) return asked;
    auto window = Window::keyWindow();
    return window ? window->topViewController() : nullptr;
}

}  // namespace

LoginEngine& LoginEngine::shareInstance() {
    // The constructor is private, so the gate is built with new inside a shared_ptr; makeViews and
    // dismiss need that owner for shared_from_this. The observers hold the gate weakly because it
    // owns their tokens, and a strong capture would make it own itself.
    static const auto* instance = new std::shared_ptr<LoginEngine>([] {
        std::shared_ptr<LoginEngine> gate(new LoginEngine());
        std::weak_ptr<LoginEngine> weak = gate;
        auto& center = NotificationCenter::defaultCenter();
        gate->observers_.push_back(
            center.addObserver(NotificationRegisterOrLoginSucceed, [weak](const Notification& n) {
                if (auto self = weak.lock()) self->ssoSucceedNote(n);
            }));
        gate->observers_.push_back(center.addObserver(NotificationWebPageSSOSucceed, [weak](const Notification& n) {
            if (auto self = weak.lock()) self->webPageSucceed(n);
        }));
        return gate;
    }());  // never destroyed: lives until the process ends
    return **instance;
}

void LoginEngine::makeViews() {
    auto self = shared_from_this();
    const Rect screen = Screen::mainScreen().bounds();
    // Views of another screen size (a device profile of a test) are made anew.
    if (popView_ && screen.width() != madeForWidth_) {
        dismissLoginAlert();
        overlayView_.reset();
        popView_.reset();
        buttonCancel_.reset();
    }
    madeForWidth_ = screen.width();
    if (!overlayView_) {
        overlayView_ = std::make_shared<Button>(screen);
        overlayView_->setBackgroundColor(Color::blackColor());
        auto empty = UIImageEffects::imageWithColor(Color::clearColor(), {1, 1});
        overlayView_->setBackgroundImage(empty, ControlStateNormal);
        overlayView_->setBackgroundImage(empty, ControlStateHighlighted);
        // A tap on the dimmed screen closes the chooser, as its close button does.
        overlayView_->setAccessibilityLabel("关闭");
        overlayView_->setAlpha(0);
        overlayView_->addTarget(self, &LoginEngine::bgClick, ControlEventTouchUpInside);
    }
    if (!popView_) {
        const Size size = LoginAlertView::sizeForScreenWidth(screen.width());
        // Half the leftover space goes on each side: a panel 280 wide on a screen 320 wide starts
        // at x = 20.
        popView_ = LoginAlertView::initWithFrame(
            {(screen.width() - size.width) / 2, (screen.height() - size.height) / 2, size.width, size.height});
        popView_->setBackgroundColor(Color::whiteColor());
        popView_->setAlpha(0);
        popView_->setDelegate(std::static_pointer_cast<LoginAlertViewDelegate>(self));
    }
    if (!buttonCancel_) {
        auto image = Image::named("login_alert_cancel_button");
        const Size imageSize = image ? image->size() : Size{0, 0};
        // The 30 extra points are the 15 point insets on both sides, so a 20 by 20 image gets a 50
        // by 50 touch area and is still drawn at its own size. Without the image a 30 by 30 button
        // remains.
        buttonCancel_ = std::make_shared<Button>(Rect{0, 0, imageSize.width + 30, imageSize.height + 30});
        buttonCancel_->setImage(image, ControlStateNormal);
        buttonCancel_->setAccessibilityLabel("关闭");
        buttonCancel_->setImageEdgeInsets({15, 15, 15, 15});
        buttonCancel_->setTitleColor(Color::rgb255(51, 51, 51), ControlStateNormal);
        buttonCancel_->setAlpha(0);
        // The centre lies 7 points inside the panel's top right corner, so the panel must exist
        // before this button is made.
        buttonCancel_->setCenter({popView_->frame().maxX() - 7, popView_->frame().minY() + 7});
        std::weak_ptr<LoginEngine> weak = self;
        buttonCancel_->addAction(ControlEventTouchUpInside, [weak](Control&) {
            if (auto gate = weak.lock()) gate->dismiss();
        });
    }
}

void LoginEngine::showLoginAlertFrom(const std::shared_ptr<ViewController>& presenting, Completion success) {
    // A new request overwrites the former one; a block still waiting from before is dropped
    // without being run.
    sucess_ = std::move(success);
    fromVC_ = presenting;
    show();
}

void LoginEngine::show() {
    auto window = Window::keyWindow();
    // Without a key window nothing is shown, but the request stored by showLoginAlertFrom stays
    // kept.
    if (!window) return;
    makeViews();
    // Later subviews lie on top, so this order puts the panel above the overlay and the close
    // button above the panel corner it overlaps.
    window->addSubview(overlayView_);
    window->addSubview(popView_);
    window->addSubview(buttonCancel_);
    // Asked on each show, since the views are reused and WeChat may have been installed or removed
    // since the last one.
    popView_->setbuttonStatus();
    View::animate(kFadeDuration, [this] {
        overlayView_->setAlpha(kOverlayAlpha);
        popView_->setAlpha(1);
        buttonCancel_->setAlpha(1);
    });
}

void LoginEngine::dismiss() {
    // makeViews creates the three views together, so a missing panel means that there is nothing
    // to fade.
    if (!popView_) return;
    std::weak_ptr<LoginEngine> weak = shared_from_this();
    View::animate(
        kFadeDuration,
        [this] {
            overlayView_->setAlpha(0);
            popView_->setAlpha(0);
            buttonCancel_->setAlpha(0);
        },
        [weak](bool finished) {
            auto self = weak.lock();
            // A show that came before the fade ended keeps the chooser.
            if (!self || !finished) return;
            self->overlayView_->removeFromSuperview();
            self->popView_->removeFromSuperview();
            self->buttonCancel_->removeFromSuperview();
        });
}

void LoginEngine::dismissLoginAlert() {
    // The casts give the list one element type. A view not made yet is null and skipped; the
    // others stay owned by the gate, ready for the next show.
    for (const auto& view : {std::static_pointer_cast<View>(overlayView_), std::static_pointer_cast<View>(popView_),
                             std::static_pointer_cast<View>(buttonCancel_)}) {
        if (!view) continue;
        view->setAlpha(0);
        view->removeFromSuperview();
    }
}

void LoginEngine::bgClick(Control& /*sender*/) {}

// Stays true during the fade-out, because the panel leaves the window only when the animation has
// finished.
bool LoginEngine::isLoginAlertShown() const { return popView_ && popView_->window() != nullptr; }

std::shared_ptr<View> LoginEngine::loginAlertView() const { return popView_; }

void LoginEngine::loginAlertViewClick(LoginAlertView& /*view*/, int index) {
    switch (index) {
        case LoginAlertView::kEntryQuelmo: loginWithQuelmoSDK(); break;
        case LoginAlertView::kEntryPhone: loginWithPhone(); break;
        case LoginAlertView::kEntryWeibo: loginWithWeibo(); break;
        case LoginAlertView::kEntryWeixin: loginWithWeixin(); break;
        case LoginAlertView::kEntryQQ: loginWithQQ(); break;
        default: break;
    }
    // Runs for an unknown index too, which then merely closes the chooser. The kept screen and
    // block are left alone, as the login that was just started still needs them.
    dismiss();
}

void LoginEngine::loginAlertViewCancelClick(LoginAlertView& /*view*/) { dismiss(); }

void LoginEngine::loginWithQuelmoSDK() { QuelmoSDK::shareInstance()->openQuelmoAppWithappid(kQuelmoAppID); }

void LoginEngine::loginWithPhone() {
    // The presenter is looked up at the tap, not when the chooser opened, so a request without a
    // screen uses whatever is on top by now.
    auto presenter = presenterOr(fromVC_);
    if (!presenter) return;
    auto phone = std::make_shared<LoginPhoneViewController>();
    auto navigation = std::make_shared<NavigationController>(phone);
    if (auto bar = navigation->navigationBar()) customNavigationBar(*bar);
    presenter->presentViewController(navigation, true);
}

void LoginEngine::loginWithWeibo() {
    auto manager = QVShareManager::shareQueue();
    // Two steps in a row: the grant first, then the user info, whose model goes to registerLogin.
    // The lambda holds the manager so that it is still there when the grant comes back. QQ and
    // WeChat follow the same pattern.
    manager->weiboSSOGrantForLogin(true, [manager] {
        ProgressHUD::showProgress();
        manager->weiboGetUserInfoSuccess(registerLogin);
    });
}

void LoginEngine::loginWithQQ() {
    auto manager = QVQQShareManager::shareInstance();
    manager->loginWithQQ([manager] {
        ProgressHUD::showProgress();
        manager->getQQUserInfo(registerLogin);
    });
}

void LoginEngine::loginWithWeixin() {
    auto manager = QVWeiXinManager::shareInstance();
    manager->loginWithWXSucess([manager] {
        ProgressHUD::showProgress();
        manager->getWXUserInfo(registerLogin);
    });
}

void LoginEngine::ssoSucceedNote(const Notification& /*notification*/) {
    // The block belongs to the request that asked for this login: it runs
    // once and is cleared, so a later login never repeats an old action.
    Completion block = std::move(sucess_);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly. Doing this
    // before the call lets the block ask for another login without its new request being wiped.
    sucess_ = nullptr;
    if (block) block();
}

void LoginEngine::webPageSucceed(const Notification& notification) {
    // The pointer form of any_cast yields null instead of throwing, and it matches the exact type
    // only: a poster must pass a shared_ptr<ViewController>, not a shared_ptr to a derived class.
    const auto* page = std::any_cast<std::shared_ptr<ViewController>>(&notification.object);
    if (!page || !*page) return;
    if (auto presenter = presenterOr(fromVC_)) presenter->presentViewController(*page, true);
}

}  // namespace qv
