#pragma once
// An edit of clip files on one timeline: each piece is a time range of a
// file placed at a time of the composition. Inserting at a time moves what
// lies at or after it later by the inserted length; inserting at the end
// lays clips end to end.
//
// The picture and the sound have a timeline each. A whole-clip insertion
// puts both media of the clip on both and moves both; a track insertion
// puts one medium of one clip (say the sound of a song under the picture of
// a video) on that medium's timeline only, leaving the other where it is.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"

namespace qv {

class MediaAsset;

struct CompositionSegment {
    std::string path;            // the clip file
    MediaTimeRange sourceRange;  // the part of the file used
    MediaTime start;             // where it begins on the composition's timeline
    bool hasVideo = false;       // the piece gives the timeline the file's picture
    bool hasAudio = false;       // and / or its sound
    int sourceTrack = 0;         // which of the file's tracks of a medium (0: the first)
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

    // Places range of the asset's track-th track of the medium (0: its first)
    // at time at of that medium's timeline (0 <= at <= that timeline's end).
    // Pieces of the other medium keep their place; a piece that carried both
    // media and lies at or after at is split into one piece per medium. False,
    // with a reason, as above, and for an asset without such a track.
    bool insertTimeRangeOfTrack(MediaType medium, int track, const MediaTimeRange& range, const MediaAsset& asset,
                                MediaTime at, std::string* error = nullptr);

    // The display matrix of the picture written from the composition; unset,
    // the first clip's own.
    void setPreferredTransform(const TrackTransform& transform) { transform_ = transform; }
    const std::optional<TrackTransform>& preferredTransform() const { return transform_; }

    MediaTime duration() const;
    // The end of one medium's timeline.
    MediaTime duration(MediaType medium) const;
    bool hasVideo() const;
    bool hasAudio() const;
    // The pieces in timeline order.
    const std::vector<CompositionSegment>& segments() const { return segments_; }
    // The part of the timeline in range, from time zero.
    std::shared_ptr<Composition> subComposition(const MediaTimeRange& range) const;

private:
    std::vector<CompositionSegment> segments_;
    std::optional<TrackTransform> transform_;
};

}  // namespace qv
