#pragma once
// A view: a rectangle in the view tree that draws, lays out its subviews
// and takes touches. A superview owns its subviews (shared_ptr); the
// superview and the controller links are weak.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Responder.h"

namespace qv {

class GestureRecognizer;
class GraphicsContext;
class ViewController;
class Window;

// Which margins and sizes follow the superview when its size changes.
enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    AutoresizingFlexibleLeftMargin = 1 << 0,
    AutoresizingFlexibleWidth = 1 << 1,
    AutoresizingFlexibleRightMargin = 1 << 2,
    AutoresizingFlexibleTopMargin = 1 << 3,
    AutoresizingFlexibleHeight = 1 << 4,
    AutoresizingFlexibleBottomMargin = 1 << 5,
};

enum AnimationOptions : unsigned {
    AnimationOptionNone = 0,
    AnimationOptionAllowUserInteraction = 1 << 1,
    AnimationOptionBeginFromCurrentState = 1 << 2,
    AnimationOptionRepeat = 1 << 3,
    AnimationOptionAutoreverse = 1 << 4,
    AnimationOptionCurveEaseInOut = 0,
    AnimationOptionCurveEaseIn = 1 << 16,
    AnimationOptionCurveEaseOut = 2 << 16,
    AnimationOptionCurveLinear = 3 << 16,
};

class View : public Responder, public std::enable_shared_from_this<View> {
public:
    explicit View(const Rect& frame = {});
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Makes a view of a subclass: `auto v = View::make<Label>(frame)`.
    template <class T = View, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

    // Geometry. The frame is in the superview's coordinates; the bounds in
    // the view's own; centre and transform as the layer's position and
    // transform.
    Rect frame() const { return layer_->frame(); }
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return layer_->bounds(); }
    virtual void setBounds(const Rect& bounds);
    Point center() const { return layer_->position(); }
    void setCenter(Point center);
    AffineTransform transform() const { return layer_->transform(); }
    void setTransform(const AffineTransform& transform);

    // Appearance (forwarded to the layer).
    double alpha() const { return layer_->opacity(); }
    void setAlpha(double alpha);
    bool isHidden() const { return layer_->isHidden(); }
    void setHidden(bool hidden) { layer_->setHidden(hidden); }
    std::optional<Color> backgroundColor() const { return layer_->backgroundColor(); }
    void setBackgroundColor(std::optional<Color> color);
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    Color tintColor() const;
    void setTintColor(std::optional<Color> color);
    const std::shared_ptr<Layer>& layer() const { return layer_; }

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // This view or the first descendant (depth first, subview order) with the tag.
    std::shared_ptr<View> viewWithTag(int tag);

    bool isUserInteractionEnabled() const { return interaction_; }
    void setUserInteractionEnabled(bool enabled) { interaction_ = enabled; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool exclusive) { exclusiveTouch_ = exclusive; }
    bool isMultipleTouchEnabled() const { return multipleTouch_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouch_ = enabled; }

    // The tree.
    std::shared_ptr<View> superview() const { return superview_ ? superview_->weak_from_this().lock() : nullptr; }
    View* superviewPointer() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, size_t index);
    void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void removeFromSuperview();
    bool isDescendantOf(const View* view) const;
    // The window this view is in, if any.
    std::shared_ptr<Window> window() const;

    // Layout.
    unsigned autoresizingMask() const { return autoresizing_; }
    void setAutoresizingMask(unsigned mask) { autoresizing_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    void setNeedsLayout();
    // Counts the calls of setNeedsLayout in every view, so that a window
    // host can tell that no layout is due without walking the tree.
    static unsigned long layoutRequests() { return layoutRequests_; }
    bool needsLayout() const { return needsLayout_; }
    // Runs layoutSubviews here (when needed) and then in every subview.
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual Size sizeThatFits(Size /*size*/) const { return bounds().size; }
    void sizeToFit();

    // Drawing: drawRect paints the view's own content over its background.
    virtual void drawRect(GraphicsContext& context, const Rect& rect);
    // Marks the view's drawing as changed (and its place in the window as
    // needing a redraw): every view that draws content calls it when what
    // it draws changes.
    void setNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    void clearNeedsDisplay() { needsDisplay_ = false; }
    // Whether drawRect is overridden to paint something (the renderer skips
    // views that do not draw).
    virtual bool drawsContent() const { return false; }
    // Where drawRect can paint, in bounds coordinates: the bounds, unless
    // the view paints beyond them.
    virtual Rect drawingExtent() const { return bounds(); }
    // For a view whose drawing changes with time while its layer is live
    // (Layer::setLive): whether it would draw another picture now.
    virtual bool hasNewContent() { return false; }

    // Hooks of the tree.
    virtual void willMoveToSuperview(View* /*newSuperview*/) {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* /*subview*/) {}
    virtual void willRemoveSubview(View* /*subview*/) {}

    // Coordinates.
    Point convertPointTo(Point point, const View* view) const;
    Point convertPointFrom(Point point, const View* view) const;
    Rect convertRectTo(const Rect& rect, const View* view) const;
    Rect convertRectFrom(const Rect& rect, const View* view) const;
    // Window coordinates of a point in this view (walks up the tree).
    Point toWindow(Point point) const;
    Point fromWindow(Point point) const;

    // Touches. Hidden views, views with alpha below 0.01 and views that take
    // no interaction are never hit, nor is anything inside them.
    virtual std::shared_ptr<View> hitTest(Point point, const Event* event);
    virtual bool pointInside(Point point, const Event* event) const;
    Responder* nextResponder() const override;

    // Asked before a recognizer of another view recognizes a touch that
    // began in this view; false makes it fail.
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& /*recognizer*/) { return true; }
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // Ends editing: asks the first responder among this view and its
    // descendants to resign.
    bool endEditing(bool force);

    // The controller whose root view this is (set by the controller).
    std::shared_ptr<ViewController> viewController() const { return controller_.lock(); }
    void setViewController(const std::shared_ptr<ViewController>& controller) { controller_ = controller; }

    // A short name for queries and debugging ("View", "Label", ...).
    virtual std::string className() const { return "View"; }
    // The text a person reads on this view, if it shows one.
    virtual std::optional<std::string> displayedText() const { return std::nullopt; }
    // What assistive technology says for the view (a picture's name).
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }

    // Block animations. Model values change at once inside `animations`;
    // the completion runs on the main run loop after delay + duration with
    // true, or with false when a later animation of the same property of the
    // same view (or removing the layer's animations) cut it short.
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool finished)> completion = nullptr);
    static void animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
                        std::function<void(bool finished)> completion = nullptr);
    static void performWithoutAnimation(const std::function<void()>& changes);
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();

protected:
    // Called by the animatable setters.
    void noteAnimatedChange(const char* key);

private:
    void resizeSubviews(Size oldSize);
    void autoresize(Size oldSuperSize, Size newSuperSize);
    void notifyMovedToWindow();

    std::shared_ptr<Layer> layer_;
    std::vector<std::shared_ptr<View>> subviews_;
    // Raw: a superview owns its subviews and clears this when it goes.
    View* superview_ = nullptr;
    std::weak_ptr<ViewController> controller_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::optional<Color> tint_;
    std::string accessibilityLabel_;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    unsigned autoresizing_ = AutoresizingNone;
    int tag_ = 0;
    bool opaque_ = true;
    bool interaction_ = true;
    bool exclusiveTouch_ = false;
    bool multipleTouch_ = false;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = true;
    static unsigned long layoutRequests_;
    bool needsDisplay_ = true;
};

}  // namespace qv
