// Frames through the media layer's picture paths, as recording and the
// editor's exports drive them. A test clip (640x480, 30 fps, --seconds long,
// made with the ffmpeg command line) is
//   read:   decoded by the asset reader into packed 4:2:2 pictures;
//   record: read, turned a quarter, mirrored and appended to an H.264 writer;
//   export: exported by the export session through a laid-out video
//           composition (a quarter turn into 480x480).
// Each stage runs --rounds times; prints one JSON line with each stage's
// median frames per second and the peak resident memory.
//
//   media_frames_bench [--seconds 2] [--rounds 3]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/Composition.h"
#include "platform/media/ExportSession.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/SampleBufferImage.h"
#include "platform/media/VideoComposition.h"

using namespace qv;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string makeClip(const std::filesystem::path& folder, int seconds) {
    const std::string path = (folder / "clip.mp4").string();
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=640x480:r=30:d=" +
        std::to_string(seconds) + " -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

// Frames per second of one pass; 0 on failure.
double readPass(const std::string& clip, bool record, const std::string& out) {
    auto reader = AssetReader::assetReaderWithPath(clip);
    if (!reader || !reader->firstTrack(MediaType::Video)) return 0;
    auto* output = reader->addOutput(*reader->firstTrack(MediaType::Video));
    std::shared_ptr<AssetWriter> writer;
    std::shared_ptr<AssetWriterInput> input;
    if (record) {
        std::filesystem::remove(out);
        writer = AssetWriter::assetWriterWithPath(out, "mp4");
        VideoOutputSettings settings;
        settings.width = 480;
        settings.height = 640;
        settings.averageBitRate = 2'000'000;
        input = AssetWriterInput::videoInput(settings);
        input->setExpectsMediaDataInRealTime(true);
        writer->addInput(input);
        if (!writer->startWriting()) return 0;
        writer->startSessionAtSourceTime(MediaTime::zero());
    }
    if (!reader->startReading()) return 0;
    const auto start = Clock::now();
    long frames = 0;
    while (auto sample = output->copyNextSampleBuffer()) {
        if (record) {
            auto turned = turnedVideoSampleBuffer(*sample, 1);
            auto mirrored = mirroredVideoSampleBuffer(*turned);
            if (!input->appendSampleBuffer(*mirrored)) return 0;
        }
        ++frames;
    }
    if (record) {
        input->markAsFinished();
        if (!writer->finishWriting()) return 0;
    }
    const double seconds = since(start);
    return seconds > 0 ? frames / seconds : 0;
}

double exportPass(const std::string& clip, const std::string& out, int seconds) {
    auto asset = MediaAsset::open(clip);
    if (!asset) return 0;
    auto composition = Composition::compositionWithAsset(*asset);
    VideoComposition layout;
    layout.renderWidth = 480;
    layout.renderHeight = 480;
    layout.frameDuration = MediaTime::make(1, 30);
    // A quarter turn clockwise, scaled so the short side fills the render.
    layout.layerTransform = AffineTransform{0, 1, -1, 0, 480, 0};
    auto session = ExportSession::exportSessionWithAsset(composition, ExportPresetHighestQuality);
    if (!session) return 0;
    std::filesystem::remove(out);
    session->setOutputURL(out);
    session->setOutputFileType(FileTypeMPEG4);
    session->setVideoComposition(layout);
    const auto start = Clock::now();
    std::atomic<bool> done{false};
    session->exportAsynchronouslyWithCompletionHandler([&] { done = true; });
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double elapsed = since(start);
    if (session->status() != ExportSession::Status::Completed) {
        std::fprintf(stderr, "media_frames_bench: export failed: %s\n", session->error().c_str());
        return 0;
    }
    return elapsed > 0 ? 30.0 * seconds / elapsed : 0;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 2, rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
        else if (arg == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: media_frames_bench [--seconds 2] [--rounds 3]\n");
            return 2;
        }
    }
    char pattern[] = "/tmp/media-frames-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::filesystem::path scratch = pattern;
    const std::string clip = makeClip(scratch, seconds);
    if (clip.empty()) {
        std::fprintf(stderr, "media_frames_bench: cannot make the test clip\n");
        return 1;
    }
    std::vector<double> read, record, exported;
    for (int r = 0; r < rounds; ++r) {
        read.push_back(readPass(clip, false, ""));
        record.push_back(readPass(clip, true, (scratch / "record.mp4").string()));
        exported.push_back(exportPass(clip, (scratch / "export.mp4").string(), seconds));
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("{\"read_fps\": %.1f, \"record_fps\": %.1f, \"export_fps\": %.1f, \"peak_mb\": %.1f}\n", median(read),
                median(record), median(exported), usage.ru_maxrss / 1024.0);
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    const bool failed = median(read) <= 0 || median(record) <= 0 || median(exported) <= 0;
    return failed ? 1 : 0;
}
