/*
 * Lists the sound files lying directly in the music folder and turns each into an item with tags
 * and length. Candidates are first picked by name, file type and extension, then sorted, and only
 * then opened, so files of other kinds cost no parsing.
 */
#include "platform/media/MediaQuery.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/media/FFmpegSupport.h"
#include "platform/media/PhotoLibrary.h"

namespace qv {

using namespace media_detail;
namespace fs = std::filesystem;

namespace {

// In the container's own tags a key that merely begins with the asked one matches too, such as
// "title-eng" for "title"; on a stream the key must match whole.
std::string tag(const AVFormatContext* format, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(format->metadata, key, nullptr, AV_DICT_IGNORE_SUFFIX);
    if (!e || !e->value) {
        // Some containers keep the tags on the sound stream.
        for (unsigned i = 0; i < format->nb_streams && !e; ++i)
            e = av_dict_get(format->streams[i]->metadata, key, nullptr, 0);
    }
    return e && e->value ? e->value : "";
}

}  // namespace

std::string MediaQuery::musicPath() { return PhotoLibrary::mediaRoot() + "/" + kMusicFolder; }

std::vector<MediaItem> MediaQuery::songs() {
    std::vector<MediaItem> items;
    if (PhotoLibrary::accessDenied()) return items;
    std::error_code ec;
    if (fs::symlink_status(musicPath(), ec).type() != fs::file_type::directory) return items;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(musicPath(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!PhotoLibrary::isSafeName(name) || name.starts_with(".")) continue;
        // symlink_status does not follow links, so a link to a song is left out.
        if (fs::symlink_status(it->path(), ec).type() != fs::file_type::regular) continue;
        std::string ext = it->path().extension().string();
        for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".mp3" || ext == ".m4a" || ext == ".aac" || ext == ".wav" || ext == ".caf")
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        FormatPtr format = openInput(file.string());
        // An extension proves nothing: a file that does not open or has no sound stream is
        // skipped.
        if (!format || av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) < 0) continue;
        MediaItem item;
        item.title = tag(format.get(), "title");
        if (item.title.empty()) item.title = file.stem().string();
        item.artist = tag(format.get(), "artist");
        item.albumTitle = tag(format.get(), "album");
        // FFmpeg counts this in microseconds, so 180500000 becomes 180.5 seconds. An unknown
        // length stays 0.
        if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            item.playbackDuration = static_cast<double>(format->duration) / AV_TIME_BASE;
        item.assetURL = file.string();
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace qv
