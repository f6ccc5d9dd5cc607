#pragma once
// Shows an image by its content mode, or plays a sequence of images.
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace qv {

class Image;

class ImageView : public View {
public:
    explicit ImageView(const Rect& frame = {});
    // Sized to the image.
    explicit ImageView(std::shared_ptr<const Image> image);
    std::string className() const override { return "ImageView"; }

    const std::shared_ptr<const Image>& image() const { return image_; }
    void setImage(std::shared_ptr<const Image> image);
    const std::shared_ptr<const Image>& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<const Image> image) {
        highlightedImage_ = std::move(image);
        setNeedsDisplay();
    }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) {
        highlighted_ = h;
        setNeedsDisplay();
    }

    // Frame sequence: the images in turn over the duration (default: one
    // thirtieth of a second per image), repeated `animationRepeatCount`
    // times (0: forever). The frame shown follows the main run loop's clock.
    const std::vector<std::shared_ptr<const Image>>& animationImages() const { return frames_; }
    void setAnimationImages(std::vector<std::shared_ptr<const Image>> images) {
        frames_ = std::move(images);
        setNeedsDisplay();
    }
    double animationDuration() const;
    void setAnimationDuration(double d) { duration_ = d; }
    int animationRepeatCount() const { return repeat_; }
    void setAnimationRepeatCount(int n) { repeat_ = n; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    // The image on screen now.
    std::shared_ptr<const Image> displayedImage() const;

    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    Rect drawingExtent() const override;
    bool hasNewContent() override;

private:
    std::shared_ptr<const Image> image_;
    std::shared_ptr<const Image> highlightedImage_;
    std::vector<std::shared_ptr<const Image>> frames_;
    double duration_ = 0;
    int repeat_ = 0;
    bool animating_ = false;
    double start_ = 0;
    bool highlighted_ = false;
    std::shared_ptr<const Image> drawn_;  // while animating: the frame drawn last
};

}  // namespace qv
