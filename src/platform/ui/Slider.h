#pragma once
// A horizontal slider: a thumb on a track between a minimum and a maximum.
// A finger that lands on the thumb drags it; the value follows the finger
// along the track and stays within the range. While continuous (the
// default) every change of value during the drag sends
// ControlEventValueChanged; otherwise one is sent when the finger lifts, if
// the value changed. Setting the value from code sends nothing.
//
// Track and thumb images are optional: without them the slider draws a
// thin track in its tint colours and a round white thumb.
#include <map>
#include <memory>
#include <optional>

#include "platform/ui/Control.h"

namespace qv {

class Image;

class Slider : public Control {
public:
    static constexpr double kTrackHeight = 2;
    static constexpr double kThumbDiameter = 28;

    explicit Slider(const Rect& frame = {});
    std::string className() const override { return "Slider"; }

    float value() const { return value_; }
    // Clamped to [minimumValue, maximumValue].
    void setValue(float value) { setValue(value, false); }
    void setValue(float value, bool animated);
    float minimumValue() const { return min_; }
    // The maximum and the value follow when they fall below it.
    void setMinimumValue(float value);
    float maximumValue() const { return max_; }
    // The minimum and the value follow when they rise above it.
    void setMaximumValue(float value);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool on) { continuous_ = on; }

    std::optional<Color> minimumTrackTintColor() const { return minTint_; }
    void setMinimumTrackTintColor(std::optional<Color> c);
    std::optional<Color> maximumTrackTintColor() const { return maxTint_; }
    void setMaximumTrackTintColor(std::optional<Color> c);

    // Per control state; a state without its own image shows the normal one.
    void setThumbImage(std::shared_ptr<const Image> image, unsigned state);
    void setMinimumTrackImage(std::shared_ptr<const Image> image, unsigned state);
    void setMaximumTrackImage(std::shared_ptr<const Image> image, unsigned state);
    std::shared_ptr<const Image> thumbImageForState(unsigned state) const;
    std::shared_ptr<const Image> minimumTrackImageForState(unsigned state) const;
    std::shared_ptr<const Image> maximumTrackImageForState(unsigned state) const;
    std::shared_ptr<const Image> currentThumbImage() const;

    // Geometry, in the slider's coordinates.
    Rect trackRectForBounds(const Rect& bounds) const;
    Rect thumbRectForBounds(const Rect& bounds, const Rect& trackRect, float value) const;

    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }

    bool beginTracking(const Touch& touch, const Event& event) override;
    bool continueTracking(const Touch& touch, const Event& event) override;
    void endTracking(const Touch* touch, const Event& event) override;
    void cancelTracking(const Event& event) override;

private:
    using Images = std::map<unsigned, std::shared_ptr<const Image>>;
    static std::shared_ptr<const Image> lookup(const Images& images, unsigned state);
    Size thumbSize() const;
    // The value whose thumb centre is at x.
    float valueForThumbCentre(double x) const;
    float clamp(float v) const;

    float value_ = 0;
    float min_ = 0;
    float max_ = 1;
    bool continuous_ = true;
    std::optional<Color> minTint_, maxTint_;
    Images thumbImages_, minTrackImages_, maxTrackImages_;
    // Between the finger and the thumb's centre while dragging.
    double grabOffset_ = 0;
    float valueAtGrab_ = 0;
    bool dragging_ = false;
};

}  // namespace qv
