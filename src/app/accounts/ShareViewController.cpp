/*
 * Runs a compose screen for a Weibo status, from the typed text to the result of the post. The
 * message and success block must be set before the view loads, because the layout reads the
 * message for the text limit, icon and labels. Sending checks the length, then either posts at
 * once or asks for authorisation, in which case a notification starts the post later. The outcome
 * also comes back as notifications, which close the screen, start a new authorisation or leave the
 * text in place for another try.
 */
#include "app/accounts/ShareViewController.h"

#include <any>

#include "app/accounts/QVShareManager.h"
#include "app/accounts/ShareInfoModel.h"
#include "app/core/AppSetting.h"
#include "app/data/GlobalData.h"
#include "app/toolkit/CustomNaviBtn.h"
#include "app/toolkit/InputTextView.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextView.h"

namespace qv {

ShareViewController::ShareViewController() { setTitle(kTitle); }

ShareViewController::~ShareViewController() = default;

void ShareViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::whiteColor());
    // The views come before the observers because share(), which a notification can start, reads
    // inputTextView_.
    drawMainUI();
    observers_.clear();
    auto& center = NotificationCenter::defaultCenter();
    // shared_from_this needs a shared_ptr that already owns the controller, so this cannot move
    // into the constructor. The weak pointer keeps the stored callbacks from holding the screen
    // alive; once it is gone they do nothing.
    std::weak_ptr<ShareViewController> weak = std::static_pointer_cast<ShareViewController>(shared_from_this());
    // Wraps a member function as a callback that first checks that the controller still exists.
    auto bind = [weak](void (ShareViewController::*method)(const Notification&)) {
        return [weak, method](const Notification& n) {
            if (auto self = weak.lock()) ((*self).*method)(n);
        };
    };
    observers_.push_back(
        center.addObserver(kKeyboardDidChangeFrameNotification, bind(&ShareViewController::keyboardDidChange)));
    // This resumes a send that stopped for authorisation, whether buttonSendClick or shareFail
    // asked for it.
    observers_.push_back(center.addObserver(NotificationRequestSSOSucceed, [weak](const Notification&) {
        if (auto self = weak.lock()) self->share();
    }));
    observers_.push_back(center.addObserver(NotificationRequestShareSucceed, bind(&ShareViewController::shareSuccess)));
    observers_.push_back(center.addObserver(NotificationRequestShareFailed, bind(&ShareViewController::shareFail)));
}

void ShareViewController::drawMainUI() {
    const Rect screen = Screen::mainScreen().bounds();
    const double W = screen.width();
    const double H = screen.height();
    const auto& model = GlobalData::sharedInstance().shareModel();
    const std::string me = AppSetting::getUserID().value_or("");
    // An empty user id is excluded so that a signed-out user does not match a payload whose userID
    // is empty too.
    const bool mine = model && !me.empty() && me == model->userID;
    placeholder_ = mine ? ShareInfoModel::kMineText : ShareInfoModel::kOthersText;

    // The last 69 points are the 12 point gap and the 57 point strip that drawImageView puts below
    // the input. On a screen 568 high the input gets 219 points and the strip ends at 288. Change
    // these numbers together.
    inputTextView_ = std::make_shared<InputTextView>(Rect{0, 0, W, H - 216 - 64 - 69});
    inputTextView_->placeHolderLabel()->setText(placeholder_);
    inputTextView_->placeHolderLabel()->setFrame({9, 5, W - 11, 30});
    const std::string url = message_ && message_->mediaObject ? message_->mediaObject->videoUrl : std::string();
    // The page address follows the text in the status.
    inputTextView_->setMaxNum(kStatusLimit - static_cast<std::int64_t>(url.size()));
    view()->addSubview(inputTextView_);

    std::weak_ptr<ShareViewController> weak = std::static_pointer_cast<ShareViewController>(shared_from_this());
    closeButton_ = CustomNaviBtn::customNaviBtnNONRectWithTitle("关闭");
    closeButton_->addAction(ControlEventTouchUpInside, [weak](Control& c) {
        if (auto self = weak.lock()) self->buttonCloseClick(c);
    });
    sendButton_ = CustomNaviBtn::customNaviBtnNONRectWithTitle("发送");
    sendButton_->addAction(ControlEventTouchUpInside, [weak](Control& c) {
        if (auto self = weak.lock()) self->buttonSendClick(c);
    });
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(closeButton_));
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(sendButton_));
    // Must come after the input view is made, since the strip is placed from its frame.
    drawImageView();
}

void ShareViewController::drawImageView() {
    imageViewBG_ = std::make_shared<ImageView>(Rect{11, inputTextView_->frame().maxY() + 12, 298, 57});
    imageViewBG_->setImage(Image::named("share_rect_bg"));
    imageViewBG_->setBackgroundColor(Color::clearColor());
    view()->addSubview(imageViewBG_);
    // Without a message or media object the strip is still drawn, with no icon and with empty
    // labels.
    const auto media = message_ ? message_->mediaObject : nullptr;
    iconProject_ = std::make_shared<ImageView>(Rect{5, 5, 47, 47});
    iconProject_->setBackgroundColor(Color::clearColor());
    if (media && !media->thumbnailData.empty()) {
        iconProject_->setImage(Image::decode(std::span<const std::uint8_t>(media->thumbnailData)));
    }
    imageViewBG_->addSubview(iconProject_);
    const Color grey = Color::rgb255(107, 113, 121);
    // The icon ends at 5 + 47 = 52, so both labels start at 61 and end at 293, inside the 298 wide
    // strip. The title covers 2 to 22 and the description 22 to 52 of its 57 points of height.
    labelTitle_ = std::make_shared<Label>(Rect{iconProject_->frame().maxX() + 9, 2, 232, 20});
    labelTitle_->setBackgroundColor(Color::clearColor());
    labelTitle_->setFont(Font::systemFont(14));
    labelTitle_->setTextColor(grey);
    labelTitle_->setText(media ? media->title : std::string());
    imageViewBG_->addSubview(labelTitle_);
    labelProjectDes_ =
        std::make_shared<Label>(Rect{iconProject_->frame().maxX() + 9, labelTitle_->frame().maxY(), 232, 30});
    labelProjectDes_->setBackgroundColor(Color::clearColor());
    labelProjectDes_->setNumberOfLines(0);
    labelProjectDes_->setFont(Font::systemFont(14));
    labelProjectDes_->setTextColor(grey);
    labelProjectDes_->setText(media ? media->description : std::string());
    imageViewBG_->addSubview(labelProjectDes_);
}

void ShareViewController::buttonSendClick(Control& /*sender*/) {
    // The length is checked here, before either path; share() does not check it again.
    if (!inputTextView_->isValid()) {
        ProgressHUD::showText(kTooLong);
        return;
    }
    if (AppSetting::isValidSinaToken()) {
        share();
        return;
    }
    view()->endEditing(true);
    // Nothing is posted yet. The typed text stays in the input view, and share() reads it when the
    // notification of a successful authorisation arrives.
    QVShareManager::shareQueue()->weiboSSOGrant();
}

void ShareViewController::share() {
    // Tested before the progress display, which would otherwise appear with no post to end it.
    if (!message_) return;
    ProgressHUD::showProgress(kSending);
    const std::string typed = inputTextView_->inputTextView()->text();
    // This writes into the message object the presenter handed in, not into a copy. Text made of
    // spaces alone is not empty and goes out as typed.
    message_->text = typed.empty() ? placeholder_ : typed;
    // success_ goes to the manager and is not called by this class; the screen itself reacts
    // through shareSuccess and shareFail.
    QVShareManager::shareQueue()->shareWeibo(message_, success_);
}

void ShareViewController::close() {
    // Inside a navigation controller the whole controller is dismissed, not just this page of it.
    if (auto navigation = navigationController()) {
        navigation->dismissViewController(true);
    } else {
        dismissViewController(true);
    }
}

void ShareViewController::shareSuccess(const Notification& /*notification*/) {
    ProgressHUD::showSuccess(kShared);
    close();
}

void ShareViewController::shareFail(const Notification& notification) {
    // The pointer form of any_cast gives null for another type instead of throwing, so a
    // notification without a JSON reply ends as a plain failure.
    const auto* reply = std::any_cast<Json>(&notification.object);
    if (!reply || !reply->is_object()) {
        ProgressHUD::showError(kShareFailed);
        return;
    }
    const std::int64_t code = QVShareManager::errorCodeOf(*reply);
    if (code == QVShareManager::kErrorTokenInvalid) {
        // The progress shown by share() has to go before the authorisation starts; share() shows
        // it again on the second attempt.
        if (ProgressHUD::isVisible()) ProgressHUD::dismiss();
        view()->endEditing(true);
        // The manager has removed the token; the status goes again after
        // the new authorisation.
        QVShareManager::shareQueue()->weiboSSOGrant();
        return;
    }
    // A repeated status is already posted, so the screen closes as it does after a success.
    if (code == kErrorRepeated) {
        ProgressHUD::showText(kAlreadyShared);
        close();
        return;
    }
    // The screen stays open with its text, so the user can send again.
    ProgressHUD::showError(kShareFailed);
}

void ShareViewController::buttonCloseClick(Control& /*sender*/) { close(); }

void ShareViewController::keyboardDidChange(const Notification& /*notification*/) {}

}  // namespace qv
