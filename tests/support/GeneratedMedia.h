#pragma once
// Sample buffers made in memory, as a camera and a microphone deliver them,
// and a probe of written files through the ffprobe command line.
#include <string>
#include <vector>

#include "platform/media/SampleBuffer.h"

namespace qv::test {

// A width x height packed 4:2:2 picture: a gradient moving with `seed` under
// grain drawn from it (busy enough that an encoder uses the bit rate it is
// given), at `pts`, lasting `duration`
// (invalid: the frame says nothing of its length).
SampleBuffer makeNoisePicture(int width, int height, MediaTime pts, MediaTime duration, unsigned seed);
// `frames` frames of a 1 kHz tone as interleaved 16-bit PCM.
SampleBuffer makeToneBuffer(int sampleRate, int channels, int frames, MediaTime pts);

struct ProbedStream {
    std::string codecType;  // "video" or "audio"
    std::string codecName;
    std::string profile;
    int level = 0;
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    long long bitRate = 0;
    double startTime = 0;
    double duration = 0;
};
struct ProbedFile {
    bool ok = false;
    double duration = 0;
    std::vector<ProbedStream> streams;
    const ProbedStream* first(const std::string& type) const;
};
ProbedFile probeFile(const std::string& path);
// The sizes of the first video stream's packets in file order.
std::vector<int> videoPacketSizes(const std::string& path);
// The presentation times, in seconds, of the first video stream's packets
// in file order.
std::vector<double> videoPacketTimes(const std::string& path);

}  // namespace qv::test
