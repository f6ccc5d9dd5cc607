#pragma once
// A layer: the visual state of a view (geometry, background, border,
// corners, contents) and the tree of extra layers that code adds to it.
// Rendering shows model values; animations added to a layer are records
// that run out on the main run loop.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/AffineTransform.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/LayerAnimation.h"

namespace qv {

class Image;

// How contents (or an image view's image) fit the bounds.
enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

// The rectangle that content of `contentSize` takes in `bounds` by the mode.
Rect contentRect(ContentMode mode, Size contentSize, const Rect& bounds);

class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer();
    virtual ~Layer();

    // Geometry: position is the anchor point's place in the superlayer.
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    Point position() const { return position_; }
    void setPosition(Point position);
    Point anchorPoint() const { return anchor_; }
    void setAnchorPoint(Point anchor);
    AffineTransform transform() const { return transform_; }
    void setTransform(const AffineTransform& transform);
    // The bounding box in the superlayer's coordinates.
    Rect frame() const;
    void setFrame(const Rect& frame);
    // From this layer's coordinates to its superlayer's, and back.
    AffineTransform toSuperlayer() const;

    float opacity() const { return opacity_; }
    void setOpacity(float opacity);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);
    const std::optional<Color>& backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<Color> color);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    Color borderColor() const { return borderColor_; }
    void setBorderColor(const Color& color);

    // The shadow: the layer's shape (its shadow path when it has one, else
    // the alpha of everything it draws) blurred by the radius, moved by the
    // offset and painted in the colour at the opacity beneath the layer.
    // An opacity of 0 (the default) draws none.
    Color shadowColor() const { return shadowColor_; }
    void setShadowColor(const Color& c);
    float shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(float o);
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size s);
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double r);
    const std::shared_ptr<const BezierPath>& shadowPath() const { return shadowPath_; }
    void setShadowPath(std::shared_ptr<const BezierPath> path);
    // Whether a shadow is drawn: an opacity above 0 in a colour that shows.
    bool hasShadow() const { return shadowOpacity_ > 0 && shadowColor_.alpha > 0; }

    const std::shared_ptr<const Image>& contents() const { return contents_; }
    void setContents(std::shared_ptr<const Image> image);
    ContentMode contentsGravity() const { return gravity_; }
    void setContentsGravity(ContentMode gravity);
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double scale);
    bool shouldRasterize() const { return rasterize_; }
    void setShouldRasterize(bool r) { rasterize_ = r; }
    double rasterizationScale() const { return rasterizationScale_; }
    void setRasterizationScale(double s) { rasterizationScale_ = s; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // A layer whose alpha masks this one: the layer (with its shadow and
    // everything in it) shows only where the mask draws, by the mask's alpha.
    // The mask's geometry is in this layer's coordinates. A layer set as a
    // mask leaves its superlayer: it shapes this layer, it is not drawn.
    const std::shared_ptr<Layer>& mask() const { return mask_; }
    void setMask(std::shared_ptr<Layer> mask);

    // Layer time: speed, time offset and begin time as a media-timing object.
    float speed() const { return speed_; }
    void setSpeed(float speed) { speed_ = speed; }
    double timeOffset() const { return timeOffset_; }
    void setTimeOffset(double t) { timeOffset_ = t; }
    double beginTime() const { return beginTime_; }
    void setBeginTime(double t) { beginTime_ = t; }
    // The layer's local time for a media time (the run loop's clock).
    double convertTime(double mediaTime) const;

    // Sublayers added by code (a view's subviews are not among them).
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    void addSublayer(std::shared_ptr<Layer> layer);
    void insertSublayer(std::shared_ptr<Layer> layer, size_t index);
    void removeFromSuperlayer();
    std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }

    // Adds a copy under the key (an empty key makes one up), replacing the
    // one there, which stops with finished = false.
    void addAnimation(LayerAnimation animation, const std::string& key);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    const LayerAnimation* animation(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    bool hasAnimations() const { return !animations_.empty(); }

    // A copy of this layer (without sublayers or animations) showing the
    // values its animations give at the clock's time.
    std::shared_ptr<Layer> presentationLayer() const;
    // The model value of an animatable key path (none for an unknown one),
    // and setting it; false for an unknown key path.
    virtual AnimationValue valueForKeyPath(const std::string& keyPath) const;
    virtual bool setValueForKeyPath(const std::string& keyPath, const AnimationValue& value);

    // A view's own layer: changes never animate by themselves. Other layers
    // animate changes of opacity, position, bounds and transform (and a
    // shape layer's stroke) inside an open Transaction whose actions are
    // not disabled.
    bool isViewLayer() const { return viewLayer_; }
    void setViewLayer(bool on) { viewLayer_ = on; }

    // Custom content drawn after background and contents.
    virtual void drawInContext(class GraphicsContext&) {}

    // Damage: a change to what the layer draws marks the place it shows in
    // its window as needing a redraw (nothing when it is in no window or
    // inside a hidden layer). setNeedsDisplay marks the layer's own drawing;
    // the setters here call it, a subclass calls it when its own drawn state
    // changes. With `subtree`, the extent of everything drawn inside the
    // layer is marked too (geometry and visibility changes).
    void setNeedsDisplay() { damage(false); }
    void damage(bool subtree) const;
    // Where the layer's own drawing can paint, in its bounds coordinates:
    // the bounds, its contents as placed, the shadow. A subclass that
    // paints beyond its bounds widens it.
    virtual Rect drawnExtent() const;
    // Where the layer's own drawing (background, contents, custom drawing)
    // leaves every pixel opaque as it draws now, in its bounds coordinates;
    // empty where that is not sure. A redraw skips what lies beneath it
    // there. The base layer counts an opaque background; a subclass that
    // paints opaquely itself widens it.
    virtual Rect opaqueExtent();
    // Where the layer and everything inside it can paint, as shown now (the
    // values its animations give), in its bounds coordinates; empty when
    // hidden or fully transparent.
    Rect visibleExtent(bool subtree = true) const;
    // While one lives (on its thread), the subtree extents found are kept
    // and found again without walking the subtree: a window's frame asks
    // for the same ones many times while nothing moves. Any damage marked
    // meanwhile drops them.
    class ExtentMemo {
    public:
        ExtentMemo();
        ~ExtentMemo();
        ExtentMemo(const ExtentMemo&) = delete;
        ExtentMemo& operator=(const ExtentMemo&) = delete;

    private:
        bool owner_ = false;
    };
    // The view this layer is the layer of (set by the view, non-owning).
    class View* owningView() const {
        return view_;
    }
    void setOwningView(class View* view) { view_ = view; }
    // Content that changes by itself (a playing clip, a camera's picture):
    // a live layer is asked each frame whether it has a new picture.
    void setLive(bool live);
    virtual bool hasNewContent();
    // Whether a live layer's content may change by itself now (a clip that
    // plays, not one paused): a window draws frames only for those.
    virtual bool changesByItself() { return true; }
    // When a live layer's content that changes by itself changes next, on
    // the main run loop's clock (a playing clip's next picture); `now` where
    // it cannot tell, so a window looks each frame.
    virtual double nextChangeByItself(double now) { return now; }
    // Marks, in their windows, the layers whose animations run (where they
    // showed last frame and where they show now) and the live layers with
    // a new picture. The window host calls it before each frame.
    static void damageMovingLayers();
    // Whether a layer in a window runs an animation or is live with content
    // that changes by itself now: a window host draws frames while one
    // does, and may rest otherwise.
    static bool anyLayerMovesInAWindow();
    // When a layer in a window moves next: `now` while an animation runs
    // there or a live layer cannot tell, the earliest of the live layers'
    // next changes otherwise, and infinity where none moves.
    static double nextMoveInAWindow(double now);
    // Whether a layer in a window runs an animation that will end (one that
    // repeats for ever, a blinking cursor, does not count).
    static bool anyEndingAnimationRuns();
    // The clock time animations and live layers show: the run loop's now,
    // or the instant a window host froze for the frame it draws (so that
    // working out the damage and drawing see the same picture).
    static double presentationTime();
    static void freezePresentationTime(double time);
    static void thawPresentationTime();
    // Whether a window host froze the time for the frame it draws: live
    // layers then show the picture they had when the frame began.
    static bool isPresentationTimeFrozen();
    // The frame a window host froze the time for, counted from 1 (each
    // freeze a new one); 0 while none is frozen.
    static uint64_t presentationFrame();

    // Sublayer layout: runs whenever the layer's size changes (and on
    // setNeedsLayout); the base pass does nothing.
    virtual void layoutSublayers() {}
    void setNeedsLayout() { layoutSublayers(); }

    // Keys whose implicit action is null: a change of that key ("bounds",
    // "position", "opacity", "transform"; the ordering and contents keys are
    // accepted too) never animates, even inside an animating transaction.
    void setNullAction(const std::string& key) { nullActions_.insert(key); }
    bool hasNullAction(const std::string& key) const { return nullActions_.count(key) != 0; }

protected:
    Layer(const Layer&) = default;
    // A copy of the same class for the presentation layer.
    virtual std::shared_ptr<Layer> clone() const;
    // Adds the implicit animation of a change about to happen to the key.
    void implicitChange(const char* keyPath);

private:
    void animationRanOut(const std::string& key, unsigned long serial);
    void animationStarted(const std::string& key, unsigned long serial);
    void applyAnimation(Layer& target, const LayerAnimation& animation, double elapsed) const;
    void animationsChanged(bool hadAnimations);
    // Marks the damage; the window and the rectangle marked (in its
    // coordinates), if any.
    class Window* damageInWindow(bool subtree, Rect* marked) const;
    // The window the layer is in, if any.
    class Window* windowOf() const;
    void damageLastShown();
    // Makes a change to what the layer shows, marking where it showed before
    // and where it shows after (`subtree`: with everything inside it).
    template <class Change>
    void changeShown(bool subtree, Change&& change) {
        damage(subtree);
        change();
        damage(subtree);
    }
    Rect ownAndSubtreeExtent(bool subtree) const;
    // A view's layer or a sublayer (a presentation copy is neither).
    bool inATree() const;
    bool applyValueForKeyPath(const std::string& keyPath, const AnimationValue& value);

    Rect bounds_;
    Point position_;
    Point anchor_{0.5, 0.5};
    AffineTransform transform_;
    float opacity_ = 1;
    bool hidden_ = false;
    bool masksToBounds_ = false;
    std::optional<Color> background_;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    Color borderColor_ = Color::blackColor();
    Color shadowColor_ = Color::blackColor();
    float shadowOpacity_ = 0;
    Size shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    std::shared_ptr<const BezierPath> shadowPath_;
    std::shared_ptr<const Image> contents_;
    ContentMode gravity_ = ContentMode::ScaleToFill;
    double contentsScale_ = 1;
    bool rasterize_ = false;
    double rasterizationScale_ = 1;
    std::string name_;
    std::shared_ptr<Layer> mask_;
    float speed_ = 1;
    double timeOffset_ = 0;
    double beginTime_ = 0;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::weak_ptr<Layer> superlayer_;
    struct Running {
        LayerAnimation animation;
        unsigned long serial;
        double begin;  // layer time
    };
    bool viewLayer_ = false;
    bool live_ = false;
    class View* view_ = nullptr;
    // In a presentation copy (which has no view): where the view's drawing
    // reached when the copy was made, in bounds coordinates. The view draws
    // the same inside the copy's geometry, a tall line past its bounds too.
    std::optional<Rect> viewDrawing_;
    // Where the running animations showed the layer last frame (window
    // coordinates) and in which window.
    Rect lastShown_;
    std::weak_ptr<class View> lastShownIn_;
    std::map<std::string, Running> animations_;
    unsigned long nextSerial_ = 1;
    std::set<std::string> nullActions_;
};

}  // namespace qv
