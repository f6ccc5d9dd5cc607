#pragma once
// Decodes an image file (PNG, JPEG and the other still formats FFmpeg reads)
// into 8-bit RGBA with premultiplied alpha, rows from the top.
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes
    bool empty() const { return width <= 0 || height <= 0; }
};

class ImageDecoder {
public:
    // An empty image when the file is missing or cannot be decoded.
    static DecodedImage decodeFile(const std::string& path);
    static DecodedImage decodeData(const uint8_t* data, size_t size);
};

}  // namespace qv
