#pragma once
// The liquid-fill circle indicator of the progress overlay (circle mode):
// a glass that fills from the bottom, with the percentage over it.
#include <memory>
#include <optional>

#include "platform/ui/ProgressHUD.h"
#include "platform/ui/View.h"

namespace qv {

class Label;

class PHCircleProgressView : public View, public ProgressIndicator {
public:
    // Frame (0, 0, 52, 80).
    PHCircleProgressView();
    explicit PHCircleProgressView(const Rect& frame);
    std::string className() const override { return "PHCircleProgressView"; }

    float progress() const { return progress_; }
    void setProgress(float progress) override;
    using ProgressIndicator::setProgress;
    // Kept for callers; the drawing does not use them.
    const std::optional<Color>& progressTintColor() const { return progressTint_; }
    void setProgressTintColor(std::optional<Color> c);
    const std::optional<Color>& backgroundTintColor() const { return backgroundTint_; }
    void setBackgroundTintColor(std::optional<Color> c);
    const std::shared_ptr<Label>& textLable() const { return textLable_; }

    // Height of the filled bottom segment of the 50-point glass.
    double fillHeight() const;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }

private:
    float progress_ = 0;
    std::optional<Color> progressTint_, backgroundTint_;
    std::shared_ptr<Label> textLable_;
};

}  // namespace qv
