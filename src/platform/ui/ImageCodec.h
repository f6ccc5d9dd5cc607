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

bool decodePng(std::span<const uint8_t> data, Bitmap& out, std::string& error);
bool decodeJpeg(std::span<const uint8_t> data, Bitmap& out, std::string& error);
std::vector<uint8_t> encodePng(const Bitmap& bitmap);
std::vector<uint8_t> encodeJpeg(const Bitmap& bitmap, int quality);

}  // namespace qv::image_codec
