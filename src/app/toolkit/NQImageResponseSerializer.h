#pragma once
// Decodes image replies for the image loader: validates them like the HTTP
// client's serializer with the image content types, then decodes the body.
#include <memory>
#include <optional>
#include <string>

#include "platform/net/HttpResponseSerializer.h"

namespace qv {

class Image;

// The decoded reply: the body and, when it decodes, the image. No body gives
// neither.
struct NQImageResponse {
    std::optional<std::string> data;
    std::shared_ptr<const Image> image;
};

// Bounds of a picture from outside. Its reply body, at most:
inline constexpr size_t kMaxImageBodyLength = size_t{8} << 20;
// Its decoded pixels, at most (32 MB of them): a picture larger than the
// screen shows is decoded reduced by a whole factor, never below covering
// the whole screen; one that would still need more is refused.
inline constexpr int64_t kMaxImagePixels = int64_t{8} << 20;
// Seconds a picture's request may take in all, however it still moves.
inline constexpr double kImageRequestDeadline = 60.0;

// The data decoded into an image with the given scale within the bounds
// above; nullptr when it does not decode or exceeds them.
std::shared_ptr<const Image> NQImageWithDataAtScale(const std::string& data, double scale);

class NQImageResponseSerializer : public HttpResponseSerializer {
public:
    // The image content types, the main screen's scale, inflation off,
    // bodies bound by kMaxImageBodyLength.
    NQImageResponseSerializer();

    double imageScale() const { return imageScale_; }
    void setImageScale(double scale) { imageScale_ = scale; }
    // Decoding here is always complete, so the flag changes nothing.
    bool automaticallyInflatesResponseImage() const { return inflates_; }
    void setAutomaticallyInflatesResponseImage(bool inflate) { inflates_ = inflate; }

    // An unacceptable content type gives nothing (with the error); any other
    // refusal keeps its error and the body is decoded all the same. The
    // object is an NQImageResponse.
    std::any responseObject(const HttpResponse& response, NetError& error) const override;

private:
    double imageScale_ = 1;
    bool inflates_ = false;
};

}  // namespace qv
