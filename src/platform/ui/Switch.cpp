/*
 * Draws an on/off control whose round thumb is a child view over a pill painted in drawRect. on_
 * is the state that both follow: thumbFrame derives the thumb's place from it, and the
 * constructor, layout and setOn all use that. A lift inside the control flips the state and sends
 * the change event, while calling setOn alone sends none.
 */
#include "platform/ui/Switch.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Touch.h"

namespace qv {

namespace {

constexpr double kThumbInset = 2;
const Color kDefaultOnTint = Color::rgb255(76, 217, 100);
const Color kOffBorder = Color::rgb255(229, 229, 234);

}  // namespace

Switch::Switch(const Rect& frame) : Control(Rect{frame.x(), frame.y(), kWidth, kHeight}) {
    setBackgroundColor(Color::clearColor());
    thumb_ = View::make<View>(thumbFrame());
    // Leaves touches on the thumb to the switch, which does the tracking.
    thumb_->setUserInteractionEnabled(false);
    thumb_->setBackgroundColor(Color::whiteColor());
    // Half the thumb's diameter, which makes it a circle.
    thumb_->layer()->setCornerRadius((kHeight - 2 * kThumbInset) / 2);
    thumb_->layer()->setBorderWidth(0.5);
    thumb_->layer()->setBorderColor(Color::withWhite(0, 0.15));
    addSubview(thumb_);
}

void Switch::setFrame(const Rect& frame) {
    // The size is the platform's; only the place follows the frame.
    Control::setFrame({frame.x(), frame.y(), kWidth, kHeight});
}

Rect Switch::thumbFrame() const {
    double d = kHeight - 2 * kThumbInset;
    // The same inset is kept from the right edge when on and from the left when off.
    double x = on_ ? kWidth - kThumbInset - d : kThumbInset;
    return {x, kThumbInset, d, d};
}

void Switch::setOn(bool on, bool animated) {
    // Setting the present state again starts no animation and no redraw.
    if (on == on_) return;
    on_ = on;
    setNeedsDisplay();
    if (animated) View::animate(kAnimationDuration, [this] { thumb_->setFrame(thumbFrame()); });
    else View::performWithoutAnimation([this] { thumb_->setFrame(thumbFrame()); });
}

void Switch::setOnTintColor(std::optional<Color> color) {
    onTint_ = std::move(color);
    setNeedsDisplay();
}

void Switch::setThumbTintColor(std::optional<Color> color) {
    thumbTint_ = std::move(color);
    // No tint means white, the colour given in the constructor.
    thumb_->setBackgroundColor(thumbTint_.value_or(Color::whiteColor()));
}

void Switch::layoutSubviews() {
    // Keeps layout from animating the thumb, even when it runs inside an animation block.
    View::performWithoutAnimation([this] { thumb_->setFrame(thumbFrame()); });
}

void Switch::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds().insetBy(0.5, 0.5);
    // Half the inset height, so the ends are semicircles.
    double radius = b.height() / 2;
    ctx.saveState();
    if (!isEnabled()) ctx.setAlpha(0.5);
    ctx.beginPath();
    ctx.addRoundedRect(b, radius);
    if (on_) {
        ctx.setFillColor(onTint_.value_or(kDefaultOnTint));
        ctx.fillPath();
    } else {
        ctx.setFillColor(Color::whiteColor());
        ctx.setStrokeColor(kOffBorder);
        ctx.setLineWidth(1.5);
        ctx.fillAndStrokePath();
    }
    ctx.restoreState();
}

void Switch::endTracking(const Touch* touch, const Event&) {
    // A missing touch or a lift outside leaves the switch as it was.
    if (!touch || !isTouchInside()) return;
    // The state flips before the event is sent, so handlers already see the new one.
    setOn(!on_, true);
    sendActionsForControlEvents(ControlEventValueChanged);
}

}  // namespace qv
