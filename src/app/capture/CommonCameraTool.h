#pragma once
// File helpers of the record folders and the movie cache.
#include <memory>
#include <string>

namespace qv {

class Image;

class CommonCameraTool {
public:
    CommonCameraTool() = delete;

    // <movie cache folder>/<name>: where downloaded and uploaded clips are kept.
    static std::string videoPathWithName(const std::string& name);
    // <record movie folder>/<parent folder name>/<parent folder name>.jpg of a
    // video in a record folder; empty for an empty path.
    static std::string getThumbPathWithPath(const std::string& videoPath);
    // The clip's frame at time 0 as an image of scale 1 fitted into 480 by
    // 480 pixels; none when no frame can be read.
    static std::shared_ptr<Image> createThumbImageWithPath(const std::string& videoPath);
    // Writes the image as JPEG of quality 0.4, atomically, to the thumbnail
    // path of the video; false when the image is none or the write fails.
    static bool SaveThumbImageWith(const std::shared_ptr<Image>& image, const std::string& videoPath);
    // True when a file or folder exists at the path.
    static bool fileExist(const std::string& path);
};

}  // namespace qv
