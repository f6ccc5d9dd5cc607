/*
 * Builds small media files for tests by driving the ffmpeg command line, and measures colours in
 * the results. MediaBatch gathers inputs and outputs as text until run() turns them into a single
 * ffmpeg call; most of the make functions wrap a batch or call runFfmpeg directly, answering the
 * path or an empty string on failure. The colour readers have ffmpeg write raw RGB into a scratch
 * file and average its bytes. A few files are instead written or patched byte by byte.
 */
#include "support/MediaFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace qv::test {

// If this throws, the destructor does not run, and there is no folder to remove.
ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-media-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> treeListing(const std::string& dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> entries;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list; an error on the way ends the walk with
    // the entries found so far.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().lexically_relative(dir).string();
        std::error_code kind;
        // A link to a folder gets no slash, and the walk does not go into it.
        if (it->is_directory(kind) && !it->is_symlink(kind)) entry += "/";
        entries.push_back(entry);
    }
    // The file system gives entries in no fixed order, so sorting is what makes two listings
    // comparable.
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool runFfmpeg(const std::string& arguments) {
    // Without -nostdin ffmpeg would read the test's own input, and without -y it could not replace
    // an existing file.
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments;
    return std::system(command.c_str()) == 0;
}

namespace {

// The mean colour of `pixels` packed RGB pixels.
MeanColour meanOf(const unsigned char* rgb, size_t pixels) {
    double sum[3] = {0, 0, 0};
    for (size_t i = 0; i < pixels * 3; ++i) sum[i % 3] += rgb[i];
    // Dividing by 255 as well as the pixel count puts each channel between 0 and 1: a single pixel
    // of 255, 0, 0 gives 1, 0, 0.
    const double scale = 255.0 * static_cast<double>(pixels);
    return {sum[0] / scale, sum[1] / scale, sum[2] / scale};
}

std::string cropOf(int x, int y, int size) {
    // The crop filter takes width and height before the position: x 8, y 4 and size 16 give
    // "crop=16:16:8:4".
    return "crop=" + std::to_string(size) + ":" + std::to_string(size) + ":" + std::to_string(x) + ":" +
           std::to_string(y);
}

std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

MeanColour meanColourAt(const std::string& dir, const std::string& clip, double seconds, int x, int y, int size) {
    const std::string raw = dir + "/mean-colour.rgb";
    // Bytes left by an earlier call must not pass for this one's result.
    std::filesystem::remove(raw);
    if (!runFfmpeg("-ss " + std::to_string(seconds) + " -i '" + clip + "' -frames:v 1 -vf " + cropOf(x, y, size) +
                   " -f rawvideo -pix_fmt rgb24 '" + raw + "'"))
        return {-1, -1, -1};
    const std::vector<unsigned char> bytes = readBytes(raw);
    const size_t pixels = static_cast<size_t>(size) * static_cast<size_t>(size);
    // ffmpeg can succeed without writing a frame, for instance when the time lies past the clip's
    // end, so the byte count is checked too. The -1 answer lies outside the 0 to 1 range of real
    // means.
    if (size <= 0 || bytes.size() != pixels * 3) return {-1, -1, -1};
    return meanOf(bytes.data(), pixels);
}

std::vector<MeanColour> meanColoursAt(const std::string& dir, const std::string& clip,
                                      const std::vector<double>& seconds, int x, int y, int size, double fps) {
    // Every early return hands back this list, one -1 colour for each time asked for.
    std::vector<MeanColour> colours(seconds.size(), MeanColour{-1, -1, -1});
    if (seconds.empty() || size <= 0) return colours;
    std::string pick;
    for (double s : seconds) {
        if (!pick.empty()) pick += "+";
        // A time becomes a frame number: 1.5 s at 30 fps selects n = 45. The terms are added up,
        // so a frame passes when any of them matches; the backslash keeps the comma from ending
        // the filter.
        pick += "eq(n\\," + std::to_string(std::lround(s * fps)) + ")";
    }
    const std::string raw = dir + "/mean-colours.rgb";
    std::filesystem::remove(raw);
    // The frames come out in their order in the clip.
    std::vector<size_t> order(seconds.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // `order` maps an output frame to its place in `seconds`: times 2, 0.5, 1 give 1, 2, 0, so the
    // first frame written fills colours[1]. Two times that round to the same frame yield one
    // picture, and the size check below then fails the whole call.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return seconds[a] < seconds[b]; });
    // With -vsync 0 the picked frames are written as they are; otherwise ffmpeg could repeat
    // frames to fill the gaps between them.
    if (!runFfmpeg("-i '" + clip + "' -an -vf \"select='" + pick + "'," + cropOf(x, y, size) +
                   "\" -vsync 0 -f rawvideo -pix_fmt rgb24 '" + raw + "'"))
        return colours;
    const std::vector<unsigned char> bytes = readBytes(raw);
    const size_t pixels = static_cast<size_t>(size) * static_cast<size_t>(size);
    // One frame per time asked for, or none is trusted.
    if (bytes.size() != order.size() * pixels * 3) return colours;
    for (size_t k = 0; k < order.size(); ++k) colours[order[k]] = meanOf(bytes.data() + k * pixels * 3, pixels);
    return colours;
}

namespace {
// Quoting keeps the shell from acting on the semicolons and brackets of a filter graph.
std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }
}  // namespace

// Inputs are numbered in the order they are added, so count_ is the number of the input just
// appended: the second call writes "-map 1". Each output takes its streams from its own input
// alone.
MediaBatch& MediaBatch::add(const std::string& input, const std::string& options, const std::string& path) {
    inputs_ += " " + input;
    outputs_ += " -map " + std::to_string(count_++) + " " + options + " " + shellQuoted(path);
    return *this;
}

MediaBatch& MediaBatch::lavfi(const std::string& graph, const std::string& options, const std::string& path) {
    return add("-f lavfi -i " + shellQuoted(graph), options, path);
}

MediaBatch& MediaBatch::copy(const std::string& source, const std::string& options, const std::string& path) {
    return add("-i " + shellQuoted(source), "-c copy " + options, path);
}

// A zero or negative framesPerBlock makes each block one second long. Colours repeat after the
// third block, so block 3 is red again.
MediaBatch& MediaBatch::colourClip(int blocks, const std::string& path, int fps, int framesPerBlock) {
    static const char* colours[] = {"red", "lime", "blue"};
    if (framesPerBlock <= 0) framesPerBlock = fps;
    // Each colour source is endless until trim cuts it, and concat then joins the labelled pieces.
    // Two blocks give sources [c0] and [c1] followed by "[c0][c1]concat=n=2:v=1:a=0".
    std::string graph;
    for (int i = 0; i < blocks; ++i)
        graph += "color=c=" + std::string(colours[i % 3]) + ":s=64x64:r=" + std::to_string(fps) +
                 ",trim=end_frame=" + std::to_string(framesPerBlock) + "[c" + std::to_string(i) + "];";
    for (int i = 0; i < blocks; ++i) graph += "[c" + std::to_string(i) + "]";
    graph += "concat=n=" + std::to_string(blocks) + ":v=1:a=0";
    return lavfi(graph, "-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 15", path);
}

MediaBatch& MediaBatch::solidPng(const std::string& colour, int width, int height, const std::string& path) {
    return lavfi(
        "color=c=" + colour + ":s=" + std::to_string(width) + "x" + std::to_string(height) + ":d=1,format=rgba",
        "-frames:v 1", path);
}

MediaBatch& MediaBatch::splitClip(const std::string& path) {
    // Two 32x32 squares side by side make a 64x32 picture, red on the left and blue on the right,
    // which shows which way a clip was turned.
    return lavfi("color=c=red:s=32x32:r=30:d=1[l];color=c=blue:s=32x32:r=30:d=1[r];[l][r]hstack",
                 "-c:v libx264 -preset veryfast -pix_fmt yuv420p", path);
}

// The frames are copied without encoding them again; only the rotation tag is asked for. `plain`
// must already exist when the batch runs.
MediaBatch& MediaBatch::turned(const std::string& plain, int rotate, const std::string& path) {
    return copy(plain, "-metadata:s:v:0 rotate=" + std::to_string(rotate), path);
}

bool MediaBatch::run() {
    // All inputs must come before the first output on the command line, hence the two strings. An
    // empty batch fails without starting ffmpeg.
    const bool ok = count_ > 0 && runFfmpeg(inputs_ + outputs_);
    // Cleared after a failure too, so the same batch can be filled and run again.
    inputs_.clear();
    outputs_.clear();
    count_ = 0;
    return ok;
}

std::string makeColourClip(const std::string& dir, const std::string& name, int blocks, int fps, int framesPerBlock) {
    const std::string path = dir + "/" + name;
    return MediaBatch().colourClip(blocks, path, fps, framesPerBlock).run() ? path : std::string();
}

std::string makeSplitClip(const std::string& dir, const std::string& name, int rotate) {
    const std::string plain = dir + "/plain-" + name;
    const std::string path = dir + "/" + name;
    MediaBatch batch;
    // Two runs are needed because ffmpeg opens its inputs at the start, when the plain clip of the
    // same run would not be there yet. The plain clip stays in the folder.
    if (!batch.splitClip(plain).run() || !batch.turned(plain, rotate, path).run()) return {};
    return path;
}

std::string makeToneWav(const std::string& dir, const std::string& name, int sampleRate, double seconds, int channels) {
    const std::string path = dir + "/" + name;
    std::string source =
        "sine=frequency=441:sample_rate=" + std::to_string(sampleRate) + ":duration=" + std::to_string(seconds);
    // For two channels the tone goes to the left and the right is silent, so swapped or mixed
    // channels can be told apart.
    std::string filter = channels == 2 ? " -af 'pan=stereo|c0=c0|c1=0*c0'" : "";
    if (!runFfmpeg("-f lavfi -i " + shellQuoted(source) + filter + " -c:a pcm_f32le " + shellQuoted(path))) return {};
    return path;
}

std::string makeSolidPng(const std::string& dir, const std::string& name, const std::string& colour, int width,
                         int height) {
    const std::string path = dir + "/" + name;
    return MediaBatch().solidPng(colour, width, height, path).run() ? path : std::string();
}

std::string makeAudioOnlyMp4(const std::string& dir, const std::string& name, double seconds) {
    const std::string path = dir + "/" + name;
    if (!runFfmpeg("-f lavfi -i 'sine=frequency=440:sample_rate=44100:d=" + std::to_string(seconds) +
                   "' -c:a aac -y '" + path + "'"))
        return {};
    return path;
}

std::string makeFramelessMp4(const std::string& dir, const std::string& name, double seconds) {
    const std::string path = dir + "/" + name;
    // No frame is written, so the length has to be patched into the header below.
    if (!runFfmpeg("-f lavfi -i 'color=c=red:s=64x64:d=1' -frames:v 0 -c:v libx264 -y '" + path + "'")) return {};
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
    // The movie header (version 0): after its size and name, flags (4),
    // creation (4), modification (4), time scale (4), then the duration (4).
    const std::string mvhd = "mvhd";
    auto at = std::search(bytes.begin(), bytes.end(), mvhd.begin(), mvhd.end());
    // The name and the five fields after it take 24 bytes, and all must be present.
    if (at == bytes.end() || bytes.end() - at < 24) return {};
    const size_t header = static_cast<size_t>(at - bytes.begin());
    const auto scale = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
    const uint32_t timescale =
        scale(header + 16) << 24 | scale(header + 17) << 16 | scale(header + 18) << 8 | scale(header + 19);
    // The duration counts time scale units: 2.5 s at a scale of 1000 is stored as 2500, bytes 00
    // 00 09 C4.
    const uint32_t duration = static_cast<uint32_t>(seconds * timescale);
    file.clear();
    // A stream that was read needs a seek before it is written; this one also lands on the
    // duration field, 20 bytes past the start of the name.
    file.seekp(static_cast<std::streamoff>(header + 20));
    // MP4 stores its numbers with the high byte first.
    for (int shift : {24, 16, 8, 0}) file.put(static_cast<char>(duration >> shift));
    return file ? path : std::string();
}

std::string makeGarbageFile(const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary);
    // 7919 is odd, so every run of 256 bytes holds each value once. The content is the same on
    // each call.
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 7919) & 0xff));
    return path;
}

bool addExifOrientation(const std::string& path, int orientation) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // Only a file opening with the JPEG start marker is changed; one that is unreadable or too
    // short is refused here, before anything is written.
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xD8)
        return false;
    const unsigned char exif[] = {
        0xFF, 0xE1, 0x00, 0x22, 'E',  'x',  'i',  'f',  0,
        0,    'I',  'I',  0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,  // TIFF header, IFD at 8
        0x01, 0x00,                                            // one entry
        0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, static_cast<unsigned char>(orientation),
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};  // no next IFD
    // The segment goes straight after the two-byte start marker, ahead of the file's other
    // segments.
    bytes.insert(bytes.begin() + 2, std::begin(exif), std::end(exif));
    // The whole file is in memory by now, so it can be truncated and written back in place.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

}  // namespace qv::test
