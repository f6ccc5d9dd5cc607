#pragma once
// Reads a whole sound file (or the first sound track of a clip) into two
// planes of 32-bit float samples at the file's own sample rate. A mono file
// is duplicated into both planes. A file that cannot be opened or decoded
// gives no frames and a sample rate of 0.
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct DecodedAudio {
    double sampleRate = 0;
    int64_t fileLengthFrames = 0;  // the length the file declares, 0 when unknown
    std::vector<float> left;
    std::vector<float> right;
    size_t frameCount() const { return left.size(); }
};

class AudioFileReader {
public:
    // Reads at most maxFrames frames.
    static DecodedAudio read(const std::string& path, int64_t maxFrames);
};

}  // namespace qv
