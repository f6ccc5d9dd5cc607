/*
 * Builds a modal card from optional texts and a list of button titles, shows it over a dim layer
 * and reports the chosen button. The constructor does the whole layout: addText stacks the texts
 * and leaves their lower edge in btnMarginY_, and addButton places the buttons from there and sets
 * the card's height. show and showInWindows then put dim layer and card on a window through
 * present. A tap runs dismiss, which passes the button's tag to the callback and takes both views
 * down; dismissWithAnimate takes them down without the callback.
 */
#include "app/toolkit/RCSUIAlertView.h"

#include <algorithm>
#include <cmath>

#include "app/toolkit/QVUIColor.h"
#include "app/toolkit/QVUIFont.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace qv {

namespace {
constexpr double kRowHeight = 45;
// An absent text and an empty one are treated alike: neither takes any room.
bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }
}  // namespace

Color RCSUIAlertView::c14Color() { return Color::rgb255(25, 31, 38); }
Color RCSUIAlertView::btnFontColor() { return Color::rgb255(93, 97, 95); }
Color RCSUIAlertView::sevenStyleColor() { return Color::rgb255(211, 105, 135); }

std::shared_ptr<RCSUIAlertView> RCSUIAlertView::initWithTitle(std::optional<std::string> title,
                                                              std::optional<std::string> message, CallBack callBack,
                                                              const std::string& cancelButtonTitle,
                                                              const std::vector<std::string>& otherButtonTitles) {
    // The alert has to be owned by a shared_ptr, because present and dismiss call
    // shared_from_this. Without a key window it is still returned, just not attached.
    auto alert = std::make_shared<RCSUIAlertView>(std::move(title), std::move(message), std::move(callBack),
                                                  cancelButtonTitle, otherButtonTitles);
    if (auto window = Window::keyWindow()) window->addSubview(alert);
    return alert;
}

// The order matters: addButton needs the margin computed by addText and the screen bounds set in
// the initialiser list, and centring needs the final height that addButton sets.
RCSUIAlertView::RCSUIAlertView(std::optional<std::string> title, std::optional<std::string> message, CallBack callBack,
                               std::string cancelButtonTitle, const std::vector<std::string>& otherButtonTitles)
    : title_(std::move(title)),
      message_(std::move(message)),
      cancelButtonTitle_(std::move(cancelButtonTitle)),
      callBack_(std::move(callBack)),
      mainScreenBounds_(Screen::mainScreen().bounds()),
      lineColor_(Color::rgb255(211, 221, 221)) {
    // The first further title is kept apart from the rest. With no further titles
    // otherOneButtonTitle_ stays unset, and addButton picks its layout by that.
    if (!otherButtonTitles.empty()) {
        otherOneButtonTitle_ = otherButtonTitles.front();
        argsArray_.assign(otherButtonTitles.begin() + 1, otherButtonTitles.end());
    }
    setBackgroundColor(Color::whiteColor().withAlpha(0.95));
    layer()->setCornerRadius(5);
    setClipsToBounds(true);
    setFrame({0, 0, kWidth, 0});
    addText();
    addButton();
    setCenter({mainScreenBounds_.midX(), mainScreenBounds_.midY()});

    // Made here but attached only by present, so an alert that was merely created does not dim the
    // screen.
    toastBgUIView_ = std::make_shared<ImageView>(mainScreenBounds_);
    toastBgUIView_->setUserInteractionEnabled(true);
    toastBgUIView_->setBackgroundColor(c14Color().withAlpha(0.4));
}

void RCSUIAlertView::addText() {
    // The running lower edge of the content, in whole points; it stays 0 when there is neither
    // title nor message.
    int m = 0;
    if (hasText(title_)) {
        auto band = std::make_shared<View>(Rect{0, 0, kWidth, 60});
        band->setBackgroundColor(Color::blackColor().withAlpha(0.05));
        addSubview(band);
        auto label = std::make_shared<Label>(Rect{15, 10, 240, 40});
        label->setTextAlignment(TextAlignment::Center);
        label->setTextColor(QVUIColor::getC14Color());
        label->setFont(QVUIFont::sharedQVUIFont().getF32Font());
        label->setBaselineAdjustment(BaselineAdjustment::AlignCenters);
        label->setText(*title_);
        addSubview(label);
        m = 40 + 10;
    }
    if (hasText(message_)) {
        const Font font = QVUIFont::sharedQVUIFont().getF30Font();
        // Measured with the same font and the same 240-point width as the label below, so that the
        // height matches the wrapped text.
        const double h = TextLayout::sizeOf(*message_, font, {240, 200}).height;
        auto label = std::make_shared<Label>(Rect{15, m + 20.0, 240, h});
        label->setNumberOfLines(0);
        label->setTextAlignment(TextAlignment::Center);
        label->setTextColor(QVUIColor::getC12Color());
        label->setFont(font);
        label->setText(*message_);
        addSubview(label);
        // The message starts 20 points below m, so its lower edge is m + 20 + h. With a title (m =
        // 50) and h = 36.5 that is 106.5, stored as 106.
        m = static_cast<int>(m + h + 20);
    }
    btnMarginY_ = m;
}

void RCSUIAlertView::addLine(const Rect& frame, View& parent) {
    auto line = std::make_shared<View>(frame);
    line->setBackgroundColor(lineColor_);
    parent.addSubview(line);
}

std::shared_ptr<Button> RCSUIAlertView::makeButton(const std::string& title, int tag, const Rect& frame, View& parent) {
    // makeButton runs inside the constructor, where shared_from_this cannot be used yet. A shared
    // pointer held by the action would also make the alert keep itself alive through its own
    // button.
    View* self = this;  // the button lies inside the alert: it never outlives it
    auto button = getButtonWithBgNormalColor(
        Color::clearColor(), [self](Control& sender) { static_cast<RCSUIAlertView*>(self)->dismiss(sender); }, parent);
    button->setFrame(frame);
    // The tag is the index that dismiss hands to the callback.
    button->setTag(tag);
    button->setTitle(title, ControlStateNormal);
    button->setTitleColor(btnFontColor(), ControlStateNormal);
    button->titleLabel()->setFont(QVUIFont::sharedQVUIFont().getF34Font());
    return button;
}

void RCSUIAlertView::addButton() {
    const double m = btnMarginY_;
    double height = 0;
    // Cancel alone fills one row: a gap of 10 and a row of 45 give m + 55.
    if (!otherOneButtonTitle_) {
        makeButton(cancelButtonTitle_, kCancelIndex, {0, m + 10, kWidth, kRowHeight}, *this);
        addLine({0, m + 10, kWidth, 0.5}, *this);
        height = m + 55;
    } else if (argsArray_.empty()) {
        // With exactly one further button the two share a row, cancel on the left, each 135 points
        // wide.
        makeButton(cancelButtonTitle_, kCancelIndex, {0, m + 10, kWidth / 2, kRowHeight}, *this);
        makeButton(*otherOneButtonTitle_, 1, {kWidth / 2, m + 10, kWidth / 2, kRowHeight}, *this);
        addLine({0, m + 10, kWidth, 0.5}, *this);
        addLine({kWidth / 2, m + 10, 0.5, kRowHeight}, *this);
        height = m + 55;
    } else {
        std::vector<std::string> further{*otherOneButtonTitle_};
        further.insert(further.end(), argsArray_.begin(), argsArray_.end());
        const int n = static_cast<int>(further.size());
        // Counts the cancel row as well.
        indexRow_ = n + 1;
        const double rows = kRowHeight * (n + 1);
        // Rows beyond 350 points limit the card to m + 360. With m = 106, two further buttons make
        // 135 points of rows and a height of 251; seven make 360 points and a height of 466,
        // although all rows would need 476.
        height = rows > 350 ? m + 360 : m + rows + 10;
        // The card never grows past the screen (less a margin above and below).
        height = std::min(height, maxHeight());
        // True only if neither limit has cut the height below what the rows need; otherwise the
        // buttons go into the scrolling list.
        if (m + rows + 10 <= height) {
            for (int r = 1; r <= n + 1; ++r) {
                // The first row starts at m + 10 and each later one 45 points lower; row n + 1 is
                // cancel.
                const double y = m + kRowHeight * r - 35;
                if (r <= n) makeButton(further[static_cast<size_t>(r - 1)], r, {0, y, kWidth, kRowHeight}, *this);
                else makeButton(cancelButtonTitle_, kCancelIndex, {0, y, kWidth, kRowHeight}, *this);
                addLine({0, y, kWidth, 0.5}, *this);
            }
        } else {
            // Too many rows for the card: the further buttons scroll in the
            // space between the text and the cancel row, and cancel stays at
            // the bottom, always in reach (a cut-off cancel button behind a
            // dim layer that swallows every tap would leave no way out).
            const double cancelY = height - kRowHeight;
            // For m = 106, seven further buttons and a height of 466, cancel starts at 421 and the
            // list runs from 116 for 305 points; its content is 315 high, so it scrolls by 10.
            buttonList_ = std::make_shared<ScrollView>(Rect{0, m + 10, kWidth, cancelY - (m + 10)});
            buttonList_->setContentSize({kWidth, kRowHeight * n});
            buttonList_->setShowsHorizontalScrollIndicator(false);
            addSubview(buttonList_);
            for (int r = 1; r <= n; ++r) {
                const double y = kRowHeight * (r - 1);
                // Positions here are relative to the list's content, so the first row starts at 0
                // rather than below the text.
                makeButton(further[static_cast<size_t>(r - 1)], r, {0, y, kWidth, kRowHeight}, *buttonList_);
                addLine({0, y, kWidth, 0.5}, *buttonList_);
            }
            makeButton(cancelButtonTitle_, kCancelIndex, {0, cancelY, kWidth, kRowHeight}, *this);
            addLine({0, cancelY, kWidth, 0.5}, *this);
        }
    }
    // Only the size is final here; the constructor moves the card to the centre afterwards.
    setFrame({0, 0, kWidth, height});
}

double RCSUIAlertView::maxHeight() const { return mainScreenBounds_.height() - 2 * kScreenMargin; }

std::shared_ptr<Button> RCSUIAlertView::getButtonWithBgNormalColor(const Color& color,
                                                                   std::function<void(Control&)> action,
                                                                   View& supview) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setBackgroundColor(color);
    // The action fires when the finger lifts inside the button, not when it first touches it.
    button->addAction(ControlEventTouchUpInside, std::move(action));
    supview.addSubview(button);
    return button;
}

void RCSUIAlertView::show() {
    // Editing ends in the top-most presented screen.
    auto window = Window::keyWindow();
    // Without a key window nothing is shown and the callback is not called.
    if (!window) return;
    auto top = window->rootViewController();
    while (top && top->presentedViewController()) top = top->presentedViewController();
    if (top && top->isViewLoaded()) top->view()->endEditing(true);
    present(window);
}

// Unlike show, this leaves any editing in progress alone; a null window is ignored.
void RCSUIAlertView::showInWindows(const std::shared_ptr<Window>& window) {
    if (window) present(window);
}

void RCSUIAlertView::present(const std::shared_ptr<Window>& window) {
    // The dim layer goes on first and the card after it, so that the card lies on top and its
    // buttons can be reached. The card may already be on the window from initWithTitle, hence it
    // is added again here.
    window->addSubview(toastBgUIView_);
    window->addSubview(shared_from_this());
    LayerAnimation popup;
    popup.keyPath = "transform.scale";
    popup.fromValue = 0;
    popup.toValue = 1;
    popup.duration = 0.4;
    popup.fillMode = "both";
    // The four values are the control points of a cubic timing curve. The 1.7 lies above 1, so the
    // card grows slightly past its full size before it settles.
    popup.timing[0] = 0.5;
    popup.timing[1] = 1.7;
    popup.timing[2] = 0.6;
    popup.timing[3] = 0.85;
    layer()->addAnimation(std::move(popup), kPopupAnimationKey);
}

void RCSUIAlertView::dismiss(Control& button) {
    // Taking the card off the window may release its last other owner. This reference keeps the
    // alert, and with it the button whose action is running, alive until the method ends.
    auto keep = shared_from_this();
    layer()->removeAnimation(kPopupAnimationKey);
    const int index = button.tag();
    // The callback runs while card and dim layer are still on the window; they are removed once it
    // returns. An empty callback is allowed and simply skipped.
    if (callBack_) {
        auto callBack = callBack_;
        callBack(index);
    }
    toastBgUIView_->removeFromSuperview();
    removeFromSuperview();
    // After the removal the last subview is the front-most view still on the window; editing is
    // ended there.
    if (auto window = Window::keyWindow(); window && !window->subviews().empty())
        window->subviews().back()->endEditing(true);
}

void RCSUIAlertView::dismissWithAnimate() {
    // Needed for the same reason as in dismiss: the removal below may drop the last owner.
    auto keep = shared_from_this();
    layer()->removeAnimation(kPopupAnimationKey);
    toastBgUIView_->removeFromSuperview();
    removeFromSuperview();
    if (auto window = Window::keyWindow(); window && !window->subviews().empty())
        window->subviews().back()->endEditing(true);
}

}  // namespace qv
