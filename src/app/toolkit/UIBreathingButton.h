#pragma once
// A big button that breathes (grows and shrinks under a pulsing halo) to
// invite a tap, shows a press on its halo, and fires its action only when
// the halo has shrunk back after the finger lifted inside.
#include <functional>
#include <memory>

#include "platform/ui/View.h"

namespace qv {

class Image;
class ImageView;

class UIBreathingButtonAnimationDelegate {
public:
    virtual ~UIBreathingButtonAnimationDelegate() = default;
    // The button of this tag is being touched: stop the breathing of all.
    virtual void animationShouldStart(int tag) = 0;
    // The button's breathing ran to its end: start the next one.
    virtual void animationReachedEnd(int tag) = 0;
};

class UIBreathingButton : public View {
public:
    // 0 idle or breathing, 1 pressed, 2 released inside, 3 released outside.
    enum Status { Idle = 0, Pressed = 1, ReleasedInside = 2, ReleasedOutside = 3 };
    static constexpr double kBreathDuration = 1.5;
    static constexpr int kBreathRepeats = 3;
    static constexpr double kPressDuration = 0.25;
    static constexpr double kHaloRest = 1.08;
    static constexpr double kHaloPressed = 1.188;

    UIBreathingButton(const Rect& frame, std::shared_ptr<const Image> buttonImage);
    std::string className() const override { return "UIBreathingButton"; }

    void addSelector(std::function<void(UIBreathingButton&)> action) { action_ = std::move(action); }
    template <class T>
    void addSelector(void (T::*method)(UIBreathingButton&), const std::shared_ptr<T>& target) {
        std::weak_ptr<T> weak = target;
        action_ = [weak, method](UIBreathingButton& b) {
            if (auto t = weak.lock()) ((*t).*method)(b);
        };
    }
    void setDelegate(std::weak_ptr<UIBreathingButtonAnimationDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<UIBreathingButtonAnimationDelegate> delegate() const { return delegate_.lock(); }

    // Starts the picture's and the halo's breathing (three cycles, 9 s).
    void beginAnimation();
    // Removes every animation of the picture and the halo.
    void removeAnimation();
    bool isBreathing() const;

    int status() const { return status_; }
    const std::shared_ptr<ImageView>& button() const { return button_; }
    const std::shared_ptr<ImageView>& bac() const { return bac_; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

private:
    enum class HaloAnimation { Breathing, Press, Release };
    void runHalo(double from, double to, HaloAnimation kind);
    void haloStopped(HaloAnimation kind, bool finished);

    std::shared_ptr<ImageView> button_;
    std::shared_ptr<ImageView> bac_;
    std::function<void(UIBreathingButton&)> action_;
    std::weak_ptr<UIBreathingButtonAnimationDelegate> delegate_;
    int status_ = Idle;
};

}  // namespace qv
