/*
 * Runs a countdown from a label, a repeating timer and one fade per number. start() animates the
 * first number at once, each 1-second tick calls animate() again, and a completed fade reaches
 * numberFaded(), which lowers current_ and restores the label before the next tick. From 5, the
 * last fade completes 4.9 s after the start. A shared_ptr must own the view before start(),
 * because the callbacks take weak pointers from it.
 */
#include "app/capture/QVCountDownView.h"

#include "platform/base/Timer.h"
#include "platform/ui/AffineTransform.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

namespace qv {

QVCountDownView::QVCountDownView(const Rect& frame) : View(frame) { updateAppearance(); }

QVCountDownView::~QVCountDownView() {
    // The timer's block holds the view weakly, so the view can be destroyed while the timer is
    // still scheduled.
    if (timer_) timer_->invalidate();
}

int32_t QVCountDownView::countdownFrom() {
    if (countdownFrom_ == 0) countdownFrom_ = 5;
    return countdownFrom_;
}

float QVCountDownView::backgroundAlpha() {
    if (backgroundAlpha_ == 0) backgroundAlpha_ = 0.3f;
    return backgroundAlpha_;
}

Color QVCountDownView::countdownColor() {
    if (!countdownColor_) countdownColor_ = Color::blackColor();
    return *countdownColor_;
}

std::string QVCountDownView::fontName() {
    if (fontName_.empty()) fontName_ = "HelveticaNeue-Medium";
    return fontName_;
}

void QVCountDownView::updateAppearance() {
    while (!subviews().empty()) subviews().back()->removeFromSuperview();
    setBackgroundColor(Color::rgba(0, 0, 0, backgroundAlpha()));
    label_ = std::make_shared<Label>();
    label_->setFont(Font::named(fontName(), static_cast<float>(bounds().width() * 0.2)));
    label_->setTextColor(countdownColor());
    label_->setBackgroundColor(Color::clearColor());
    label_->setTextAlignment(TextAlignment::Center);
    // A soft halo of the opposite lightness round the digit keeps it
    // readable on whatever the camera shows, a white wall or a night sky.
    const Color ink = countdownColor();
    // Weighted brightness of the ink: the default black gives 0 and gets a white halo, pure green
    // gives 0.7152 and gets a black one.
    const bool light = 0.2126 * ink.red + 0.7152 * ink.green + 0.0722 * ink.blue > 0.5;
    label_->layer()->setShadowColor(light ? Color::blackColor() : Color::whiteColor());
    label_->layer()->setShadowOpacity(1);
    label_->layer()->setShadowRadius(2);
    label_->layer()->setShadowOffset({0, 0});
    addSubview(label_);
    placeLabel();
}

void QVCountDownView::placeLabel() {
    if (!label_) return;
    const Rect f = frame();
    // 400 wider than the view, so that a large number has room; at 320 wide the label is 720, and
    // centring it afterwards spreads the extra width to both sides.
    label_->setFrame({f.origin.x, f.origin.y, f.width() + 400, f.height()});
    label_->setCenter(center());
}

void QVCountDownView::layoutSubviews() {
    View::layoutSubviews();
    placeLabel();
}

void QVCountDownView::start() {
    // Without this a second start would drop the handle of a running timer, and both would tick.
    stop();
    current_ = countdownFrom();
    label_->setText(std::to_string(current_));
    animate();
    std::weak_ptr<QVCountDownView> weak = std::static_pointer_cast<QVCountDownView>(shared_from_this());
    timer_ = Timer::scheduled(1.0, true, [weak](Timer&) {
        if (auto self = weak.lock()) self->animate();
    });
}

void QVCountDownView::stop() {
    if (timer_ && timer_->isValid()) timer_->invalidate();
}

void QVCountDownView::animate() {
    auto label = label_;
    std::weak_ptr<QVCountDownView> weak = std::static_pointer_cast<QVCountDownView>(shared_from_this());
    View::animate(
        0.9,
        [label] {
            label->setTransform(AffineTransform::makeScale(2.5, 2.5));
            label->setAlpha(0);
        },
        [weak](bool finished) {
            if (auto self = weak.lock()) self->numberFaded(finished);
        });
}

void QVCountDownView::numberFaded(bool finished) {
    // An interrupted fade does not count: the number stays for the next tick.
    if (!finished) return;
    if (current_ == 1) {
        stop();
        if (auto d = delegate()) {
            auto keep = shared_from_this();  // the delegate may drop its hold
            d->countdownFinished(*this);
            removeFromSuperview();
        }
        return;
    }
    label_->setTransform(AffineTransform::identity());
    label_->setAlpha(1);
    --current_;
    label_->setText(std::to_string(current_));
}

}  // namespace qv
