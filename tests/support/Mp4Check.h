#pragma once
// A written MP4 as another program meets it: the order of its top-level
// boxes (the index, "moov", ahead of the media, "mdat", so that a player
// streaming it can start before the file is whole) and what ffmpeg says when
// it reads and decodes every packet of it (nothing, for a sound file).
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::test {

// The types of the file's top-level boxes in file order ("ftyp", "moov",
// "mdat", ...); a box that runs past the end of the file or has an
// impossible size ends the list with "damaged". Empty when the file cannot
// be read.
std::vector<std::string> topLevelBoxes(const std::string& path);

// What `ffmpeg -v error -i FILE -f null -` prints, its standard output and
// error together; a line of its own when ffmpeg does not exit with success.
std::string ffmpegComplaints(const std::string& path);

// Succeeds when the file begins with "ftyp", holds its "moov" ahead of its
// first "mdat", and ffmpeg reads and decodes all of it without a word.
::testing::AssertionResult isStreamableAndClean(const std::string& path);

}  // namespace qv::test
