#pragma once
// Decoding a picture at the size it is shown. A photo of the library may be
// far larger than any screen shows it; decoding it whole would cost its full
// size in memory. These skip the detail beyond what the caller shows: a big
// picture comes back reduced by a whole factor (by the JPEG decoder's own
// scaling, or row by row for PNG), never below what `need` asks at the
// caller's final scale. Like Image::decode, they refuse a picture that
// declares more than 100 million pixels before reading any of them.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qv {

class Image;

// The pixels a caller shows of a picture: a box it fits the picture in, or
// that the picture covers (the caller crops afterwards). 0 by 0: all of it.
struct ImageDecodeSize {
    int width = 0;
    int height = 0;
    bool cover = false;
    // The most pixels the decoded picture (and the decoder on its way) may
    // hold; 0: only the 100 million pixel bound. A picture from outside is
    // refused when even reduced it would need more.
    int64_t maxPixels = 0;
};

// PNG or JPEG bytes; nullptr on failure and, when `error` is given, why.
std::shared_ptr<Image> decodeImageForSize(std::span<const uint8_t> data, const ImageDecodeSize& need, double scale = 1,
                                          std::string* error = nullptr);
// A file, with the scale its "@2x" or "@3x" name gives (as Image::fromFile).
std::shared_ptr<Image> imageFromFileForSize(const std::string& path, const ImageDecodeSize& need,
                                            std::string* error = nullptr);

}  // namespace qv
