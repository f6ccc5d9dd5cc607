// The engine's per-frame costs at the export size (480x480): decoding a clip
// frame to NV12, turning its planes into textures, and resolving and reading
// back a drawn frame.
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/engine/ExportBuffers.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/TextureCache.h"
#include "platform/media/VideoFrameReader.h"

namespace {

std::string clipPath() {
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() / "qv-bench-480.mp4").string();
        const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                                    "testsrc=s=480x480:r=30:d=4 -c:v libx264 -preset veryfast -pix_fmt yuv420p '" +
                                    p + "'";
        return std::system(command.c_str()) == 0 ? p : std::string();
    }();
    return path;
}

void BM_DecodeFrame(benchmark::State& state) {
    auto reader = qv::VideoFrameReader::open(clipPath());
    if (!reader) {
        state.SkipWithError("no clip");
        return;
    }
    for (auto _ : state) {
        auto frame = reader->copyNextFrame();
        if (!frame) {
            state.PauseTiming();
            reader = qv::VideoFrameReader::open(clipPath());
            state.ResumeTiming();
            continue;
        }
        benchmark::DoNotOptimize(frame->luma.data());
    }
}
BENCHMARK(BM_DecodeFrame);

void BM_UploadNv12Planes(benchmark::State& state) {
    auto context = qv::GLContext::create();
    qv::GLContextScope scope(context);
    qv::TextureCache cache(context);
    std::vector<uint8_t> luma(480 * 480, 100), chroma(240 * 240 * 2, 128);
    for (auto _ : state) {
        auto y = cache.createTexture(luma.data(), 480, 480, 480, qv::PlaneFormat::R8);
        auto uv = cache.createTexture(chroma.data(), 240, 240, 480, qv::PlaneFormat::RG8);
        y.reset();
        uv.reset();
        cache.flush();
    }
    glFinish();
}
BENCHMARK(BM_UploadNv12Planes);

void BM_ResolveAndReadBack(benchmark::State& state) {
    auto context = qv::GLContext::create();
    qv::GLContextScope scope(context);
    qv::scene_build_buffer(480, 480);
    std::vector<uint8_t> pixels(480 * 480 * 4);
    for (auto _ : state) {
        qv::scene_prepare_sample_buffer();
        glClearColor(0.2f, 0.4f, 0.6f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        qv::scene_resolve_buffer(480, 480, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    qv::scene_destroy_buffer();
}
BENCHMARK(BM_ResolveAndReadBack);

}  // namespace

BENCHMARK_MAIN();
