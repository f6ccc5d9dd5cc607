/*
 * Shrinks images by redrawing them and picks a JPEG quality from a trial encoding. compressedData
 * without a quality therefore encodes twice: once at 1.0 to measure, once for the result.
 */
#include "app/core/UIImageCompress.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace qv {

namespace {
constexpr double kTargetBytes = 30720;
}

std::shared_ptr<const Image> compressedImageWithPix(const std::shared_ptr<const Image>& image, double maxSide) {
    if (!image) return nullptr;
    const Size s = image->size();
    if ((s.width <= maxSide && s.height <= maxSide) || s.width <= 0 || s.height <= 0) return image;
    // Written as a negation so that NaN, like 0 and negative limits, returns the image unscaled.
    if (!(maxSide > 0)) return image;
    // The smaller ratio keeps the proportions: 1600 x 1200 with 800 gives min(0.5, 0.67) = 0.5, so
    // 800 x 600.
    const double factor = std::min(maxSide / s.width, maxSide / s.height);
    const Size target{s.width * factor, s.height * factor};
    GraphicsContext ctx(target, false, 1);
    ctx.drawImage(*image, {0, 0, target.width, target.height});
    return ctx.makeImage();
}

std::shared_ptr<const Image> compressedImage(const std::shared_ptr<const Image>& image) {
    return compressedImageWithPix(image, 800);
}

double compressionQuality(const Image& image) {
    const double length = static_cast<double>(image.jpegData(1.0).size());
    // A length of 61440 gives 0.5. JPEG size is not proportional to quality, so the target is
    // approximate.
    return length > kTargetBytes ? kTargetBytes / length : 1.0;
}

std::vector<uint8_t> compressedData(const Image& image, double quality) {
    // std::clamp would let NaN through.
    if (std::isnan(quality)) quality = 1.0;
    return image.jpegData(std::clamp(quality, 0.0, 1.0));
}

std::vector<uint8_t> compressedData(const Image& image) { return compressedData(image, compressionQuality(image)); }

}  // namespace qv
