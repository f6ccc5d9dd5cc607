#pragma once
// The messages a share payload becomes: the Weibo share message and the
// messenger's media message. The payload itself is app/data/ShareInfoModel.h,
// filled by app/accounts/ShareInfoBuilder.h.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/data/ShareInfoModel.h"

namespace qv {

class Image;

// The Weibo share message made from a payload.
class QVImageObject {
public:
    std::vector<std::uint8_t> imageData;

    static std::shared_ptr<QVImageObject> object();
    // A new image decoded from imageData on every call (none when it does not decode).
    std::shared_ptr<const Image> image() const;
};

class QVMediaObject {
public:
    std::string objectID;
    std::string title;
    std::string description;
    std::vector<std::uint8_t> thumbnailData;
    std::string scheme;
    std::string videoUrl;
    std::string videoLowBandUrl;
    std::string videoStreamUrl;
    std::string videoLowBandStreamUrl;

    static std::shared_ptr<QVMediaObject> object();
};

class QVMessageObject {
public:
    std::string text;
    std::shared_ptr<QVImageObject> imageObject;
    std::shared_ptr<QVMediaObject> mediaObject;

    static std::shared_ptr<QVMessageObject> message();
    // The payload's placeholder as text and a media object of its project
    // id, title, text, thumbnail data and address as url reads now.
    static std::shared_ptr<QVMessageObject> messageWithShareInfoModel(const ShareInfoModel& model);
};

}  // namespace qv
