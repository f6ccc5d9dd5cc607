#pragma once
// Down-scaling of images and JPEG size targeting for share thumbnails.
#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class Image;

// The image itself when both sides are at most `maxSide` points or either
// side is 0; otherwise a new image of scale 1 whose size is the source size
// times min(maxSide / width, maxSide / height). Null stays null.
std::shared_ptr<const Image> compressedImageWithPix(const std::shared_ptr<const Image>& image, double maxSide);
// compressedImageWithPix with 800.
std::shared_ptr<const Image> compressedImage(const std::shared_ptr<const Image>& image);
// 30720 / L when L, the byte length of the image's JPEG at quality 1.0, is
// above 30720; else 1.0.
double compressionQuality(const Image& image);
// The JPEG bytes at the quality; a quality outside 0 to 1 is clamped into it.
std::vector<uint8_t> compressedData(const Image& image, double quality);
// compressedData at compressionQuality.
std::vector<uint8_t> compressedData(const Image& image);

}  // namespace qv
