#include "app/toolkit/UIImageEffects.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

namespace qv {

std::shared_ptr<Image> UIImageEffects::imageWithColor(const Color& color, Size size) {
    GraphicsContext ctx(size, false, 1);
    ctx.setFillColor(color);
    ctx.fillRect({0, 0, size.width, size.height});
    return ctx.makeImage();
}

std::shared_ptr<Image> UIImageEffects::scaledImage(const Image& image, double factor) {
    Size s{image.size().width * factor, image.size().height * factor};
    GraphicsContext ctx(s, false, 1);
    ctx.drawImage(image, {0, 0, s.width, s.height});
    return ctx.makeImage();
}

namespace {

// One k-wide box pass along rows (horizontal) or columns, edges extended,
// on premultiplied ARGB channels.
void boxPass(const std::vector<uint32_t>& in, std::vector<uint32_t>& out, int w, int h, int k, bool horizontal) {
    int half = k / 2;
    int lines = horizontal ? h : w, length = horizontal ? w : h;
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> uint32_t {
            i = std::clamp(i, 0, length - 1);
            return horizontal ? in[size_t(line) * w + i] : in[size_t(i) * w + line];
        };
        long sum[4] = {0, 0, 0, 0};
        for (int i = -half; i <= half; ++i) {
            uint32_t p = at(i);
            for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
        }
        for (int i = 0; i < length; ++i) {
            uint32_t v = 0;
            for (int c = 0; c < 4; ++c) v |= static_cast<uint32_t>((sum[c] + k / 2) / k) << (8 * c);
            (horizontal ? out[size_t(line) * w + i] : out[size_t(i) * w + line]) = v;
            uint32_t add = at(i + half + 1), sub = at(i - half);
            for (int c = 0; c < 4; ++c) sum[c] += long((add >> (8 * c)) & 0xFF) - long((sub >> (8 * c)) & 0xFF);
        }
    }
}

}  // namespace

std::shared_ptr<const Image> UIImageEffects::bluredImageWithRadius(const std::shared_ptr<const Image>& image,
                                                                   double radius) {
    if (!image) return nullptr;
    // Nothing would be convolved: the image itself, not an empty bitmap.
    if (!(radius > FLT_EPSILON)) return image;
    double scale = Screen::mainScreen().scale();
    GraphicsContext a(image->size(), false, scale);
    a.drawImage(*image, {0, 0, image->size().width, image->size().height});
    auto drawn = a.makeImage();
    int w = drawn->pixelWidth(), h = drawn->pixelHeight();
    double inputRadius = radius * scale;
    int k = static_cast<int>(std::floor(inputRadius * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
    if (k % 2 == 0) k += 1;
    std::vector<uint32_t> buf = drawn->pixels(), tmp(buf.size());
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(buf, tmp, w, h, k, true);
        boxPass(tmp, buf, w, h, k, false);
    }
    return Image::fromPixels(w, h, std::move(buf), scale);
}

std::shared_ptr<Image> UIImageEffects::imageRotatedByDegrees(const Image& image, double degrees) {
    Size s = image.size();
    GraphicsContext ctx(s, false, 1);
    ctx.translate(s.width / 2, s.height / 2);
    ctx.rotate(degrees * M_PI / 180);
    ctx.drawImage(image, {-s.width / 2, -s.height / 2, s.width, s.height});
    return ctx.makeImage();
}

std::shared_ptr<Image> UIImageEffects::imageRotatedByRadians(const Image& image, double radians) {
    return imageRotatedByDegrees(image, radians * 180 / M_PI);
}

}  // namespace qv
