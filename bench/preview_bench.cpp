// The editing screen's preview as a person sees it: a 10-second 480x480
// clip with a theme (and its music), optionally a built-in border and a
// placed watermark over it, played on the real display link and run loop,
// headless. Prints one JSON line:
//   presented  frames the preview showed
//   expected   display-link ticks the playing time allows (30 per second)
//   dropped    ticks that found no new frame ready (missed, or not presented
//              although the round had not ended), the stalled ones among them
//   stalled    ticks that found the frame drawn ahead not yet finished by GL
//              half a tick on (a busy machine) and so showed and drew nothing
//   repeats    ticks past a round's end of the repeating timeline that
//              showed nothing new by design (the round's end seen late), so
//              counted here and not as dropped
//   sync_ms    p50, p99 and max of how far the play time of the frame shown
//              at a tick is from the clip's sound at that tick (the sample
//              its sound has reached), in milliseconds
//   p99_ms     99th percentile of the time one tick's frame took
//   peak_mb    the process's peak resident memory
//   stages     p50, p99 and max in milliseconds of each stage of a tick:
//              late (the tick fired after its time), decode (the decoding
//              thread's work for the frames taken, done ahead of the tick),
//              wait (the tick waiting for a decoded frame), upload, draw,
//              readback (resolve and read-back, with the wait for GL to
//              finish drawing), present (pixels into the view's picture),
//              tick (the whole tick)
//   slowest    the stages of the slowest tick, in milliseconds, and at which
//              tick it came (counting from 0)
//
//
// With --window the same preview is played twice in the one run, first
// headless, then in a window of the application's window host (SDL) on the
// display of $DISPLAY (a virtual one, Xvfb, will do), which draws and shows
// the whole window about 60 times a second beside the preview's ticks; with
// --rounds N the pair is played N times. Each play prints its line, whose
// "mode" says which ("headless" or "window"), and a last line sums them up
// mode by mode: plays, frames presented, expected and dropped, and the worst
// p99 of a tick.
//
// The run fails (status 1, the reason on stderr) when the preview cannot be
// made (no GL) or a play presented no frame or a picture that stood still
// (half its frames or more showing the play time of the one before).
//
// preview_bench [--theme NAME] [--border NAME] [--watermark NAME] [--seconds S]
//               [--window] [--rounds N]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/editing/ImageCropView.h"
#include "app/editing/LEThemeTab.h"
#include "app/editing/VideoProcessViewController.h"
#include "app/engine/FrameTimes.h"
#include "app/engine/LEAnimeEngine.h"
#include "app/engine/LEAudioFile.h"
#include "app/engine/LEGLView.h"
#include "app/engine/VPModelManager.h"
#include "platform/base/Json.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Sandbox.h"
#include "platform/base/SteadyClock.h"
#include "platform/gl/DisplayLink.h"
#include "platform/gl/GLContext.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SdlHost.h"
#include "platform/ui/Window.h"

namespace {

using namespace qv;

std::string makeClip(double seconds) {
    const std::string p = (std::filesystem::temp_directory_path() / "qv-preview-bench-480.mp4").string();
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=s=480x480:r=30:d=" +
        std::to_string(seconds) + " -f lavfi -i sine=frequency=440:sample_rate=44100:d=" + std::to_string(seconds) +
        " -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest '" + p + "'";
    return std::system(command.c_str()) == 0 ? p : std::string();
}

Json itemNamed(const Json& list, const std::string& name) {
    for (const auto& item : list)
        if (item.is_object() && item.value("name", std::string()) == name) return item;
    return Json();
}

int64_t indexNamed(const Json& list, const std::string& name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].is_object() && list[i].value("name", std::string()) == name) return static_cast<int64_t>(i);
    return -1;
}

// One tick's stages in milliseconds, in the order they are printed.
struct TickStages {
    double late = 0, decode = 0, wait = 0, upload = 0, draw = 0, readback = 0, present = 0, tick = 0;
};

constexpr const char* kStageNames[] = {"late", "decode", "wait", "upload", "draw", "readback", "present", "tick"};

double stage(const TickStages& t, size_t i) {
    const double values[] = {t.late, t.decode, t.wait, t.upload, t.draw, t.readback, t.present, t.tick};
    return values[i];
}

std::string stagesJson(const std::vector<TickStages>& ticks) {
    std::string out = "{";
    for (size_t i = 0; i < std::size(kStageNames); ++i) {
        std::vector<double> v;
        v.reserve(ticks.size());
        for (const auto& t : ticks) v.push_back(stage(t, i));
        std::sort(v.begin(), v.end());
        auto at = [&](double q) {
            return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(v.size() * q))];
        };
        char item[160];
        std::snprintf(item, sizeof item, "%s\"%s\":{\"p50\":%.2f,\"p99\":%.2f,\"max\":%.2f}", i ? "," : "",
                      kStageNames[i], at(0.5), at(0.99), v.empty() ? 0 : v.back());
        out += item;
    }
    return out + "}";
}

std::string slowestJson(const std::vector<TickStages>& ticks) {
    if (ticks.empty()) return "{}";
    const auto slowest = std::max_element(ticks.begin(), ticks.end(),
                                          [](const TickStages& a, const TickStages& b) { return a.tick < b.tick; });
    std::string out = "{\"at\":" + std::to_string(slowest - ticks.begin());
    for (size_t i = 0; i < std::size(kStageNames); ++i) {
        char item[64];
        std::snprintf(item, sizeof item, ",\"%s\":%.2f", kStageNames[i], stage(*slowest, i));
        out += item;
    }
    return out + "}";
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// What one play of the preview gave.
struct Play {
    uint64_t presented = 0, expected = 0, dropped = 0, stalled = 0, repeats = 0;
    // Frames presented that showed another play time than the one before.
    uint64_t moved = 0;
    double p99 = 0;
};

// Plays the engine's timeline from zero for `seconds` on a display link of
// the preview's rate, prints its line and gives its figures.
Play play(LEAnimeEngine& engine, double seconds, const char* mode) {
    // The engine's own link is paused; this link of the same rate drives the
    // same per-tick work, timed.
    engine.engineStop();
    engine.setRepeats(true);
    engine.enginePlay();
    engine.displayLink()->setPaused(true);
    // Where the engine's round began, as near as the bench can tell: the
    // engine's play time is measured from a moment just before this.
    double roundStart = RunLoop::main().now();
    const double roundLength = engine.timeSum().seconds();
    auto preview = engine.preview();
    std::vector<double> frameMs;
    std::vector<TickStages> stages;
    frameMs.reserve(static_cast<size_t>(seconds * 30) + 16);
    stages.reserve(static_cast<size_t>(seconds * 30) + 16);
    uint64_t ticks = 0, dropped = 0, stalled = 0, repeats = 0;
    uint64_t moved = 0;
    MediaTime lastShown = MediaTime::invalid();
    std::vector<double> syncMs;
    syncMs.reserve(static_cast<size_t>(seconds * 30) + 16);
    auto link = DisplayLink::create([&](DisplayLink& l) {
        ++ticks;
        uint64_t before = preview->presentedFrameCount();
        const uint64_t stalledBefore = engine.stalledTickCount();
        const double late = RunLoop::main().now() - l.timestamp();
        auto start = std::chrono::steady_clock::now();
        engine.engineRender(l);
        auto end = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        const bool presented = preview->presentedFrameCount() != before;
        frameMs.push_back(ms);
        const FrameTimes& f = engine.lastFrameTimes();
        stages.push_back(TickStages{late * 1e3, f.decode * 1e3, f.wait * 1e3, f.upload * 1e3, f.draw * 1e3,
                                    f.readback * 1e3, f.present * 1e3, ms});
        if (presented) {
            if (engine.shownTime() != lastShown) ++moved;
            lastShown = engine.shownTime();
            // The clip's sound as far as the audio graph has taken it (a
            // slice of the output ahead of what is heard).
            // Both go round with the timeline: at a round's end the sound's
            // rewind lands in its next slice, so the two are compared on
            // that circle.
            const auto& sound = engine.audioFile();
            if (sound && sound->audioDesc().sampleRate > 0 && engine.shownTime().isValid()) {
                double apart = engine.shownTime().seconds() - sound->copiedSample() / sound->audioDesc().sampleRate;
                if (roundLength > 0) apart -= roundLength * std::round(apart / roundLength);
                syncMs.push_back(std::abs(apart) * 1e3);
            }
            return;
        }
        if (engine.stalledTickCount() != stalledBefore) {
            ++stalled;
            ++dropped;
            return;
        }
        // A round ends on the first tick at or past its length; a tick of
        // interval's slack covers the moment between the engine's start of
        // the round and the bench's.
        if (RunLoop::main().now() - roundStart >= roundLength - 1.0 / 30) {
            ++repeats;
            roundStart = RunLoop::main().now();
        } else {
            ++dropped;
        }
    });
    link->setFrameInterval(2);
    // The link's ticks fall due every 1/30 s from here; the run lasts half an
    // interval past the last one due within the seconds asked, so that the
    // loop's own deadline never races that tick. A tick due but never fired
    // (skipped because the one before ran late) counts as dropped.
    const double phase = RunLoop::main().now();
    const uint64_t presentedBefore = preview->presentedFrameCount();
    const uint64_t expected = static_cast<uint64_t>(std::floor(seconds * 30 + 1e-6));
    RunLoop::main().runUntil([&] { return ticks >= expected; }, phase + (expected + 0.5) / 30 - RunLoop::main().now());
    link->invalidate();
    engine.engineStop();

    if (expected > ticks) dropped += expected - ticks;
    std::sort(frameMs.begin(), frameMs.end());
    Play result;
    result.presented = preview->presentedFrameCount() - presentedBefore;
    result.expected = expected;
    result.dropped = dropped;
    result.stalled = stalled;
    result.repeats = repeats;
    result.moved = moved;
    result.p99 =
        frameMs.empty() ? 0 : frameMs[std::min(frameMs.size() - 1, static_cast<size_t>(frameMs.size() * 0.99))];
    std::sort(syncMs.begin(), syncMs.end());
    auto syncAt = [&](double q) {
        return syncMs.empty() ? 0 : syncMs[std::min(syncMs.size() - 1, static_cast<size_t>(syncMs.size() * q))];
    };
    std::printf(
        "{%s%s%s\"presented\":%llu,\"expected\":%llu,\"dropped\":%llu,\"stalled\":%llu,\"repeats\":%llu,"
        "\"p99_ms\":%.2f,\"sync_ms\":{\"p50\":%.1f,\"p99\":%.1f,\"max\":%.1f},"
        "\"peak_mb\":%.1f,\"stages\":%s,\"slowest\":%s}\n",
        mode ? "\"mode\":\"" : "", mode ? mode : "", mode ? "\"," : "",
        static_cast<unsigned long long>(result.presented), static_cast<unsigned long long>(expected),
        static_cast<unsigned long long>(dropped), static_cast<unsigned long long>(stalled),
        static_cast<unsigned long long>(repeats), result.p99, syncAt(0.5), syncAt(0.99),
        syncMs.empty() ? 0 : syncMs.back(), peakMegabytes(), stagesJson(stages).c_str(), slowestJson(stages).c_str());
    std::fflush(stdout);
    return result;
}

// The plays of one mode, summed up.
struct Total {
    int plays = 0;
    uint64_t presented = 0, expected = 0, dropped = 0;
    double worstP99 = 0;
    void add(const Play& p) {
        ++plays;
        presented += p.presented;
        expected += p.expected;
        dropped += p.dropped;
        worstP99 = std::max(worstP99, p.p99);
    }
    std::string json() const {
        char text[200];
        std::snprintf(text, sizeof text,
                      "{\"plays\":%d,\"presented\":%llu,\"expected\":%llu,\"dropped\":%llu,\"worst_p99_ms\":%.2f}",
                      plays, static_cast<unsigned long long>(presented), static_cast<unsigned long long>(expected),
                      static_cast<unsigned long long>(dropped), worstP99);
        return text;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // However main ends, the process first waits for a GL driver still
    // loading on a context's own thread.
    struct WaitForGL {
        ~WaitForGL() { qv::GLContext::waitForCreations(); }
    } waitForGL;
    std::string theme = "阳光", border, watermark;
    double seconds = 10;
    bool inWindow = false;
    int rounds = 1;
    for (int i = 1; i < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--window") {
            inWindow = true;
            --i;  // takes no value
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", flag.c_str());
            return 2;
        }
        if (flag == "--theme") theme = argv[i + 1];
        else if (flag == "--rounds") rounds = std::atoi(argv[i + 1]);
        else if (flag == "--border") border = argv[i + 1];
        else if (flag == "--watermark") watermark = argv[i + 1];
        else if (flag == "--seconds") seconds = std::atof(argv[i + 1]);
        else {
            std::fprintf(stderr, "unknown flag %s\n", flag.c_str());
            return 2;
        }
    }
    if (seconds <= 0) seconds = 10;
    if (rounds < 1) rounds = 1;
    Sandbox::useTemporaryRoot();
    RunLoop::main().setClock(std::make_shared<SteadyClock>());
    const std::string clip = makeClip(10);
    if (clip.empty()) {
        std::fprintf(stderr, "cannot make the clip (ffmpeg)\n");
        return 1;
    }

    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    auto editor = std::make_shared<VideoProcessViewController>();
    editor->videoPath = clip;
    auto nav = std::make_shared<NavigationController>(editor);
    window->setRootViewController(nav);
    RunLoop::main().drain();

    auto catalogue = VPModelManager::sharedVPModelManager();
    if (!theme.empty()) {
        int64_t index = indexNamed(editor->themeTab()->themeScroller()->list(), theme);
        if (index < 0) {
            std::fprintf(stderr, "no theme named %s\n", theme.c_str());
            return 2;
        }
        editor->choosedTab(0, index);
    }
    LEAnimeEngine& engine = LEAnimeEngine::sharedInstance();
    // Without GL there is nothing to measure: the run fails, saying why.
    if (const std::string failure = engine.glFailure(); !failure.empty()) {
        std::fprintf(stderr, "preview_bench: the preview cannot be made: %s\n", failure.c_str());
        return 1;
    }
    // One decoration layer on the engine: the border, with the placed
    // watermark drawn over it.
    std::shared_ptr<Image> layer;
    if (!border.empty()) {
        Json item = itemNamed(catalogue->GetResourceListByName(107), border);
        auto file = catalogue->GetWaterMarkImage(item);
        layer = file ? Image::fromFile(*file) : nullptr;
        if (!layer) {
            std::fprintf(stderr, "no border named %s\n", border.c_str());
            return 2;
        }
    }
    if (!watermark.empty()) {
        Json item = itemNamed(catalogue->GetResourceListByName(202), watermark);
        if (!item.is_object()) {
            std::fprintf(stderr, "no watermark named %s\n", watermark.c_str());
            return 2;
        }
        editor->DecoratorViewChosed(item, 202);
        auto placed = editor->cropView()->finishCropping();
        if (layer && placed) {
            Size size = placed->size();
            GraphicsContext ctx(size, false, 1);
            ctx.drawImage(*layer, Rect(0, 0, size.width, size.height));
            ctx.drawImage(*placed, Rect(0, 0, size.width, size.height));
            layer = ctx.makeImage();
        } else {
            layer = placed;
        }
    }
    if (layer) engine.engineAddWatermark(layer);
    // The editor starts its own play of what was chosen over the loop's next
    // turns; it is let begin before the timed plays stop it, so that it
    // never runs beside one of them.
    if (!RunLoop::main().runUntil([&] { return engine.running(); }, 30)) {
        std::fprintf(stderr, "the editor's preview did not start\n");
        return 1;
    }

    // A play that presented nothing, or whose picture stood still (the same
    // play time frame after frame), measured nothing: the run fails.
    auto measuredNothing = [](const Play& p) { return p.presented == 0 || p.moved * 2 < p.presented; };
    auto presentedNothing = [] {
        std::fprintf(stderr, "preview_bench: a play presented no frame, or its picture did not move\n");
        return 1;
    };
    if (!inWindow) return measuredNothing(play(engine, seconds, nullptr)) ? presentedNothing() : 0;
    bool anyEmpty = false;
    Total headless, windowed;
    for (int round = 0; round < rounds; ++round) {
        const Play alone = play(engine, seconds, "headless");
        headless.add(alone);
        anyEmpty = anyEmpty || measuredNothing(alone);
        // The application's window host on the editor's window: its frame
        // timer draws and shows the window while the preview plays.
        SdlHost host(window);
        std::string error;
        if (!host.open("preview_bench", &error)) {
            std::fprintf(stderr, "cannot open a window (%s); --window needs a display (Xvfb will do)\n", error.c_str());
            return 1;
        }
        host.pumpOnce();
        const Play shown = play(engine, seconds, "window");
        windowed.add(shown);
        anyEmpty = anyEmpty || measuredNothing(shown);
        host.close();
    }
    std::printf("{\"summary\":{\"headless\":%s,\"window\":%s}}\n", headless.json().c_str(), windowed.json().c_str());
    return anyEmpty ? presentedNothing() : 0;
}
