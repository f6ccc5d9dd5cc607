/*
 * Synthesises raw video and audio buffers by arithmetic alone, and reads written files back by
 * running ffprobe and parsing what it prints. The buffers depend only on their arguments, so equal
 * calls give equal bytes. Both probing paths open a pipe to the command and drain it; a failure
 * shows as ok left false or as an empty list, not as an exception from the parser.
 */
#include "support/GeneratedMedia.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

namespace qv::test {

SampleBuffer makeNoisePicture(int width, int height, MediaTime pts, MediaTime duration, unsigned seed) {
    SampleBuffer s;
    s.mediaType = MediaType::Video;
    s.width = width;
    s.height = height;
    s.presentationTime = pts;
    s.duration = duration;
    s.data.resize(static_cast<size_t>(width) * height * 2);
    // Unsigned arithmetic wraps, so a large seed is fine; seed 0 starts the generator at 1.
    unsigned state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width * 2; ++x) {
            state = state * 1664525u + 1013904223u;
            // The top byte modulo 25, less 12, gives grain from -12 to 12.
            const int grain = static_cast<int>((state >> 24) % 25) - 12;
            // Each pixel takes two bytes: colour difference at even offsets, brightness at odd
            // ones.
            const bool luma = x % 2 == 1;
            // Brightness runs diagonally from 40 to 199 and shifts by 4 per seed step. Colour
            // changes slowly down the picture: at height 480, row 0 gives 128 - 60 = 68 and row
            // 479 gives 128 + 59 = 187.
            const int base = luma ? 40 + ((x / 2 + y + static_cast<int>(seed) * 4) % 160) : 128 + (y - height / 2) / 4;
            s.data[static_cast<size_t>(y) * width * 2 + x] = static_cast<uint8_t>(std::clamp(base + grain, 16, 235));
        }
    }
    return s;
}

SampleBuffer makeToneBuffer(int sampleRate, int channels, int frames, MediaTime pts) {
    SampleBuffer s;
    s.mediaType = MediaType::Audio;
    s.sampleRate = sampleRate;
    s.channels = channels;
    s.presentationTime = pts;
    s.data.resize(static_cast<size_t>(frames) * channels * 2);
    auto* out = reinterpret_cast<int16_t*>(s.data.data());
    // The phase follows the presentation time, so buffers whose times join up carry one unbroken
    // tone. An invalid time starts the tone at zero.
    const double start = pts.isValid() ? pts.seconds() : 0;
    for (int i = 0; i < frames; ++i) {
        const double t = start + static_cast<double>(i) / sampleRate;
        // The peak of 8000 stays well inside 16 bits; at 48000 Hz one period takes 48 frames.
        const auto v = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 1000 * t)));
        for (int c = 0; c < channels; ++c) out[static_cast<size_t>(i) * channels + c] = v;
    }
    return s;
}

// The pointer leads into `streams`, so it holds only while this ProbedFile lives and its list is
// unchanged. Null when no stream has the type.
const ProbedStream* ProbedFile::first(const std::string& type) const {
    for (const auto& s : streams)
        if (s.codecType == type) return &s;
    return nullptr;
}

ProbedFile probeFile(const std::string& path) {
    ProbedFile result;
    const std::string command =
        "ffprobe -v error -show_entries "
        "format=duration:stream=codec_type,codec_name,profile,level,width,height,sample_rate,"
        "channels,bit_rate,start_time,duration -of json '" +
        path + "' 2>/dev/null";
    // The deleter closes the pipe on every return below; it is not called for a null pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return result;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe.get())) > 0) text.append(chunk, n);
    // With exceptions turned off, broken or empty output becomes a discarded value, caught on the
    // next line.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.contains("streams")) return result;
    // ffprobe writes some numbers as JSON numbers and others as strings, such as a duration of
    // "1.500000". Both are read here; a missing key or text that is no number gives 0.
    auto number = [](const nlohmann::json& j, const char* key) -> double {
        if (!j.contains(key)) return 0;
        const auto& v = j[key];
        if (v.is_number()) return v.get<double>();
        if (v.is_string()) return std::atof(v.get<std::string>().c_str());
        return 0;
    };
    for (const auto& s : json["streams"]) {
        ProbedStream p;
        p.codecType = s.value("codec_type", "");
        p.codecName = s.value("codec_name", "");
        p.profile = s.value("profile", "");
        p.level = static_cast<int>(number(s, "level"));
        p.width = static_cast<int>(number(s, "width"));
        p.height = static_cast<int>(number(s, "height"));
        p.sampleRate = static_cast<int>(number(s, "sample_rate"));
        p.channels = static_cast<int>(number(s, "channels"));
        p.bitRate = static_cast<long long>(number(s, "bit_rate"));
        p.startTime = number(s, "start_time");
        p.duration = number(s, "duration");
        result.streams.push_back(p);
    }
    if (json.contains("format")) result.duration = number(json["format"], "duration");
    result.ok = true;
    return result;
}

namespace {

// One value a line of ffprobe's csv listing of a packet `entry` of the first
// video stream.
std::vector<double> videoPacketEntries(const std::string& path, const char* entry) {
    const std::string command = std::string("ffprobe -v error -select_streams v:0 -show_entries packet=") + entry +
                                " -of csv=p=0 '" + path + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<double> values;
    if (!pipe) return values;
    // Each line holds one short number, and atof stops at whatever follows it. A line without a
    // number still adds a 0, so positions keep matching the packets.
    char line[64];
    while (fgets(line, sizeof line, pipe.get())) values.push_back(std::atof(line));
    return values;
}

}  // namespace

std::vector<int> videoPacketSizes(const std::string& path) {
    std::vector<int> sizes;
    for (double size : videoPacketEntries(path, "size")) sizes.push_back(static_cast<int>(size));
    return sizes;
}

std::vector<double> videoPacketTimes(const std::string& path) { return videoPacketEntries(path, "pts_time"); }

}  // namespace qv::test
