#pragma once
// Joins recorded segment files, in their order, into one clip: the merge
// that finishes a recording and the one that reopens a draft saved while it
// was still a set of segments.
//
// A merge either writes the whole clip or leaves the output as it was: one
// segment is copied under a temporary name renamed over the output when
// complete, several are exported by a session that does the same, and a
// segment that cannot be read fails the merge rather than going missing
// from the clip.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/capture/TKError.h"

namespace qv {

class Composition;

// Every segment whole, end to end in list order. With `failure`, the first
// segment that cannot be read or placed stops the building (nullptr back)
// and `failure` names it; without, such a segment is left out.
std::shared_ptr<Composition> compositionOfSegments(const std::vector<std::string>& segments,
                                                   std::string* failure = nullptr);

// The export preset of a merged file of this type: the sound-only preset for
// "m4a"; for the movie types ("mp4", "mov", "m4v") pass-through on a main
// screen less than 500 points high and the highest quality on taller ones;
// empty for any other type.
std::string segmentMergePreset(const std::string& fileType);

using SegmentMergeCompletion = std::function<void(std::optional<TKError> error)>;

// Writes the segments to `output`, away from the calling thread. One
// segment: copied whole. Several: exported with `preset` as `fileType`,
// optimised for network use. The completion always runs on the main queue,
// for every failure too (no segment, an unreadable one, an unknown preset).
// Errors keep the domain of the part that failed ("FileManager",
// "MediaAsset", "ExportSession").
void mergeSegmentFiles(const std::vector<std::string>& segments, const std::string& output, const std::string& fileType,
                       const std::string& preset, SegmentMergeCompletion completion);

}  // namespace qv
