// One whole export through the engine, as the post screen starts it: a clip
// on the timeline, a theme read for it, engineConvert and the wait for the
// finish notification. Prints one JSON line: frames written, wall seconds,
// frames per second, the peak resident memory of the process, and the CPU
// seconds (user and system, all threads) the process took before the export
// was asked for (loading its libraries and the GL driver, reading the clip
// and the theme: in the application all of that is done when the recorder
// opens) and while the export ran, and the wall seconds from the process's
// start to the export's (the same setting up, with the libraries' and the
// driver's loading, which are one at a time), with the moments on the way:
// main entered (the libraries linked at start loaded), the media libraries
// open, the clip read, the GL context ready (its driver loaded), all from the
// process's start (read in the kernel's ticks, a hundredth of a second).
//
//   export_bench [--input CLIP] [--out OUT.mp4] [--effect EFFECT.XML]
//
// Without --input a 10-second 480x480 test pattern with a tone is made with
// the ffmpeg command line; without --effect the built-in theme "阳光" is read.
//
// The engine is made without a preview. In the application the engine and
// its preview are made as the recorder opens, long before an export, and the
// preview's buffers and their warm-up on the context's making thread are no
// part of an export; made here just before it, they would put about 10 MB
// and the warm-up's time, which the export waits for, into its figures.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "app/engine/LEAnimeEngine.h"
#include "platform/base/Bundle.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/ProcessMemory.h"
#include "platform/base/PropertyList.h"
#include "platform/base/RunLoop.h"
#include "platform/gl/GLContext.h"
#include "platform/media/MediaLibraries.h"

namespace {

struct FrameCounter : qv::ProgressDelegate {
    long calls = 0;
    void encodingProgress(float) override { ++calls; }
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall seconds since the kernel started this process (its start time is
// kept in clock ticks since boot, a hundredth of a second here); -1 when
// it cannot be read.
double secondsSinceStart() {
    std::ifstream file("/proc/self/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold spaces; the fields after it are counted from 3.
    const auto nameEnd = stat.rfind(')');
    const long ticks = sysconf(_SC_CLK_TCK);
    if (nameEnd == std::string::npos || ticks <= 0) return -1;
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string skipped;
    for (int field = 3; field < 22; ++field) fields >> skipped;
    unsigned long long started = 0;
    if (!(fields >> started)) return -1;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - static_cast<double>(started) / ticks;
}

int usage() {
    std::fprintf(stderr, "usage: export_bench [--input CLIP] [--out OUT.mp4] [--effect EFFECT.XML]\n");
    return 2;
}

std::string defaultEffect() {
    const auto list = qv::Bundle::main().pathForResource("localThemeConfig", "plist");
    if (!list) return {};
    const auto themes = qv::PropertyList::readFile(*list);
    const qv::PlistValue* item = themes ? themes->find("阳光") : nullptr;
    const qv::PlistValue* xml = item ? item->find("xml") : nullptr;
    if (!xml || !xml->string()) return {};
    return qv::Bundle::main().pathForResource(*xml->string(), "XML").value_or("");
}

std::string makeTestClip(const std::filesystem::path& folder) {
    const std::string path = (folder / "pattern.mp4").string();
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=480x480:r=30:d=10 "
        "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 -c:v libx264 -preset veryfast "
        "-pix_fmt yuv420p -c:a aac -ac 2 -shortest '" +
        path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    const double wallMain = secondsSinceStart();
    // As the application does first thing: its threads share the allocator's
    // arenas.
    qv::limitAllocatorArenas(qv::kAllocatorArenas);
    // However main ends, the process first waits for a GL driver still
    // loading on a context's own thread.
    struct WaitForGL {
        ~WaitForGL() { qv::GLContext::waitForCreations(); }
    } waitForGL;
    std::string input, out, effect;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        if (arg == "--input") input = argv[++i];
        else if (arg == "--out") out = argv[++i];
        else if (arg == "--effect") effect = argv[++i];
        else return usage();
    }
    std::filesystem::path scratch;
    if (input.empty() || out.empty()) {
        char pattern[] = "/tmp/export-bench-XXXXXX";
        if (!mkdtemp(pattern)) return 1;
        scratch = pattern;
    }
    if (input.empty()) input = makeTestClip(scratch);
    if (out.empty()) out = (scratch / "out.mp4").string();
    if (effect.empty()) effect = defaultEffect();
    if (input.empty() || effect.empty()) {
        std::fprintf(stderr, "export_bench: %s\n", input.empty() ? "no input clip" : "no effect file");
        return 1;
    }

    // As the application does at its start, long before an export: the media
    // libraries open, with every function of them looked up, before the
    // engine's GL context starts loading its driver. Reading the clip then
    // waits for the loader no more and runs beside the driver's loading.
    qv::openMediaLibraries();
    const double wallMedia = secondsSinceStart();
    auto engine = qv::LEAnimeEngine::create(0);
    engine->addVideoGroup({input}, 0);
    const double wallClip = secondsSinceStart();
    // The effect's reading waits for the context's making first thing:
    // waited for here, the driver's loading shows apart from the reading.
    if (engine->context()) (void)engine->context()->failure();
    const double wallGL = secondsSinceStart();
    engine->engineParse(effect, std::filesystem::path(effect).parent_path().string(), 0);
    if (!engine->hasThemeScene(0)) {
        std::fprintf(stderr, "export_bench: effect rejected: %s\n", engine->lastParseError().c_str());
        return 1;
    }
    auto counter = std::make_shared<FrameCounter>();
    engine->setProgressDelegate(counter);

    int finished = 0, failed = 0;
    auto& centre = qv::NotificationCenter::defaultCenter();
    qv::ObserverToken a =
        centre.addObserver(qv::LEEncodingFinishNotificationName, [&](const qv::Notification&) { ++finished; });
    qv::ObserverToken b =
        centre.addObserver(qv::LEEncodingFailedNotificationName, [&](const qv::Notification&) { ++failed; });
    const double cpuBefore = cpuSeconds();
    const double wallBefore = secondsSinceStart();
    const auto start = std::chrono::steady_clock::now();
    engine->engineConvert(out);
    qv::RunLoop::main().runUntil([&] { return finished + failed > 0; }, 3600);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuExport = cpuSeconds() - cpuBefore;
    if (finished != 1) {
        std::fprintf(stderr, "export_bench: the export failed\n");
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The writer asks for one frame more than it writes: the call that finds the end.
    const long frames = counter->calls > 0 ? counter->calls - 1 : 0;
    std::printf(
        "{\"frames\": %ld, \"seconds\": %.3f, \"fps\": %.2f, \"peak_mb\": %.1f, \"cpu_before_export_s\": %.3f, "
        "\"cpu_export_s\": %.3f, \"wall_before_export_s\": %.2f, \"wall_main_s\": %.2f, \"wall_media_s\": %.2f, "
        "\"wall_clip_s\": %.2f, \"wall_gl_s\": %.2f}\n",
        frames, seconds, seconds > 0 ? frames / seconds : 0.0, usage.ru_maxrss / 1024.0, cpuBefore, cpuExport,
        wallBefore, wallMain, wallMedia, wallClip, wallGL);
    std::error_code ignored;
    if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
    return 0;
}
