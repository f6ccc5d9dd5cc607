#pragma once
// The device's songs: the sound files of the media root's "Music" folder
// (.mp3, .m4a, .aac, .wav, .caf), in name order, with title and artist from
// their tags (the title defaults to the file's name without its extension).
// Refused library access (PhotoLibrary::accessDenied) lists nothing.
#include <memory>
#include <string>
#include <vector>

namespace qv {

struct MediaItem {
    std::string title;
    std::string artist;
    std::string albumTitle;
    double playbackDuration = 0;  // seconds
    std::string assetURL;         // the file's path
};

class MediaQuery {
public:
    static constexpr const char* kMusicFolder = "Music";

    // Every song (reads the files' descriptions; any thread).
    static std::vector<MediaItem> songs();
    // <media root>/Music.
    static std::string musicPath();
};

}  // namespace qv
