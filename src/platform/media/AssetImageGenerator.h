#pragma once
// Still pictures of a clip at any time: the frame grabber. A request for a
// time t with tolerances before and after may be answered by any picture
// shown within [t - before, t + after]; zero tolerances give the picture on
// screen at exactly t. The picture is fitted into a maximum size and, when
// asked, turned upright by the track's display matrix. One generator serves
// one thread at a time; calls from several threads are serialised.
#include <limits>
#include <memory>
#include <mutex>
#include <string>

struct AVFrame;

namespace qv {

class Image;

class AssetImageGenerator {
public:
    // A generator for the clip at a path or "file://" address; nothing is read
    // until the first request.
    static std::shared_ptr<AssetImageGenerator> assetImageGeneratorWithPath(const std::string& path);
    ~AssetImageGenerator();
    AssetImageGenerator(const AssetImageGenerator&) = delete;
    AssetImageGenerator& operator=(const AssetImageGenerator&) = delete;

    // Applies the track's display matrix (quarter turns) to the picture.
    void setAppliesPreferredTrackTransform(bool applies);
    // In pixels, of the picture handed out (after turning); 0 in a dimension:
    // no limit there. Pictures are scaled down to fit, never up.
    void setMaximumSize(int width, int height);
    // Seconds; infinite by default (the nearest key picture will do).
    void setRequestedTimeToleranceBefore(double seconds);
    void setRequestedTimeToleranceAfter(double seconds);

    // The picture for `seconds`; nullptr, with a reason, for a file without a
    // readable picture. actualTime receives the picture's own time.
    std::shared_ptr<Image> copyImageAtTime(double seconds, double* actualTime = nullptr, std::string* error = nullptr);

private:
    AssetImageGenerator() = default;
    struct Impl;
    // Opens the clip's picture stream (under the lock); false, with the
    // reason in `why`, when it cannot.
    bool openLocked(std::string& why);
    // Decodes into `kept` the picture on screen at `seconds`, or the first
    // one after the seek within the tolerances; false when none decodes.
    bool decodeAtLocked(double seconds, AVFrame* kept, double& keptTime);
    std::mutex mutex_;
    std::string path_;
    bool applies_ = false;
    int maxWidth_ = 0;
    int maxHeight_ = 0;
    double before_ = std::numeric_limits<double>::infinity();
    double after_ = std::numeric_limits<double>::infinity();
    std::unique_ptr<Impl> impl_;
};

}  // namespace qv
