/*
 * Makes new bitmaps from colours, pictures and views. Many methods open a GraphicsContext, draw
 * into it and return its image, with the scaling ones sharing drawnOnCanvas; the blur, crop, turn,
 * tint and mask work on raw pixels. Those pixels are premultiplied ARGB with alpha in the top
 * byte, so a colour channel must not exceed its alpha. Source pictures are left unchanged, and a
 * few methods hand back the same picture when there is nothing to do. Results are often at scale
 * 1, where points and pixels are the same, and unusable sizes mostly give null.
 */
#include "app/toolkit/UIImageEffects.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace qv {

Size imageSize(const std::shared_ptr<const Image>& image, Size fallback) { return image ? image->size() : fallback; }

std::shared_ptr<Image> UIImageEffects::imageWithColor(const Color& color, Size size) {
    GraphicsContext ctx(size, false, 1);
    ctx.setFillColor(color);
    ctx.fillRect({0, 0, size.width, size.height});
    return ctx.makeImage();
}

// Returns one image for repeated requests of the same colour and size. The list is static and has
// no lock, so calls belong on one thread.
std::shared_ptr<const Image> UIImageEffects::sharedImageWithColor(const Color& color, Size size) {
    struct Made {
        Color color;
        Size size;
        std::shared_ptr<const Image> image;
    };
    // A few colours and sizes at most (the placeholders of the lists), the
    // oldest given up beyond them.
    static std::vector<Made> made;
    constexpr size_t kKept = 8;
    for (const auto& m : made)
        if (m.color == color && m.size == size) return m.image;
    auto image = imageWithColor(color, size);
    // A failed image is not kept, so the next request tries again.
    if (!image) return nullptr;
    // The ninth distinct pair pushes out the first one made, however recently it was used. Images
    // already handed out live on through their shared pointers.
    if (made.size() == kKept) made.erase(made.begin());
    made.push_back({color, size, image});
    return image;
}

// Scales both sides by one factor at scale 1: 400 by 300 with 0.25 gives 100 by 75 pixels. The
// factor is not checked here.
std::shared_ptr<Image> UIImageEffects::scaledImage(const Image& image, double factor) {
    Size s{image.size().width * factor, image.size().height * factor};
    GraphicsContext ctx(s, false, 1);
    ctx.drawImage(image, {0, 0, s.width, s.height});
    return ctx.makeImage();
}

namespace {

// One k-wide box pass along rows (horizontal) or columns, edges extended,
// on premultiplied ARGB channels. The columns' pass walks the rows in order,
// keeping a running sum for every column: walking down each column in turn
// missed the cache at every pixel of a large picture.
void boxPass(const std::vector<uint32_t>& in, std::vector<uint32_t>& out, int w, int h, int k, bool horizontal) {
    // k must be odd, so that half on each side plus the centre makes exactly k samples. An even k
    // would add one sample more and could run past the end of the table below.
    const int half = k / 2;
    // Signed, because the sliding step adds a difference that can be negative.
    auto channelOf = [](uint32_t p, int c) { return long((p >> (8 * c)) & 0xFF); };
    // A sum of k channel values, rounded to their mean: looked up, as a
    // division for each channel of each pixel cost most of the pass.
    std::vector<uint8_t> mean(size_t(255) * k + 1);
    // Adding half of k rounds to the nearest value: with k 5, a sum of 7 gives 1 and a sum of 8
    // gives 2. The largest index is k samples of 255.
    for (size_t sum = 0; sum < mean.size(); ++sum) mean[sum] = static_cast<uint8_t>((sum + k / 2) / k);
    auto average = [&mean](const long* sum) {
        uint32_t v = 0;
        for (int c = 0; c < 4; ++c) v |= uint32_t(mean[size_t(sum[c])]) << (8 * c);
        return v;
    };
    if (horizontal) {
        for (int y = 0; y < h; ++y) {
            const uint32_t* row = in.data() + size_t(y) * w;
            uint32_t* target = out.data() + size_t(y) * w;
            auto at = [&](int i) { return row[std::clamp(i, 0, w - 1)]; };
            long sum[4] = {0, 0, 0, 0};
            // Fills the window around pixel 0. Positions left of the row repeat its first pixel,
            // which is therefore counted half + 1 times.
            for (int i = -half; i <= half; ++i)
                for (int c = 0; c < 4; ++c) sum[c] += channelOf(at(i), c);
            for (int i = 0; i < w; ++i) {
                // Writes the mean first and then slides the window: with k 3 the window at pixel 4
                // is 3 to 5, and the next one adds 6 and drops 3. The dropped pixel is read from
                // the input after its output was written, so the two buffers must be different.
                target[i] = average(sum);
                const uint32_t add = at(i + half + 1), sub = at(i - half);
                for (int c = 0; c < 4; ++c) sum[c] += channelOf(add, c) - channelOf(sub, c);
            }
        }
        return;
    }
    auto rowAt = [&](int y) { return in.data() + size_t(std::clamp(y, 0, h - 1)) * w; };
    // Four running sums for each column, one per channel.
    std::vector<long> sums(size_t(w) * 4, 0);
    for (int i = -half; i <= half; ++i) {
        const uint32_t* row = rowAt(i);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) sums[size_t(x) * 4 + c] += channelOf(row[x], c);
    }
    for (int y = 0; y < h; ++y) {
        uint32_t* target = out.data() + size_t(y) * w;
        // These are the rows that enter and leave the windows of the whole line, held at the top
        // and bottom edges like the pixels of a row.
        const uint32_t* add = rowAt(y + half + 1);
        const uint32_t* sub = rowAt(y - half);
        for (int x = 0; x < w; ++x) {
            long* sum = sums.data() + size_t(x) * 4;
            target[x] = average(sum);
            for (int c = 0; c < 4; ++c) sum[c] += channelOf(add[x], c) - channelOf(sub[x], c);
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
    // Redrawing at the screen's scale gives the passes a plain bitmap whose pixel count fits the
    // radius computed below.
    a.drawImage(*image, {0, 0, image->size().width, image->size().height});
    auto drawn = a.makeImage();
    int w = drawn->pixelWidth(), h = drawn->pixelHeight();
    double inputRadius = radius * scale;
    // Three box passes of this width come close to a Gaussian blur. Radius 15 at scale 2 is 30
    // pixels, which gives 56 here and 57 after the step to an odd width.
    int k = static_cast<int>(std::floor(inputRadius * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
    if (k % 2 == 0) k += 1;
    std::vector<uint32_t> buf = drawn->pixels(), tmp(buf.size());
    for (int pass = 0; pass < 3; ++pass) {
        // Rows go into tmp and columns come back into buf, so the result of each round is in buf,
        // ready for the next one.
        boxPass(buf, tmp, w, h, k, true);
        boxPass(tmp, buf, w, h, k, false);
    }
    // Passing the scale on keeps the picture's size in points.
    return Image::fromPixels(w, h, std::move(buf), scale);
}

std::shared_ptr<Image> UIImageEffects::imageRotatedByDegrees(const Image& image, double degrees) {
    Size s = image.size();
    GraphicsContext ctx(s, false, 1);
    // Moves the origin to the centre, so the picture turns about its middle. The canvas keeps the
    // old size, so corners that turn beyond it are cut off; imageRotatedByDegrees1 enlarges the
    // canvas instead.
    ctx.translate(s.width / 2, s.height / 2);
    ctx.rotate(degrees * M_PI / 180);
    ctx.drawImage(image, {-s.width / 2, -s.height / 2, s.width, s.height});
    return ctx.makeImage();
}

std::shared_ptr<Image> UIImageEffects::imageRotatedByRadians(const Image& image, double radians) {
    return imageRotatedByDegrees(image, radians * 180 / M_PI);
}

namespace {

// Rejects zero, negative, infinite and NaN sizes before a canvas is made from them.
bool usable(double w, double h) { return std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0; }

// Draws the image at `rect` on a canvas of the size, optionally filled first.
std::shared_ptr<Image> drawnOnCanvas(const Image& image, Size canvas, const Rect& rect,
                                     const std::optional<Color>& fill = std::nullopt) {
    if (!usable(canvas.width, canvas.height)) return nullptr;
    GraphicsContext ctx(canvas, false, 1);
    if (fill) {
        ctx.setFillColor(*fill);
        ctx.fillRect({0, 0, canvas.width, canvas.height});
    }
    ctx.drawImage(image, rect);
    return ctx.makeImage();
}

// Scaled by `factor` and centred on a canvas of the size.
Rect centred(Size image, Size canvas, double factor) {
    // A picture larger than the canvas gets a negative offset and is cropped evenly. 400 by 200 on
    // 100 by 100 with factor 0.5 becomes 200 by 100 at x -50; with 0.25 it becomes 100 by 50 at y
    // 25.
    double w = image.width * factor, h = image.height * factor;
    return {(canvas.width - w) / 2, (canvas.height - h) / 2, w, h};
}

uint32_t channel(uint32_t p, int shift) { return (p >> shift) & 0xFF; }

}  // namespace

// Gives a frosted look in three steps: blur, stronger colours, then a translucent light wash over
// the result.
std::shared_ptr<const Image> UIImageEffects::applyNewEffect(const std::shared_ptr<const Image>& image) {
    if (!image) return nullptr;
    auto blurred = bluredImageWithRadius(image, 15);
    // Luminance-keeping saturation on premultiplied channels.
    const double s = 1.8;
    // Each row adds up to 1, so greys stay as they are. Opaque pure red comes out near 416 for red
    // and -43 for green, which is why the results are clamped below.
    const double m[3][3] = {
        {0.2126 + 0.7874 * s, 0.7152 - 0.7152 * s, 0.0722 - 0.0722 * s},
        {0.2126 - 0.2126 * s, 0.7152 + 0.2848 * s, 0.0722 - 0.0722 * s},
        {0.2126 - 0.2126 * s, 0.7152 - 0.7152 * s, 0.0722 + 0.9278 * s},
    };
    std::vector<uint32_t> px = blurred->pixels();
    for (uint32_t& p : px) {
        double a = channel(p, 24), rgb[3] = {double(channel(p, 16)), double(channel(p, 8)), double(channel(p, 0))};
        uint32_t out = p & 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            double v = m[c][0] * rgb[0] + m[c][1] * rgb[1] + m[c][2] * rgb[2];
            // The upper limit is the pixel's alpha and not 255, as the channels are premultiplied.
            // The shift puts red at 16, green at 8 and blue at 0.
            out |= static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, a))) << (16 - 8 * c);
        }
        p = out;
    }
    auto saturated = Image::fromPixels(blurred->pixelWidth(), blurred->pixelHeight(), std::move(px), blurred->scale());
    Size size = image->size();
    GraphicsContext ctx(size, false, Screen::mainScreen().scale());
    Rect all{0, 0, size.width, size.height};
    // The original lies underneath and shows through wherever the blurred picture is translucent.
    ctx.drawImage(*image, all);
    ctx.drawImage(*saturated, all);
    ctx.setFillColor(Color::withWhite(0.9, 0.3));
    ctx.fillRect(all);
    return ctx.makeImage();
}

std::shared_ptr<Image> UIImageEffects::scaledImageWithWidth(const Image& image, double width, double height) {
    // Stretches to the given size without keeping the proportions. The drawing rectangle is
    // rounded out to whole numbers, so a width of 99.5 is drawn 100 wide.
    return drawnOnCanvas(image, {width, height}, Rect{0, 0, width, height}.integral());
}

std::shared_ptr<Image> UIImageEffects::scaledImageV2WithWidth(const Image& image, double width, double height) {
    return scaledImageWithWidth(image, width, height);
}

std::shared_ptr<Image> UIImageEffects::getThumbImage(const Image& image) {
    Size s = image.size();
    double longer = std::max(s.width, s.height);
    // Null means that the picture is already small enough, so the caller has to fall back to the
    // original. 400 by 300 gives 100 by 75.
    if (longer <= 100) return nullptr;
    return scaledImage(image, 100 / longer);
}

std::shared_ptr<const Image> UIImageEffects::scaledImageBasedIPhoneSizeWithWidth(
    const std::shared_ptr<const Image>& image, double width, double height) {
    if (!image) return nullptr;
    if (!usable(width, height)) return nullptr;
    Size s = image->size();
    double fw = width < s.width ? width / s.width : 1;
    double fh = height < s.height ? height / s.height : 1;
    // The larger ratio keeps both sides at least as long as asked: 1000 by 500 for 320 by 480 has
    // ratios 0.32 and 0.96 and becomes 960 by 480. If one side is already no longer than its
    // target, the ratio is 1 and the picture itself comes back.
    double f = std::max(fw, fh);
    if (f < 1) return scaledImage(*image, f);
    return image;
}

std::shared_ptr<Image> UIImageEffects::scaledHeadImageWithWidth(const Image& image, double width, double height) {
    if (!usable(width, height)) return nullptr;
    Size s = image.size();
    // A wide picture becomes a black square with the picture centred in its height: 400 by 200
    // with width 100 is drawn 100 by 50 at y 25. The side is not made longer than the picture's
    // own.
    if (s.width > s.height) {
        double side = std::min(width, s.width);
        double h = s.height * side / s.width;
        return drawnOnCanvas(image, {side, side}, {0, (side - h) / 2, side, h}, Color::blackColor());
    }
    // The same for a tall picture, with the height setting the side and the bars at left and
    // right.
    if (s.height > s.width) {
        double side = std::min(height, s.height);
        double w = s.width * side / s.height;
        return drawnOnCanvas(image, {side, side}, {(side - w) / 2, 0, w, side}, Color::blackColor());
    }
    return drawnOnCanvas(image, {width, height}, {0, 0, std::min(width, s.width), std::min(height, s.height)});
}

std::vector<uint8_t> UIImageEffects::compressImage(const Image& image, double quality) {
    constexpr size_t kLimit = 102400;
    std::vector<uint8_t> data = image.jpegData(quality);
    // Data already below the limit is returned at the original size, with just the quality
    // applied.
    if (data.size() < kLimit) return data;
    Size size = image.size();
    // The smaller ratio fits both sides within 800: 1600 by 1200 gives 0.5, thus 800 by 600.
    double s = std::min(800 / size.width, 800 / size.height);
    data = scaledImage(image, s)->jpegData(quality);
    // Each step shrinks the picture; a one-pixel picture always fits, so the
    // loop ends.
    while (data.size() > kLimit) {
        s *= 0.8;
        // Each try scales the original again and not the last result, so losses don't add up.
        // After 0.5 the next factor is 0.4, for 640 by 480.
        data = scaledImage(image, s)->jpegData(quality);
    }
    return data;
}

std::shared_ptr<Image> UIImageEffects::scaledFillImageWidth(const Image& image, double width, double height) {
    if (!usable(width, height)) return nullptr;
    Size s = image.size();
    Size canvas{width, height};
    // Compares the proportions by cross-multiplying, without a division. Equal ones cover the
    // canvas exactly and need no centring.
    if (s.width * height == s.height * width)
        return drawnOnCanvas(image, canvas, {0, 0, width, height}, Color::blackColor());
    // The smaller ratio keeps the whole picture visible, with black bars on the rest: 400 by 200
    // on 100 by 100 leaves 25 above and below.
    double f = std::min(width / s.width, height / s.height);
    return drawnOnCanvas(image, canvas, centred(s, canvas, f), Color::blackColor());
}

std::shared_ptr<Image> UIImageEffects::scaledImageToFullScreen(const Image& image) {
    Size screen = Screen::mainScreen().bounds().size;
    // The canvas has scale 1, so a screen of 320 by 568 points gives a picture of 640 by 1136
    // pixels.
    return scaledFillImageWidth(image, screen.width * 2, screen.height * 2);
}

std::shared_ptr<Image> UIImageEffects::scaledImageToFullScreenWidth(const Image& image, double width, double height) {
    return scaledFillImageWidth(image, width * 2, height * 2);
}

std::shared_ptr<Image> UIImageEffects::scaledImageStretchableImage(const Image& image) {
    Size s = image.size();
    // Caps of half the size keep the borders as they are and stretch the middle; a width of 21
    // gives a left cap of 10.
    return image.stretchable(static_cast<int>(s.width / 2), static_cast<int>(s.height / 2));
}

std::shared_ptr<Image> UIImageEffects::scaledImageStretchableImageWithLeftCapWidth(const Image& image, int leftCapWidth,
                                                                                   int topCapHeight) {
    return image.stretchable(leftCapWidth, topCapHeight);
}

std::shared_ptr<Image> UIImageEffects::imageByScalingAndCroppingForSize(const Image& image, Size size) {
    if (!usable(size.width, size.height)) return nullptr;
    Size s = image.size();
    // The larger ratio covers the whole canvas and what sticks out is cropped: 400 by 200 for 100
    // by 100 is drawn 200 by 100 and loses 50 on each side.
    double f = std::max(size.width / s.width, size.height / s.height);
    return drawnOnCanvas(image, size, centred(s, size, f));
}

std::shared_ptr<Image> UIImageEffects::imageByScalingProportionallyToMinimumSize(const Image& image, Size size) {
    return imageByScalingAndCroppingForSize(image, size);
}

std::shared_ptr<Image> UIImageEffects::imageByScalingProportionallyToSize(const Image& image, Size size) {
    if (!usable(size.width, size.height)) return nullptr;
    Size s = image.size();
    // Fits the whole picture in, as scaledFillImageWidth does, but does not paint the margins.
    double f = std::min(size.width / s.width, size.height / s.height);
    return drawnOnCanvas(image, size, centred(s, size, f));
}

std::shared_ptr<Image> UIImageEffects::imageByScalingToSize(const Image& image, Size size) {
    // Stretches to the size even if the proportions change.
    return drawnOnCanvas(image, size, {0, 0, size.width, size.height});
}

std::shared_ptr<Image> UIImageEffects::scaleImage(const Image& image, Size size) {
    return imageByScalingToSize(image, size);
}

std::shared_ptr<Image> UIImageEffects::imageAtRect(const Image& image, const Rect& rect) {
    if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) ||
        !usable(std::fabs(rect.width()), std::fabs(rect.height())))
        return nullptr;
    // The rectangle counts pixels, not points, so a picture at scale 2 needs doubled values. It is
    // rounded out to whole pixels and cut to the picture; one that lies wholly outside gives null.
    Rect cut = rect.integral().intersection({0, 0, double(image.pixelWidth()), double(image.pixelHeight())});
    if (cut.isEmpty() || cut.width() < 1 || cut.height() < 1) return nullptr;
    int x0 = static_cast<int>(cut.x()), y0 = static_cast<int>(cut.y());
    int w = static_cast<int>(cut.width()), h = static_cast<int>(cut.height());
    std::vector<uint32_t> px(size_t(w) * h);
    const auto& src = image.pixels();
    // Copies row by row, since the source advances by the full picture width and the result by the
    // cut width.
    for (int y = 0; y < h; ++y)
        std::copy_n(src.begin() + ptrdiff_t(size_t(y0 + y) * image.pixelWidth() + x0), w,
                    px.begin() + ptrdiff_t(size_t(y) * w));
    return Image::fromPixels(w, h, std::move(px), 1);
}

std::shared_ptr<Image> UIImageEffects::clipImageInRect(const Image& image, const Rect& rect) {
    return imageAtRect(image, rect);
}

std::shared_ptr<Image> UIImageEffects::imageRotatedByDegrees1(const Image& image, double degrees) {
    Size s = image.size();
    double r = degrees * M_PI / 180;
    // Snap the bounds so that a quarter turn does not gain a pixel from rounding.
    auto snap = [](double v) { return std::fabs(v - std::round(v)) < 1e-6 ? std::round(v) : v; };
    // The box holds the whole turned picture: 100 by 50 turned by 90 degrees needs 50 by 100.
    Size box{snap(std::fabs(s.width * std::cos(r)) + std::fabs(s.height * std::sin(r))),
             snap(std::fabs(s.width * std::sin(r)) + std::fabs(s.height * std::cos(r)))};
    GraphicsContext ctx(box, false, 1);
    ctx.translate(box.width / 2, box.height / 2);
    ctx.rotate(r);
    ctx.drawImage(image, {-s.width / 2, -s.height / 2, s.width, s.height});
    return ctx.makeImage();
}

std::shared_ptr<const Image> UIImageEffects::imageRotate(const std::shared_ptr<const Image>& image, int orientation) {
    // Orientation 0 returns the given picture with its own scale; 1 to 7 build a new one at scale
    // 1.
    if (!image || orientation < 0 || orientation > 7) return nullptr;
    if (orientation == 0) return image;
    const int w = image->pixelWidth(), h = image->pixelHeight();
    // Quarter turns swap width and height, with or without mirroring.
    const bool turned = orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
    const int ow = turned ? h : w, oh = turned ? w : h;
    const auto& src = image->pixels();
    std::vector<uint32_t> px(size_t(ow) * oh);
    for (int y = 0; y < oh; ++y) {
        for (int x = 0; x < ow; ++x) {
            // Works backwards: for each target pixel it finds the source pixel, so the target has
            // no gaps. With case 2 and a picture of 3 by 2, target 0, 0 reads source 2, 0, so the
            // top right corner moves to the top left.
            int sx = x, sy = y;
            switch (orientation) {
                case 1:
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                    break;  // down
                case 2:
                    sx = w - 1 - y;
                    sy = x;
                    break;  // left
                case 3:
                    sx = y;
                    sy = h - 1 - x;
                    break;                      // right
                case 4: sx = w - 1 - x; break;  // up, mirrored
                case 5: sy = h - 1 - y; break;  // down, mirrored
                case 6:
                    sx = y;
                    sy = x;
                    break;  // left, mirrored
                case 7:
                    sx = w - 1 - y;
                    sy = h - 1 - x;
                    break;  // right, mirrored
                default: break;
            }
            px[size_t(y) * ow + x] = src[size_t(sy) * w + sx];
        }
    }
    return Image::fromPixels(ow, oh, std::move(px), 1);
}

std::shared_ptr<Image> UIImageEffects::colorizeImage(const Image& image, const Color& color) {
    // The colour wherever the image has coverage, weighted by its alpha.
    std::vector<uint32_t> shape(image.pixels().size());
    for (size_t i = 0; i < shape.size(); ++i) {
        // Coverage times the colour's alpha: a pixel of alpha 128 with opaque red gives alpha 128
        // and red 128, already premultiplied.
        double a = channel(image.pixels()[i], 24) / 255.0 * std::clamp(color.alpha, 0.0, 1.0);
        auto premul = [&](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * a * 255)); };
        shape[i] = static_cast<uint32_t>(std::lround(a * 255)) << 24 | premul(color.red) << 16 |
                   premul(color.green) << 8 | premul(color.blue);
    }
    auto fill = Image::fromPixels(image.pixelWidth(), image.pixelHeight(), std::move(shape), image.scale());
    Size s = image.size();
    GraphicsContext ctx(s, false, 1);
    ctx.drawImage(*fill, {0, 0, s.width, s.height});
    // Multiplying the picture onto the colour keeps its shading: white parts show the plain colour
    // and black parts stay black.
    ctx.setBlendMode(BlendMode::Multiply);
    ctx.drawImage(image, {0, 0, s.width, s.height});
    return ctx.makeImage();
}

std::shared_ptr<Image> UIImageEffects::maskImage(const Image& image, const Image& mask) {
    const int w = image.pixelWidth(), h = image.pixelHeight();
    const int mw = mask.pixelWidth(), mh = mask.pixelHeight();
    std::vector<uint32_t> px = image.pixels();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Picks the nearest mask sample, so the mask may have another size: with widths 100
            // and 50, x 99 reads column 49. The 64-bit product cannot overflow for large pictures.
            uint32_t m = mask.pixels()[size_t(int64_t(y) * mh / h) * mw + size_t(int64_t(x) * mw / w)];
            // The mask's grey as stored: light samples hide the picture.
            double grey = (0.299 * channel(m, 16) + 0.587 * channel(m, 8) + 0.114 * channel(m, 0)) / 255.0;
            // White in the mask removes the pixel and black keeps it whole. The mask's own alpha
            // plays no part.
            double keep = 1 - std::clamp(grey, 0.0, 1.0);
            uint32_t& p = px[size_t(y) * w + x];
            uint32_t out = 0;
            // Alpha is scaled along with the colours, which keeps the pixel validly premultiplied.
            for (int shift = 0; shift < 32; shift += 8)
                out |= static_cast<uint32_t>(std::lround(channel(p, shift) * keep)) << shift;
            p = out;
        }
    }
    return Image::fromPixels(w, h, std::move(px), image.scale());
}

std::shared_ptr<Image> UIImageEffects::mergeWithImage1(const Image& image1, const Image& image2, const Rect& frame1,
                                                       const Rect& frame2, Size size) {
    if (!usable(size.width, size.height)) return nullptr;
    GraphicsContext ctx(size, false, 1);
    ctx.setBlendMode(BlendMode::Luminosity);
    ctx.drawImage(image1, frame1);
    // Set after the first picture, so that one is drawn at full strength and the second at 20
    // percent. The blend mode stays in force for both.
    ctx.setAlpha(0.2);
    ctx.drawImage(image2, frame2);
    return ctx.makeImage();
}

std::shared_ptr<Image> UIImageEffects::captureView(View& view, const Rect& rect) {
    Size s = view.frame().size;
    if (!usable(s.width, s.height)) return nullptr;
    GraphicsContext ctx(s, false, 1);
    Renderer::drawView(view, ctx);
    // The whole view is drawn at scale 1 first, so the rectangle can be given in the view's
    // points.
    return imageAtRect(*ctx.makeImage(), rect);
}

std::shared_ptr<Image> UIImageEffects::grabImageWithView(View& view, double scale) {
    Size s = view.bounds().size;
    if (!usable(s.width, s.height)) return nullptr;
    // Zero, a negative value or NaN selects the screen's own scale.
    if (!(scale > 0)) scale = Screen::mainScreen().scale();
    GraphicsContext ctx(s, true, scale);
    Renderer::drawView(view, ctx);
    return ctx.makeImage();
}

std::shared_ptr<Image> UIImageEffects::grabScreenWithScale(double scale) {
    auto window = Window::keyWindow();
    // Without a key window there is nothing to draw, and the result is null.
    if (!window) return nullptr;
    return grabImageWithView(*window, scale);
}

// Judges by the first byte alone, so a match does not prove that the data can be decoded. Empty or
// unknown data gives no type.
std::optional<std::string> UIImageEffects::contentTypeForImageData(std::span<const uint8_t> data) {
    if (data.empty()) return std::nullopt;
    switch (data[0]) {
        case 0x47: return "image/gif";
        // TIFF data starts with "II" or "MM" depending on its byte order, hence two values.
        case 0x49:
        case 0x4D: return "image/tiff";
        case 0x89: return "image/png";
        case 0xFF: return "image/jpeg";
        default: return std::nullopt;
    }
}

}  // namespace qv
