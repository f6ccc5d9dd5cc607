// The photo grid's decoding of big photos: makes a library of large JPEG and
// PNG photos in a temporary folder (with the ffmpeg command line), then
// decodes each one's grid thumbnail and its full-screen picture the way the
// pickers do, and prints one JSON line: the milliseconds of each kind and the
// process's peak memory. Run by hand (a release build):
// photo_decode_bench [--width 6000] [--height 4000] [--count 4].
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "BenchFigures.h"
#include "platform/base/GccFalsePositive.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Image.h"

namespace {

using qv::bench::millisecondsSince;
using qv::bench::peakKilobytes;

}  // namespace

int main(int argc, char** argv) {
    int width = 6000, height = 4000, count = 4;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--width")) width = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--height")) height = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--count")) count = std::atoi(argv[i + 1]);
    }
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("qv-photo-bench-" + std::to_string(::getpid()));
    const fs::path roll = root / "Photos" / qv::PhotoLibrary::kSavedPhotosName;
    fs::create_directories(roll);
    qv::PhotoLibrary::setMediaRoot(root.string());
    // Made by the ffmpeg command line, so this process's peak is the decoding's alone.
    for (int i = 0; i < count; ++i) {
        QV_GCC_FALSE_POSITIVE("-Wrestrict")  // std::string's inlined copy, GCC bug 105329
        const std::string file = (roll / ("p" + std::to_string(i) + (i % 2 == 0 ? ".jpg" : ".png"))).string();
        QV_GCC_FALSE_POSITIVE_END
        const std::string command = "ffmpeg -loglevel error -f lavfi -i testsrc2=s=" + std::to_string(width) + "x" +
                                    std::to_string(height) + " -frames:v 1 -y '" + file + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "ffmpeg could not make %s\n", file.c_str());
            return 2;
        }
    }
    const long before = peakKilobytes();
    double thumbnails = 0, fullScreen = 0;
    int decoded = 0;
    for (const auto& entry : fs::directory_iterator(roll)) {
        auto asset = qv::PhotoLibrary::assetForFile(entry.path().string());
        if (!asset) continue;
        auto start = std::chrono::steady_clock::now();
        decoded += asset->thumbnail() != nullptr;
        thumbnails += millisecondsSince(start);
        start = std::chrono::steady_clock::now();
        decoded += asset->defaultRepresentation().fullScreenImage() != nullptr;
        fullScreen += millisecondsSince(start);
    }
    std::printf(
        "{\"photos\":%d,\"width\":%d,\"height\":%d,\"decoded\":%d,\"thumbnail_ms\":%.1f,"
        "\"full_screen_ms\":%.1f,\"peak_mb_before\":%.1f,\"peak_mb\":%.1f}\n",
        count, width, height, decoded, thumbnails / count, fullScreen / count, before / 1024.0,
        peakKilobytes() / 1024.0);
    fs::remove_all(root);
    return decoded == 2 * count ? 0 : 1;
}
