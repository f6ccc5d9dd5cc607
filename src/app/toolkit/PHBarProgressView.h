#pragma once
// The horizontal bar indicator of the progress overlay (bar mode), with a
// line of text under the bar: "正在处理... 50%" or the caller's own words.
#include <memory>
#include <string>

#include "platform/ui/ProgressHUD.h"
#include "platform/ui/View.h"

namespace qv {

class Label;

class PHBarProgressView : public View, public ProgressIndicator {
public:
    // Frame (0, 0, 168, 90).
    PHBarProgressView();
    explicit PHBarProgressView(const Rect& frame);
    std::string className() const override { return "PHBarProgressView"; }

    float progress() const { return progress_; }
    void setProgress(float progress) override;
    // The progress, then the text in place of the percentage line.
    void setProgress(float progress, const std::string& text) override;
    const Color& lineColor() const { return lineColor_; }
    void setLineColor(const Color& c);
    const Color& progressColor() const { return progressColor_; }
    void setProgressColor(const Color& c);
    const Color& progressRemainingColor() const { return progressRemainingColor_; }
    void setProgressRemainingColor(const Color& c);
    const std::shared_ptr<Label>& textLable() const { return textLable_; }

    // The filled part of the bar, in view coordinates.
    Rect doneRect() const;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }

private:
    float progress_ = 0;
    Color lineColor_ = Color::clearColor();
    Color progressColor_ = Color::rgb255(105, 229, 110);
    Color progressRemainingColor_ = Color::rgb255(98, 98, 98);
    std::shared_ptr<Label> textLable_;
};

}  // namespace qv
