#pragma once
// Image helpers: solid-colour images, scaling by a factor, the box blur and
// rotation by degrees.
#include <memory>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace qv {

class Image;

class UIImageEffects {
public:
    // An image of the size filled with the colour (alpha kept), scale 1.
    static std::shared_ptr<Image> imageWithColor(const Color& color, Size size);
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
};

}  // namespace qv
