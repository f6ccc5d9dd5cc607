/*
 * Checks a written MP4 twice over: by walking its top-level boxes by hand, and by letting ffmpeg
 * decode the whole file and collecting what it prints. isStreamableAndClean joins both as one test
 * assertion and starts the costly ffmpeg run only once the box order has passed.
 */
#include "support/Mp4Check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/wait.h>

namespace qv::test {

namespace {

uint64_t bigEndian(const unsigned char* bytes, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

// `path` quoted for the shell.
std::string quoted(const std::string& path) {
    // Inside single quotes the shell takes each character literally except the quote itself, so
    // that one closes, escapes and reopens: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : " ") + item;
    return out;
}

}  // namespace

std::vector<std::string> topLevelBoxes(const std::string& path) {
    std::vector<std::string> boxes;
    std::ifstream in(path, std::ios::binary);
    if (!in) return boxes;
    in.seekg(0, std::ios::end);
    const uint64_t size = static_cast<uint64_t>(in.tellg());
    uint64_t at = 0;
    while (at < size) {
        unsigned char head[16];
        in.seekg(static_cast<std::streamoff>(at));
        // A box may be as short as its 8-byte header, so near the end of the file fewer than 16
        // bytes are enough.
        const uint64_t available = std::min<uint64_t>(16, size - at);
        if (available < 8 || !in.read(reinterpret_cast<char*>(head), static_cast<std::streamsize>(available))) {
            boxes.push_back("damaged");
            break;
        }
        uint64_t length = bigEndian(head, 4);
        uint64_t header = 8;
        if (length == 1) {  // a 64-bit size follows the type
            if (available < 16) {
                boxes.push_back("damaged");
                break;
            }
            length = bigEndian(head + 8, 8);
            header = 16;
        } else if (length == 0) {  // up to the end of the file
            length = size - at;
        }
        // The type is listed before its length is judged, so a cut-off media box shows as "mdat",
        // "damaged".
        boxes.emplace_back(reinterpret_cast<const char*>(head + 4), 4);
        // Comparing with what is left, not adding to `at`, cannot overflow on a huge 64-bit
        // length. The lower bound makes each step at least 8 bytes, so the walk ends.
        if (length < header || length > size - at) {
            boxes.push_back("damaged");
            break;
        }
        at += length;
    }
    return boxes;
}

std::string ffmpegComplaints(const std::string& path) {
    const std::string command = "ffmpeg -nostdin -hide_banner -v error -i " + quoted(path) + " -f null - 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return "ffmpeg could not be started\n";
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe.get())) > 0) text.append(chunk, n);
    // release() takes the stream from the unique_ptr, so it is closed once and its status can be
    // read here. That is a wait status: exit code 1 appears as 256.
    const int status = pclose(pipe.release());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        text += "ffmpeg ended with status " + std::to_string(status) + "\n";
    return text;
}

::testing::AssertionResult isStreamableAndClean(const std::string& path) {
    const std::vector<std::string> boxes = topLevelBoxes(path);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    if (boxes.empty() || boxes.front() != "ftyp" || moov == boxes.end() || moov > mdat ||
        std::find(boxes.begin(), boxes.end(), "damaged") != boxes.end())
        return ::testing::AssertionFailure()
               << path << ": top-level boxes [" << joined(boxes) << "], wanted ftyp first and moov ahead of mdat";
    const std::string complaints = ffmpegComplaints(path);
    if (!complaints.empty()) return ::testing::AssertionFailure() << path << ": ffmpeg -v error says:\n" << complaints;
    return ::testing::AssertionSuccess();
}

}  // namespace qv::test
