#include "app/toolkit/NQImageResponseSerializer.h"

#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

namespace qv {

std::shared_ptr<const Image> NQImageWithDataAtScale(const std::string& data, double scale) {
    return Image::decode(data, scale);
}

NQImageResponseSerializer::NQImageResponseSerializer() : imageScale_(Screen::mainScreen().scale()) {
    setAcceptableContentTypes(std::set<std::string>{"image/tiff", "image/jpeg", "image/gif", "image/png", "image/ico",
                                                    "image/x-icon", "image/bmp", "image/x-bmp", "image/x-xbitmap",
                                                    "image/x-win-bitmap"});
}

std::any NQImageResponseSerializer::responseObject(const HttpResponse& response, NetError& error) const {
    if (!validateResponse(response, error) && error.code == NetErrorCode::CannotDecodeContentData) return {};
    NQImageResponse result;
    if (response.body.empty()) return result;
    result.data = response.body;
    result.image = NQImageWithDataAtScale(response.body, imageScale_);
    return result;
}

}  // namespace qv
