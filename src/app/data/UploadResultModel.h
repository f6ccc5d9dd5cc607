#pragma once
// The server paths of a post's uploaded cover and video files.
#include <memory>
#include <string>

namespace qv {

class UploadResultModel {
public:
    std::string urlL;      // large cover
    std::string urlM;      // medium cover
    std::string urlS;      // small cover
    std::string urlVideo;  // video file

    std::shared_ptr<UploadResultModel> deepCopy() const { return std::make_shared<UploadResultModel>(*this); }
};

}  // namespace qv
