#pragma once
// The mean colour of a square of several frames of a clip, read by one
// ffmpeg run that decodes the clip once (one run per frame decodes it again
// from its start for every frame).
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/MediaFixtures.h"

namespace qv::test {

// The mean colour (0..1) of the size x size square at (x, y) of the frames
// shown at each of `seconds`, for a clip of `fps` frames a second starting at
// 0, the times at different frames. When the frames cannot all be read,
// every colour is {-1, -1, -1}.
inline std::vector<MeanColour> meanColoursAt(const std::string& dir, const std::string& clip,
                                             const std::vector<double>& seconds, int x, int y, int size,
                                             double fps = 30) {
    std::vector<MeanColour> colours(seconds.size(), MeanColour{-1, -1, -1});
    if (seconds.empty() || size <= 0) return colours;
    std::string pick;
    for (double s : seconds) {
        if (!pick.empty()) pick += "+";
        pick += "eq(n\\," + std::to_string(std::lround(s * fps)) + ")";
    }
    const std::string raw = dir + "/mean-colours.rgb";
    std::filesystem::remove(raw);
    const std::string crop = "crop=" + std::to_string(size) + ":" + std::to_string(size) + ":" + std::to_string(x) +
                             ":" + std::to_string(y);
    // The frames come out in their order in the clip.
    std::vector<size_t> order(seconds.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return seconds[a] < seconds[b]; });
    if (!runFfmpeg("-i '" + clip + "' -an -vf \"select='" + pick + "'," + crop +
                   "\" -vsync 0 -f rawvideo -pix_fmt rgb24 '" + raw + "'"))
        return colours;
    std::ifstream in(raw, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t pixels = static_cast<size_t>(size) * static_cast<size_t>(size);
    const double scale = 255.0 * static_cast<double>(pixels);
    // One frame per time asked for, or none is trusted.
    if (bytes.size() != order.size() * pixels * 3) return colours;
    for (size_t k = 0; k < order.size(); ++k) {
        double sum[3] = {0, 0, 0};
        for (size_t i = 0; i < pixels * 3; ++i) sum[i % 3] += bytes[k * pixels * 3 + i];
        colours[order[k]] = {sum[0] / scale, sum[1] / scale, sum[2] / scale};
    }
    return colours;
}

}  // namespace qv::test
