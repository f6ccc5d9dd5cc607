/*
 * Lays out a login panel with two large captioned buttons above a divider and a row of three small
 * icon buttons, and passes taps on to a delegate. initWithFrame creates the view and has
 * drawMainUI build the subviews, which ends by letting setbuttonStatus arrange the small row
 * according to whether WeChat is installed. One entry number ties it together: it is the position
 * in kLoginEntries and in marrayButtons_, and, added to kTagBase, the button's tag. Most measures
 * are for a screen 320 wide and are multiplied by scale().
 */
#include "app/accounts/LoginAlertView.h"

#include "app/accounts/QVWeiXinManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"

namespace qv {
namespace {

struct LoginEntry {
    const char* image;
    const char* caption;  // large entries only
};

// The order matters: the first two rows become the large buttons, the last three the small ones,
// and the delegate is told the row number. Moving a row changes what a tap reports.
constexpr LoginEntry kLoginEntries[] = {
    {"shareToQuelmo", "Quelmo"},  {"login_phone_button", "手机号"}, {"shareToWeibo", nullptr},
    {"shareToTimeLine", nullptr}, {"shareToQQ", nullptr},
};
// What the three small entries, which have no caption, are called.
constexpr const char* kSmallEntryLabels[] = {"微博", "微信", "QQ"};

}  // namespace

// A screen 375 wide gives s = 1.171875 and a panel of about 265 by 302.
Size LoginAlertView::sizeForScreenWidth(double width) {
    const double s = width / 320;
    return {s * 226.13333, s * 257.70667};
}

LoginAlertView::LoginAlertView(const Rect& frame) : View(frame) {}

// Drawing waits until make_shared has returned, because drawMainUI calls shared_from_this, which
// throws while no shared_ptr owns the view.
std::shared_ptr<LoginAlertView> LoginAlertView::initWithFrame(const Rect& frame) {
    auto view = std::make_shared<LoginAlertView>(frame);
    view->marrayButtons_.reserve(9);
    view->marrayLabels_.reserve(9);
    view->drawMainUI();
    return view;
}

// Uses the screen's width, not the view's own, so a frame of another size does not rescale the
// contents.
double LoginAlertView::scale() const { return Screen::mainScreen().bounds().width() / 320; }

// Returns the centre x of a small button. Slots may be fractional: with s = 1, slot 0 is at 64.85,
// slot 1 at 112.64 and slot 0.5 halfway, at 88.75.
double LoginAlertView::smallSlotX(double slot) const {
    const double s = scale();
    const double d = s * 30.72;
    return d / 2 + s * 49.49333 + slot * (d + s * 17.06667);
}

void LoginAlertView::drawMainUI() {
    const double s = scale();
    const double width = bounds().width();
    auto self = std::static_pointer_cast<LoginAlertView>(shared_from_this());

    auto title = std::make_shared<Label>(Rect{18, 14, width - 36, s * 17.06667});
    title->setText(kTitle);
    title->setTextColor(Color::rgb255(120, 135, 243));
    title->setFont(Font::systemFont(15));
    title->setTextAlignment(TextAlignment::Center);
    addSubview(title);

    const double b = s * 52.05333;
    for (int i = 0; i < 2; ++i) {
        auto button = std::make_shared<Button>(Rect{0, 0, b, b});
        // The left margin and the gap between the buttons are both s * 40.10667; with s = 1 the
        // centres fall at 66.13 and 158.29.
        button->setCenter({b / 2 + s * 40.10667 + i * (b + s * 40.10667), b / 2 + s * 51.2});
        button->setBackgroundImage(Image::named(kLoginEntries[i].image), ControlStateNormal);
        button->setAccessibilityLabel(kLoginEntries[i].caption);
        button->layer()->setCornerRadius(b / 2);
        button->layer()->setMasksToBounds(true);
        button->setTag(kTagBase + i);
        button->addTarget(self, &LoginAlertView::buttonClick, ControlEventTouchUpInside);
        addSubview(button);
        marrayButtons_.push_back(button);

        auto caption = std::make_shared<Label>(Rect{0, 0, width / 2, 22});
        // The 11 is half the caption's height of 22, which leaves its top edge s * 4 below the
        // button.
        caption->setCenter({button->center().x, button->frame().maxY() + s * 4 + 11});
        caption->setText(kLoginEntries[i].caption);
        caption->setTextColor(Color::rgb255(118, 118, 118));
        caption->setFont(Font::systemFont(14));
        caption->setTextAlignment(TextAlignment::Center);
        caption->setBackgroundColor(Color::clearColor());
        addSubview(caption);
        marrayLabels_.push_back(caption);
    }

    auto other = std::make_shared<Label>(Rect{18, s * 149.33333, width - 36, s * 17.06667});
    other->setText(kOtherWays);
    other->setTextColor(Color::rgb255(138, 138, 138));
    other->setFont(Font::systemFont(11));
    other->setTextAlignment(TextAlignment::Center);
    addSubview(other);
    // These are centres, not left edges. With s = 1 the lines run from 8.53 to 66.56 and from
    // 157.01 to 215.04, on either side of the text.
    for (double x : {s * 37.54667, s * 186.02667}) {
        auto line = std::make_shared<View>(Rect{0, 0, s * 58.02667, 1});
        line->setCenter({x, other->center().y});
        line->setBackgroundColor(Color::rgb255(207, 208, 215));
        addSubview(line);
    }

    const double d = s * 30.72;
    for (int i = 2; i < 5; ++i) {
        // The extra 20 enlarges the touch area only: the insets of 10 per side below bring the
        // image back to d.
        auto button = std::make_shared<Button>(Rect{0, 0, d + 20, d + 20});
        button->setCenter({smallSlotX(i - 2), d / 2 + s * 188.58667});
        button->setImage(Image::named(kLoginEntries[i].image), ControlStateNormal);
        button->setAccessibilityLabel(kSmallEntryLabels[i - 2]);
        button->setImageEdgeInsets({10, 10, 10, 10});
        button->layer()->setCornerRadius(d / 2);
        button->setTag(kTagBase + i);
        button->addTarget(self, &LoginAlertView::buttonClick, ControlEventTouchUpInside);
        addSubview(button);
        marrayButtons_.push_back(button);
    }
    // Must come after both loops, since it does nothing until all five buttons are in
    // marrayButtons_.
    setbuttonStatus();
}

// Can be called again whenever the installed state may have changed: x is worked out from the
// slot, not from the current position, and y is kept.
void LoginAlertView::setbuttonStatus() {
    if (marrayButtons_.size() < 5) return;
    const bool wechat = QVWeiXinManager::isWXAppInstalled();
    auto place = [&](int index, double slot) {
        auto& button = marrayButtons_[index];
        button->setCenter({smallSlotX(slot), button->center().y});
    };
    marrayButtons_[kEntryWeixin]->setHidden(!wechat);
    if (wechat) {
        place(kEntryWeibo, 0);
        place(kEntryWeixin, 1);
        place(kEntryQQ, 2);
    } else {
        // Half slots keep the two remaining buttons centred where three would be: with s = 1 they
        // sit at 88.75 and 136.53, around the same 112.64.
        place(kEntryWeibo, 0.5);
        place(kEntryQQ, 1.5);
    }
}

void LoginAlertView::buttonClick(Control& sender) {
    // Subtracting kTagBase recovers the entry number, 0 to 4. If the delegate is gone, lock()
    // gives null and the tap is dropped.
    if (auto delegate = delegate_.lock()) delegate->loginAlertViewClick(*this, sender.tag() - kTagBase);
}

void LoginAlertView::buttonCancelClick(Control& /*sender*/) {
    if (auto delegate = delegate_.lock()) delegate->loginAlertViewCancelClick(*this);
}

}  // namespace qv
