#pragma once
// One page of the full-screen photo viewer: a scroll view that shows one
// photo fitted to the page's width, lets the user pinch between that fit and
// the photo's own size, toggles between the two with a double tap, keeps the
// photo centred vertically while it is shorter than the screen, and reports
// a single tap (once the double tap has failed) to its owner. Its photo
// comes from a grid tile: the tile's crop, else the library's full-screen
// picture, or only the tile's thumbnail for a neighbour page. A photo that
// cannot be decoded shows a line that says so.
#include <memory>

#include "platform/ui/ScrollView.h"

namespace qv {

class GestureRecognizer;
class Image;
class ImageView;
class Label;
class PersonalChPhCellView;

class MRZoomScrollViewDelegate {
public:
    virtual ~MRZoomScrollViewDelegate() = default;
    virtual void callBackTap() {}
};

class MRZoomScrollView : public ScrollView, public ScrollViewDelegate {
public:
    // The page; its frame is the whole application frame raised by 20
    // points whatever `frame` says (the owner sets the final frame).
    static std::shared_ptr<MRZoomScrollView> initWithFrame(const Rect& frame);
    MRZoomScrollView();
    std::string className() const override { return "MRZoomScrollView"; }

    // Shows the tile's full photo with zoom (its crop when it has one); a
    // photo narrower than the screen is enlarged past the screen's width.
    void loadImage();
    // Shows the tile's thumbnail, centred, without zoom.
    void loadThumbImage();
    // Shows the image fitted to the width and sets the zoom limits; the
    // image already shown changes nothing.
    void setZoomImage(std::shared_ptr<const Image> image);
    const std::shared_ptr<const Image>& zoomImage() const { return zoomImage_; }
    // The rectangle of the page's size divided by the scale, centred on the point.
    Rect zoomRectForScale(float scale, Point center) const;

    std::shared_ptr<MRZoomScrollViewDelegate> tapDelegate() const { return tapDelegate_.lock(); }
    void setTapDelegate(std::weak_ptr<MRZoomScrollViewDelegate> d) { tapDelegate_ = std::move(d); }
    std::shared_ptr<PersonalChPhCellView> tempView() const { return tempView_.lock(); }
    void setTempView(const std::shared_ptr<PersonalChPhCellView>& tile) { tempView_ = tile; }

    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    // Shown in the page's middle, instead of any picture, while the page's
    // photo cannot be decoded.
    const std::shared_ptr<Label>& unavailableLabel() const { return unavailableLabel_; }
    Size srcSize() const { return srcSize_; }
    double minimumScale() const { return minimumScale_; }
    double compress() const { return compress_; }
    double currentCompress() const { return currentCompress_; }
    // The recognizers, once a photo has been shown with zoom.
    const std::shared_ptr<GestureRecognizer>& singleTap() const { return singleTap_; }
    const std::shared_ptr<GestureRecognizer>& doubleTap() const { return doubleTap_; }

    void oneTap();
    void handleDoubleTap(GestureRecognizer& recognizer);
    // Keeps the photo vertically centred while it is shorter than the screen.
    void changeImageSize();

    // Its own scroll-view delegate.
    std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) override;
    void scrollViewDidZoom(ScrollView&) override;
    void scrollViewDidEndZooming(ScrollView&, View* view, double scale) override;
    void scrollViewDidEndScrollingAnimation(ScrollView&) override;
    void scrollViewDidEndDecelerating(ScrollView&) override;

    // The width the fit leaves free: 1 point from system 8 on, none before.
    static double fitMargin();

private:
    void showUnavailable(bool unavailable);

    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<Label> unavailableLabel_;
    std::shared_ptr<const Image> zoomImage_;
    Size srcSize_;
    double minimumScale_ = 1;
    double compress_ = 1;
    double currentCompress_ = 1;
    std::weak_ptr<MRZoomScrollViewDelegate> tapDelegate_;
    std::weak_ptr<PersonalChPhCellView> tempView_;
    std::shared_ptr<GestureRecognizer> singleTap_;
    std::shared_ptr<GestureRecognizer> doubleTap_;
};

}  // namespace qv
