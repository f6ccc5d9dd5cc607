#pragma once
// The watermark placement view: a transparent square over the editor's
// preview that shows a watermark image and lets one finger place it.
// Dragging the image moves it, dragging the small handle at its corner
// scales and turns it, a double tap puts it back where it started. The size,
// turn and place live in the image view's transform and centre only.
// finishCropping() draws the placed watermark, clipped to the view, on a
// transparent ground into an image of the view's size in pixels (scale 1).
#include <memory>

#include "platform/ui/View.h"

namespace qv {

class GestureRecognizer;
class Image;
class ImageView;
class PanGestureRecognizer;

class ImageCropView : public View {
public:
    // The smallest scale of the watermark and the handle distance at scale 1.
    static constexpr double kMinimumScale = 0.3;
    static constexpr double kUnitHandleDistance = 130.0;

    static std::shared_ptr<ImageCropView> initWithFrame(const Rect& frame);
    explicit ImageCropView(const Rect& frame);
    std::string className() const override { return "ImageCropView"; }

    const std::shared_ptr<const Image>& image() const { return image_; }
    // Shows a new watermark at the start position, with its handle.
    void setImage(std::shared_ptr<const Image> image);
    // Hides the handle and returns the placed watermark.
    std::shared_ptr<Image> finishCropping();

    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<ImageView>& scaleARotate() const { return scaleARotate_; }
    Point lastTrans() const { return lastTrans_; }
    Point lastImageTrans() const { return lastImageTrans_; }

    // The watermark's scale and turn (0 to 2 pi, clockwise on the screen).
    double currentScale() const;
    double currentRotation() const;

    // Gesture handlers.
    void moveImage(PanGestureRecognizer& recognizer);
    void scaleAndRotateImage(PanGestureRecognizer& recognizer);
    void tapResetImage(GestureRecognizer& recognizer);

    // The transform a handle drag gives, from the image's centre c, the
    // handle's centre s when the drag began, its centre h now and the
    // current transform (pure: the drag handler applies it).
    static AffineTransform scaledAndTurned(Point c, Point s, Point h, const AffineTransform& current);

private:
    void build();
    void resetToStart();

    std::shared_ptr<const Image> image_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<ImageView> scaleARotate_;
    Point lastTrans_;
    Point lastImageTrans_;
};

}  // namespace qv
