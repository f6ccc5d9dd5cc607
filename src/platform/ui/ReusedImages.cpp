/*
 * Hands out pictures whose pixel memory is used again: a picture becomes free once the list holds
 * the last reference to it, so callers give one back simply by dropping theirs.
 */
#include "platform/ui/ReusedImages.h"

#include <algorithm>

#include "platform/base/SoleHolder.h"
#include "platform/ui/Image.h"

namespace qv {

ReusedImages::ReusedImages(size_t keep) : keep_(std::max<size_t>(1, keep)) {}

std::shared_ptr<Image> ReusedImages::take(int width, int height, double scale) {
    if (width <= 0 || height <= 0) return nullptr;
    std::erase_if(made_, [&](const std::shared_ptr<Image>& picture) {
        return picture->pixelWidth() != width || picture->pixelHeight() != height || picture->scale() != scale;
    });
    // Every other holder got its picture from this list.
    for (auto& picture : made_)
        if (isSoleHolder(picture)) return picture;
    auto picture = Image::fromPixels(width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height), scale);
    // Beyond keep_ pictures a new one is handed out unlisted, and its memory goes with its last
    // holder.
    if (picture && made_.size() < keep_) made_.push_back(picture);
    return picture;
}

uint32_t* ReusedImages::pixelsToWrite(const std::shared_ptr<Image>& picture) {
    return const_cast<uint32_t*>(picture->pixels().data());
}

}  // namespace qv
