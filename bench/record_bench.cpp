// Records through TKRecorder in real time as the recording screen does: a
// session of at most 10 seconds writing DIR/clip.mp4, segments of the given
// lengths with one second between them, then the merge. Prints one JSON
// line: the segments' probed durations, appended and skipped buffers, the
// merged clip's duration, the merge time and the peak memory. With
// --stall-camera the camera is held back that many seconds half-way through
// each segment, as on a device too busy for it.
//
//   record_bench --out DIR [--camera FILE] [--segments 3,2.5,4.5]
//                [--screen-height 480|568] [--stall-camera SECONDS]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/capture/TKRecordSession.h"
#include "app/capture/TKRecorder.h"
#include "platform/base/DeviceProfile.h"
#include "platform/base/Json.h"
#include "platform/base/RunLoop.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/MediaAsset.h"

using namespace qv;

namespace {

// Takes the recorder's callbacks while main waits on the run loop: ended and completed are what
// those waits poll, and the four buffer counts go straight into the JSON line.
struct Counts : TKRecorderDelegate {
    std::atomic<int64_t> videoAppended{0}, videoSkipped{0}, audioAppended{0}, audioSkipped{0};
    std::atomic<int> ended{0};
    std::atomic<bool> completed{false};
    std::vector<std::string> errors;
    void recorderDidAppendVideoSampleBuffer(TKRecorder&, TKRecordSession&) override { ++videoAppended; }
    void recorderDidSkipVideoSampleBuffer(TKRecorder&, TKRecordSession&) override { ++videoSkipped; }
    void recorderDidAppendAudioSampleBuffer(TKRecorder&, TKRecordSession&) override { ++audioAppended; }
    void recorderDidSkipAudioSampleBuffer(TKRecorder&, TKRecordSession&) override { ++audioSkipped; }
    void recorderDidEndRecordSegment(TKRecorder&, TKRecordSession&, int64_t, const ErrorRef& e) override {
        // The error is stored before ended is raised, so once main sees the higher count, that
        // segment's error is already in the list.
        if (e) errors.push_back(e->localizedDescription);
        ++ended;
    }
    void recorderDidCompleteRecordSession(TKRecorder&, TKRecordSession&) override { completed = true; }
};

// Status 2 marks a bad command line, apart from the 1 that a failed merge or segment gives.
int usage() {
    std::cerr << "usage: record_bench --out DIR [--camera FILE] [--segments 3,2.5,4.5] [--screen-height 480|568]"
                 " [--stall-camera SECONDS]\n";
    return 2;
}

// Waits by turning the main run loop rather than sleeping, so work queued there still runs. The
// steady clock ends the wait; the extra second is only a backstop behind it.
void runFor(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    RunLoop::main().runUntil([&] { return std::chrono::steady_clock::now() >= until; }, seconds + 1);
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, camera;
    // The default lengths add up to 3 + 2.5 + 4.5 = 10 seconds, exactly the session's limit, so
    // the last segment may end either by its own time or by the session completing.
    std::vector<double> segments{3, 2.5, 4.5};
    double screenHeight = 568;
    double stall = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Steps i past the value so that the loop doesn't take it for a flag. A missing value
        // gives an empty string, which every option but --camera ends up refusing: as an empty
        // path or list, or as the number 0.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--out") {
            out = next();
        } else if (a == "--camera") {
            camera = next();
        } else if (a == "--segments") {
            segments.clear();
            std::stringstream list(next());
            for (std::string item; std::getline(list, item, ',');) {
                char* end = nullptr;
                const double v = std::strtod(item.c_str(), &end);
                // An item with no number at its start, such as the empty one in "3,,4", leaves end
                // where it began.
                if (end == item.c_str() || v <= 0) return usage();
                segments.push_back(v);
            }
        } else if (a == "--stall-camera") {
            stall = std::atof(next().c_str());
            // Written as a negation so that a NaN is refused along with zero and negative values.
            if (!(stall > 0)) return usage();
        } else if (a == "--screen-height") {
            screenHeight = std::atof(next().c_str());
            if (screenHeight != 480 && screenHeight != 568) return usage();
        } else {
            return usage();
        }
    }
    if (out.empty() || segments.empty()) return usage();
    std::filesystem::create_directories(out);

    DeviceProfile profile;
    profile.screenHeight = screenHeight;
    DeviceProfile::setCurrent(profile);
    if (!camera.empty()) CaptureDevice::defaultDeviceWithMediaType(MediaType::Video)->setSourceFile(camera);

    auto counts = std::make_shared<Counts>();
    auto recorder = TKRecorder::recorder();
    recorder->setDelegate(counts);
    recorder->setSessionPreset(AVCaptureSessionPresetHigh);
    recorder->openSession(nullptr);
    recorder->startRunningSession();

    auto session = TKRecordSession::recordSession();
    // 100000 units of 1/10000 second, which is 10 seconds.
    session->suggestedMaxRecordDuration = MediaTime::make(100000, 10000);
    session->outputUrl = out + "/clip.mp4";
    recorder->setRecordSession(session);
    runFor(0.5);  // the camera warms up

    for (size_t i = 0; i < segments.size() && !counts->completed; ++i) {
        if (i > 0) runFor(1.0);
        // Read before recording starts, since the segment can end by itself before the wait below
        // begins; that wait looks for a count above this one.
        const int endedBefore = counts->ended;
        recorder->record();
        const auto start = std::chrono::steady_clock::now();
        const auto until = start + std::chrono::duration<double>(segments[i]);
        // The stall starts half-way, so a 3 second segment is held back from 1.5 seconds on. The
        // segment's end stays counted from start, so the stall doesn't lengthen it.
        if (stall > 0) {
            const auto halfway = start + std::chrono::duration<double>(segments[i] / 2);
            RunLoop::main().runUntil([&] { return counts->completed || std::chrono::steady_clock::now() >= halfway; },
                                     segments[i]);
            recorder->captureSession()->stall(MediaType::Video, MediaTime::makeWithSeconds(stall, 600));
        }
        RunLoop::main().runUntil([&] { return counts->completed || std::chrono::steady_clock::now() >= until; },
                                 segments[i] + 1);
        // A session that completed during the segment gets no pause; either way the segment's end
        // is awaited before the next one starts.
        if (!counts->completed) recorder->pause();
        RunLoop::main().runUntil([&] { return counts->ended > endedBefore; }, 30);
    }
    recorder->endRunningSession();

    std::vector<double> durations, pictures, sounds;
    // The latest end among the audio ranges, or 0 for a clip without sound.
    auto soundEnd = [](const MediaAsset& asset) {
        double end = 0;
        for (const auto& range : asset.audioTrackTimeRanges()) end = std::max(end, range.end().seconds());
        return end;
    };
    // Measured from the written files, with picture and sound ends kept apart, so a segment whose
    // picture stops before its sound shows up in the figures.
    for (const auto& path : session->recordSegments()) {
        const auto asset = MediaAsset::open(path);
        durations.push_back(asset->duration().seconds());
        pictures.push_back(asset->latestVideoEnd().seconds());
        sounds.push_back(soundEnd(*asset));
    }

    // Stands until the callback replaces it, so a merge that hasn't answered within 300 seconds is
    // reported as failed. An empty string means success.
    std::string mergeError = "not finished";
    const auto mergeStart = std::chrono::steady_clock::now();
    session->mergeRecordSegments([&](ErrorRef e) { mergeError = e ? e->localizedDescription : ""; });
    RunLoop::main().runUntil([&] { return mergeError != "not finished"; }, 300);
    const double mergeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - mergeStart).count();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    nlohmann::json j;
    j["segments"] = durations;
    j["segment_pictures"] = pictures;
    j["segment_sounds"] = sounds;
    j["recorded_duration"] = session->currentRecordDuration().seconds();
    j["video_appended"] = counts->videoAppended.load();
    j["video_skipped"] = counts->videoSkipped.load();
    j["audio_appended"] = counts->audioAppended.load();
    j["audio_skipped"] = counts->audioSkipped.load();
    j["merged_duration"] = MediaAsset::open(out + "/clip.mp4")->duration().seconds();
    j["merge_seconds"] = mergeSeconds;
    // Linux gives ru_maxrss in kilobytes, so 204800 becomes 200 MB.
    j["peak_mb"] = usage.ru_maxrss / 1024.0;
    std::cout << j.dump() << std::endl;
    recorder->setRecordSession(nullptr);
    if (!mergeError.empty()) {
        std::cerr << "merge failed: " << mergeError << "\n";
        return 1;
    }
    // Segment errors don't stop the run: the figures are already printed, and only the exit status
    // tells of them.
    for (const auto& e : counts->errors) std::cerr << "segment error: " << e << "\n";
    return counts->errors.empty() ? 0 : 1;
}
