/*
 * Edits a timeline made of segments, each of which places a stretch of one file's time at a start
 * on the timeline and says whether it carries video, audio or both. Insertions push later material
 * back, either for both media together or for one medium alone, and split a segment that spans the
 * insertion time. They check everything first and build a new list that replaces the old one at
 * the end, so a refused insertion changes nothing. The list stays sorted by start. Nothing here
 * locks.
 */
#include "platform/media/Composition.h"

#include <algorithm>

#include "platform/media/MediaAsset.h"

namespace qv {

std::shared_ptr<Composition> Composition::composition() { return std::make_shared<Composition>(); }

// The result of the insertion is not passed on: an asset that is unreadable or has no length gives
// an empty composition.
std::shared_ptr<Composition> Composition::compositionWithAsset(const MediaAsset& asset) {
    auto c = composition();
    c->insertTimeRange({MediaTime::zero(), asset.duration()}, asset, MediaTime::zero());
    return c;
}

MediaTime Composition::duration() const {
    MediaTime end = MediaTime::zero();
    for (const auto& s : segments_) end = std::max(end, s.end());
    return end;
}

// Can be shorter than the whole timeline, as an insertion into one medium lengthens only that one.
// It is also the latest time at which insertTimeRangeOfTrack accepts a piece for the medium.
MediaTime Composition::duration(MediaType medium) const {
    MediaTime end = MediaTime::zero();
    for (const auto& s : segments_)
        if (medium == MediaType::Video ? s.hasVideo : s.hasAudio) end = std::max(end, s.end());
    return end;
}

bool Composition::hasVideo() const {
    return std::any_of(segments_.begin(), segments_.end(), [](const auto& s) { return s.hasVideo; });
}

bool Composition::hasAudio() const {
    return std::any_of(segments_.begin(), segments_.end(), [](const auto& s) { return s.hasAudio; });
}

bool Composition::insertTimeRange(const MediaTimeRange& range, const MediaAsset& asset, MediaTime at,
                                  std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!asset.isReadable()) return fail("cannot read \"" + asset.path() + "\"");
    if (!range.start.isValid() || !range.duration.isValid() || range.start < MediaTime::zero() ||
        !(MediaTime::zero() < range.duration))
        return fail("the time range is empty or invalid");
    if (asset.duration() < range.end()) return fail("the time range goes beyond the end of \"" + asset.path() + "\"");
    // A time equal to the duration is allowed and appends; a later one would leave a gap and is
    // refused.
    if (!at.isValid() || at < MediaTime::zero() || duration() < at) return fail("the time is outside the timeline");

    std::vector<CompositionSegment> result;
    for (const auto& s : segments_) {
        // A segment that starts exactly at the insertion time moves back too, so the new piece
        // comes before it. With segments at 0-4 and 4-10, inserting 3 s at 4 leaves the first and
        // moves the second to 7-13.
        if (!(s.start < at)) {
            CompositionSegment moved = s;
            moved.start = s.start + range.duration;
            result.push_back(moved);
        } else if (at < s.end()) {
            // The piece spans the insertion time: split it around the new one.
            CompositionSegment head = s, tail = s;
            // Source times are split at the same distance as timeline times. A segment at 0
            // playing 10-20 of its file, with 3 s inserted at 4, becomes a head at 0 playing 10-14
            // and a tail at 7 playing 14-20.
            head.sourceRange.duration = at - s.start;
            tail.sourceRange.start = s.sourceRange.start + head.sourceRange.duration;
            tail.sourceRange.duration = s.sourceRange.duration - head.sourceRange.duration;
            tail.start = at + range.duration;
            result.push_back(head);
            result.push_back(tail);
        } else {
            result.push_back(s);
        }
    }
    CompositionSegment piece;
    piece.path = asset.path();
    piece.sourceRange = range;
    piece.start = at;
    piece.hasVideo = asset.hasVideo();
    piece.hasAudio = asset.hasAudio();
    result.push_back(piece);
    // The new piece was added last and has to be sorted into place. The stable sort keeps the
    // order of segments with equal starts, which occur once a piece's video and audio have been
    // separated.
    std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    segments_ = std::move(result);
    return true;
}

// Shifts only the given medium, so the other keeps its timing. With one 0-10 piece of both media,
// inserting 2 s of audio at 4 leaves video at 0-10 and gives audio at 0-4, 4-6 (the new piece) and
// 6-12.
bool Composition::insertTimeRangeOfTrack(MediaType medium, int track, const MediaTimeRange& range,
                                         const MediaAsset& asset, MediaTime at, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    const bool video = medium == MediaType::Video;
    if (!asset.isReadable()) return fail("cannot read \"" + asset.path() + "\"");
    const auto& tracks = video ? asset.videoTrackTimeRanges() : asset.audioTrackTimeRanges();
    if (track < 0 || static_cast<size_t>(track) >= tracks.size())
        return fail(std::string("\"") + asset.path() + "\" has no such " + (video ? "video" : "audio") + " track");
    if (!range.start.isValid() || !range.duration.isValid() || range.start < MediaTime::zero() ||
        !(MediaTime::zero() < range.duration))
        return fail("the time range is empty or invalid");
    if (asset.duration() < range.end()) return fail("the time range goes beyond the end of \"" + asset.path() + "\"");
    if (!at.isValid() || at < MediaTime::zero() || duration(medium) < at)
        return fail("the time is outside the track's timeline");

    auto carries = [video](const CompositionSegment& s) { return video ? s.hasVideo : s.hasAudio; };
    std::vector<CompositionSegment> result;
    for (CompositionSegment s : segments_) {
        // Segments without the medium, or that end by the insertion time, stay as they are and
        // keep both media in one segment.
        if (!carries(s) || !(at < s.end())) {
            result.push_back(s);
            continue;
        }
        // Before the medium is moved or split, a segment carrying both becomes two with the same
        // source and start. From here on, s stands for the edited medium alone.
        if (video ? s.hasAudio : s.hasVideo) {
            // The other medium of this piece stays where it is.
            CompositionSegment other = s;
            (video ? other.hasVideo : other.hasAudio) = false;
            result.push_back(other);
            (video ? s.hasAudio : s.hasVideo) = false;
        }
        if (!(s.start < at)) {
            s.start = s.start + range.duration;
            result.push_back(s);
        } else {
            CompositionSegment head = s, tail = s;
            head.sourceRange.duration = at - s.start;
            tail.sourceRange.start = s.sourceRange.start + head.sourceRange.duration;
            tail.sourceRange.duration = s.sourceRange.duration - head.sourceRange.duration;
            tail.start = at + range.duration;
            result.push_back(head);
            result.push_back(tail);
        }
    }
    CompositionSegment piece;
    piece.path = asset.path();
    piece.sourceRange = range;
    piece.start = at;
    piece.hasVideo = video;
    piece.hasAudio = !video;
    piece.sourceTrack = track;
    result.push_back(piece);
    std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    segments_ = std::move(result);
    return true;
}

// Cuts each segment to the range and shifts the result so that the range's start becomes zero. An
// invalid range gives an empty composition that still has the transform.
std::shared_ptr<Composition> Composition::subComposition(const MediaTimeRange& range) const {
    auto c = composition();
    c->transform_ = transform_;
    if (!range.start.isValid() || !range.duration.isValid()) return c;
    const MediaTime from = range.start, to = range.end();
    for (const auto& s : segments_) {
        const MediaTime b = std::max(s.start, from), e = std::min(s.end(), to);
        // Drops segments outside the range, and those that only touch its edge and would have no
        // length.
        if (!(b < e)) continue;
        CompositionSegment part = s;
        // The source start moves by as much as was cut from the front. A segment at 4-10 playing
        // 10-16 of its file, cut to the range 6-9, plays 12-15 and starts at 0.
        part.sourceRange.start = s.sourceRange.start + (b - s.start);
        part.sourceRange.duration = e - b;
        part.start = b - from;
        // No sort is needed: cutting and shifting keep the starts in the order they had.
        c->segments_.push_back(part);
    }
    return c;
}

}  // namespace qv
