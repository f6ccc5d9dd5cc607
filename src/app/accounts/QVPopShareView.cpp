/*
 * Builds the share sheet, shows and hides it, and starts the share behind the tapped entry. A tap
 * travels from the button's tag through PopShareView's delegate to QVPopShareView, which slides
 * the sheet out and then runs buttonClickAtIndex. One index, 0 to 6, links the entry table, the
 * button and label vectors, the availability checks and that switch, so they must change together.
 * The payload lives in GlobalData and is stamped with its channel just before the hand-over. The
 * success block stored by showWith stays in place until the next showWith replaces it.
 */
#include "app/accounts/QVPopShareView.h"

#include "app/accounts/QVQQShareManager.h"
#include "app/accounts/QVShareManager.h"
#include "app/accounts/QVWeiXinManager.h"
#include "app/accounts/QuelmoSDK.h"
#include "app/accounts/ShareInfoModel.h"
#include "app/accounts/ShareKitConfig.h"
#include "app/accounts/ShareViewController.h"
#include "app/toolkit/NavigationBarLook.h"
#include "app/core/UIViewFrame.h"
#include "app/data/GlobalData.h"
#include "app/data/QVStatistics.h"
#include "app/toolkit/UIImageEffects.h"
#include "app/toolkit/UIViewAddition.h"
#include "platform/base/Log.h"
#include "platform/base/MainQueue.h"
#include "platform/kits/WeiboKit.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace qv {
namespace {

struct Entry {
    const char* title;
    const char* normal;
    const char* disabled;
};

// The cast is unchecked, so pass only a QVPopShareView, and one already owned by a shared_ptr, as
// shared_from_this requires.
std::shared_ptr<QVPopShareView> self_(View& view) {
    return std::static_pointer_cast<QVPopShareView>(view.shared_from_this());
}

// The order is fixed by the code below: 0 and 1 depend on the messenger, 2 and 3 on WeChat, 5 and
// 6 on QQ, and buttonClickAtIndex switches on the same numbers.
const Entry kEntries[PopShareView::kEntryCount] = {
    {"Quelmo", "shareToQuelmo.png", "post_quelmo_disable_icon.png"},
    {"身边", "shareToBeside.png", "publish_besides_normal.png"},
    {"微信好友", "shareToTimeLine.png", "post_wx_session_disable_icon"},
    {"微信朋友圈", "shareToSession.png", "post_wx_timeline_disable_icon"},
    {"新浪微博", "shareToWeibo.png", "publish_weibo_normal.png"},
    {"QQ", "shareToQQ.png", "post_qq_disable_icon"},
    {"QQ空间", "shareToQZone.png", "post_qzone_disable_icon"},
};

const Color kText = Color::rgb255(44, 44, 44);

void record(const char* target) {
    QVStatistics::defaultStatistics().setStatisticsClick(QVPopShareView::kStatisticsEvent, target);
}

// Creates and registers an empty model when the caller set none, so the returned reference can
// always be stamped. The model belongs to GlobalData; the reference is good only while that model
// stays there.
ShareInfoModel& payload() {
    auto& global = GlobalData::sharedInstance();
    if (!global.shareModel()) global.setShareModel(std::make_shared<ShareInfoModel>());
    return *global.shareModel();
}

}  // namespace

PopShareView::PopShareView(const Rect& frame) : View(frame) {}

std::shared_ptr<PopShareView> PopShareView::initWithFrame(const Rect& frame) {
    auto view = std::make_shared<PopShareView>(frame);
    view->marrayButtons_.reserve(5);
    view->marrayLabels_.reserve(5);
    // Drawing happens here and not in the constructor because drawMainUI calls shared_from_this,
    // which needs an owning shared_ptr.
    view->drawMainUI();
    view->setUserInteractionEnabled(true);
    view->setBackgroundColor(Color::rgb255(250, 250, 250));
    return view;
}

void PopShareView::drawMainUI() {
    const double W = Screen::mainScreen().bounds().width();
    auto lineImage = Image::named("shareTopLine.png");
    // Without the image the line has height 0, and the entries, placed from its lower edge, move
    // up accordingly.
    auto line = std::make_shared<ImageView>(Rect{0, 0, W, lineImage ? lineImage->size().height : 0});
    line->setImage(lineImage);
    line->setBackgroundColor(Color::clearColor());
    addSubview(line);
    auto heading = std::make_shared<Label>(Rect{14, 8, frame().width() - 14, 20});
    heading->setText("分享到");
    heading->setTextColor(kText);
    heading->setFont(Font::systemFont(13));
    addSubview(heading);

    marrayButtons_.clear();
    marrayLabels_.clear();
    // Four columns between 16-point margins. On a 320-point screen cw is 72, so entry 5 (column 1,
    // row 1) has its label at x 88 and its 48-point button at x 100, centred by (72 - 48) / 2 =
    // 12.
    const double cw = (W - 32) / 4;
    // The panel owns its buttons and they own their actions, so a strong capture would form a
    // cycle and the panel would never be freed.
    std::weak_ptr<PopShareView> weak = std::static_pointer_cast<PopShareView>(View::shared_from_this());
    for (int i = 0; i < kEntryCount; ++i) {
        const int c = i % 4;
        const int r = i / 4;
        auto button =
            std::make_shared<Button>(Rect{16 + c * cw + (cw - 48) / 2, line->frame().maxY() + 38 + r * 94, 48, 48});
        // buttonClick subtracts the same base to recover the index: entry 4 is tagged 10004 and
        // comes back as 4.
        button->setTag(kTagBase + i);
        // Half of the 48-point side, which makes the button a circle.
        setRadius(*button, 24);
        button->setBackgroundImage(Image::named(kEntries[i].normal), ControlStateNormal);
        button->setBackgroundImage(Image::named(kEntries[i].disabled), ControlStateDisabled);
        button->setAccessibilityLabel(kEntries[i].title);
        button->addAction(ControlEventTouchUpInside, [weak](Control& sender) {
            if (auto self = weak.lock()) self->buttonClick(sender);
        });
        auto label = std::make_shared<Label>(Rect{16 + c * cw, button->frame().maxY(), cw, 22});
        label->setText(kEntries[i].title);
        label->setTextAlignment(TextAlignment::Center);
        label->setBackgroundColor(Color::clearColor());
        label->setTextColor(kText);
        label->setFont(Font::systemFont(12));
        addSubview(button);
        addSubview(label);
        marrayButtons_.push_back(button);
        marrayLabels_.push_back(label);
    }
    cancel_ = std::make_shared<Button>(Rect{0, kHeight - 49, W, 49});
    cancel_->setTitle(std::string("取消"), ControlStateNormal);
    cancel_->setTitleColor(Color::rgb255(51, 51, 51), ControlStateNormal);
    if (cancel_->titleLabel()) cancel_->titleLabel()->setFont(Font::systemFont(18));
    cancel_->setBackgroundColor(Color::clearColor());
    cancel_->addAction(ControlEventTouchUpInside, [weak](Control& sender) {
        if (auto self = weak.lock()) self->buttonCancelClick(sender);
    });
    addSubview(cancel_);
    auto separator = std::make_shared<ImageView>(Rect{0, cancel_->frame().minY(), W, 0.5});
    separator->setBackgroundColor(Color::rgb255(190, 193, 195));
    addSubview(separator);
    // Must come last: the availability check indexes entries up to 6 and needs all seven buttons
    // and labels in place.
    setButtonEnable();
}

void PopShareView::setEntryEnabled(int index, bool enabled) {
    marrayButtons_[index]->setEnabled(enabled);
    marrayLabels_[index]->setEnabled(enabled);
}

void PopShareView::defaultStatus() {
    for (int i = 0; i < static_cast<int>(marrayButtons_.size()); ++i) setEntryEnabled(i, true);
}

void PopShareView::setButtonEnable() {
    // Starting from all enabled lets an entry come back when its application has been installed
    // since the sheet was last shown.
    defaultStatus();
    // Guards the fixed indexes below, since setEntryEnabled does not check its index.
    if (marrayButtons_.size() < static_cast<std::size_t>(kEntryCount)) return;
    if (!QVWeiXinManager::isWXAppInstalled()) {
        setEntryEnabled(2, false);
        setEntryEnabled(3, false);
    }
    if (!QuelmoSDK::isQuelmoAppInstalled()) {
        setEntryEnabled(0, false);
        setEntryEnabled(1, false);
    }
    // Weibo, entry 4, is never disabled, because shareToWeiboSina has a compose screen for when
    // the application is absent. Without QQ the method returns here, so the outdated-version
    // message appears only for an installed QQ.
    if (!QVQQShareManager::iphoneQQInstalled()) {
        setEntryEnabled(5, false);
        setEntryEnabled(6, false);
        return;
    }
    if (!QVQQShareManager::iphoneQQSupportSSOLogin()) ProgressHUD::showText(kOutdatedQQ);
}

void PopShareView::buttonClick(Control& sender) {
    // The delegate is held weakly; once it is gone, or if none was set, taps do nothing.
    if (auto delegate = delegate_.lock()) delegate->popShareViewButtonClick(*this, sender.tag() - kTagBase);
}

void PopShareView::buttonCancelClick(Control& /*sender*/) {
    if (auto delegate = delegate_.lock()) delegate->popShareViewButtonCancelClick(*this);
}

QVPopShareView::QVPopShareView(const Rect& frame) : View(frame) {}

std::shared_ptr<QVPopShareView> QVPopShareView::sharedView() {
    static const auto* instance = new std::shared_ptr<QVPopShareView>(std::make_shared<QVPopShareView>(
        Screen::mainScreen().bounds()));  // never destroyed: lives until the process ends
    return *instance;
}

void QVPopShareView::showWithSuccess(Success success) { sharedView()->showWith(std::move(success)); }

void QVPopShareView::dismissShared() { sharedView()->dismiss(); }

const std::shared_ptr<PopShareView>& QVPopShareView::popView() {
    const Rect screen = Screen::mainScreen().bounds();
    if (!popView_) {
        // Created on first use with its top at the screen's height, just below the visible area,
        // where showWith starts the slide.
        popView_ = PopShareView::initWithFrame({0, screen.height(), screen.width(), PopShareView::kHeight});
        popView_->setDelegate(self_(*this));
    }
    return popView_;
}

const std::shared_ptr<Button>& QVPopShareView::overlayView() {
    if (!overlayView_) {
        overlayView_ = std::make_shared<Button>(Screen::mainScreen().bounds());
        overlayView_->setBackgroundColor(Color::blackColor());
        auto empty = UIImageEffects::imageWithColor(Color::clearColor(), {1, 1});
        overlayView_->setBackgroundImage(empty, ControlStateNormal);
        overlayView_->setBackgroundImage(empty, ControlStateDisabled);
        // A tap on the dimmed screen closes the sheet.
        overlayView_->setAccessibilityLabel("关闭");
        // Starts transparent, so the first showing fades in from nothing.
        overlayView_->setAlpha(0);
        std::weak_ptr<QVPopShareView> weak = self_(*this);
        overlayView_->addAction(ControlEventTouchUpInside, [weak](Control&) {
            if (auto self = weak.lock()) self->dismiss();
        });
    }
    return overlayView_;
}

// Stays true during the slide-out, because the panel leaves its window only when the animation
// completes.
bool QVPopShareView::isShown() const { return popView_ && popView_->window() != nullptr; }

void QVPopShareView::showWith(Success success) {
    // Replaces the block of the previous showing, and does so even when there is no key window and
    // nothing is shown.
    sucess_ = std::move(success);
    auto window = Window::keyWindow();
    if (!window) return;
    const double H = Screen::mainScreen().bounds().height();
    // The overlay is added first so that the panel lies above it and receives its own taps. These
    // two accessor calls also create the views that the code below uses directly.
    window->addSubview(overlayView());
    window->addSubview(popView());
    // The panel is reused between showings, so what is installed is checked again each time.
    popView_->setButtonEnable();
    // Places the panel at the start of the slide before animating. With H = 568 it moves from 568
    // to 568 - 268 = 300.
    setTop(*popView_, H);
    View::animate(kDuration, [this, H] {
        overlayView_->setAlpha(kOverlayAlpha);
        setTop(*popView_, H - PopShareView::kHeight);
    });
}

void QVPopShareView::dismiss() {
    // Both views are made lazily and slideOut dereferences them, so a dismiss before the first
    // showing has to stop here.
    if (!popView_ || !overlayView_) return;
    slideOut({});
}

void QVPopShareView::slideOut(std::function<void(QVPopShareView&)> then) {
    const double H = Screen::mainScreen().bounds().height();
    std::weak_ptr<QVPopShareView> weak = self_(*this);
    View::animate(
        kDuration,
        [this, H] {
            overlayView_->setAlpha(0);
            setTop(*popView_, H);
        },
        [weak, then = std::move(then)](bool) {
            auto self = weak.lock();
            if (!self) return;
            // Both views are removed before the follow-up runs, so a share that presents its own
            // screen does not start beneath the sheet.
            self->overlayView_->removeFromSuperview();
            self->popView_->removeFromSuperview();
            if (then) then(*self);
        });
}

void QVPopShareView::popShareViewButtonClick(PopShareView& /*view*/, int index) {
    // The share starts once the sheet has gone.
    slideOut([index](QVPopShareView& self) { self.buttonClickAtIndex(index); });
}

void QVPopShareView::popShareViewButtonCancelClick(PopShareView& /*view*/) { dismiss(); }

// Each known entry stamps its channel before handing the payload on, since the destination is
// given the model as it then stands. Where a click is recorded, it is recorded once the share has
// been started, whatever its outcome, so the statistic counts taps and not completed shares.
void QVPopShareView::buttonClickAtIndex(int index) {
    auto& model = payload();
    switch (index) {
        case 0:
            shareToQuelmo();
            record("500100034");
            break;
        case 1:
            shareToBesides();
            record("500100035");
            break;
        case 2:
            model.setUrlWebSource(UrlWebSource_WeiXinSession);
            QVWeiXinManager::shareInstance()->shareVideoToSession(model, sucess_);
            record("500100037");
            break;
        case 3:
            model.setUrlWebSource(UrlWebSource_WeiXinTimeline);
            QVWeiXinManager::shareInstance()->shareVideoToTimeLine(model, sucess_);
            record("500100036");
            break;
        case 4:
            shareToWeiboSina();
            record("500100038");
            break;
        case 5:
            model.setUrlWebSource(UrlWebSource_QQ);
            QVQQShareManager::shareInstance()->shareVideoToQQ(model, sucess_);
            break;
        case 6:
            model.setUrlWebSource(UrlWebSource_QZone);
            QVQQShareManager::shareInstance()->shareVideoToQQZone(model, sucess_);
            break;
        default: break;
    }
}

void QVPopShareView::shareToQuelmo() {
    payload().setUrlWebSource(UrlWebSource_Quelmo);
    QuelmoSDK::shareInstance()->sendDataWithAppid(kQuelmoAppID, payload());
    reportSentToMessenger();
}

void QVPopShareView::shareToBesides() {
    payload().setUrlWebSource(UrlWebSource_QuelmoBesides);
    QuelmoSDK::shareInstance()->sendDataToFriendsSideWithAppid(kQuelmoAppID, payload());
    reportSentToMessenger();
}

void QVPopShareView::reportSentToMessenger() {
    // The card went to the messenger; nothing comes back from it, so the
    // share counts as done once the main loop turns.
    auto success = sucess_;
    // The lambda holds a copy of the block, so another showing that replaces sucess_ before the
    // loop turns does not change which block runs.
    dispatchMainAsync([success] {
        if (success) success();
    });
}

void QVPopShareView::shareToWeiboSina() {
    auto& model = payload();
    model.setUrlWebSource(UrlWebSource_WeiBo);
    // Built after the channel is stamped, because the message is made from the model and serves
    // both routes below.
    auto message = QVMessageObject::messageWithShareInfoModel(model);
    if (WeiboKit::isWeiboAppInstalled()) {
        QVShareManager::shareQueue()->shareWeiboVideo(message, sucess_);
        return;
    }
    // The compose screen, from the top screen of the root's navigation.
    auto window = Window::keyWindow();
    auto root = window ? window->rootViewController() : nullptr;
    // Tries three places in turn: the root itself, the controller the root presents, and the
    // selected tab. A failed cast or a null root gives null, so a tab bar root with nothing
    // presented reaches the third step.
    std::shared_ptr<NavigationController> navigation = std::dynamic_pointer_cast<NavigationController>(root);
    if (!navigation && root)
        navigation = std::dynamic_pointer_cast<NavigationController>(root->presentedViewController());
    if (!navigation) {
        if (auto tabs = std::dynamic_pointer_cast<TabBarController>(root)) {
            navigation = std::dynamic_pointer_cast<NavigationController>(tabs->selectedViewController());
        }
    }
    auto top = navigation ? navigation->topViewController() : nullptr;
    // With no screen to present from, the share is dropped with a log entry and the success block
    // does not run.
    if (!top) {
        logMessage(LogLevel::Warning, "no screen to present the Weibo compose screen from");
        return;
    }
    auto compose = std::make_shared<ShareViewController>();
    // The block and message are set before the screen is presented, and the compose screen gets
    // its own navigation stack so that it has a bar to style.
    compose->setSuccess(sucess_);
    compose->setMessage(message);
    auto stack = std::make_shared<NavigationController>(compose);
    if (auto bar = stack->navigationBar()) customNavigationBar(*bar);
    top->presentViewController(stack, true);
}

}  // namespace qv
