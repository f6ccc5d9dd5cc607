#pragma once
// What a clip file holds: its length, its tracks' time ranges, the natural
// size of its picture and the rotation its display matrix asks for. An
// unreadable file gives an asset that is not readable, without tracks and of
// length zero.
#include <memory>
#include <string>
#include <vector>

#include "platform/media/MediaTime.h"
#include "platform/ui/AffineTransform.h"

namespace qv {

class MediaAsset {
public:
    static std::shared_ptr<MediaAsset> open(const std::string& path);

    const std::string& path() const { return path_; }
    bool isReadable() const { return readable_; }
    MediaTime duration() const { return duration_; }
    bool hasVideo() const { return !videoTrackRanges_.empty(); }
    bool hasAudio() const { return !audioTrackRanges_.empty(); }
    const std::vector<MediaTimeRange>& videoTrackTimeRanges() const { return videoTrackRanges_; }
    const std::vector<MediaTimeRange>& audioTrackTimeRanges() const { return audioTrackRanges_; }
    // The latest end (start plus duration) over every video track, from zero.
    MediaTime latestVideoEnd() const;
    // Encoded size of the first video track (0 by 0 without one).
    int naturalWidth() const { return naturalWidth_; }
    int naturalHeight() const { return naturalHeight_; }
    // The first video track's display matrix as a transform of its pixels
    // (the identity without one).
    const AffineTransform& preferredTransform() const { return transform_; }
    // Counter-clockwise degrees (0, 90, 180, 270) that make the picture upright.
    int rotation() const { return rotation_; }
    // Size once upright.
    int presentationWidth() const { return rotation_ % 180 ? naturalHeight_ : naturalWidth_; }
    int presentationHeight() const { return rotation_ % 180 ? naturalWidth_ : naturalHeight_; }
    double nominalFrameRate() const { return frameRate_; }
    // The pictures of the first video track as the container counts them,
    // or where it does not (a fragmented file) as its own length and frame
    // rate make them; 0 for a track without pictures.
    int64_t videoFrameCount() const { return videoFrameCount_; }

private:
    std::string path_;
    bool readable_ = false;
    MediaTime duration_ = MediaTime::zero();
    std::vector<MediaTimeRange> videoTrackRanges_;
    std::vector<MediaTimeRange> audioTrackRanges_;
    int naturalWidth_ = 0;
    int naturalHeight_ = 0;
    int rotation_ = 0;
    AffineTransform transform_;
    double frameRate_ = 0;
    int64_t videoFrameCount_ = 0;
};

}  // namespace qv
