/*
 * Builds the phone login form and drives it through two requests. textChanged enables the buttons
 * by text length; the code button leads to getSMSCode, whose reply starts a countdown that locks
 * both that button and the number field. The login button leads to login, whose reply stores the
 * sign-in, posts the success notification and then tells the delegate. type_, secondsLeft_ and
 * timer_ together describe the countdown, and timeAction advances it once a second.
 */
#include "app/accounts/LoginPhoneView.h"

#include "app/accounts/QVLoginManager.h"
#include "app/accounts/QVLoginObject.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/core/StringRegular.h"
#include "app/core/Utf16Text.h"
#include "app/data/API.h"
#include "app/data/GlobalData.h"
#include "app/data/ReplyFields.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/UIButtonTitle.h"
#include "app/toolkit/UIImageEffects.h"
#include "app/toolkit/UIViewAddition.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextField.h"

namespace qv {
namespace {

constexpr double kRowHeight = 47;

// The named image stretched about its middle.
std::shared_ptr<const Image> stretched(const std::string& name) {
    auto image = Image::named(name);
    if (!image) return nullptr;
    // The fixed caps are half the image, rounded down: an image 21 wide keeps 10 points at the
    // left and stretches from there.
    return image->stretchable(static_cast<int>(image->size().width / 2), static_cast<int>(image->size().height / 2));
}

// Counts UTF-16 units rather than bytes, so one full-width digit, three bytes in UTF-8, counts as
// 1 towards the limits in textChanged.
std::size_t lengthOf(const std::string& text) { return utf8ToUtf16(text).size(); }

std::shared_ptr<TextField> makeField(const Rect& frame, const std::string& placeholder) {
    auto field = std::make_shared<TextField>(frame);
    field->setPlaceholder(placeholder);
    field->setTextColor(Color::rgb255(143, 144, 144));
    field->setFont(Font::systemFont(15));
    field->setTextAlignment(TextAlignment::Left);
    field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    field->setKeyboardType(KeyboardType::NumberPad);
    field->setBackgroundColor(Color::clearColor());
    return field;
}

std::shared_ptr<Button> makeButton(const Rect& frame, const std::string& background, const Color& highlight,
                                   const std::string& title) {
    auto button = std::make_shared<Button>(frame);
    button->setBackgroundImage(stretched(background), ControlStateNormal);
    button->setBackgroundImage(UIImageEffects::imageWithColor(highlight, frame.size), ControlStateHighlighted);
    button->setTitleColor(Color::whiteColor(), ControlStateNormal);
    commonTitle(*button, title);
    setRadius(*button, 2);
    // Both buttons start disabled because the fields start empty; textChanged enables them.
    button->setEnabled(false);
    return button;
}

Rect centred(double width, double height, double cx, double cy) {
    // With a width of 320 the number row, centred(298, 47, 160, 81.5), gives x = 11 and y = 58.
    return {cx - width / 2, cy - height / 2, width, height};
}

}  // namespace

LoginPhoneView::LoginPhoneView(const Rect& frame) : View(frame) {}

LoginPhoneView::~LoginPhoneView() {
    if (timer_) timer_->invalidate();
}

std::shared_ptr<LoginPhoneView> LoginPhoneView::initWithFrame(const Rect& frame) {
    auto view = std::make_shared<LoginPhoneView>(frame);
    // Done here and not in the constructor, because drawMainUI calls shared_from_this, which needs
    // a shared_ptr that already owns the view. A view made by the constructor alone has no fields
    // or buttons.
    view->drawMainUI();
    view->apiSMS_ = API::initWithDelegate(view, &LoginPhoneView::dataSMSReceived);
    view->apiLogin_ = API::initWithDelegate(view, &LoginPhoneView::dataLoginReceived);
    return view;
}

void LoginPhoneView::drawMainUI() {
    const double W = bounds().width();
    const bool shortScreen = CinUIDevice::isScreen960();

    const double phoneY = shortScreen ? 38.5 : 81.5;
    auto phoneBackground = std::make_shared<ImageView>(centred(W - 22, kRowHeight, W / 2, phoneY));
    phoneBackground->setImage(stretched("bg_write"));
    addSubview(phoneBackground);
    fieldPhone_ = makeField(centred(W - 40, kRowHeight, W / 2, phoneY), kPhonePlaceholder);
    addSubview(fieldPhone_);

    const double codeY = phoneY + 62;
    // The code row ends level with the number row. For W = 320 the code box is 172 wide and spans
    // 11 to 183; after a gap of 8 the button, 118 wide, spans 191 to 309, which is W - 11.
    const double codeWidth = W / 2 + 12;
    const Rect codeFrame = centred(codeWidth, kRowHeight, 11 + codeWidth / 2, codeY);
    auto codeBackground = std::make_shared<ImageView>(codeFrame);
    codeBackground->setImage(stretched("bg_write"));
    addSubview(codeBackground);
    fieldPassword_ = makeField(centred(W / 2 - 6, kRowHeight, codeFrame.midX(), codeY), kCodePlaceholder);
    addSubview(fieldPassword_);

    const double sendWidth = W / 2 - 42;
    buttonPassword_ = makeButton(centred(sendWidth, kRowHeight, codeFrame.maxX() + 8 + sendWidth / 2, codeY),
                                 "bg_green", Color::rgb255(142, 175, 130), kTitleGetCode);
    addSubview(buttonPassword_);

    // The centre of the login row is 163.5 on a short screen (38.5 + 62 + 63) and 201.5 otherwise
    // (81.5 + 62 + 58).
    const double loginY = codeY + (shortScreen ? 48 + 15 : 58);
    buttonLogin_ = makeButton(centred(W - 22, kRowHeight, W / 2, loginY), "post_button_save",
                              Color::rgb255(153, 158, 195), kTitleLogin);
    addSubview(buttonLogin_);

    auto self = std::static_pointer_cast<LoginPhoneView>(shared_from_this());
    fieldPhone_->addTarget(self, &LoginPhoneView::textChanged, ControlEventEditingChanged);
    fieldPassword_->addTarget(self, &LoginPhoneView::textChanged, ControlEventEditingChanged);
    fieldPhone_->addTarget(self, &LoginPhoneView::fieldReturned, ControlEventEditingDidEndOnExit);
    fieldPassword_->addTarget(self, &LoginPhoneView::fieldReturned, ControlEventEditingDidEndOnExit);
    buttonPassword_->addTarget(self, &LoginPhoneView::buttonPassword, ControlEventTouchUpInside);
    buttonLogin_->addTarget(self, &LoginPhoneView::buttonLogin, ControlEventTouchUpInside);
}

void LoginPhoneView::resignKeyboard() {
    fieldPhone_->resignFirstResponder();
    fieldPassword_->resignFirstResponder();
}

void LoginPhoneView::startTimer() {
    // A call during a running countdown changes nothing, so there is never a second timer counting
    // down the same seconds.
    if (timer_) return;
    secondsLeft_ = kCountdownSeconds;
    type_ = kTypeCounting;
    std::weak_ptr<LoginPhoneView> weak = std::static_pointer_cast<LoginPhoneView>(shared_from_this());
    timer_ = Timer::scheduled(1.0, true, [weak](Timer& timer) {
        if (auto self = weak.lock()) self->timeAction(timer);
    });
    // Firing at once shows "60s" now instead of a second later. The local copy keeps the timer
    // alive during the call even if timeAction stops it and clears timer_.
    auto keep = timer_;
    keep->fire();
}

void LoginPhoneView::stopTimer() {
    if (!timer_) return;
    // Only the timer ends here; type_ and the button keep their state. It is timeAction that
    // switches to kTypeAgain when the count runs out.
    timer_->invalidate();
    timer_.reset();
}

void LoginPhoneView::timeAction(Timer& /*timer*/) {
    // The title is refreshed before the count drops: the first call shows 60s and leaves 59, the
    // call after 59 seconds shows 1s and leaves 0, and the one after 60 seconds ends the countdown
    // and offers a new code.
    if (secondsLeft_ <= 0) {
        type_ = kTypeAgain;
        stopTimer();
    }
    refreshVeriryButton();
    secondsLeft_ -= 1;
}

void LoginPhoneView::refreshVeriryButton() {
    switch (type_) {
        case kTypeCounting:
            commonTitle(*buttonPassword_, std::to_string(static_cast<int>(secondsLeft_)) + "s");
            buttonPassword_->setEnabled(false);
            // The number is locked while counting, so it stays the one the code was sent to.
            fieldPhone_->setEnabled(false);
            break;
        case kTypeAgain:
            commonTitle(*buttonPassword_, kTitleGetAgain);
            buttonPassword_->setEnabled(true);
            fieldPhone_->setEnabled(true);
            break;
        default:
            commonTitle(*buttonPassword_, kTitleGetCode);
            buttonPassword_->setEnabled(true);
            fieldPhone_->setEnabled(true);
            break;
    }
}

void LoginPhoneView::textChanged(Control& /*sender*/) {
    const std::size_t number = lengthOf(fieldPhone_->text());
    // The isEnabled test tells whether a countdown runs. Without it, typing the code during the
    // countdown would enable the send button again.
    buttonPassword_->setEnabled(number >= 11 && fieldPhone_->isEnabled());
    // More than 5 means a code of at least six units, together with a number of at least 11.
    buttonLogin_->setEnabled(number >= 11 && lengthOf(fieldPassword_->text()) > 5);
}

void LoginPhoneView::buttonPassword(Control& /*sender*/) {
    // Guards the countdown a second time, besides the disabled button.
    if (type_ == kTypeCounting) return;
    getSMSCode();
}

void LoginPhoneView::buttonLogin(Control& /*sender*/) { login(); }

void LoginPhoneView::fieldReturned(Control& sender) {
    // The event goes through the button's own targets, so the return key takes the same path as a
    // tap.
    const auto& button = &sender == fieldPhone_.get() ? buttonPassword_ : buttonLogin_;
    if (button->isEnabled()) button->sendActionsForControlEvents(ControlEventTouchUpInside);
}

void LoginPhoneView::getSMSCode() {
    const std::string number = fieldPhone_->text();
    // textChanged looked only at the length; the number itself is checked here, before a request
    // is sent.
    if (!isValidateNumber11(number)) {
        ProgressHUD::showText(kWrongNumber);
        return;
    }
    ProgressHUD::showProgress(kSending);
    apiSMS_->api_GetSMSPassword(number);
}

void LoginPhoneView::login() {
    ProgressHUD::showProgress(kLoggingIn);
    apiLogin_->api_LoginWithPhoneNum(fieldPhone_->text(), fieldPassword_->text());
}

void LoginPhoneView::dataSMSReceived(ServerConnection& request, const Json* /*reply*/) {
    if (request.hasError()) return;
    switch (request.statusCode()) {
        case 200:
            ProgressHUD::showText(kSent);
            // Only a 200 starts the countdown. After the other codes the button stays usable and
            // the user can ask again.
            startTimer();
            break;
        case 215: ProgressHUD::showText(kNotRegistered); break;
        case 214: ProgressHUD::showText(kTooMany); break;
        default: ProgressHUD::showText(kVerifyFailed); break;
    }
}

void LoginPhoneView::dataLoginReceived(ServerConnection& request, const Json* /*reply*/) {
    if (request.hasError()) return;
    switch (request.statusCode()) {
        case 200: {
            const Json& data = request.dict();
            const std::string userID = ReplyFields::idText(data, "userid");
            const std::string quelmoID = ReplyFields::idText(data, "quelmoid");
            const std::string token = ReplyFields::text(data, "token");
            // A success without user id or token would store a login that
            // no request can use.
            if (userID.empty() || token.empty()) {
                // The quelmoid is not part of this test: a reply without it is still accepted.
                ProgressHUD::showText(kVerifyFailed);
                return;
            }
            AppSetting::saveQuelmoID(quelmoID);
            AppSetting::saveToken(token);
            // The kind is stored before the notification, as the
            // registrations do, so observers see the whole new login; a
            // sign-in the settings file cannot take is told, not shown.
            std::weak_ptr<LoginPhoneView> weak = std::static_pointer_cast<LoginPhoneView>(shared_from_this());
            QVLoginObject::keepSignIn(userID, LoginType_Phone, [weak, userID](bool kept) {
                if (!kept) {
                    ProgressHUD::showError(QVLoginObject::kLoginNotKept);
                    return;
                }
                // The shared state is prepared before the notification goes out, since the login
                // gate answers it by running the block that waited for this login. The view is
                // needed only for the delegate at the end, so a login completes even when the view
                // has gone meanwhile.
                GlobalData::sharedInstance().videosInit();
                QVLoginManager::shareInstance().loadUserInfo(userID);
                NotificationCenter::defaultCenter().post(NotificationRegisterOrLoginSucceed);
                ProgressHUD::showText(kLoginSucceed);
                auto self = weak.lock();
                if (!self) return;
                if (auto delegate = self->delegate_.lock()) delegate->loginPhoneViewLoginSucess(*self);
            });
            break;
        }
        case 215: ProgressHUD::showText(kNotRegistered); break;
        case 212: ProgressHUD::showText(kWrongCode); break;
        case 219: ProgressHUD::showText(kCodeExpired); break;
        default: ProgressHUD::showText(kVerifyFailed); break;
    }
}

}  // namespace qv
