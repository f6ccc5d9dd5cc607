/*
 * Makes images from raw pixels, PNG or JPEG bytes, files and bundle names, and derives copies with
 * another scale or caps. Each new bitmap passes through fromPixels, which checks the sizes and
 * hands out its number; files and names go on through decodeImageForSize, which picks the decoder.
 * Image::named keeps two process-wide maps, name to path and path to image, under one mutex that
 * is let go while the folder is searched or a file decoded. The copies duplicate the pixels but
 * keep the number.
 */
#include "platform/ui/Image.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>
#include <mutex>

#include "platform/base/Bundle.h"
#include "platform/ui/Screen.h"

#include "platform/ui/ImageCodec.h"
#include "platform/ui/ImageDecoding.h"
#include "platform/ui/ImageVariants.h"

namespace qv {

// The count is compared in size_t, so a product too large for int cannot match by wrapping round.
// Numbers start at 1 and come from an atomic counter, so images may be made on several threads at
// once.
std::shared_ptr<Image> Image::fromPixels(int width, int height, std::vector<uint32_t> pixels, double scale) {
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height)) return nullptr;
    static std::atomic<uint64_t> lastPixelsNumber{0};
    auto image = std::shared_ptr<Image>(new Image());
    image->pixelsNumber_ = ++lastPixelsNumber;
    image->width_ = width;
    image->height_ = height;
    // size() divides by the scale, so zero, a negative value or NaN becomes 1.
    image->scale_ = scale > 0 ? scale : 1;
    image->pixels_ = std::move(pixels);
    return image;
}

// The flag rests on the caller's word: no pixel's alpha is looked at here.
std::shared_ptr<Image> Image::fromOpaquePixels(int width, int height, std::vector<uint32_t> pixels, double scale) {
    auto image = fromPixels(width, height, std::move(pixels), scale);
    if (image) image->opaque_ = true;
    return image;
}

std::shared_ptr<Image> Image::fromDecodedPixels(int width, int height, std::vector<uint32_t> pixels, double scale) {
    auto image = fromPixels(width, height, std::move(pixels), scale);
    if (image) image->fixedPixels_ = true;
    return image;
}

std::shared_ptr<Image> Image::decode(std::span<const uint8_t> data, double scale, std::string* error) {
    return decodeImageForSize(data, ImageDecodeSize{}, scale, error);
}

std::shared_ptr<Image> decodeImageForSize(std::span<const uint8_t> data, const ImageDecodeSize& need, double scale,
                                          std::string* error) {
    const image_codec::DecodeFit fit{need.width, need.height, need.cover, need.maxPixels};
    image_codec::Bitmap bitmap;
    std::string why;
    bool ok = false;
    // Four signature bytes are enough to choose the decoder; libpng checks all eight itself when
    // it reads the header.
    if (data.size() >= 8 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G') {
        ok = image_codec::decodePng(data, bitmap, why, fit);
    } else if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        ok = image_codec::decodeJpeg(data, bitmap, why, fit);
    } else {
        why = data.empty() ? "no image data" : "not a PNG or JPEG image";
    }
    if (!ok) {
        if (error) *error = why;
        return nullptr;
    }
    return Image::fromDecodedPixels(bitmap.width, bitmap.height, std::move(bitmap.pixels), scale);
}

std::shared_ptr<Image> Image::decode(std::string_view data, double scale, std::string* error) {
    return decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()), scale, error);
}

std::shared_ptr<Image> Image::fromFile(const std::string& path, std::string* error) {
    return imageFromFileForSize(path, ImageDecodeSize{}, error);
}

std::shared_ptr<Image> imageFromFileForSize(const std::string& path, const ImageDecodeSize& need, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return nullptr;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    double scale = 1;
    std::string stem = path.substr(path.find_last_of('/') + 1);
    stem = stem.substr(0, stem.find_last_of('.'));
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) scale = 2;
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0) scale = 3;
    std::string why;
    auto image = decodeImageForSize(std::span<const uint8_t>(bytes), need, scale, &why);
    if (!image && error) *error = path + ": " + why;
    return image;
}

std::shared_ptr<Image> Image::named(const std::string& name) {
    static std::mutex mutex;
    static auto& cache =
        *new std::map<std::string, std::shared_ptr<Image>>();  // never destroyed: lives until the process ends
    // The file each name was found in, by the resource folder and the scale
    // it was looked up for: a view that asks for its picture as it draws
    // does not look in the folder on every frame. (A name not found is
    // looked for again: the folder may gain it.)
    static auto& found =
        *new std::map<std::tuple<std::string, std::string, double>, std::string>();  // never destroyed, as the cache
    std::string base = name;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0) base.resize(base.size() - 4);
    if (base.size() > 3 && base.compare(base.size() - 3, 3, "@2x") == 0) base.resize(base.size() - 3);
    if (base.empty()) return nullptr;
    // The file for the scale the screen is drawn at (a window's own while
    // one shows): the @3x at 3 and 3.75, the @2x at 2 and below
    // (ImageVariants.h). Each file is decoded once and shared.
    const double scale = Screen::mainScreen().drawingScale();
    // "Some.bundle/name": a picture of a bundle folder inside the resources.
    std::string folder, file = base;
    if (auto slash = base.rfind('/'); slash != std::string::npos) {
        folder = base.substr(0, slash);
        file = base.substr(slash + 1);
    }
    const Bundle& bundle = Bundle::main();
    // The key holds the name with its folder, so pictures of the same name in two bundle folders
    // stay apart, and a new scale or resource folder leads to a new search.
    auto key = std::make_tuple(bundle.resourcePath(), base, scale);
    std::optional<std::string> path;
    {
        std::lock_guard lock(mutex);
        if (auto it = found.find(key); it != found.end()) path = it->second;
    }
    // The search runs without the lock. Two threads may both search for a name; try_emplace then
    // keeps the first path.
    if (!path) {
        path = bundleImagePath(bundle, file, scale, folder);
        std::lock_guard lock(mutex);
        if (path) found.try_emplace(std::move(key), *path);
    }
    if (!path) return nullptr;
    {
        // Images are kept by path, not by name and scale, so two scales that lead to the same file
        // share one image.
        std::lock_guard lock(mutex);
        if (auto it = cache.find(*path); it != cache.end()) return it->second;
    }
    // Decoding also runs without the lock, so a large file does not hold up other lookups. A file
    // that fails to decode is not remembered and is tried again at the next call.
    auto image = fromFile(*path);
    if (!image) return nullptr;
    std::lock_guard lock(mutex);
    // When two threads decoded the same file, both return the image that was stored first and the
    // other is dropped.
    return cache.try_emplace(*path, image).first->second;
}

std::vector<uint8_t> Image::pngData() const { return image_codec::encodePng({width_, height_, pixels_}); }

std::vector<uint8_t> Image::jpegData(double quality) const {
    // 0.75 gives 75; a quality that rounds to 0 is raised to 1 below.
    int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    return image_codec::encodeJpeg({width_, height_, pixels_}, std::max(1, q));
}

Color Image::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color::clearColor();
    uint32_t p = pixels_[size_t(y) * width_ + x];
    double a = (p >> 24) / 255.0;
    // A clear pixel returns here, as the division by alpha below would be by zero.
    if (a == 0) return Color::clearColor();
    // Undoes the premultiplication: for 0x80400000 alpha is 128/255 and red is 64/255 divided by
    // that, 0.5. The minimum holds a channel that is larger than its alpha at 1.
    auto c = [a](uint32_t v) { return std::min(1.0, (v & 0xFF) / 255.0 / a); };
    return Color::rgba(c(p >> 16), c(p >> 8), c(p), a);
}

std::shared_ptr<Image> Image::withScale(double scale) const {
    auto copy = std::shared_ptr<Image>(new Image(*this));
    copy->scale_ = scale > 0 ? scale : 1;
    return copy;
}

std::shared_ptr<Image> Image::resizable(const EdgeInsets& capInsets, ImageResizingMode mode) const {
    auto copy = std::shared_ptr<Image>(new Image(*this));
    copy->resizable_ = true;
    copy->capInsets_ = capInsets;
    copy->mode_ = mode;
    return copy;
}

// An image 21 points wide with a left cap of 10 gets a right cap of 21 - 10 - 1 = 10, leaving one
// point to stretch. A left cap of 0 gives a right cap of 0, so the whole width stretches; a cap
// wider than the image leaves 0 on the other side. Height works alike.
std::shared_ptr<Image> Image::stretchable(int leftCapWidth, int topCapHeight) const {
    Size s = size();
    EdgeInsets caps{double(topCapHeight), double(leftCapWidth),
                    topCapHeight > 0 ? std::max(0.0, s.height - topCapHeight - 1) : 0,
                    leftCapWidth > 0 ? std::max(0.0, s.width - leftCapWidth - 1) : 0};
    return resizable(caps, ImageResizingMode::Stretch);
}

}  // namespace qv
