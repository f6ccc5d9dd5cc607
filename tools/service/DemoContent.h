// The demo's clips and pictures, made with the ffmpeg command line from its
// test sources. Each file is made from a recipe (the ffmpeg arguments before
// the output path); what a recipe gave is kept in a cache shared by every
// data folder, so a fresh data folder gets copies instead of a run of
// ffmpeg per file, and what is missing is made in parallel.
//
// The cache is $XDG_CACHE_HOME/qvideo/demo, else $HOME/.cache/qvideo/demo.
// An entry is named by a hash of its recipe (and of the ffmpeg program that
// makes it) and holds the file's bytes followed by their SHA-256, written
// to a temporary file and renamed into place, so several stand-ins may
// start at once. An entry whose checksum does not hold is made again and
// never served. Without a usable cache folder every file is made.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv::service {

struct DemoFile {
    // The file's name in the data folder's files/; its extension picks the
    // format ffmpeg writes.
    std::string name;
    // ffmpeg's arguments before the output path. An argument "{from}" stands
    // for the path of the file named by `from`.
    std::vector<std::string> recipe;
    // For a file made from another demo file (a clip's cover): that file's
    // name, which comes earlier in the same list. Empty otherwise.
    std::string from;
};

// The demo's recipes: three seconds of one of ffmpeg's test sources with a
// sine tone (H.264 on one thread, so that the same recipe makes the same
// bytes on any machine, and AAC stereo at 44.1 kHz, 30 frames per second),
// and a clip's cover (its frame at one second).
std::vector<std::string> demoClipRecipe(const std::string& source, int width, int height, int tone);
std::vector<std::string> demoCoverRecipe();
// The clips of the feeds' part of the demo, in the other shapes.
std::vector<DemoFile> feedDemoFiles();

// The cache folder; empty when neither variable names a place.
std::filesystem::path demoCacheFolder();

// Puts every file into `folder`: copied from the cache where its entry is
// sound, made with ffmpeg otherwise (independent files in parallel) and then
// kept in the cache. Returns false with a message when a file cannot be made.
bool provideDemoFiles(const std::vector<DemoFile>& files, const std::filesystem::path& folder, std::string& error);

}  // namespace qv::service
