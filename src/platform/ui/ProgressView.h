/*
 * Holds a progress value and two optional colours; each setter only stores its value and asks for
 * a redraw, and drawRect later reads them all.
 */
#pragma once
// A thin horizontal progress bar (0 to 1).
#include "platform/ui/View.h"

namespace qv {

class ProgressView : public View {
public:
    explicit ProgressView(const Rect& frame = Rect(0, 0, 150, 2));
    std::string className() const override { return "ProgressView"; }
    float progress() const { return progress_; }
    void setProgress(float p, bool animated = false);
    std::optional<Color> progressTintColor() const { return tint_; }
    void setProgressTintColor(std::optional<Color> c) {
        tint_ = std::move(c);
        setNeedsDisplay();
    }
    std::optional<Color> trackTintColor() const { return track_; }
    void setTrackTintColor(std::optional<Color> c) {
        track_ = std::move(c);
        setNeedsDisplay();
    }
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }

private:
    float progress_ = 0;
    // Empty means a default picked at drawing time: the view's tintColor() for the fill, a light
    // grey for the track.
    std::optional<Color> tint_, track_;
};

}  // namespace qv
