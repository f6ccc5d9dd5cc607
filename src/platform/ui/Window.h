#pragma once
// A window: the root of a view tree on the screen. It holds the root view
// controller's view and takes the touches the host delivers, through hit
// testing and gesture recognizers.
#include <memory>

#include "platform/ui/View.h"

namespace qv {

class ViewController;

class Window : public View {
public:
    explicit Window(const Rect& frame);
    Window();
    ~Window() override;

    std::string className() const override { return "Window"; }

    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    static std::shared_ptr<Window> keyWindow();
    // Every window made visible and still alive, lowest first.
    static std::vector<std::shared_ptr<Window>> windows();

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    void setRootViewController(std::shared_ptr<ViewController> controller);
    // The screen the user sees: from the root down through presented
    // screens, selected tabs and the tops of navigation stacks.
    std::shared_ptr<ViewController> topViewController() const;

    // Delivers touches of one phase: on Began each touch is hit-tested and
    // handed the recognizers of its view and of the views above it; the
    // recognizers see the touches before the views do.
    void sendTouches(TouchPhase phase, const TouchSet& touches, double timestamp);

    void layoutSubviews() override;

    // Damage: the rectangles (window coordinates, points) whose picture
    // changed since the host last drew the window. Many become their
    // bounding box.
    void addDamage(const Rect& rect);
    void damageAll() { addDamage(bounds()); }
    bool hasDamage() const { return !damage_.empty(); }
    const std::vector<Rect>& damage() const { return damage_; }
    std::vector<Rect> takeDamage();

private:
    std::vector<Rect> damage_;
    std::shared_ptr<ViewController> root_;
    TouchSet active_;
};

}  // namespace qv
