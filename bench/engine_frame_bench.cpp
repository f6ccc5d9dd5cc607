// The engine's per-frame costs at the export size (480x480): decoding a clip
// frame to NV12, turning its planes into textures, and resolving and reading
// back a drawn frame; and what a large effect costs to read and to draw, by
// the number of objects its loop stamps out (the figures behind the effect
// reader's work bound).
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/ExportBuffers.h"
#include "app/engine/Expression.h"
#include "app/engine/GLEffectGraphics.h"
#include "app/engine/Parser.h"
#include "app/engine/Scene.h"
#include "app/engine/SceneDraw.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/TextureCache.h"
#include "platform/media/VideoFrameReader.h"

namespace {

// Makes the test clip once: the static is filled on the first call, and later calls return the
// same path without running ffmpeg again. This matters because BM_DecodeFrame calls it again each
// time it reopens the clip. The clip holds 4 s at 30 fps, 120 frames. When the ffmpeg command
// fails the path is empty.
std::string clipPath() {
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() / "qv-bench-480.mp4").string();
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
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
        // No frame means the clip has run out. Opening it again is kept out of the timing, though
        // this pass still counts as an iteration that decoded nothing, about one in 121.
        if (!frame) {
            state.PauseTiming();
            reader = qv::VideoFrameReader::open(clipPath());
            state.ResumeTiming();
            continue;
        }
        // Using the pointer keeps the compiler from dropping the frame as unused.
        benchmark::DoNotOptimize(frame->luma.data());
    }
}
BENCHMARK(BM_DecodeFrame);

void BM_UploadNv12Planes(benchmark::State& state) {
    auto context = qv::GLContext::create();
    qv::GLContextScope scope(context);
    qv::TextureCache cache(context);
    // A plain NV12 frame: one luma byte per pixel, and a half-size chroma plane of two bytes per
    // pixel. A chroma row is 240 * 2 = 480 bytes, so both planes are passed with a stride of 480.
    std::vector<uint8_t> luma(480 * 480, 100), chroma(240 * 240 * 2, 128);
    for (auto _ : state) {
        auto y = cache.createTexture(luma.data(), 480, 480, 480, qv::PlaneFormat::R8);
        auto uv = cache.createTexture(chroma.data(), 240, 240, 480, qv::PlaneFormat::RG8);
        // Both textures are let go before the flush, so the loop holds none of this round's as the
        // cache is flushed.
        y.reset();
        uv.reset();
        cache.flush();
    }
    // Runs after the timed loop has ended, so the figure is the cost of issuing the uploads, not
    // of waiting for the GPU.
    glFinish();
}
BENCHMARK(BM_UploadNv12Planes);

void BM_ResolveAndReadBack(benchmark::State& state) {
    auto context = qv::GLContext::create();
    qv::GLContextScope scope(context);
    // Built once outside the loop, so a round pays only for preparing, clearing, resolving and
    // reading back. The clear stands in for a drawn scene.
    qv::scene_build_buffer(480, 480);
    std::vector<uint8_t> pixels(480 * 480 * 4);
    for (auto _ : state) {
        qv::scene_prepare_sample_buffer();
        glClearColor(0.2f, 0.4f, 0.6f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        qv::scene_resolve_buffer(480, 480, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    // Must come before the function returns, while the scope still keeps the context current.
    qv::scene_destroy_buffer();
}
BENCHMARK(BM_ResolveAndReadBack);

// A particle effect of the kind packages bring: `count` instances of a small
// textured quad, each placed by its instance number, with two passes, a
// fading uniform and a keyframed drift, each active for two seconds of the
// ten. About 3.3 KB of text whatever the count.
std::string particleEffect(int count) {
    const std::string vertex =
        "attribute vec4 position;\nattribute vec2 atexcoord;\nuniform mat4 modelview;\nuniform mat4 projection;\n"
        "uniform int offscreen;\nvarying vec2 uv;\nvoid main() {\n  uv = atexcoord;\n"
        "  gl_Position = projection * modelview * position;\n"
        "  if (offscreen == 1) gl_Position.y = -gl_Position.y;\n}\n";
    // The dot is solid within 0.3 of the quad's centre and gone at 0.5. Colour is multiplied by
    // the alpha here, and glow brightens the colour alone.
    const std::string fragment =
        "precision mediump float;\nvarying vec2 uv;\nuniform float alpha;\nuniform float glow;\n"
        "void main() {\n  float d = distance(uv, vec2(0.5, 0.5));\n"
        "  float a = alpha * (1.0 - smoothstep(0.3, 0.5, d));\n"
        "  gl_FragColor = vec4(vec3(1.0, 0.95, 0.8) * a * (1.0 + glow), a);\n}\n";
    // Both expressions spread the instances over about -1 to 0.98. Instance 100 gives x = 3 *
    // 0.0206 - 1 = -0.938 and y = 77 * 0.0225 - 1 = 0.7325. As 97 and 89 share no factor, a place
    // comes up again only after 8633 instances.
    std::string x = "(l%97*0.0206-1)";
    std::string y = "(l*7%89*0.0225-1)";
    std::string quad;
    // Each row is an x offset, a y offset and the two texture coordinates. The corners run round
    // the quad's edge, as the triangle fan needs.
    const char* corners[4][4] = {
        {"", "", "0", "0"}, {"+0.04", "", "1", "0"}, {"+0.04", "+0.04", "1", "1"}, {"", "+0.04", "0", "1"}};
    for (auto& c : corners) quad += x + c[0] + ";" + y + c[1] + ";0;1;" + c[2] + ";" + c[3] + "; ";
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<effect ortho=\"true\" blend=\"enabled\" depth=\"disabled\">\n"
        "  <scene objects=\"" +
        std::to_string(count) +
        "\"/>\n"
        "  <engine shaders=\"2\" programs=\"1\">\n"
        "    <shader order=\"0\" type=\"vertex\">" +
        vertex +
        "</shader>\n"
        "    <shader order=\"1\" type=\"fragment\">" +
        fragment +
        "</shader>\n"
        "    <program order=\"0\" vertex=\"0\" fragment=\"1\" samplers=\"0\" uniforms=\"2\">\n"
        "      <uniform order=\"0\" name=\"alpha\"/>\n      <uniform order=\"1\" name=\"glow\"/>\n"
        "    </program>\n  </engine>\n"
        "  <loop count=\"" +
        std::to_string(count) +
        "\" sequence=\"0;\">\n"
        "    <object vertex=\"4\" filters=\"2\" actions=\"1\" childs=\"0\" range_loc=\"l%5*1200;\" "
        "range_length=\"l%5*1200+1200;\" width=\"320\" height=\"320\" order=\"l;\">\n"
        "      <vertex>" +
        quad + "</vertex>\n";
    // The two passes differ only in their order number. Alpha rises during the first half of an
    // instance's 1200 units and glow during the second: instance 7 has 7 % 5 = 2, so it is active
    // from 2400 to 3600, with alpha moving until 3000 and glow after it.
    for (int f = 0; f < 2; ++f)
        text += "      <filter order=\"" + std::to_string(f) +
                "\" program_index=\"0\" draw_mode=\"triangle_fan\" inputs=\"0\" interpolates=\"2\" uniforms=\"2\" "
                "output_index=\"\">\n"
                "        <interpolate order=\"0\" uniform_index=\"0\" curve=\"linear\" param=\"0\" from=\"0\" to=\"1\" "
                "start=\"l%5*1200;\" end=\"l%5*1200+600;\"/>\n"
                "        <interpolate order=\"1\" uniform_index=\"1\" curve=\"bezier\" param=\"0.5\" from=\"0\" "
                "to=\"0.5\" start=\"l%5*1200+600;\" end=\"l%5*1200+1200;\"/>\n"
                "      </filter>\n";
    // Three keyframes of four numbers each, spread by instance: number 7 drifts from 0;0 through
    // 0;0.05 to 0.07;0.1.
    text +=
        "      <matrix order=\"0\" type=\"translate\" curve=\"linear\" param=\"0\" vectors=\"3\" "
        "start=\"l%5*1200;\" end=\"l%5*1200+1200;\">0;0;0;0; l%7*0.01;0.05;0;0; l%11*0.01;0.1;0;0;</matrix>\n"
        "    </object>\n  </loop>\n</effect>\n";
    return text;
}

// Needs a current GL context, which both callers set up first. On failure it returns null and, if
// asked, fills in the parser's error. The caller owns the scene and hands it to scene_free. The
// 6000 given to 't' equals five activity slots of 1200.
std::unique_ptr<qv::scene> readEffect(const std::string& text, std::string* error = nullptr) {
    qv::setup_variable('i', 0);
    qv::setup_variable('t', 6000);
    auto reader = qv::parser<char>::fromText(text, "/tmp");
    reader.setGraphics(std::make_shared<qv::GLEffectGraphics>());
    if (!reader.parse()) {
        if (error) *error = reader.error();
        return nullptr;
    }
    return reader.takeScene();
}

void BM_ReadLargeEffect(benchmark::State& state) {
    auto context = qv::GLContext::create();
    qv::GLContextScope scope(context);
    const std::string text = particleEffect(static_cast<int>(state.range(0)));
    state.counters["bytes"] = static_cast<double>(text.size());
    for (auto _ : state) {
        std::string error;
        auto s = readEffect(text, &error);
        if (!s) {
            // SkipWithError does not leave a range-for loop by itself, so the return is needed.
            state.SkipWithError(("rejected: " + error).c_str());
            return;
        }
        // Freeing is not part of reading. The glFinish lets the GL work left over complete before
        // the clock runs again, so it is not charged to the next read.
        state.PauseTiming();
        qv::scene_free(std::move(s));
        glFinish();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadLargeEffect)->Arg(1000)->Arg(6000)->Arg(16384)->Unit(benchmark::kMillisecond);

// One exported frame of the effect: played, drawn into the export target and
// finished (not read back), a fifth of its objects active.
void BM_DrawLargeEffect(benchmark::State& state) {
    auto context = qv::GLContext::create();
    qv::GLContextScope scope(context);
    std::string error;
    auto s = readEffect(particleEffect(static_cast<int>(state.range(0))), &error);
    if (!s) {
        state.SkipWithError(("rejected: " + error).c_str());
        return;
    }
    qv::scene_build_buffer(480, 480);
    int64_t t = 0;
    for (auto _ : state) {
        qv::scene_prepare_sample_buffer();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        qv::scene_play(*s, t);
        qv::scene_draw(*s, true);
        // Inside the loop, so the GPU's drawing is part of the time measured.
        glFinish();
        // Steps of 20 go round the 6000 units in 300 frames. At any moment one value of l % 5 is
        // active: at 2500, the instances where it is 2.
        t = (t + 20) % 6000;
    }
    qv::scene_destroy_buffer();
    qv::scene_free(std::move(s));
}
BENCHMARK(BM_DrawLargeEffect)->Arg(1000)->Arg(6000)->Arg(16384)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
