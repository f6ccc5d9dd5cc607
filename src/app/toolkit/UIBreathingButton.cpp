/*
 * Runs a small state machine driven by touches and by the end of the halo's animations. Touches
 * set the status and start a press or release animation; haloStopped then decides whether to fire
 * the action, resume breathing or tell the delegate that breathing has ended. The action thus
 * waits for the release animation instead of running in the touch handler. The picture and the
 * halo are scaled separately, and the halo alone reports back.
 */
#include "app/toolkit/UIBreathingButton.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace qv {

namespace {
constexpr const char* kKey = "transform";

LayerAnimation scaleAnimation(double from, double to, double duration, double repeats, bool autoreverses) {
    LayerAnimation a;
    a.keyPath = kKey;
    a.fromValue = static_cast<float>(from);
    a.toValue = static_cast<float>(to);
    a.duration = duration;
    a.repeatCount = repeats;
    a.autoreverses = autoreverses;
    return a;
}
}  // namespace

UIBreathingButton::UIBreathingButton(const Rect& frame, std::shared_ptr<const Image> buttonImage) : View(frame) {
    const Rect local{0, 0, frame.width(), frame.height()};
    button_ = std::make_shared<ImageView>(local);
    button_->setImage(std::move(buttonImage));
    button_->setUserInteractionEnabled(false);
    addSubview(button_);
    bac_ = std::make_shared<ImageView>(local);
    bac_->setImage(Image::named("main_breathe"));
    bac_->setUserInteractionEnabled(false);
    // The halo rests slightly larger than the picture, and each of its animations starts or ends
    // at this scale.
    bac_->setTransform(AffineTransform::makeScale(kHaloRest, kHaloRest));
    addSubview(bac_);
}

void UIBreathingButton::beginAnimation() {
    button_->layer()->addAnimation(scaleAnimation(1.0, 1.1, kBreathDuration, kBreathRepeats, true), kKey);
    // The halo grows by 15 percent, from 1.08 to 1.242, while the picture grows by 10 percent.
    runHalo(kHaloRest, 1.242, HaloAnimation::Breathing);
}

void UIBreathingButton::removeAnimation() {
    button_->layer()->removeAllAnimations();
    bac_->layer()->removeAllAnimations();
}

// Asks the picture's layer, because the halo uses the same key for its press and release
// animations as well.
bool UIBreathingButton::isBreathing() const { return button_->layer()->animation(kKey) != nullptr; }

void UIBreathingButton::runHalo(double from, double to, HaloAnimation kind) {
    const bool breathing = kind == HaloAnimation::Breathing;
    auto anim = scaleAnimation(from, to, breathing ? kBreathDuration : kPressDuration, breathing ? kBreathRepeats : 1,
                               breathing);
    // The callback may come after the button is gone, and a strong capture would let the button's
    // own layer keep it alive.
    std::weak_ptr<View> weak = weak_from_this();
    anim.didStop = [weak, kind](bool finished) {
        if (auto self = std::static_pointer_cast<UIBreathingButton>(weak.lock())) self->haloStopped(kind, finished);
    };
    // Press and release end at a new scale, which the view must hold once the animation is over,
    // or the halo would jump back. Breathing reverses to its starting scale and needs no such
    // step.
    if (!breathing) bac_->setTransform(AffineTransform::makeScale(to, to));
    bac_->layer()->addAnimation(std::move(anim), kKey);
}

void UIBreathingButton::haloStopped(HaloAnimation kind, bool finished) {
    // Only the animation that ends a phase moves the status on: the release
    // (fire or resume) and the breathing that ran its full course. A press
    // animation cut short by the release must not fire the action early.
    if (kind == HaloAnimation::Release && status_ == ReleasedOutside) {
        status_ = Idle;
        beginAnimation();
    } else if (kind == HaloAnimation::Release && status_ == ReleasedInside) {
        // The status is reset before the action runs, so the action finds the button idle and may
        // start its breathing again.
        status_ = Idle;
        if (action_) {
            // The action may drop the last outside reference to the button or replace action_, so
            // both are held here until the call returns.
            auto keep = shared_from_this();
            auto action = action_;
            action(*this);
        }
    } else if (kind == HaloAnimation::Breathing && status_ == Idle && finished) {
        if (auto d = delegate_.lock()) d->animationReachedEnd(tag());
    }
}

void UIBreathingButton::touchesBegan(const TouchSet&, const Event&) {
    // The delegate stops the breathing before the press animation is added; the other way round it
    // could remove the press as well.
    if (auto d = delegate_.lock()) d->animationShouldStart(tag());
    status_ = Pressed;
    runHalo(kHaloRest, kHaloPressed, HaloAnimation::Press);
}

void UIBreathingButton::touchesMoved(const TouchSet&, const Event&) {}

void UIBreathingButton::touchesEnded(const TouchSet& touches, const Event&) {
    bool inside = false;
    // The last position decides, so a finger that slides out and comes back before lifting still
    // counts as inside.
    if (!touches.empty() && touches.front()) inside = bounds().contains(touches.front()->locationInView(this));
    status_ = inside ? ReleasedInside : ReleasedOutside;
    runHalo(kHaloPressed, kHaloRest, HaloAnimation::Release);
}

void UIBreathingButton::touchesCancelled(const TouchSet&, const Event&) {
    status_ = Idle;
    // A cancelled touch fires no action. Breathing restarts after the delegate's call, which would
    // otherwise stop it again.
    if (auto d = delegate_.lock()) d->animationShouldStart(tag());
    beginAnimation();
}

}  // namespace qv
