/*
 * Declares an indicator view whose style fixes its initial size and default colour, and whose
 * animating flag decides, with hidesWhenStopped_, whether it is shown.
 */
#pragma once
// The spinning activity indicator (drawn as twelve spokes).
#include "platform/ui/View.h"

namespace qv {

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
    std::string className() const override { return "ActivityIndicatorView"; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);
    std::optional<Color> color() const { return color_; }
    // Passing nullopt returns to the style's colour. The redraw is requested because drawRect()
    // reads the colour only when it runs.
    void setColor(std::optional<Color> c) {
        color_ = std::move(c);
        setNeedsDisplay();
    }
    ActivityIndicatorStyle style() const { return style_; }
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }

private:
    ActivityIndicatorStyle style_;
    std::optional<Color> color_;
    bool animating_ = false;
    // Together with animating_ being false, this default matches the constructor, which leaves the
    // view hidden.
    bool hidesWhenStopped_ = true;
};

}  // namespace qv
