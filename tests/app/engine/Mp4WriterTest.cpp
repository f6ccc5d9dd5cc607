#include "app/engine/Mp4Writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/Mp4Check.h"

using namespace qv;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/qv-writer-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Frames are red for the first second and blue afterwards; the sound is a
// 440 Hz tone. `end` is the timeline's length in 1/600 s.
void registerSources(int64_t end, int64_t cancelAt = -1) {
    register_graphic_prepare_callback({});
    register_graphic_resolve_callback({});
    static int64_t current = 0;
    register_graphic_render_callback([=](int64_t t) {
        current = t;
        if (cancelAt >= 0 && t == cancelAt) convert_cancel();
        return t >= end;
    });
    register_graphic_readback_callback([](uint8_t* rgba, int w, int h) {
        const bool red = current < 600;
        for (int i = 0; i < w * h; ++i) {
            rgba[i * 4 + 0] = red ? 220 : 20;
            rgba[i * 4 + 1] = 20;
            rgba[i * 4 + 2] = red ? 20 : 220;
            rgba[i * 4 + 3] = 255;
        }
    });
    register_audio_render_callback([](float* l, float* r, int bytes, double position) {
        for (int i = 0; i < bytes / 4; ++i) {
            float s = 0.4f * static_cast<float>(std::sin(2 * M_PI * 440.0 * (position + i) / 44100.0));
            l[i] = s;
            r[i] = s;
        }
    });
}

struct Probe {
    AVFormatContext* fc = nullptr;
    explicit Probe(const std::string& path) { avformat_open_input(&fc, path.c_str(), nullptr, nullptr); }
    ~Probe() { avformat_close_input(&fc); }
};

// Decodes the video frame nearest `seconds` and returns its centre pixel's
// chroma (Cb, Cr).
std::pair<int, int> centreChroma(const std::string& path, double seconds) {
    Probe p(path);
    avformat_find_stream_info(p.fc, nullptr);
    int vi = av_find_best_stream(p.fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVStream* st = p.fc->streams[vi];
    const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(dec);
    avcodec_parameters_to_context(ctx, st->codecpar);
    avcodec_open2(ctx, dec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::pair<int, int> result{-1, -1};
    const int64_t want = static_cast<int64_t>(seconds / av_q2d(st->time_base));
    bool done = false;
    while (!done && av_read_frame(p.fc, pkt) >= 0) {
        if (pkt->stream_index == vi && avcodec_send_packet(ctx, pkt) >= 0) {
            while (avcodec_receive_frame(ctx, frame) >= 0) {
                if (frame->pts >= want) {
                    int cx = frame->width / 4, cy = frame->height / 4;
                    result = {frame->data[1][cy * frame->linesize[1] + cx],
                              frame->data[2][cy * frame->linesize[2] + cx]};
                    done = true;
                    break;
                }
            }
        }
        av_packet_unref(pkt);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return result;
}

// Decodes every video frame and returns its timestamp (stream time base)
// and the luma at the picture's centre, in decoding output order.
std::vector<std::pair<int64_t, int>> frameLumas(const std::string& path) {
    std::vector<std::pair<int64_t, int>> result;
    Probe p(path);
    if (!p.fc || avformat_find_stream_info(p.fc, nullptr) < 0) return result;
    int vi = av_find_best_stream(p.fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (vi < 0) return result;
    AVStream* st = p.fc->streams[vi];
    const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(dec);
    avcodec_parameters_to_context(ctx, st->codecpar);
    avcodec_open2(ctx, dec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) >= 0) {
            const int c = frame->height / 2 * frame->linesize[0] + frame->width / 2;
            result.emplace_back(frame->best_effort_timestamp, frame->data[0][c]);
        }
    };
    while (av_read_frame(p.fc, pkt) >= 0) {
        if (pkt->stream_index == vi && avcodec_send_packet(ctx, pkt) >= 0) drain();
        av_packet_unref(pkt);
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return result;
}

}  // namespace

// The written file must be what the service expects: H.264 baseline 480x480
// at 30 fps and AAC LC stereo 44.1 kHz, with every frame and enough sound,
// its index ahead of its media.
TEST(Mp4Writer, WritesH264AndAacOfTheTimelinesLength) {
    register_ffmpeg();
    convert_reset_cancel();
    TempDir dir;
    const std::string out = (dir.path / "clip.mp4").string();
    registerSources(1200);  // two seconds
    ASSERT_EQ(convert(out), 0) << convert_last_error();
    EXPECT_FALSE(fs::exists(out + ".part"));
    // Its index leads, so that it plays while it loads; every tool reads it without a word.
    EXPECT_TRUE(test::isStreamableAndClean(out));

    Probe p(out);
    ASSERT_NE(p.fc, nullptr);
    ASSERT_GE(avformat_find_stream_info(p.fc, nullptr), 0);
    ASSERT_EQ(p.fc->nb_streams, 2u);
    AVCodecParameters* v = p.fc->streams[0]->codecpar;
    AVCodecParameters* a = p.fc->streams[1]->codecpar;
    EXPECT_EQ(v->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(v->profile, FF_PROFILE_H264_CONSTRAINED_BASELINE);
    EXPECT_EQ(v->level, 41);
    EXPECT_EQ(v->width, 480);
    EXPECT_EQ(v->height, 480);
    EXPECT_EQ(v->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(p.fc->streams[0]->nb_frames, 60);
    AVRational rate = p.fc->streams[0]->r_frame_rate;
    EXPECT_NEAR(av_q2d(rate), 30.0, 0.01);
    EXPECT_EQ(a->codec_id, AV_CODEC_ID_AAC);
    EXPECT_EQ(a->profile, FF_PROFILE_AAC_LOW);
    EXPECT_EQ(a->sample_rate, 44100);
    EXPECT_EQ(a->ch_layout.nb_channels, 2);
    // 1200/600 s of picture; the sound reaches past it by less than a frame.
    double videoSeconds = p.fc->streams[0]->duration * av_q2d(p.fc->streams[0]->time_base);
    double audioSeconds = p.fc->streams[1]->duration * av_q2d(p.fc->streams[1]->time_base);
    EXPECT_NEAR(videoSeconds, 2.0, 0.04);
    EXPECT_GE(audioSeconds, 1.99);
    EXPECT_LT(audioSeconds, 2.0 + 2048.0 / 44100);

    // Red (Cr high) in the first second, blue (Cb high) in the second.
    auto first = centreChroma(out, 0.2);
    auto second = centreChroma(out, 1.5);
    EXPECT_GT(first.second, 180);
    EXPECT_LT(first.first, 120);
    EXPECT_GT(second.first, 180);
    EXPECT_LT(second.second, 120);
}

// A failed or cancelled export must leave no file behind, neither at the
// target nor under the temporary name, and must never report success.
TEST(Mp4Writer, FailuresLeaveNoFile) {
    register_ffmpeg();
    TempDir dir;
    struct Case {
        const char* name;
        int64_t end;
        int64_t cancelAt;
        bool badPath;
        bool cancelFirst;
    } cases[] = {
        {"cancel in the middle", 1200, 400, false, false},
        {"cancel before the first frame", 1200, -1, false, true},
        {"empty timeline", 0, -1, false, false},
        {"unwritable folder", 600, -1, true, false},
    };
    for (const Case& c : cases) {
        convert_reset_cancel();
        if (c.cancelFirst) convert_cancel();
        registerSources(c.end, c.cancelAt);
        const std::string out = c.badPath ? (dir.path / "missing" / "x.mp4").string()
                                          : (dir.path / (std::string(c.name) + ".mp4")).string();
        EXPECT_EQ(convert(out), -1) << c.name;
        EXPECT_FALSE(convert_last_error().empty()) << c.name;
        EXPECT_FALSE(fs::exists(out)) << c.name;
        EXPECT_FALSE(fs::exists(out + ".part")) << c.name;
    }
    convert_reset_cancel();
}

// Frames are encoded on another thread while the next ones are drawn, and
// with the stepped read-back a frame is resolved, fetched after the next one
// has been drawn and delivered after the one after that has been drawn: each
// frame must still carry the picture that was drawn for its own time and
// come out in order with its own timestamp.
TEST(Mp4Writer, EveryFrameKeepsItsOwnPictureAndTime) {
    register_ffmpeg();
    for (const bool stepped : {false, true}) {
        SCOPED_TRACE(stepped ? "resolved, fetched and read in steps" : "read back at once");
        convert_reset_cancel();
        TempDir dir;
        const std::string out = (dir.path / "steps.mp4").string();
        registerSources(1200);
        static int64_t drawn = 0;
        static int64_t resolved = -1;
        static int64_t fetched = -1;
        resolved = fetched = -1;
        register_graphic_render_callback([](int64_t t) {
            drawn = t;
            return t >= 1200;
        });
        if (stepped) {
            // A resolve while the last one waits to be fetched would lose it.
            register_graphic_resolve_callback([] {
                EXPECT_EQ(resolved, -1) << "resolved over a frame not yet fetched";
                resolved = drawn;
            });
            register_graphic_fetch_callback([] {
                fetched = resolved;
                resolved = -1;
            });
        }
        // Grey that grows by 3 per frame: 60 distinct levels.
        register_graphic_readback_callback([stepped](uint8_t* rgba, int w, int h) {
            const int64_t shown = stepped ? fetched : drawn;
            const auto grey = static_cast<uint8_t>(20 + 3 * (shown / 20));
            for (int i = 0; i < w * h; ++i) {
                rgba[i * 4 + 0] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = grey;
                rgba[i * 4 + 3] = 255;
            }
        });
        ASSERT_EQ(convert(out), 0) << convert_last_error();
        register_graphic_resolve_callback({});
        register_graphic_fetch_callback({});

        EXPECT_TRUE(test::isStreamableAndClean(out));
        const auto frames = frameLumas(out);
        ASSERT_EQ(frames.size(), 60u);
        for (size_t i = 0; i < frames.size(); ++i) {
            // yuv420p of limited range: Y = 16 + 219 * grey / 255.
            const double want = 16 + 219.0 * (20 + 3 * static_cast<double>(i)) / 255;
            EXPECT_EQ(frames[i].first, static_cast<int64_t>(i) * 400) << "frame " << i;
            EXPECT_NEAR(frames[i].second, want, 1.5) << "frame " << i;
        }
    }
}

// A cancel while a drawn frame waits to be read back still leaves no file.
TEST(Mp4Writer, CancelWithAFrameWaitingToBeReadLeavesNoFile) {
    register_ffmpeg();
    convert_reset_cancel();
    TempDir dir;
    const std::string out = (dir.path / "cancelled.mp4").string();
    registerSources(1200, 400);
    int resolves = 0;
    register_graphic_resolve_callback([&resolves] { ++resolves; });
    register_graphic_fetch_callback([] {});
    EXPECT_EQ(convert(out), -1);
    register_graphic_resolve_callback({});
    register_graphic_fetch_callback({});
    convert_reset_cancel();
    EXPECT_EQ(convert_last_error(), "cancelled");
    // Frames 0 to 380 were resolved; the cancel came while 400 was drawn and
    // the writer stopped before resolving it.
    EXPECT_EQ(resolves, 20);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out + ".part"));
}
