#pragma once
// The square crop of the photo preview: the photo under a fixed crop frame,
// the area outside the frame dimmed. The photo first shows at the frame's
// width, centred on the frame; one finger moves it, two fingers scale it
// about their centre between that first size and `limitRatio` times it. The
// photo always covers the frame. getCroppedImage() reads out the square
// under the frame.
#include <memory>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

namespace qv {

class Image;
class ImageView;
class PanGestureRecognizer;
class PinchGestureRecognizer;

class PhotoCropperView : public View, public GestureRecognizerDelegate {
public:
    // `cropFrame` in the view's own coordinates.
    static std::shared_ptr<PhotoCropperView> initWithFrame(const Rect& frame, std::shared_ptr<const Image> image,
                                                           const Rect& cropFrame, double limitRatio);
    PhotoCropperView(const Rect& frame, std::shared_ptr<const Image> image, const Rect& cropFrame, double limitRatio);
    std::string className() const override { return "PhotoCropperView"; }

    // The part of the photo under the crop frame as a square image at the
    // photo's own resolution (drawn up to the frame's side when smaller);
    // nullptr without a photo.
    std::shared_ptr<Image> getCroppedImage() const;

    const std::shared_ptr<const Image>& image() const { return image_; }
    Rect cropFrame() const { return cropFrame_; }
    double limitRatio() const { return limitRatio_; }
    // Where the photo is drawn now, and where it was first drawn.
    Rect imageFrame() const;
    Rect originalFrame() const { return oldFrame_; }
    const std::shared_ptr<ImageView>& showImgView() const { return showImgView_; }

    // The gestures' steps: move by a distance, scale by a factor about a
    // point (view coordinates); both keep the frame covered.
    void moveBy(Point distance);
    void scaleBy(double factor, Point about);

    bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override { return true; }

private:
    void place(Rect frame);
    Rect constrained(Rect frame) const;

    std::shared_ptr<const Image> image_;
    Rect cropFrame_;
    double limitRatio_ = 3;
    Rect oldFrame_;
    Rect largeFrame_;
    std::shared_ptr<ImageView> showImgView_;
    std::shared_ptr<View> overlay_;
    double lastPinchScale_ = 1;
};

}  // namespace qv
