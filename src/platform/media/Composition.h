#pragma once
// An edit of clip files on one timeline: each piece is a time range of a
// file placed at a time of the composition. Inserting at a time moves what
// lies at or after it later by the inserted length; inserting at the end
// lays clips end to end.
#include <memory>
#include <string>
#include <vector>

#include "platform/media/MediaTime.h"

namespace qv {

class MediaAsset;

struct CompositionSegment {
    std::string path;             // the clip file
    MediaTimeRange sourceRange;   // the part of the file used
    MediaTime start;              // where it begins on the composition's timeline
    bool hasVideo = false;
    bool hasAudio = false;
    MediaTime end() const { return start + sourceRange.duration; }
};

class Composition {
public:
    // An empty composition: no pieces, duration zero.
    static std::shared_ptr<Composition> composition();
    // The whole of one clip; an unreadable clip gives an empty composition.
    static std::shared_ptr<Composition> compositionWithAsset(const MediaAsset& asset);

    // Places range of asset at time at (0 <= at <= duration). False, with a
    // reason, for an unreadable asset, an empty or invalid range, a range
    // beyond the asset's end or a time outside the timeline.
    bool insertTimeRange(const MediaTimeRange& range, const MediaAsset& asset, MediaTime at,
                         std::string* error = nullptr);

    MediaTime duration() const;
    bool hasVideo() const;
    bool hasAudio() const;
    // The pieces in timeline order.
    const std::vector<CompositionSegment>& segments() const { return segments_; }
    // The part of the timeline in range, from time zero.
    std::shared_ptr<Composition> subComposition(const MediaTimeRange& range) const;

private:
    std::vector<CompositionSegment> segments_;
};

}  // namespace qv
