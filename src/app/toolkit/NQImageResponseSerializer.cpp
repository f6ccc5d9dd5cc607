/*
 * Checks an image reply through the base class and decodes its body within bounds set by the
 * screen and kMaxImagePixels. The constructor fixes the accepted types, the body limit and the
 * scale. responseObject then hands each body that passes to NQImageWithDataAtScale.
 */
#include "app/toolkit/NQImageResponseSerializer.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "platform/ui/Image.h"
#include "platform/ui/ImageDecoding.h"
#include "platform/ui/Screen.h"

namespace qv {

std::shared_ptr<const Image> NQImageWithDataAtScale(const std::string& data, double scale) {
    // The whole screen in pixels is the most any picture is shown at.
    const auto& screen = Screen::mainScreen();
    const double pixelScale = std::max(1.0, screen.scale());
    // The longer edge serves for both directions, so the picture still covers the screen after a
    // rotation: 375 x 667 points at scale 2 give a side of 1334.
    const int side =
        static_cast<int>(std::ceil(std::max(screen.bounds().size.width, screen.bounds().size.height) * pixelScale));
    ImageDecodeSize need{side, side, true, kMaxImagePixels};
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    return decodeImageForSize(bytes, need, scale);
}

NQImageResponseSerializer::NQImageResponseSerializer() : imageScale_(Screen::mainScreen().scale()) {
    setAcceptableContentTypes(std::set<std::string>{"image/tiff", "image/jpeg", "image/gif", "image/png", "image/ico",
                                                    "image/x-icon", "image/bmp", "image/x-bmp", "image/x-xbitmap",
                                                    "image/x-win-bitmap"});
    setMaximumBodyLength(kMaxImageBodyLength);
}

std::any NQImageResponseSerializer::responseObject(const HttpResponse& response, NetError& error) const {
    // A refusal for another reason, such as the status, goes on to decoding with error still set,
    // so a caller has to look at error even when it gets an image.
    if (!validateResponse(response, error) && error.code == NetErrorCode::CannotDecodeContentData) return {};
    NQImageResponse result;
    if (response.body.empty()) return result;
    result.data = response.body;
    result.image = NQImageWithDataAtScale(response.body, imageScale_);
    return result;
}

}  // namespace qv
