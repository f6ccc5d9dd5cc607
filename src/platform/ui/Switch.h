#pragma once
// An on/off switch of the platform's own size (51 x 31 points, whatever
// frame it is given). A tap flips it and sends ControlEventValueChanged
// once; setOn from code sends nothing.
#include <memory>
#include <optional>

#include "platform/ui/Control.h"

namespace qv {

class Switch : public Control {
public:
    static constexpr double kWidth = 51;
    static constexpr double kHeight = 31;
    // How long the thumb takes to slide when animated.
    static constexpr double kAnimationDuration = 0.25;

    explicit Switch(const Rect& frame = {});
    std::string className() const override { return "Switch"; }

    bool isOn() const { return on_; }
    void setOn(bool on) { setOn(on, false); }
    // Animated: the thumb slides over kAnimationDuration (the value changes at once).
    void setOn(bool on, bool animated);

    // Track colour when on (green unless set), border colour when off and
    // thumb colour (white unless set).
    std::optional<Color> onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> color);
    std::optional<Color> thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(std::optional<Color> color);

    // The thumb (a subview; its frame follows the value).
    const std::shared_ptr<View>& thumbView() const { return thumb_; }

    void setFrame(const Rect& frame) override;
    Size sizeThatFits(Size) const override { return {kWidth, kHeight}; }
    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    void endTracking(const Touch* touch, const Event& event) override;

private:
    Rect thumbFrame() const;

    bool on_ = false;
    std::optional<Color> onTint_, thumbTint_;
    std::shared_ptr<View> thumb_;
};

}  // namespace qv
