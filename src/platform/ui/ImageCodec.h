#pragma once
// Private to this folder: PNG and JPEG coding with libpng and libjpeg.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qv::image_codec {

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // premultiplied ARGB
};

// A picture that declares more pixels than this is refused before any of
// its pixels are read: a small file can declare gigabytes of them.
constexpr int64_t kMaxPixels = 100'000'000;

// How much of a picture the caller needs. With a box, the decoder skips
// detail beyond it: the picture comes back reduced by a whole factor while
// it still fits the box at the caller's final scale (or covers it, for a
// caller that crops afterwards), so the caller's own resize loses nothing.
struct DecodeFit {
    int width = 0;  // 0: the full picture
    int height = 0;
    bool cover = false;
    // Pixels the decoder may hold, at most (0: kMaxPixels); a picture that
    // needs more even reduced is refused before its pixels are read.
    int64_t maxPixels = 0;
};

bool decodePng(std::span<const uint8_t> data, Bitmap& out, std::string& error, const DecodeFit& fit = {});
bool decodeJpeg(std::span<const uint8_t> data, Bitmap& out, std::string& error, const DecodeFit& fit = {});
std::vector<uint8_t> encodePng(const Bitmap& bitmap);
std::vector<uint8_t> encodeJpeg(const Bitmap& bitmap, int quality);

}  // namespace qv::image_codec
