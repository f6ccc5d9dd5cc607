/*
 * Turns changes of a layer's state into damage rectangles in the window that shows it, and works
 * out the values its running animations give. A setter marks the place the layer showed before and
 * after a change; the rectangle then climbs through superlayers and superviews, being clipped,
 * widened by shadows and mapped at each step, until it reaches the window. Layers that are live or
 * animated are kept in one shared list, which the per-frame functions walk to mark what moved.
 * Animated values are computed on a presentation copy, so the model values stay as they were set.
 * Subtree extents can be kept per thread while an ExtentMemo lives, and damage to a layer in a
 * tree on that thread drops them.
 */
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory_resource>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Image.h"
#include "platform/ui/KeptDrawing.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace qv {

// Content with no area takes the whole bounds, which also keeps the divisions below from dividing
// by zero. Content of 200 by 100 in bounds of 100 by 100 at the origin gives scales 0.5 and 1: fit
// takes 0.5 and lands at (0, 25) with size 100 by 50, fill takes 1 and lands at (-50, 0) with size
// 200 by 100.
Rect contentRect(ContentMode mode, Size c, const Rect& b) {
    if (c.width <= 0 || c.height <= 0) return b;
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw: return b;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            double sx = b.width() / c.width, sy = b.height() / c.height;
            double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            double w = c.width * s, h = c.height * s;
            return {b.x() + (b.width() - w) / 2, b.y() + (b.height() - h) / 2, w, h};
        }
        default: break;
    }
    // The remaining modes keep the content's own size. Both axes start centred, and the switch
    // below overrides just the axis or axes that the mode pins to an edge, so Center needs no
    // case.
    double x = b.x() + (b.width() - c.width) / 2;
    double y = b.y() + (b.height() - c.height) / 2;
    switch (mode) {
        case ContentMode::Top: y = b.y(); break;
        case ContentMode::Bottom: y = b.maxY() - c.height; break;
        case ContentMode::Left: x = b.x(); break;
        case ContentMode::Right: x = b.maxX() - c.width; break;
        case ContentMode::TopLeft:
            x = b.x();
            y = b.y();
            break;
        case ContentMode::TopRight:
            x = b.maxX() - c.width;
            y = b.y();
            break;
        case ContentMode::BottomLeft:
            x = b.x();
            y = b.maxY() - c.height;
            break;
        case ContentMode::BottomRight:
            x = b.maxX() - c.width;
            y = b.maxY() - c.height;
            break;
        default: break;
    }
    return {x, y, c.width, c.height};
}

namespace {

// Layers whose animations run, and live layers (main thread only).
std::vector<Layer*>& movingLayers() {
    // The list holds plain pointers and does not keep a layer alive, so a layer has to leave it
    // before it is destroyed; the destructor sees to that.
    static std::vector<Layer*> layers;
    return layers;
}

void forget(Layer* layer) {
    auto& list = movingLayers();
    list.erase(std::remove(list.begin(), list.end(), layer), list.end());
}

// A layer can be live and animated at once but is listed once, so leaving the list has to wait
// until neither reason holds.
void remember(Layer* layer) {
    auto& list = movingLayers();
    if (std::find(list.begin(), list.end(), layer) == list.end()) list.push_back(layer);
}

// The main thread's window host freezes it; a picture drawn on another
// thread keeps its own clock.
std::optional<double>& frozenTime() {
    thread_local std::optional<double> time;
    return time;
}

}  // namespace

Layer::Layer() = default;
Layer::~Layer() {
    // These two conditions are the ones that put a layer on the list, so other layers skip the
    // search.
    if (live_ || !animations_.empty()) forget(this);
    forgetKeptDrawing(*this);
}

double Layer::presentationTime() { return frozenTime() ? *frozenTime() : RunLoop::main().now(); }
namespace {
// Thawing does not reset this count, so a later freeze on the same thread gets a new number and
// two frames can be told apart even when their times are equal.
thread_local uint64_t frozenFrames = 0;
}  // namespace
void Layer::freezePresentationTime(double time) {
    frozenTime() = time;
    ++frozenFrames;
}
void Layer::thawPresentationTime() { frozenTime().reset(); }
bool Layer::isPresentationTimeFrozen() { return frozenTime().has_value(); }
uint64_t Layer::presentationFrame() { return frozenTime() ? frozenFrames : 0; }

// The implicit animation has to be added before the new bounds are stored, because it reads the
// old size as its start. A change of origin alone moves what is inside without animating or laying
// out sublayers.
void Layer::setBounds(const Rect& bounds) {
    if (bounds == bounds_) return;
    const bool resized = bounds.size != bounds_.size;
    if (resized) implicitChange("bounds.size");
    changeShown(true, [&] { bounds_ = bounds; });
    if (resized) layoutSublayers();
}

void Layer::setPosition(Point position) {
    if (position == position_) return;
    implicitChange("position");
    changeShown(true, [&] { position_ = position; });
}

void Layer::setAnchorPoint(Point anchor) {
    if (anchor == anchor_) return;
    changeShown(true, [&] { anchor_ = anchor; });
}

void Layer::setTransform(const AffineTransform& transform) {
    if (transform == transform_) return;
    implicitChange("transform");
    changeShown(true, [&] { transform_ = transform; });
}

void Layer::setOpacity(float opacity) {
    if (opacity == opacity_) return;
    implicitChange("opacity");
    changeShown(true, [&] { opacity_ = opacity; });
}

void Layer::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    changeShown(true, [&] { hidden_ = hidden; });
}

void Layer::setMasksToBounds(bool masks) {
    if (masks == masksToBounds_) return;
    changeShown(true, [&] { masksToBounds_ = masks; });
}

void Layer::setBackgroundColor(std::optional<Color> color) {
    if (color == background_) return;
    background_ = std::move(color);
    // The colour does not alter where the layer paints, so one mark after the change covers both
    // the old and the new picture.
    damage(false);
}

void Layer::setCornerRadius(double radius) {
    if (radius == cornerRadius_) return;
    cornerRadius_ = radius;
    // The radius does not enter the extent, so one mark is enough. The sublayers' area is included
    // when the layer clips to its bounds.
    damage(masksToBounds_);
}

void Layer::setBorderWidth(double width) {
    if (width == borderWidth_) return;
    borderWidth_ = width;
    damage(false);
}

void Layer::setBorderColor(const Color& color) {
    if (color == borderColor_) return;
    borderColor_ = color;
    // With no border showing, the new colour is stored and nothing needs a redraw.
    if (borderWidth_ > 0) damage(false);
}

// A shadow follows everything the layer draws, its sublayers' drawing too.
void Layer::setShadowColor(const Color& c) {
    if (c == shadowColor_) return;
    changeShown(true, [&] { shadowColor_ = c; });
}

void Layer::setShadowOpacity(float o) {
    if (o == shadowOpacity_) return;
    changeShown(true, [&] { shadowOpacity_ = o; });
}

void Layer::setShadowOffset(Size s) {
    if (s == shadowOffset_) return;
    changeShown(true, [&] { shadowOffset_ = s; });
}

void Layer::setShadowRadius(double r) {
    if (r == shadowRadius_) return;
    changeShown(true, [&] { shadowRadius_ = r; });
}

void Layer::setShadowPath(std::shared_ptr<const BezierPath> path) {
    // There is no comparison with the old path here, so setting the same path again still marks
    // damage.
    changeShown(true, [&] { shadowPath_ = std::move(path); });
}

void Layer::setContents(std::shared_ptr<const Image> image) {
    if (image == contents_) return;
    // Contents may reach past the bounds, depending on gravity, scale and image size, so the area
    // is marked both before and after the change. The same holds for the next two setters.
    changeShown(false, [&] { contents_ = std::move(image); });
}

void Layer::setContentsGravity(ContentMode gravity) {
    if (gravity == gravity_) return;
    changeShown(false, [&] { gravity_ = gravity; });
}

void Layer::setContentsScale(double scale) {
    // A scale of zero, a negative one or NaN becomes 1, because drawnExtent divides the pixel size
    // by it.
    scale = scale > 0 ? scale : 1;
    if (scale == contentsScale_) return;
    changeShown(false, [&] { contentsScale_ = scale; });
}

void Layer::setMask(std::shared_ptr<Layer> mask) {
    // The mask leaves its old superlayer first, while its link upward still exists, so the place
    // it was drawn gets marked.
    if (mask && mask->superlayer()) mask->removeFromSuperlayer();
    changeShown(true, [&] { mask_ = std::move(mask); });
}

// The list is shared with running animations: a layer that stops being live stays listed while it
// still has one.
void Layer::setLive(bool live) {
    if (live == live_) return;
    live_ = live;
    if (live) remember(this);
    else if (animations_.empty()) forget(this);
}

bool Layer::hasNewContent() { return view_ && view_->hasNewContent(); }

// In a presentation copy the view pointer is null, so the reach recorded in viewDrawing_ stands in
// for asking the view.
Rect Layer::drawnExtent() const {
    Rect r = bounds_;
    if (view_ && view_->drawsContent()) r = r.unionWith(view_->drawingExtent());
    else if (viewDrawing_) r = r.unionWith(*viewDrawing_);
    if (contents_ && contentsScale_ > 0) {
        // Pixels become layer units here: an image of 300 by 100 pixels at scale 2 takes 150 by
        // 50. With a mode such as Center that may stick out of the bounds, hence the union.
        Size size{contents_->pixelWidth() / contentsScale_, contents_->pixelHeight() / contentsScale_};
        r = r.unionWith(contentRect(gravity_, size, bounds_));
    }
    return r;
}

Rect Layer::opaqueExtent() {
    // A pattern may be translucent.
    if (!background_ || background_->alpha < 1 || background_->pattern) return {};
    // Rounded corners leave the bounds less their radius each way.
    const double r = std::max(0.0, cornerRadius_);
    // The inset needs room on both sides. Bounds of 100 by 40 with radius 10 leave 80 by 20, while
    // radius 20 uses up the whole height and gives an empty rectangle.
    if (2 * r >= std::min(bounds_.width(), bounds_.height())) return {};
    return bounds_.insetBy(r, r);
}

namespace {

// The layer as its animations show it at the frame's time (itself when none run).
const Layer& shownOf(const Layer& layer, std::shared_ptr<Layer>& keep) {
    // The returned reference may point into the copy held by `keep`, so the caller's `keep` has to
    // outlive its use of the result.
    if (!layer.hasAnimations()) return layer;
    keep = layer.presentationLayer();
    return *keep;
}

// A layer that paints nothing gets no shadow area, even with a shadow path. The margin is twice
// the radius plus 2: a 100 by 50 rectangle at the origin with the default radius 3 and offset (0,
// -3) grows by 8 round the moved shape, giving x from -8 to 108 and y from -11 to 55.
Rect withShadow(const Layer& g, Rect r) {
    if (!g.hasShadow() || r.isEmpty()) return r;
    Rect shape = g.shadowPath() ? g.shadowPath()->bounds() : r;
    const double pad = 2 * std::max(0.0, g.shadowRadius()) + 2;
    return r.unionWith(shape.offsetBy(g.shadowOffset().width, g.shadowOffset().height).insetBy(-pad, -pad));
}

// The extent comes back in the layer's own bounds coordinates, so it is mapped with the geometry
// as shown, not the model geometry; otherwise a moving layer would be counted at its final place.
Rect extentInSuperlayer(const Layer& layer) {
    Rect e = layer.visibleExtent(true);
    if (e.isEmpty()) return {};
    std::shared_ptr<Layer> keep;
    return shownOf(layer, keep).toSuperlayer().apply(e);
}

}  // namespace

namespace {

using ExtentMap = std::pmr::unordered_map<const Layer*, Rect>;

// Where a thread's memos keep their extents: a frame's survey keeps one for
// every layer of the window, and they all go at once when the memo ends,
// so they take their room from one block that is used again from frame to
// frame (and from the heap only past it).
struct ExtentRoom {
    // The member order matters: the memory resource is built on the block, and the map, whose
    // nodes live in that resource, is declared last so that it is destroyed first.
    static constexpr size_t kBytes = 64 * 1024;
    std::vector<std::byte> block = std::vector<std::byte>(kBytes);
    std::pmr::monotonic_buffer_resource memory{block.data(), block.size()};
    std::optional<ExtentMap> map;
};

thread_local std::unique_ptr<ExtentRoom> extentRoom;
// The subtree extents kept while an ExtentMemo lives on the thread.
thread_local ExtentMap* keptExtents = nullptr;

}  // namespace

bool Layer::inATree() const { return view_ || !superlayer_.expired(); }

// The first memo on a thread sets up the map and owns it. A memo made while that one lives leaves
// owner_ false and shares the map, so its end does not drop the kept extents.
Layer::ExtentMemo::ExtentMemo() {
    if (keptExtents) return;
    if (!extentRoom) extentRoom = std::make_unique<ExtentRoom>();
    keptExtents = &extentRoom->map.emplace(&extentRoom->memory);
    owner_ = true;
}

Layer::ExtentMemo::~ExtentMemo() {
    if (!owner_) return;
    keptExtents = nullptr;
    // The map goes before its memory is released, since destroying it still walks nodes stored
    // there. The release then makes the block usable from its start again.
    extentRoom->map.reset();
    extentRoom->memory.release();
}

Rect Layer::visibleExtent(bool subtree) const {
    // Only layers of a tree are kept: a presentation copy lives for a call
    // (and changes nothing shown when it takes its animations' values).
    const bool keeps = subtree && keptExtents && inATree();
    if (keeps) {
        auto found = keptExtents->find(this);
        if (found != keptExtents->end()) return found->second;
    }
    // This call recurses through visibleExtent for the sublayers and may insert into the map, so
    // the lookup above is not reused and the result is inserted afresh.
    const Rect r = ownAndSubtreeExtent(subtree);
    if (keeps) keptExtents->emplace(this, r);
    return r;
}

// Geometry, opacity and clipping come from the shown copy `g`, but sublayers and subviews come
// from this layer, because the copy has neither.
Rect Layer::ownAndSubtreeExtent(bool subtree) const {
    std::shared_ptr<Layer> keep;
    const Layer& g = shownOf(*this, keep);
    if (g.hidden_ || g.opacity_ <= 0) return {};
    Rect r = g.drawnExtent();
    // A layer that clips skips the walk through its subtree: whatever lies inside could not widen
    // the result past the bounds it is cut to below.
    if (subtree && !g.masksToBounds_) {
        for (const auto& sub : sublayers_) r = r.unionWith(extentInSuperlayer(*sub));
        if (view_)
            for (const auto& sub : view_->subviews()) r = r.unionWith(extentInSuperlayer(*sub->layer()));
    }
    // The clip comes before the shadow, because the shadow falls outside the bounds and would be
    // cut away in the other order.
    if (g.masksToBounds_) r = r.intersection(g.bounds_);
    return withShadow(g, r);
}

void Layer::damage(bool subtree) const {
    // Whatever changed, a drawing kept of the layer is not its picture any
    // more (also away from any window: it may be shown again later).
    forgetKeptDrawing(*this);
    // The whole map goes, since the extents of the layers above include this one. The tree test
    // matters: writing animated values into a presentation copy also calls damage, and without the
    // test each such write would empty the memo in the middle of a survey.
    if (keptExtents && inATree()) keptExtents->clear();
    damageInWindow(subtree, nullptr);
}

// Climbs by the superview where a layer belongs to a view and by the superlayer otherwise. A
// topmost view that is not a Window gives null, as does a chain that ends in a layer without a
// view.
Window* Layer::windowOf() const {
    const Layer* l = this;
    while (l) {
        if (l->view_) {
            View* up = l->view_->superviewPointer();
            if (!up) return dynamic_cast<Window*>(l->view_);
            l = up->layer().get();
        } else {
            l = l->superlayer_.lock().get();  // the tree holds it
        }
    }
    return nullptr;
}

// Starts from this layer's extent in its own bounds coordinates and carries it up one level per
// turn. It returns null, and marks nothing, when the extent is empty, or an ancestor is hidden,
// transparent or clips the rectangle away.
Window* Layer::damageInWindow(bool subtree, Rect* marked) const {
    // Find the window first: most changes happen away from any window.
    Window* window = windowOf();
    if (!window) return nullptr;
    Rect r = visibleExtent(subtree);
    if (r.isEmpty()) return nullptr;
    const Layer* l = this;
    while (true) {
        std::shared_ptr<Layer> keep;
        const Layer& g = shownOf(*l, keep);
        // The layer's own visibility, clip and shadow are already in visibleExtent, so these steps
        // are for its ancestors. Doing them again would widen the rectangle by the shadow twice.
        if (l != this) {
            if (g.hidden_ || g.opacity_ <= 0) return nullptr;
            if (g.masksToBounds_) {
                r = r.intersection(g.bounds_);
                if (r.isEmpty()) return nullptr;
            }
            // A shadow made from what the layer draws follows a change
            // inside it (one of a path does not).
            if (g.hasShadow() && !g.shadowPath_) {
                const double pad = 2 * std::max(0.0, g.shadowRadius_) + 2;
                r = r.unionWith(r.offsetBy(g.shadowOffset_.width, g.shadowOffset_.height).insetBy(-pad, -pad));
            }
        }
        if (l->view_ && !l->view_->superviewPointer()) {
            // At the window the climb stops, and its bounds origin is taken off instead of
            // applying its position and transform: with an origin of (0, 20), a rectangle at y 50
            // is marked at y 30.
            r = r.offsetBy(-g.bounds_.x(), -g.bounds_.y());
            window->addDamage(r);
            if (marked) *marked = r;
            return window;
        }
        // Mapped with the geometry as shown, so a change inside an animated ancestor is marked
        // where that ancestor is seen now. A turned rectangle becomes its bounding box.
        r = g.toSuperlayer().apply(r);
        l = l->view_ ? l->view_->superviewPointer()->layer().get() : l->superlayer_.lock().get();
        if (!l) return nullptr;
    }
}

// The cast holds because damageMovingLayers stores nothing but windows here. The weak pointer lets
// the window go away in between, and the reset keeps one record from being marked twice.
void Layer::damageLastShown() {
    if (auto shownIn = lastShownIn_.lock()) static_cast<Window*>(shownIn.get())->addDamage(lastShown_);
    lastShownIn_.reset();
}

void Layer::damageMovingLayers() {
    if (movingLayers().empty()) return;
    // A copy (its room kept from frame to frame): the work below may start
    // or end animations.
    static std::vector<Layer*> layers;
    layers.assign(movingLayers().begin(), movingLayers().end());
    // The pointer is compared with the current list before it is followed, because a layer that
    // left the list may have been destroyed.
    for (Layer* layer : layers) {
        // An earlier layer's work may have ended this one.
        if (std::find(movingLayers().begin(), movingLayers().end(), layer) == movingLayers().end()) continue;
        // The window test comes first, so a live layer outside a window is not asked for a new
        // picture.
        if (layer->live_ && layer->windowOf() && layer->hasNewContent()) layer->damage(false);
        if (layer->animations_.empty()) continue;
        // Where it showed last frame and where it shows now.
        layer->damageLastShown();
        // damageInWindow is called directly because the marked rectangle is needed: it becomes the
        // old place for the next frame. If nothing was marked, the record stays empty.
        Rect marked;
        if (Window* window = layer->damageInWindow(true, &marked)) {
            layer->lastShownIn_ = window->weak_from_this();
            layer->lastShown_ = marked;
        }
    }
}

bool Layer::anyLayerMovesInAWindow() {
    for (Layer* layer : movingLayers())
        if (layer->windowOf() && (!layer->animations_.empty() || layer->changesByItself())) return true;
    return false;
}

double Layer::nextMoveInAWindow(double now) {
    double next = std::numeric_limits<double>::infinity();
    for (Layer* layer : movingLayers()) {
        if (!layer->windowOf()) continue;
        if (!layer->animations_.empty()) return now;
        if (!layer->changesByItself()) continue;
        next = std::min(next, std::max(now, layer->nextChangeByItself(now)));
        if (next <= now) return now;
    }
    return next;
}

// Layers outside a window do not count. An animation with infinite active duration is passed over,
// but another one on the same layer can still give true.
bool Layer::anyEndingAnimationRuns() {
    for (Layer* layer : movingLayers()) {
        if (!layer->windowOf()) continue;
        for (const auto& [key, running] : layer->animations_)
            if (std::isfinite(running.animation.activeDuration())) return true;
    }
    return false;
}

// Acts just when the layer goes from no animations to some or back. Callers take `hadAnimations`
// before they touch the map; a change from two to one needs nothing, because the layer stays
// listed and is marked again next frame.
void Layer::animationsChanged(bool hadAnimations) {
    const bool has = !animations_.empty();
    if (has == hadAnimations) return;
    if (has) {
        remember(this);
        return;
    }
    if (!live_) forget(this);
    // The animation ran out: the model values show again.
    damageLastShown();
    damage(true);
}

// Must be called before the new value is stored. The animation gets a start but no end, so
// applyAnimation runs it towards the model value, which by then is the new one.
void Layer::implicitChange(const char* keyPath) {
    if (viewLayer_ || !Transaction::actionsWanted()) return;
    const std::string key(keyPath);
    // The null action is looked up by the part before the first dot, so "bounds.size" is stopped
    // by the key "bounds".
    if (hasNullAction(key.substr(0, key.find('.')))) return;
    LayerAnimation a;
    a.keyPath = keyPath;
    // A change during a running animation starts from what is on screen: if opacity is fading from
    // 1 to 0 and shows 0.5 when it is set to 1 again, the new animation starts at 0.5. This is
    // read before addAnimation removes the old one under the same key.
    auto shown = hasAnimations() ? presentationLayer() : nullptr;
    a.fromValue = shown ? shown->valueForKeyPath(keyPath) : valueForKeyPath(keyPath);
    a.duration = Transaction::animationDuration();
    a.setTimingFunction(TimingFunctionName::Default);
    addAnimation(std::move(a), keyPath);
}

// The copy constructor is protected, so make_shared cannot reach it and the copy is made with new.
std::shared_ptr<Layer> Layer::clone() const { return std::shared_ptr<Layer>(new Layer(*this)); }

AnimationValue Layer::valueForKeyPath(const std::string& k) const {
    if (k == "opacity") return static_cast<double>(opacity_);
    if (k == "position") return position_;
    if (k == "position.x") return position_.x;
    if (k == "position.y") return position_.y;
    // A size travels as a Point, with width in x and height in y; applyValueForKeyPath expects the
    // same form.
    if (k == "bounds.size") return Point{bounds_.width(), bounds_.height()};
    if (k == "cornerRadius") return cornerRadius_;
    if (k == "borderWidth") return borderWidth_;
    if (k == "transform") return transform_;
    // Parts of a transform are not stored but taken out of the matrix when asked for. The plain
    // scale key reports the x scale, also where x and y differ.
    TransformParts t = decomposeTransform(transform_);
    if (k == "transform.scale" || k == "transform.scale.x") return t.sx;
    if (k == "transform.scale.y") return t.sy;
    if (k == "transform.rotation.z" || k == "transform.rotation") return t.rotation;
    if (k == "transform.translation.x") return t.tx;
    if (k == "transform.translation.y") return t.ty;
    return {};
}

bool Layer::setValueForKeyPath(const std::string& k, const AnimationValue& v) {
    // Marked before it is known whether the key path is valid, since the old place can't be found
    // once the value has changed. On a presentation copy this reaches no window, as the copy has
    // neither view nor superlayer.
    damage(true);
    const bool known = applyValueForKeyPath(k, v);
    if (known) damage(true);
    return known;
}

// The value's type has to fit the key path: a number for "position" or a point for "opacity"
// returns false and changes nothing.
bool Layer::applyValueForKeyPath(const std::string& k, const AnimationValue& v) {
    using T = AnimationValue::Type;
    if (v.type == T::Number) {
        double n = v.number;
        if (k == "opacity") opacity_ = static_cast<float>(n);
        else if (k == "position.x") position_.x = n;
        else if (k == "position.y") position_.y = n;
        else if (k == "cornerRadius") cornerRadius_ = n;
        else if (k == "borderWidth") borderWidth_ = n;
        else if (k.rfind("transform.", 0) == 0) {
            // One part is replaced and the matrix is built again, so setting the rotation keeps
            // scale and translation. An unknown part returns before the transform is written.
            TransformParts t = decomposeTransform(transform_);
            if (k == "transform.scale") t.sx = t.sy = n;
            else if (k == "transform.scale.x") t.sx = n;
            else if (k == "transform.scale.y") t.sy = n;
            else if (k == "transform.rotation.z" || k == "transform.rotation") t.rotation = n;
            else if (k == "transform.translation.x") t.tx = n;
            else if (k == "transform.translation.y") t.ty = n;
            else return false;
            transform_ = composeTransform(t);
        } else {
            return false;
        }
        return true;
    }
    if (v.type == T::Point && k == "position") {
        position_ = v.point;
        return true;
    }
    if (v.type == T::Point && k == "bounds.size") {
        bounds_.size = {v.point.x, v.point.y};
        return true;
    }
    if (v.type == T::Transform && k == "transform") {
        transform_ = v.transform;
        return true;
    }
    return false;
}

// The clone starts with everything the original has, so the links that tie it to the tree, the
// view and the moving list are cut before values are applied. It therefore marks no window and its
// destructor has no list entry to remove.
std::shared_ptr<Layer> Layer::presentationLayer() const {
    auto copy = clone();
    copy->sublayers_.clear();
    copy->superlayer_.reset();
    copy->mask_.reset();
    copy->animations_.clear();
    copy->live_ = false;
    // Recorded before the view pointer is cleared, because drawnExtent on the copy can no longer
    // ask the view.
    if (view_ && view_->drawsContent()) copy->viewDrawing_ = view_->drawingExtent();
    copy->view_ = nullptr;
    copy->lastShownIn_.reset();
    if (animations_.empty()) return copy;
    // Running::begin is in layer time, so the clock is converted too, and the layer's speed and
    // offset slow, shift or stop its animations.
    double now = convertTime(presentationTime());
    std::vector<const Running*> order;
    for (const auto& [k, r] : animations_) order.push_back(&r);
    // The map is ordered by key, so the records are sorted by serial: where two animations set the
    // same key path, the one added later is applied last and wins.
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->serial < b->serial; });
    for (const auto* r : order) applyAnimation(*copy, r->animation, now - r->begin);
    return copy;
}

namespace {

// When each of two or more keyframe values is reached, from 0 to 1: paced by
// the distances between them, at the animation's key times, or evenly.
std::vector<double> keyframeTimes(const LayerAnimation& a, const std::vector<AnimationValue>& values) {
    // There must be at least two values, because the even spacing divides by n - 1; applyKeyframes
    // handles none and one before it calls this.
    const size_t n = values.size();
    std::vector<double> times(n);
    if (a.calculationMode == KeyframeCalculationMode::Paced) {
        double total = 0;
        times[0] = 0;
        // Running sums first, then divided by the total: values 0, 10 and 40 lie 10 and 30 apart
        // and get the times 0, 0.25 and 1. When the values are all equal the total is 0, and even
        // spacing is used instead.
        for (size_t i = 1; i < n; ++i) times[i] = total += AnimationValue::distance(values[i - 1], values[i]);
        for (auto& t : times) t = total > 0 ? t / total : 0;
        if (total <= 0)
            for (size_t i = 0; i < n; ++i) times[i] = double(i) / double(n - 1);
    } else if (a.keyTimes.size() == n) {
        times = a.keyTimes;
    } else {
        for (size_t i = 0; i < n; ++i) times[i] = double(i) / double(n - 1);
    }
    return times;
}

// Sets the value a keyframe animation gives at progress `p`: along a path's
// element ends, or between the values.
void applyKeyframes(Layer& target, const LayerAnimation& a, double p) {
    std::vector<AnimationValue> values;
    std::vector<double> distances;
    if (a.path && !a.path->isEmpty()) {
        // A paced path goes by length directly, so element ends play no part. Other modes treat
        // the ends as keyframe values and keep their lengths along the path, so the motion between
        // two ends follows the curve and not a straight line.
        double total = a.path->length();
        if (a.calculationMode == KeyframeCalculationMode::Paced && total > 0) {
            target.setValueForKeyPath(a.keyPath, a.path->pointAtLength(p * total));
            return;
        }
        for (Point e : a.path->elementEnds()) values.push_back(e);
        distances = a.path->elementEndLengths();
    } else {
        values = a.values;
    }
    size_t n = values.size();
    if (n == 0) return;
    if (n == 1) {
        target.setValueForKeyPath(a.keyPath, values[0]);
        return;
    }
    const std::vector<double> times = keyframeTimes(a, values);
    // Finds the last keyframe already reached. With times 0, 0.25 and 1 and progress 0.4, i is 1
    // and f is 0.15 / 0.75 = 0.2, so values 10 and 40 give 16.
    size_t i = 0;
    while (i + 1 < n && p >= times[i + 1]) ++i;
    // Past the last key time the last value holds. Discrete mode shows the value reached, without
    // blending towards the next.
    if (i + 1 >= n || a.calculationMode == KeyframeCalculationMode::Discrete) {
        target.setValueForKeyPath(a.keyPath, values[std::min(i, n - 1)]);
        return;
    }
    double span = times[i + 1] - times[i];
    double f = span > 0 ? std::clamp((p - times[i]) / span, 0.0, 1.0) : 1;
    if (!distances.empty()) {
        // Along the path between two element ends.
        double d = distances[i] + (distances[i + 1] - distances[i]) * f;
        target.setValueForKeyPath(a.keyPath, a.path->pointAtLength(d));
        return;
    }
    target.setValueForKeyPath(a.keyPath, AnimationValue::interpolate(values[i], values[i + 1], f));
}

}  // namespace

void Layer::applyAnimation(Layer& target, const LayerAnimation& a, double elapsed) const {
    // No progress means the animation has no effect at this time, and the target keeps the value
    // it has.
    auto progress = a.progressAt(elapsed);
    if (!progress) return;
    double p = *progress;
    switch (a.kind) {
        case LayerAnimationKind::Transition: return;
        case LayerAnimationKind::Group: {
            // The members run on the group's own time: each cycle from 0 to
            // the duration, and back again when the group autoreverses.
            double d = a.duration > 0 ? a.duration : 0.25;
            double local = std::clamp(elapsed * a.speed + a.timeOffset, 0.0, a.activeDuration());
            const double cycle = a.autoreverses ? 2 * d : d;
            // The end is handled apart because the remainder of a full cycle is 0, which would
            // throw a finished group back to its start. It holds at the duration, or at 0 when it
            // autoreverses.
            if (!std::isinf(a.activeDuration()) && local >= a.activeDuration()) {
                local = a.autoreverses ? 0 : d;
            } else {
                // With duration 2 and autoreverse the cycle is 4, so a local time of 3 is folded
                // back to 4 - 3 = 1.
                local = std::fmod(local, cycle);
                if (local > d) local = cycle - local;
            }
            // A member's beginTime counts from the start of the group's cycle: at local time 2, a
            // member that begins at 0.5 has run for 1.5.
            for (const auto& member : a.animations) applyAnimation(target, member, local - member.beginTime);
            return;
        }
        case LayerAnimationKind::Basic: {
            // Read from this layer and not from the target, so an earlier animation's result on
            // the copy does not shift the base. The model value fills in for a missing end: with a
            // model of 100 and just a byValue of 20, the run goes from 100 to 120.
            AnimationValue model = valueForKeyPath(a.keyPath);
            AnimationValue from, to;
            if (a.fromValue.isSet() && a.toValue.isSet()) from = a.fromValue, to = a.toValue;
            else if (a.fromValue.isSet() && a.byValue.isSet())
                from = a.fromValue, to = AnimationValue::add(a.fromValue, a.byValue);
            else if (a.byValue.isSet() && a.toValue.isSet())
                from = AnimationValue::subtract(a.toValue, a.byValue), to = a.toValue;
            else if (a.fromValue.isSet()) from = a.fromValue, to = model;
            else if (a.toValue.isSet()) from = model, to = a.toValue;
            else if (a.byValue.isSet()) from = model, to = AnimationValue::add(model, a.byValue);
            else return;
            AnimationValue v = AnimationValue::interpolate(from, to, p);
            // An additive value is an offset from the model: from -20 to 0 over a model of 100
            // shows 90 halfway.
            if (a.additive) v = AnimationValue::add(model, v);
            target.setValueForKeyPath(a.keyPath, v);
            return;
        }
        case LayerAnimationKind::Keyframe: break;
    }
    applyKeyframes(target, a, p);
}

// The anchor is moved to the origin first, so that the transform turns and scales about it. With
// bounds of 100 by 50 at the origin, the default anchor, no transform and position (200, 100), the
// point (0, 0) goes to (-50, -25) and then to (150, 75).
AffineTransform Layer::toSuperlayer() const {
    // Bounds point -> offset from the anchor -> transform -> position.
    double ax = bounds_.x() + anchor_.x * bounds_.width();
    double ay = bounds_.y() + anchor_.y * bounds_.height();
    return AffineTransform::makeTranslation(-ax, -ay)
        .concat(transform_)
        .concat(AffineTransform::makeTranslation(position_.x, position_.y));
}

Rect Layer::frame() const {
    return toSuperlayer().apply(Rect(bounds_.x(), bounds_.y(), bounds_.width(), bounds_.height()));
}

void Layer::setFrame(const Rect& frame) {
    Rect f = frame.standardized();
    if (!transform_.isIdentity()) {
        // With a transform the frame is only a box; keep size, move the position.
        Rect now = this->frame();
        // Moves the position by the distance between the two boxes' centres, so the box ends up
        // centred in the asked frame whatever the anchor and transform are.
        Point moved{position_.x + f.midX() - now.midX(), position_.y + f.midY() - now.midY()};
        if (moved == position_) return;
        changeShown(true, [&] { position_ = moved; });
        return;
    }
    const bool resized = f.size != bounds_.size;
    // The inverse of frame() without a transform: the frame (10, 20, 100, 50) with a centred
    // anchor gives position (60, 45).
    const Point position{f.x() + anchor_.x * f.width(), f.y() + anchor_.y * f.height()};
    if (!resized && position == position_) return;
    // Size and position change between one pair of marks, so a half-changed geometry is not
    // marked.
    changeShown(true, [&] {
        bounds_.size = f.size;
        position_ = position;
    });
    if (resized) layoutSublayers();
}

// Media time 12 with begin time 10, speed 0.5 and offset 1 gives 2. At speed 0 the result is the
// time offset whatever the clock says, which holds the animations still.
double Layer::convertTime(double mediaTime) const { return (mediaTime - beginTime_) * speed_ + timeOffset_; }

void Layer::addSublayer(std::shared_ptr<Layer> layer) { insertSublayer(std::move(layer), sublayers_.size()); }

void Layer::insertSublayer(std::shared_ptr<Layer> layer, size_t index) {
    if (!layer || layer.get() == this) return;
    auto keep = layer;
    layer->removeFromSuperlayer();
    // Clamped after the removal, which may have shortened this same list. Adding the first of
    // three sublayers again asks for index 3, finds two left and goes to the end.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<long>(index), layer);
    layer->superlayer_ = weak_from_this();
    // Marked after superlayer_ is set, because the window is found through that link.
    layer->damage(true);
}

void Layer::removeFromSuperlayer() {
    auto parent = superlayer_.lock();
    if (!parent) return;
    // The damage comes before the link is cut, or the climb would find no window and the old
    // picture would stay.
    damage(true);
    superlayer_.reset();
    auto& list = parent->sublayers_;
    // This may drop the last reference to the layer, so it is the last step and nothing may use
    // the layer's members after it.
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& l) { return l.get() == this; }), list.end());
}

void Layer::addAnimation(LayerAnimation animation, const std::string& key) {
    std::string k = key.empty() ? "animation" + std::to_string(nextSerial_) : key;
    // Removing the old record calls its stop callbacks before the new one is in place. It also
    // comes before `had` is read, so replacing a sole animation counts as adding the first.
    removeAnimation(k);
    unsigned long serial = nextSerial_++;
    double now = RunLoop::main().now();
    // A begin time above 0 is a moment on the run loop's clock: 12 when it is now 10 means a delay
    // of 2. One already past starts at once.
    double delay = animation.beginTime > 0 ? std::max(0.0, animation.beginTime - now) : 0;
    double begin = convertTime(now) + delay;
    double active = animation.activeDuration();
    Transaction::noteAnimationAdded(delay + active);
    const bool had = !animations_.empty();
    // The first animation may show the layer elsewhere at once: where it
    // shows now is marked (later ones: where it showed last frame is).
    if (!had) damage(true);
    animations_[k] = {std::move(animation), serial, begin};
    animationsChanged(had);
    // The callbacks hold the layer weakly, so a pending animation does not keep it alive. They
    // carry the serial because the key may belong to a newer animation by the time they run.
    std::weak_ptr<Layer> weak = weak_from_this();
    if (weak.expired()) return;  // a layer not held by a shared_ptr keeps the record
    dispatchAfter(delay, [weak, k, serial] {
        if (auto self = weak.lock()) self->animationStarted(k, serial);
    });
    // An animation that runs for ever, or for a duration beyond the float range, gets no end
    // callback and stays until it is removed.
    if (std::isinf(active) || active >= std::numeric_limits<float>::max()) return;
    dispatchAfter(delay + active, [weak, k, serial] {
        if (auto self = weak.lock()) self->animationRanOut(k, serial);
    });
}

void Layer::animationStarted(const std::string& key, unsigned long serial) {
    auto it = animations_.find(key);
    if (it == animations_.end() || it->second.serial != serial) return;
    // The delegate gets a copy, as its code may remove or replace this animation and so destroy
    // the record.
    LayerAnimation copy = it->second.animation;
    if (auto d = copy.delegate.lock()) d->animationDidStart(copy);
}

void Layer::animationRanOut(const std::string& key, unsigned long serial) {
    auto it = animations_.find(key);
    if (it == animations_.end() || it->second.serial != serial) return;
    LayerAnimation copy = it->second.animation;
    // The record goes before the callbacks run, so they see the layer without it and can add a new
    // one under the same key. An animation not removed on completion stays in the map and is still
    // applied.
    if (copy.removedOnCompletion) {
        animations_.erase(it);
        animationsChanged(true);
    }
    if (copy.didStop) copy.didStop(true);
    if (auto d = copy.delegate.lock()) d->animationDidStop(copy, true);
}

void Layer::removeAnimation(const std::string& key) {
    auto it = animations_.find(key);
    if (it == animations_.end()) return;
    // Taken out of the map before it is erased, since the callbacks below still need it. They run
    // last, with finished false, when the map and the damage are already settled.
    LayerAnimation copy = std::move(it->second.animation);
    animations_.erase(it);
    animationsChanged(true);
    if (copy.didStop) copy.didStop(false);
    if (auto d = copy.delegate.lock()) d->animationDidStop(copy, false);
}

void Layer::removeAllAnimations() {
    // Works from a list of keys, because a stop callback may change the map during the loop. An
    // animation that a callback adds under a new key stays.
    auto keys = animationKeys();
    for (const auto& k : keys) removeAnimation(k);
}

// The pointer leads into the map and is good until that record is removed or replaced.
const LayerAnimation* Layer::animation(const std::string& key) const {
    auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : &it->second.animation;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    // The keys come in the map's sorted order, not in the order the animations were added.
    for (const auto& [k, v] : animations_) keys.push_back(k);
    return keys;
}

}  // namespace qv
