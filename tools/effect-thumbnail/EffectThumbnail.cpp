// Draws the frame of an effect at one moment, as the export draws it, over a
// clip or over photos, and writes it scaled down to a square PNG:
//
//   qvideo-effect-thumbnail --effect FILE.XML (--clip CLIP | --photo PNG...)
//                           [--at SECONDS] [--size PIXELS] [--scale S] --out FILE.png
//
// Exits 0 when the picture is written; otherwise says why on stderr and
// exits 1 (2 for bad arguments). The picture is averaged down from the
// 480x480 frame, box by box.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/engine/ExportBuffers.h"
#include "app/engine/LEAnimeEngine.h"
#include "app/engine/LEMediaCodec.h"
#include "platform/base/SanitizerOptions.h"
#include "platform/gl/GLContext.h"
#include "platform/ui/Image.h"

namespace {

constexpr int kFrame = 480;

int usage(const char* why) {
    std::fprintf(stderr,
                 "qvideo-effect-thumbnail: %s\nusage: qvideo-effect-thumbnail --effect FILE.XML "
                 "(--clip CLIP | --photo PNG...) [--at SECONDS] [--size PIXELS] [--scale S] --out FILE.png\n",
                 why);
    return 2;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "qvideo-effect-thumbnail: %s\n", why.c_str());
    return 1;
}

// Averages the frame (RGBA rows from the top) down to size x size opaque
// premultiplied ARGB: each output pixel the mean of the source pixels its box
// covers, partly covered ones weighted by their share.
std::vector<uint32_t> boxScale(const std::vector<uint8_t>& rgba, int size) {
    std::vector<uint32_t> out(static_cast<size_t>(size) * size);
    const double step = static_cast<double>(kFrame) / size;
    for (int oy = 0; oy < size; ++oy) {
        const double y0 = oy * step, y1 = y0 + step;
        for (int ox = 0; ox < size; ++ox) {
            const double x0 = ox * step, x1 = x0 + step;
            double sum[3] = {0, 0, 0}, weight = 0;
            for (int y = static_cast<int>(y0); y < static_cast<int>(std::ceil(y1)) && y < kFrame; ++y) {
                const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
                for (int x = static_cast<int>(x0); x < static_cast<int>(std::ceil(x1)) && x < kFrame; ++x) {
                    const double w = wy * (std::min<double>(x + 1, x1) - std::max<double>(x, x0));
                    const uint8_t* p = &rgba[(static_cast<size_t>(y) * kFrame + x) * 4];
                    for (int k = 0; k < 3; ++k) sum[k] += w * p[k];
                    weight += w;
                }
            }
            uint32_t c[3];
            for (int k = 0; k < 3; ++k) c[k] = static_cast<uint32_t>(std::lround(sum[k] / weight));
            out[static_cast<size_t>(oy) * size + ox] = 0xFF000000u | (c[0] << 16) | (c[1] << 8) | c[2];
        }
    }
    return out;
}

}  // namespace

// In the sanitizer build: see SanitizerOptions.h.
extern "C" const char* __lsan_default_options() { return QV_LSAN_THREAD_LOCAL_OPTIONS; }

int main(int argc, char** argv) {
    // However main ends, the process first waits for a GL driver still
    // loading on a context's own thread.
    struct WaitForGL {
        ~WaitForGL() { qv::GLContext::waitForCreations(); }
    } waitForGL;
    std::string effect, clip, out;
    std::vector<std::string> photos;
    double at = 0.5, scale = 2;
    int size = 118;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage(("missing value after " + arg).c_str());
        const std::string value = argv[++i];
        if (arg == "--effect") effect = value;
        else if (arg == "--clip") clip = value;
        else if (arg == "--photo") photos.push_back(value);
        else if (arg == "--out") out = value;
        else if (arg == "--at") at = std::atof(value.c_str());
        else if (arg == "--size") size = std::atoi(value.c_str());
        else if (arg == "--scale") scale = std::atof(value.c_str());
        else return usage(("unknown argument " + arg).c_str());
    }
    if (effect.empty() || out.empty() || clip.empty() == photos.empty())
        return usage("needs an effect, an output and a clip or photos");
    if (size < 1 || size > kFrame || !(at >= 0) || !(scale > 0)) return usage("size, time or scale out of range");

    int status = 0;
    {
        auto engine = qv::LEAnimeEngine::create();
        if (!engine->context()) return fail("no GL context");
        if (!clip.empty()) {
            engine->addVideoGroup({clip}, 0);
        } else {
            std::vector<std::shared_ptr<qv::Image>> pictures;
            for (const std::string& path : photos) {
                std::string error;
                auto picture = qv::Image::fromFile(path, &error);
                if (!picture) return fail(path + ": " + error);
                pictures.push_back(picture);
            }
            engine->addImageGroup(pictures, 0);
        }
        engine->engineParse(effect, std::filesystem::path(effect).parent_path().string(), 0);
        if (!engine->hasThemeScene(0)) return fail(effect + ": " + engine->lastParseError());

        std::vector<uint8_t> rgba(static_cast<size_t>(kFrame) * kFrame * 4, 0);
        {
            qv::GLContextScope scope(engine->context());
            if (!scope || !qv::scene_build_buffer(kFrame, kFrame)) return fail("no frame buffer");
            qv::scene_prepare_sample_buffer();
            const bool ended = engine->updateTexture(qv::MediaTime::make(std::llround(at * 600), 600), true);
            qv::scene_resolve_buffer(kFrame, kFrame, rgba.data());
            qv::scene_destroy_buffer();
            if (ended) status = fail("the timeline ends before " + std::to_string(at) + " s");
        }
        if (status == 0) {
            auto picture = qv::Image::fromPixels(size, size, boxScale(rgba, size), scale);
            const std::vector<uint8_t> png = picture ? picture->pngData() : std::vector<uint8_t>{};
            std::ofstream file(out, std::ios::binary | std::ios::trunc);
            if (png.empty() ||
                !file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size())))
                status = fail("cannot write " + out);
        }
    }
    qv::LEMediaCodec::waitForDecodingThreads(10);
    return status;
}
