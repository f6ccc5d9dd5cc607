#pragma once
// Image helpers: solid-colour images, scaling by a factor, the box blur and
// rotation by degrees, and a toolbox of scaling, cropping, compositing and
// capture operations. Drawing happens in a transparent canvas of scale 1
// unless said otherwise; target sizes that are not positive give nullptr.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace qv {

class Image;
class View;

// The image's size in points; `fallback` when there is none (a resource
// that is missing).
Size imageSize(const std::shared_ptr<const Image>& image, Size fallback = {});

class UIImageEffects {
public:
    // An image of the size filled with the colour (alpha kept), scale 1.
    static std::shared_ptr<Image> imageWithColor(const Color& color, Size size);
    // The same picture, drawn once for a colour and size and shared after: a
    // list's placeholder, asked for by every row it shows. Main thread only.
    static std::shared_ptr<const Image> sharedImageWithColor(const Color& color, Size size);
    // Redrawn stretched into (width x factor, height x factor) at scale 1.
    static std::shared_ptr<Image> scaledImage(const Image& image, double factor);
    // Three box passes with a kernel from the radius (points, at the main
    // screen's scale), edges extended. A radius too small to blur returns the
    // image unchanged.
    static std::shared_ptr<const Image> bluredImageWithRadius(const std::shared_ptr<const Image>& image, double radius);
    // Rotated about the centre on a canvas of the image's own size (corners
    // outside it are cut off), scale 1.
    static std::shared_ptr<Image> imageRotatedByDegrees(const Image& image, double degrees);
    static std::shared_ptr<Image> imageRotatedByRadians(const Image& image, double radians);

    // Blur of radius 15 at the main screen's scale, saturation x 1.8, then a
    // white tint (0.9) at alpha 0.3 over it.
    static std::shared_ptr<const Image> applyNewEffect(const std::shared_ptr<const Image>& image);

    // Stretched into the whole-point rectangle (0, 0, w, h).
    static std::shared_ptr<Image> scaledImageWithWidth(const Image& image, double width, double height);
    static std::shared_ptr<Image> scaledImageV2WithWidth(const Image& image, double width, double height);
    // Longer side brought to 100, aspect kept; nullptr when it is 100 or less.
    static std::shared_ptr<Image> getThumbImage(const Image& image);
    // Scaled down by the larger of the per-axis factors (an axis already
    // within its limit counts as 1); the image itself when that is not below 1.
    static std::shared_ptr<const Image> scaledImageBasedIPhoneSizeWithWidth(const std::shared_ptr<const Image>& image,
                                                                            double width, double height);
    // A landscape picture fitted to min(width, its width) and a portrait one
    // to min(height, its height), centred on a black square of that side; a
    // square one drawn at the origin, capped to the size, on a clear canvas.
    static std::shared_ptr<Image> scaledHeadImageWithWidth(const Image& image, double width, double height);
    // JPEG at the quality; from 102,400 bytes on, refitted into 800 x 800 and
    // shrunk by 0.8 steps until it is no larger than 102,400 bytes.
    static std::vector<uint8_t> compressImage(const Image& image, double quality);
    // Aspect fit, centred on a black canvas of the size (plain stretch when
    // the aspect ratios match).
    static std::shared_ptr<Image> scaledFillImageWidth(const Image& image, double width, double height);
    // scaledFillImageWidth with twice the main screen's size, or twice the given size.
    static std::shared_ptr<Image> scaledImageToFullScreen(const Image& image);
    static std::shared_ptr<Image> scaledImageToFullScreenWidth(const Image& image, double width, double height);
    // Stretchable about the middle: caps of half the width and height.
    static std::shared_ptr<Image> scaledImageStretchableImage(const Image& image);
    static std::shared_ptr<Image> scaledImageStretchableImageWithLeftCapWidth(const Image& image, int leftCapWidth,
                                                                              int topCapHeight);
    // Aspect fill, centred and cropped to the size.
    static std::shared_ptr<Image> imageByScalingAndCroppingForSize(const Image& image, Size size);
    static std::shared_ptr<Image> imageByScalingProportionallyToMinimumSize(const Image& image, Size size);
    // Aspect fit, centred on a clear canvas of the size.
    static std::shared_ptr<Image> imageByScalingProportionallyToSize(const Image& image, Size size);
    // Stretched to the size.
    static std::shared_ptr<Image> imageByScalingToSize(const Image& image, Size size);
    static std::shared_ptr<Image> scaleImage(const Image& image, Size size);
    // The bitmap pixels inside the rectangle (pixel coordinates, widened to
    // whole pixels and cut to the bitmap), scale 1; nullptr when nothing is left.
    static std::shared_ptr<Image> imageAtRect(const Image& image, const Rect& rect);
    static std::shared_ptr<Image> clipImageInRect(const Image& image, const Rect& rect);
    // Rotated about the centre onto a canvas as large as the rotated bounds.
    static std::shared_ptr<Image> imageRotatedByDegrees1(const Image& image, double degrees);
    // Redrawn upright for a bitmap stored in the orientation (0 up, 1 down,
    // 2 left, 3 right, 4..7 their mirrored forms); 0 gives the image itself,
    // anything outside 0..7 nullptr.
    static std::shared_ptr<const Image> imageRotate(const std::shared_ptr<const Image>& image, int orientation);
    // The image's shape filled with the colour, the image multiplied over it.
    static std::shared_ptr<Image> colorizeImage(const Image& image, const Color& color);
    // The image kept where the mask (stretched over it) is dark and cleared
    // where it is light.
    static std::shared_ptr<Image> maskImage(const Image& image, const Image& mask);
    // image1 in frame1 at full alpha and image2 in frame2 at alpha 0.2, both
    // in luminosity blend, on a canvas of the size.
    static std::shared_ptr<Image> mergeWithImage1(const Image& image1, const Image& image2, const Rect& frame1,
                                                  const Rect& frame2, Size size);
    // The view drawn at its frame size, then cut to the rectangle.
    static std::shared_ptr<Image> captureView(View& view, const Rect& rect);
    // The view drawn into an opaque canvas of its bounds size at the scale (0:
    // the main screen's).
    static std::shared_ptr<Image> grabImageWithView(View& view, double scale);
    // The key window likewise; nullptr when there is no key window.
    static std::shared_ptr<Image> grabScreenWithScale(double scale);
    // The MIME type named by the first byte; nullopt for anything else or no bytes.
    static std::optional<std::string> contentTypeForImageData(std::span<const uint8_t> data);
};

}  // namespace qv
