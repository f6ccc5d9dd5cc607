#pragma once
// Tap to focus over the recording preview: a tap asks the recorder to focus
// at that point and records a usage event; the focus mark (an outer ring and
// an inner disc) pulses while the camera focuses and shrinks away after.
#include <memory>

#include "platform/ui/View.h"

namespace qv {

class GestureRecognizer;
class Image;
class ImageView;
class TKRecorder;

class TKRecorderFocusTargetView : public View {
public:
    static constexpr const char* kInsideKey = "insideCircleAnimationKey";
    static constexpr const char* kOutsideKey = "outsideCircleAnimationKey";
    static constexpr const char* kRemoveKey = "removeCircleAnimationKey";

    explicit TKRecorderFocusTargetView(const Rect& frame = {});
    std::string className() const override { return "TKRecorderFocusTargetView"; }
    void layoutSubviews() override;

    // Pulses both images (nothing when already pulsing).
    void startTargeting();
    // Ends the pulse; the mark stands 0.3 s, then shrinks away in 0.3 s.
    void stopTargeting();

    float insideFocusTargetImageSizeRatio() const { return ratio_; }
    void setInsideFocusTargetImageSizeRatio(float ratio) { ratio_ = ratio; }
    const std::shared_ptr<ImageView>& outsideCircle() const { return outside_; }
    const std::shared_ptr<ImageView>& insideCircle() const { return inside_; }
    std::shared_ptr<const Image> outsideFocusTargetImage() const;
    void setOutsideFocusTargetImage(std::shared_ptr<const Image> image);
    std::shared_ptr<const Image> insideFocusTargetImage() const;
    void setInsideFocusTargetImage(std::shared_ptr<const Image> image);

private:
    void setup();
    float ratio_ = 0.5f;
    std::shared_ptr<ImageView> outside_;
    std::shared_ptr<ImageView> inside_;
};

class TKRecorderFocusView : public View {
public:
    explicit TKRecorderFocusView(const Rect& frame = {});
    std::string className() const override { return "TKRecorderFocusView"; }
    void layoutSubviews() override;

    void setFocusTargetSize(Size size);
    Size focusTargetSize() const;
    // Centres the mark on the stored point of interest scaled by the view's size.
    void adjustFocusView();
    // The tap: focus there when the camera can, and always the usage event.
    void tapToAutoFocus(GestureRecognizer& tap);
    void tapToContinouslyAutoFocus(GestureRecognizer& tap);
    void showFocusAnimation();
    void hideFocusAnimation();

    std::shared_ptr<TKRecorder> recorder() const { return recorder_.lock(); }
    void setRecorder(std::weak_ptr<TKRecorder> recorder) { recorder_ = std::move(recorder); }
    const std::shared_ptr<TKRecorderFocusTargetView>& cameraFocusTargetView() const { return target_; }
    void setCameraFocusTargetView(std::shared_ptr<TKRecorderFocusTargetView> view) { target_ = std::move(view); }
    std::shared_ptr<const Image> outsideFocusTargetImage() const;
    void setOutsideFocusTargetImage(std::shared_ptr<const Image> image);
    std::shared_ptr<const Image> insideFocusTargetImage() const;
    void setInsideFocusTargetImage(std::shared_ptr<const Image> image);
    Point currentFocusPoint() const { return focusPoint_; }

private:
    void commonInit();
    std::weak_ptr<TKRecorder> recorder_;
    std::shared_ptr<TKRecorderFocusTargetView> target_;
    Point focusPoint_{0.5, 0.5};
};

}  // namespace qv
