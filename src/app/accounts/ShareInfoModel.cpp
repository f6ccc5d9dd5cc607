/*
 * Builds share objects, filled from a payload in messageWithShareInfoModel and otherwise empty,
 * and turns stored picture bytes into an image on request.
 */
#include "app/accounts/ShareInfoModel.h"

#include <span>

#include "platform/ui/Image.h"

namespace qv {

std::shared_ptr<QVImageObject> QVImageObject::object() { return std::make_shared<QVImageObject>(); }

std::shared_ptr<const Image> QVImageObject::image() const {
    // No bytes means no image, so the decoder is not called with an empty span.
    if (imageData.empty()) return nullptr;
    return Image::decode(std::span<const std::uint8_t>(imageData.data(), imageData.size()));
}

std::shared_ptr<QVMediaObject> QVMediaObject::object() { return std::make_shared<QVMediaObject>(); }

std::shared_ptr<QVMessageObject> QVMessageObject::message() { return std::make_shared<QVMessageObject>(); }

// The values are copied, so a later change to the payload does not reach the message. imageObject
// stays null and the other video addresses stay empty.
std::shared_ptr<QVMessageObject> QVMessageObject::messageWithShareInfoModel(const ShareInfoModel& model) {
    auto message = std::make_shared<QVMessageObject>();
    message->text = model.defaultPlaceHold;
    auto media = std::make_shared<QVMediaObject>();
    media->objectID = model.projectID;
    media->title = model.name;
    media->description = model.desc;
    media->thumbnailData = model.imageData;
    media->videoUrl = model.url();
    message->mediaObject = std::move(media);
    return message;
}

}  // namespace qv
