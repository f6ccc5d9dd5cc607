/*
 * Keeps the view tree, passes geometry and appearance on to each view's layer, and builds block
 * animations. The animatable setters call noteAnimatedChange before they touch the layer, because
 * it reads the old value as the start of the animation. The top of contextStack gives that
 * animation its timing, and the shared group counts the animations still running until the
 * completion is posted. A change of size asks for layout and resizes the subviews by their masks,
 * which reaches further down through setFrame. Hit testing and point conversion go through the
 * layers' toSuperlayer transforms.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Check.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace qv {

namespace {

// The block animation being built (main thread only).
struct AnimationGroup {
    std::function<void(bool)> completion;
    // Layer animations added for the block whose didStop has not run yet.
    int pending = 0;
    // Turns false when an animation is cut short; the completion receives it.
    bool finished = true;
    // Set by the first finishGroup, so the completion is posted at most once however many
    // animations stop later.
    bool done = false;
};

struct AnimationContext {
    double duration = 0;
    double delay = 0;
    unsigned options = 0;
    std::shared_ptr<AnimationGroup> group;
};

// A stack because an animate block may call animate again: the inner call's timing and completion
// apply to its own changes, and the outer ones return when it is popped.
std::vector<AnimationContext>& contextStack() {
    static std::vector<AnimationContext> stack;
    return stack;
}

bool& animationsEnabled() {
    static bool enabled = true;
    return enabled;
}

// Posts the completion to the main run loop instead of calling it, so it does not run in the
// middle of didStop or of animate itself.
void finishGroup(const std::shared_ptr<AnimationGroup>& group) {
    if (group->done) return;
    group->done = true;
    if (!group->completion) return;
    auto completion = group->completion;
    bool finished = group->finished;
    RunLoop::main().post([completion, finished] { completion(finished); });
}

}  // namespace

unsigned long View::layoutRequests_ = 0;

View::View(const Rect& frame) : layer_(std::make_shared<Layer>()) {
    layer_->setViewLayer(true);
    layer_->setOwningView(this);
    layer_->setFrame(frame);
}

// The layer, the subviews and the recognizers are shared and may outlive this view, so their links
// back to it are cleared here.
View::~View() {
    layer_->setOwningView(nullptr);
    for (auto& sub : subviews_) sub->superview_ = nullptr;
    for (auto& r : recognizers_) r->attach(nullptr);
}

// Must run before the setter changes the layer, or the start value would already be the new one.
// Outside an animate block, or with animations switched off, it adds nothing and the change shows
// at once.
void View::noteAnimatedChange(const char* key) {
    auto& stack = contextStack();
    if (stack.empty() || !animationsEnabled()) return;
    AnimationContext& ctx = stack.back();
    auto group = ctx.group;
    LayerAnimation anim;
    anim.keyPath = key;
    // The view's bounds animate through their size; a colour has no
    // in-between value here and shows its new value at once.
    const std::string presentedPath = std::string(key) == "bounds" ? "bounds.size" : key;
    // Stays unset when the duration is 0 or the layer gives no value for the path; the branch
    // without interpolation is then taken.
    AnimationValue from;
    if (ctx.duration > 0) {
        // From what the screen shows now (the value an animation still in
        // flight gives) to the model value the block sets.
        auto shown = layer_->hasAnimations() ? layer_->presentationLayer() : nullptr;
        from = shown ? shown->valueForKeyPath(presentedPath) : layer_->valueForKeyPath(presentedPath);
    }
    if (from.isSet()) {
        anim.keyPath = presentedPath;
        anim.fromValue = from;
        anim.duration = ctx.duration;
        if (ctx.delay > 0) {
            // Waits at the old value through the delay.
            anim.beginTime = RunLoop::main().now() + ctx.delay;
            // The setter changes the model value right after this call, so the layer needs this
            // fill to go on showing fromValue until beginTime.
            anim.fillMode = "backwards";
        }
        // The curve sits in bits 16 and 17: AnimationOptionCurveLinear is 3 << 16, so the shift
        // and mask give 3. An ease-in-out curve is 0 and takes the default.
        switch ((ctx.options >> 16) & 3) {
            case 1: anim.setTimingFunction(TimingFunctionName::EaseIn); break;
            case 2: anim.setTimingFunction(TimingFunctionName::EaseOut); break;
            case 3: anim.setTimingFunction(TimingFunctionName::Linear); break;
            default: anim.setTimingFunction(TimingFunctionName::EaseInEaseOut); break;
        }
    } else {
        // Nothing moves here; the animation just keeps the group pending for the whole time. A
        // duration of 0.3 with a delay of 0.1 holds it for 0.4.
        anim.duration = ctx.duration + ctx.delay;
    }
    if (ctx.options & AnimationOptionRepeat) anim.repeatCount = HUGE_VAL;
    anim.autoreverses = (ctx.options & AnimationOptionAutoreverse) != 0;
    // Counted before the layer gets the animation, so a didStop called during addAnimation would
    // find the count already raised. The lambda's copy of the pointer keeps the group alive after
    // animate returns.
    ++group->pending;
    anim.didStop = [group](bool finished) {
        --group->pending;
        // A cut-short animation reports at once; a finished group when its
        // last property ran out.
        if (!finished) {
            group->finished = false;
            finishGroup(group);
        } else if (group->pending == 0) {
            finishGroup(group);
        }
    };
    // Stored under the setter's key, so a size animation stays under "bounds" although its path is
    // "bounds.size", and a later bounds change meets it under the same key.
    layer_->addAnimation(std::move(anim), key);
}

void View::setFrame(const Rect& frame) {
    QV_CHECK_MAIN_THREAD();
    Size old = bounds().size;
    noteAnimatedChange("position");
    if (frame.size != old) noteAnimatedChange("bounds");
    layer_->setFrame(frame);
    // Reads the bounds back from the layer instead of trusting frame.size, since the bounds are
    // what the subviews are laid out in.
    if (bounds().size != old) {
        setNeedsLayout();
        resizeSubviews(old);
    }
}

void View::setBounds(const Rect& bounds) {
    QV_CHECK_MAIN_THREAD();
    Size old = this->bounds().size;
    noteAnimatedChange("bounds");
    layer_->setBounds(bounds);
    // A change of the origin alone neither asks for layout nor resizes the subviews.
    if (bounds.size != old) {
        setNeedsLayout();
        resizeSubviews(old);
    }
}

void View::setCenter(Point center) {
    noteAnimatedChange("position");
    layer_->setPosition(center);
}

void View::setTransform(const AffineTransform& transform) {
    noteAnimatedChange("transform");
    layer_->setTransform(transform);
}

void View::setAlpha(double alpha) {
    noteAnimatedChange("opacity");
    layer_->setOpacity(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
}

void View::setBackgroundColor(std::optional<Color> color) {
    noteAnimatedChange("backgroundColor");
    layer_->setBackgroundColor(std::move(color));
}

void View::setContentMode(ContentMode mode) {
    if (mode == contentMode_) return;
    setNeedsDisplay();
    contentMode_ = mode;
    setNeedsDisplay();
}

void View::setTintColor(std::optional<Color> color) {
    if (color == tint_) return;
    tint_ = std::move(color);
    layer_->damage(true);  // the views inside inherit it
}

// Looks the colour up on each call, from this view towards the root, so a view moved to another
// parent takes on that parent's tint without any update. A tree with no tint set gets the default
// blue.
Color View::tintColor() const {
    if (tint_) return *tint_;
    if (auto s = superview()) return s->tintColor();
    return Color::rgba(0, 122 / 255.0, 1, 1);
}

// Tags start at 0, so a search for 0 returns this view unless it was given another tag.
std::shared_ptr<View> View::viewWithTag(int tag) {
    if (tag_ == tag) return shared_from_this();
    for (auto& sub : subviews_)
        if (auto found = sub->viewWithTag(tag)) return found;
    return nullptr;
}

void View::addSubview(std::shared_ptr<View> view) { insertSubview(std::move(view), subviews_.size()); }

void View::insertSubview(std::shared_ptr<View> view, size_t index) {
    QV_CHECK_MAIN_THREAD();
    // Inserting an ancestor or the view itself would close a cycle: the shared pointers would keep
    // each other alive and the walks along superview_ would not end. Such calls, and null, are
    // ignored.
    if (!view || view.get() == this || isDescendantOf(view.get())) return;
    auto oldWindow = view->window();
    if (view->superview_ == this) {
        // Reordering within this view.
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        size_t at = static_cast<size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // The index counts positions before the removal. Moving A in [A, B, C] to index 2 erases
        // A, lowers the index to 1 and gives [B, A, C], so A still lands just before C.
        if (index > at) --index;
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
        view->layer()->damage(true);
        return;
    }
    view->willMoveToSuperview(this);
    if (View* old = view->superview_) {
        old->willRemoveSubview(view.get());
        // Damaged here while still in the old parent and again after the insertion, so both the
        // place it leaves and the place it enters are redrawn.
        view->layer()->damage(true);
        auto& list = old->subviews_;
        list.erase(std::remove(list.begin(), list.end(), view), list.end());
    }
    // An index past the end appends, which puts the view in front.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
    view->superview_ = this;
    view->layer()->damage(true);
    setNeedsLayout();
    view->didMoveToSuperview();
    didAddSubview(view.get());
    // The window hook runs only when the window really differs, so a move between parents in one
    // window does not trigger it.
    if (view->window() != oldWindow) view->notifyMovedToWindow();
}

// An unknown sibling makes the search stop at the end, so the view is added in front. If the view
// is already a subview here, insertSubview corrects the index for its removal.
void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == sibling; });
    insertSubview(std::move(view), static_cast<size_t>(it - subviews_.begin()));
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == sibling; });
    size_t index = it == subviews_.end() ? subviews_.size() : static_cast<size_t>(it - subviews_.begin()) + 1;
    insertSubview(std::move(view), index);
}

void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    // This copy holds the view while it is out of the list, where the erased entry may have been
    // the last reference.
    auto keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
    keep->layer()->damage(true);
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
    keep->layer()->damage(true);
}

// The hooks and the damage run while the view is still attached, so they can see the parent and
// the place to redraw. The window is looked up first too, because it cannot be reached once
// superview_ is cleared.
void View::removeFromSuperview() {
    QV_CHECK_MAIN_THREAD();
    View* parent = superview_;
    if (!parent) return;
    auto keep = shared_from_this();  // the superview may hold the last reference
    bool hadWindow = window() != nullptr;
    willMoveToSuperview(nullptr);
    parent->willRemoveSubview(this);
    layer_->damage(true);
    auto& list = parent->subviews_;
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    superview_ = nullptr;
    didMoveToSuperview();
    if (hadWindow) notifyMovedToWindow();
}

void View::notifyMovedToWindow() {
    didMoveToWindow();
    // Walks a copy, since a hook may add or remove subviews and so invalidate the iteration; the
    // parent is told before its subviews.
    auto copy = subviews_;
    for (auto& sub : copy) sub->notifyMovedToWindow();
}

bool View::isDescendantOf(const View* view) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

// The walk starts at this view, so a window returns itself. The result is null for a tree without
// a window.
std::shared_ptr<Window> View::window() const {
    for (const View* v = this; v; v = v->superview_)
        if (auto* w = dynamic_cast<const Window*>(v))
            return std::static_pointer_cast<Window>(const_cast<Window*>(w)->weak_from_this().lock());
    return nullptr;
}

void View::layoutIfNeeded() {
    QV_CHECK_MAIN_THREAD();
    if (needsLayout_) {
        // Cleared before the call, so a setNeedsLayout made inside layoutSubviews stays set for
        // the next pass.
        needsLayout_ = false;
        layoutSubviews();
    }
    auto copy = subviews_;
    // Visits the subviews even when this view needed nothing, because setNeedsLayout marks one
    // view and not its ancestors. Subviews resized by layoutSubviews above are laid out in this
    // same pass.
    for (auto& sub : copy) sub->layoutIfNeeded();
}

void View::sizeToFit() {
    Size s = sizeThatFits(bounds().size);
    Rect f = frame();
    setFrame({f.x(), f.y(), s.width, s.height});
}

void View::drawRect(GraphicsContext&, const Rect&) {}

void View::setNeedsDisplay() {
    QV_CHECK_MAIN_THREAD();
    needsDisplay_ = true;
    layer_->setNeedsDisplay();
}

void View::setNeedsLayout() {
    QV_CHECK_MAIN_THREAD();
    needsLayout_ = true;
    ++layoutRequests_;
}

// Needs the size from before the change as an argument, because the layer already holds the new
// one when this runs.
void View::resizeSubviews(Size oldSize) {
    if (!autoresizesSubviews_) return;
    Size now = bounds().size;
    auto copy = subviews_;
    for (auto& sub : copy) sub->autoresize(oldSize, now);
}

void View::autoresize(Size oldSuper, Size newSuper) {
    if (autoresizing_ == AutoresizingNone) return;
    Rect f = frame();
    // Per axis: the change is shared among the flexible parts in proportion
    // to their present sizes (equally when all are zero).
    auto axis = [](double pos, double size, double oldTotal, double newTotal, bool flexLead, bool flexSize,
                   bool flexTrail, double& outPos, double& outSize) {
        double delta = newTotal - oldTotal;
        outPos = pos;
        outSize = size;
        if (delta == 0 || (!flexLead && !flexSize && !flexTrail)) return;
        double lead = pos, trail = oldTotal - pos - size;
        // Example: position 20, size 60 and trailing 20 in a total growing from 100 to 200, with
        // lead and size flexible. The sum is 80, so lead gains 100 * 20 / 80 = 25 and size gains
        // 75, giving 45 and 135 with the trailing 20 unchanged.
        double sum = (flexLead ? lead : 0) + (flexSize ? size : 0) + (flexTrail ? trail : 0);
        int count = int(flexLead) + int(flexSize) + int(flexTrail);
        auto share = [&](bool flex, double part) {
            if (!flex) return 0.0;
            // The equal split also serves a negative sum, which a subview reaching beyond its
            // superview can produce, and avoids a division by zero.
            return sum > 0 ? delta * part / sum : delta / count;
        };
        outPos = pos + share(flexLead, lead);
        outSize = size + share(flexSize, size);
    };
    double x, w, y, h;
    axis(f.x(), f.width(), oldSuper.width, newSuper.width, autoresizing_ & AutoresizingFlexibleLeftMargin,
         autoresizing_ & AutoresizingFlexibleWidth, autoresizing_ & AutoresizingFlexibleRightMargin, x, w);
    axis(f.y(), f.height(), oldSuper.height, newSuper.height, autoresizing_ & AutoresizingFlexibleTopMargin,
         autoresizing_ & AutoresizingFlexibleHeight, autoresizing_ & AutoresizingFlexibleBottomMargin, y, h);
    // Goes through setFrame so that this view's own subviews are resized in turn.
    setFrame({x, y, w, h});
}

// Stops at the window, or at the topmost view of a tree that has none; the result is then in that
// view's coordinates.
Point View::toWindow(Point p) const {
    for (const View* v = this; v && v->superview_ && !dynamic_cast<const Window*>(v); v = v->superview_)
        p = v->layer_->toSuperlayer().apply(p);
    return p;
}

Point View::fromWindow(Point p) const {
    std::vector<const View*> chain;
    for (const View* v = this; v && v->superview_ && !dynamic_cast<const Window*>(v); v = v->superview_)
        chain.push_back(v);
    // The chain was collected from this view upwards, so it is undone from the outermost view
    // inwards, the reverse of toWindow.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->layer_->toSuperlayer().inverted().apply(p);
    return p;
}

// A null view stands for window coordinates. Both views should share a root, since the point
// passes through the root's coordinates.
Point View::convertPointTo(Point p, const View* view) const {
    Point w = toWindow(p);
    return view ? view->fromWindow(w) : w;
}

Point View::convertPointFrom(Point p, const View* view) const {
    Point w = view ? view->toWindow(p) : p;
    return fromWindow(w);
}

Rect View::convertRectTo(const Rect& r, const View* view) const {
    Point a = convertPointTo(r.origin, view);
    Point b = convertPointTo({r.maxX(), r.maxY()}, view);
    // The two converted corners can change sides under a flip; standardized() then makes the
    // negative width or height positive.
    return Rect(a.x, a.y, b.x - a.x, b.y - a.y).standardized();
}

Rect View::convertRectFrom(const Rect& r, const View* view) const {
    Point a = convertPointFrom(r.origin, view);
    Point b = convertPointFrom({r.maxX(), r.maxY()}, view);
    return Rect(a.x, a.y, b.x - a.x, b.y - a.y).standardized();
}

bool View::pointInside(Point p, const Event*) const { return bounds().contains(p); }

std::shared_ptr<View> View::hitTest(Point p, const Event* event) {
    if (isHidden() || !interaction_ || alpha() < 0.01) return nullptr;
    // Tested before the subviews, so a subview sticking out of this view is not hit there unless
    // pointInside is overridden.
    if (!pointInside(p, event)) return nullptr;
    // The last subview is in front, so the search runs backwards and the frontmost hit wins.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        const auto& sub = *it;
        Point q = sub->layer_->toSuperlayer().inverted().apply(p);
        if (auto hit = sub->hitTest(q, event)) return hit;
    }
    return shared_from_this();
}

Responder* View::nextResponder() const {
    if (auto c = controller_.lock()) {
        // The controller's view: its controller comes next (it is kept alive
        // by whoever holds the controller).
        return c.get();
    }
    return superview_;
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
    if (!recognizer) return;
    // A recognizer belongs to one view at a time. Adding it again to the same view moves it to the
    // end of the list.
    if (auto old = recognizer->view()) old->removeGestureRecognizer(recognizer.get());
    recognizer->attach(this);
    recognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it =
        std::find_if(recognizers_.begin(), recognizers_.end(), [&](const auto& r) { return r.get() == recognizer; });
    if (it == recognizers_.end()) return;
    (*it)->attach(nullptr);
    recognizers_.erase(it);
}

// Stops at the first view that reports success. Without force, a first responder that refuses
// gives false and the search goes on among its siblings.
bool View::endEditing(bool force) {
    if (isFirstResponder()) return resignFirstResponder() || force;
    auto copy = subviews_;
    for (auto& sub : copy)
        if (sub->endEditing(force)) return true;
    return false;
}

void View::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion) {
    animate(duration, 0, AnimationOptionNone, animations, std::move(completion));
}

void View::animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
    auto group = std::make_shared<AnimationGroup>();
    group->completion = std::move(completion);
    // With animations off the changes apply directly, and the completion is posted with true
    // without waiting for duration or delay.
    if (!animationsEnabled()) {
        if (animations) animations();
        finishGroup(group);
        return;
    }
    // Pushed only while the block runs, so setters called after animate returns do not join this
    // animation. Negative times count as 0.
    contextStack().push_back({std::max(0.0, duration), std::max(0.0, delay), options, group});
    if (animations) animations();
    contextStack().pop_back();
    // The check on done covers animations that were added and cut short within the block, whose
    // completion is already posted.
    if (group->pending == 0 && !group->done) {
        // Nothing changed: the completion still waits for the duration.
        auto weakless = group;
        dispatchAfter(std::max(0.0, duration) + std::max(0.0, delay), [weakless] { finishGroup(weakless); });
    }
}

// Restores the earlier setting instead of switching animations on, so nested calls, and calls made
// while they are disabled, leave the flag as it was.
void View::performWithoutAnimation(const std::function<void()>& changes) {
    bool was = animationsEnabled();
    animationsEnabled() = false;
    if (changes) changes();
    animationsEnabled() = was;
}

void View::setAnimationsEnabled(bool enabled) { animationsEnabled() = enabled; }
bool View::areAnimationsEnabled() { return animationsEnabled(); }

}  // namespace qv
