#pragma once
// Still pictures of clips: the first picture of a file's video track, fitted
// into a box with its aspect kept. The track's preferred transform is not
// applied, so a clip recorded turned stays turned.
#include <memory>
#include <string>

namespace qv {

class Image;

class Thumbnailer {
public:
    Thumbnailer() = delete;

    // The picture at time zero, scaled down (never up) to fit maxWidth x
    // maxHeight pixels, scale 1; nullptr when the file has no readable
    // picture.
    static std::shared_ptr<Image> copyImageAtTimeZero(const std::string& path, int maxWidth, int maxHeight);
};

}  // namespace qv
