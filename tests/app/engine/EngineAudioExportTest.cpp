#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/engine/EngineGLTestSupport.h"
#include "app/engine/EngineTestSupport.h"
#include "app/engine/ExportBuffers.h"
#include "app/engine/LEAnimeEngine.h"
#include "app/engine/PrelinkedPrograms.h"
#include "app/engine/LEGLView.h"
#include "app/engine/LEMediaCodec.h"
#include "app/engine/LEAudioFile.h"
#include "app/engine/Mp4Writer.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioSession.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/Bundle.h"
#include "platform/base/ManualClock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/gl/GLContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/SdlTestSupport.h"
#include "support/MediaFixtures.h"
#include "support/Mp4Check.h"
#include "support/SoundServer.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

const std::string kEffects = std::string(qv::test::sourceDir()) + "/tests/app/engine/effects";

struct Slice {
    std::vector<float> left, right;
    AudioBufferList list;
    explicit Slice(uint32_t frames) : left(frames, 9.0f), right(frames, 9.0f) {
        list.mNumberBuffers = 2;
        list.mBuffers[0] = {1, frames * 4, left.data()};
        list.mBuffers[1] = {1, frames * 4, right.data()};
    }
    bool zero() const {
        for (float v : left)
            if (v != 0.0f) return false;
        for (float v : right)
            if (v != 0.0f) return false;
        return true;
    }
};

// A clip of `seconds` with a tone under a colour pattern.
std::string clipWithSound(const std::string& dir, double seconds) {
    const std::string path = dir + "/sound.mp4";
    char args[512];
    std::snprintf(args, sizeof args,
                  "-f lavfi -i color=c=red:size=64x64:rate=30:duration=%g -f lavfi -i "
                  "sine=frequency=440:sample_rate=44100:duration=%g -c:v libx264 -pix_fmt yuv420p -c:a aac "
                  "-shortest \"%s\"",
                  seconds, seconds, path.c_str());
    return test::runFfmpeg(args) ? path : std::string();
}

class EngineAudioTest : public test::EngineTest {
protected:
    void SetUp() override {
        AudioSession::sharedInstance().reset();
        test::EngineTest::SetUp();
    }
    void TearDown() override {
        test::EngineTest::TearDown();
        AudioSession::sharedInstance().reset();
    }
    // Pulls one slice of `frames` from `bus`; answers whether it was flagged silent.
    bool pull(uint32_t bus, uint32_t frames, Slice& slice) {
        uint32_t flags = 0;
        EXPECT_EQ(engine->renderListener(flags, {}, bus, frames, slice.list), 0);
        return (flags & kAudioUnitRenderAction_OutputIsSilence) != 0;
    }

    test::ScratchDir dir;
};

// The music loops: the slice that would cross its end is silent and the next
// one starts past the beginning by what was left over.
TEST_F(EngineAudioTest, MusicLoopsWithASilentCrossingSlice) {
    const std::string music = test::makeToneWav(dir.path(), "music.wav", 44100, 2.5, 2);
    ASSERT_FALSE(music.empty());
    engine->addMusic(music);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !engine->musicLoading(); }, 30));
    ASSERT_TRUE(engine->audioTrack());
    engine->audioTrack()->setPlayableSample(100000);
    for (uint32_t start = 0; start <= 98304; start += 1024) {
        ASSERT_EQ(engine->audioTrack()->copiedSample(), start);
        Slice s(1024);
        ASSERT_FALSE(pull(0, 1024, s)) << start;
    }
    Slice crossing(1024);
    EXPECT_TRUE(pull(0, 1024, crossing));
    EXPECT_TRUE(crossing.zero());
    EXPECT_EQ(engine->audioTrack()->copiedSample(), 352u);
    Slice next(1024);
    EXPECT_FALSE(pull(0, 1024, next));
    EXPECT_FALSE(next.zero());
}

// The clip's sound ends in silence and stays there; muting silences it
// without stopping its position, so unmuting stays in step with the picture.
TEST_F(EngineAudioTest, ClipSoundEndsInSilenceAndMuteKeepsStep) {
    const std::string clip = clipWithSound(dir.path(), 1.0);
    ASSERT_FALSE(clip.empty());
    engine->addVideoGroup({clip}, 0);
    ASSERT_TRUE(engine->audioFile());
    ASSERT_GT(engine->audioFile()->playableSample(), 1000u);

    engine->audioFile()->setPlayableSample(1000);
    Slice a(512), b(512), c(512);
    EXPECT_FALSE(pull(1, 512, a));
    EXPECT_TRUE(pull(1, 512, b));
    EXPECT_EQ(engine->audioFile()->copiedSample(), 1000u);
    EXPECT_TRUE(pull(1, 512, c));
    EXPECT_EQ(engine->audioFile()->copiedSample(), 1000u);

    engine->audioFile()->setPlayableSample(40000);
    engine->audioFile()->setCopiedSample(0);
    engine->engineMute();
    Slice muted(1024);
    EXPECT_TRUE(pull(1, 1024, muted));
    EXPECT_TRUE(muted.zero());
    EXPECT_EQ(engine->audioFile()->copiedSample(), 1024u);
    engine->engineUnmute();
    Slice loud(1024);
    EXPECT_FALSE(pull(1, 1024, loud));
    EXPECT_EQ(engine->audioFile()->copiedSample(), 2048u);
}

// Without any track both buses take the default format and give silence; a
// track of no samples never divides by its length.
TEST_F(EngineAudioTest, MissingTracksGiveSilence) {
    AudioStreamBasicDescription bus0, bus1;
    engine->busFormats(44100, bus0, bus1);
    EXPECT_EQ(bus0.mSampleRate, 44100);
    EXPECT_EQ(bus1.mSampleRate, 44100);
    EXPECT_EQ(bus0.mFormatFlags, 41u);
    EXPECT_EQ(bus1.mChannelsPerFrame, 2u);
    Slice s0(256), s1(256);
    EXPECT_TRUE(pull(0, 256, s0));
    EXPECT_TRUE(pull(1, 256, s1));
    EXPECT_TRUE(s0.zero() && s1.zero());

    const std::string music = test::makeToneWav(dir.path(), "music.wav", 22050, 0.5, 1);
    engine->addMusic(music);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !engine->musicLoading(); }, 30));
    engine->audioTrack()->setPlayableSample(0);
    Slice s2(256);
    EXPECT_TRUE(pull(0, 256, s2));
}

// The preview plays its sound through a live graph while it runs, and lets
// the session go when it stops.
TEST_F(EngineAudioTest, PreviewRunsALiveGraphUntilStopped) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 1);
    engine->addVideoGroup({clip}, 0);
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    engine->enginePlay();
    ASSERT_NE(engine->audioGraph(), nullptr);
    EXPECT_TRUE(engine->audioGraph()->isRunning());
    EXPECT_EQ(engine->mergeUnit(), nullptr) << "the preview's graph is a live mixer, not the export's merger";
    EXPECT_TRUE(AudioSession::sharedInstance().isActive());
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::CategoryPlayback);
    engine->enginePause();
    EXPECT_EQ(engine->audioGraph(), nullptr);
    EXPECT_FALSE(AudioSession::sharedInstance().isActive());
    engine->enginePlay();
    EXPECT_NE(engine->audioGraph(), nullptr);
    engine->engineStop();
    EXPECT_EQ(engine->audioGraph(), nullptr);
}

// A song is decoded off the main thread: until it is in, the play goes on
// without music; it joins where the picture is, in the running graph. Of
// several asked while one decodes only the last joins, and removing the
// music drops one still decoding.
TEST_F(EngineAudioTest, MusicDecodedWhilePlayingJoinsWhereThePictureIs) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 3);
    engine->addVideoGroup({clip}, 0);
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    engine->enginePlay();
    RunLoop::main().advance(1.0);
    ASSERT_TRUE(engine->running());

    engine->addMusic(test::makeToneWav(dir.path(), "first.wav", 44100, 4.0, 2));
    engine->addMusic(test::makeToneWav(dir.path(), "second.wav", 44100, 2.0, 2));
    EXPECT_TRUE(engine->musicLoading()) << "the result comes back through the main loop";
    EXPECT_FALSE(engine->audioTrack());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !engine->musicLoading(); }, 30));
    ASSERT_TRUE(engine->audioTrack());
    EXPECT_EQ(engine->audioTrack()->playableSample(), 88200u) << "the song asked last";
    ASSERT_NE(engine->audioGraph(), nullptr);
    EXPECT_TRUE(engine->audioGraph()->isRunning());
    // One second in (the graph may have pulled a few slices since).
    EXPECT_GE(engine->audioTrack()->copiedSample(), 44100u);
    EXPECT_LT(engine->audioTrack()->copiedSample(), 66150u);
    // Nothing else arrives later.
    RunLoop::main().advance(0.2);
    EXPECT_EQ(engine->audioTrack()->playableSample(), 88200u);

    engine->addMusic(test::makeToneWav(dir.path(), "third.wav", 44100, 1.0, 2));
    engine->addMusic("");
    EXPECT_FALSE(engine->musicLoading());
    EXPECT_FALSE(engine->audioTrack());
    RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_FALSE(engine->audioTrack()) << "a song removed while decoding never joins";
    engine->engineStop();
}

// Guards against a silent preview at the window: while the SDL host shows a
// window the live graph plays through SDL's sound device (its dummy driver
// here), whose audio thread pulls the mixed music; without the window the
// next preview is back on the null output.
TEST_F(EngineAudioTest, PreviewInAWindowPlaysThroughTheSoundDevice) {
    prepareOffscreenSdl();
    setEnvironment("SDL_AUDIODRIVER", "dummy");
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 1);
    engine->addVideoGroup({clip}, 0);
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    engine->addMusic(test::makeToneWav(dir.path(), "music.wav", 44100, 0.5, 2));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !engine->musicLoading(); }, 30));
    {
        SdlHost host;
        std::string error;
        ASSERT_TRUE(host.open("qvideo", &error)) << error;
        EXPECT_EQ(AudioOutput::chosenKind(), AudioOutputKind::Device);
        engine->enginePlay();
        ASSERT_NE(engine->audioGraph(), nullptr);
        EXPECT_EQ(engine->audioGraph()->outputKind(), AudioOutputKind::Device);
        std::mutex m;
        std::condition_variable cv;
        uint64_t loud = 0;
        engine->audioGraph()->setOutputObserver([&](const float* left, const float*, uint32_t frames) {
            std::lock_guard<std::mutex> lock(m);
            for (uint32_t i = 0; i < frames; ++i)
                if (std::fabs(left[i]) > 0.01f) ++loud;
            cv.notify_all();
        });
        {
            std::unique_lock<std::mutex> lock(m);
            EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return loud >= 4096; }))
                << "the device pulled " << loud << " loud frames";
        }
        engine->engineStop();
        EXPECT_EQ(engine->audioGraph(), nullptr);
    }
    EXPECT_EQ(AudioOutput::chosenKind(), AudioOutputKind::Null);
    engine->enginePlay();
    ASSERT_NE(engine->audioGraph(), nullptr);
    EXPECT_EQ(engine->audioGraph()->outputKind(), AudioOutputKind::Null);
    engine->engineStop();
    setEnvironment("SDL_AUDIODRIVER", nullptr);
}

// Guards against an editor's preview that is silent at the desktop: its
// music and its clip's sound, mixed by the live graph, reach a sound server
// (the test's own, on a null sink) and are heard there.
TEST_F(EngineAudioTest, PreviewSoundIsHeardAtTheSoundServer) {
    test::SoundServer server(dir.path() + "/pulse");
    ASSERT_TRUE(server.error().empty()) << server.error();
    server.useInThisProcess();
    const std::string clip = clipWithSound(dir.path(), 2);
    ASSERT_FALSE(clip.empty());
    engine->addVideoGroup({clip}, 0);
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    engine->addMusic(test::makeToneWav(dir.path(), "music.wav", 44100, 2, 2));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !engine->musicLoading(); }, 30));
    AudioOutput::setWindowShown(true);
    ASSERT_TRUE(server.startRecording());
    engine->enginePlay();
    ASSERT_NE(engine->audioGraph(), nullptr);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return engine->audioGraph()->framesPlayed() >= 66150; }, 30))
        << "the device pulled " << engine->audioGraph()->framesPlayed() << " frames";
    const auto recording = server.stopRecording();
    engine->engineStop();
    AudioOutput::setWindowShown(false);
    EXPECT_GT(test::loudSeconds(recording, 0, 1e9), 1.0) << "the preview was not heard";
}

// Progress is reported in whole percent of the timeline, as the timeline's
// own timescale rounds it.
TEST(EngineExportProgress, FollowsTheTimelinesTimescale) {
    struct Case {
        int64_t t;
        MediaTime sum;
        float expected;
    } cases[] = {
        {0, MediaTime::make(6000, 600), 0},      {5980, MediaTime::make(6000, 600), 99},
        {6000, MediaTime::make(6000, 600), 100}, {299, MediaTime::make(10, 1), 0},
        {300, MediaTime::make(10, 1), 10},       {899, MediaTime::make(10, 1), 10},
        {900, MediaTime::make(10, 1), 20},       {6000, MediaTime::make(10, 1), 100},
        {600, MediaTime::make(0, 600), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LEAnimeEngine::exportProgress(c.t, c.sum), c.expected) << c.t << " of " << c.sum.value;
}

struct ExportWatcher {
    int finished = 0, failed = 0;
    ObserverToken a = NotificationCenter::defaultCenter().addObserver(LEEncodingFinishNotificationName,
                                                                      [this](const Notification&) { ++finished; });
    ObserverToken b = NotificationCenter::defaultCenter().addObserver(LEEncodingFailedNotificationName,
                                                                      [this](const Notification&) { ++failed; });
    bool done() const { return finished + failed > 0; }
};

struct Progress : ProgressDelegate {
    std::vector<float> values;
    void encodingProgress(float p) override { values.push_back(p); }
};

// Video frames of an MP4 as 480x480 RGB, decoded by the ffmpeg command line
// in one run for all of them (a run of ffmpeg costs more than the decoding).
class ExportedFrames {
public:
    ExportedFrames(const std::string& path, const std::string& scratch, const std::vector<int>& indices) {
        std::string select;
        for (int index : indices) select += (select.empty() ? "" : "+") + ("eq(n\\," + std::to_string(index) + ")");
        const std::string raw = scratch + "/frames.rgb";
        std::filesystem::remove(raw);
        if (!test::runFfmpeg("-i '" + path + "' -vf 'select=" + select +
                             "' -fps_mode passthrough -f rawvideo "
                             "-pix_fmt rgb24 '" +
                             raw + "'"))
            return;
        std::ifstream in(raw, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() != indices.size() * kFrameBytes) return;
        for (size_t i = 0; i < indices.size(); ++i)
            frames_[indices[i]].assign(bytes.begin() + static_cast<std::ptrdiff_t>(i * kFrameBytes),
                                       bytes.begin() + static_cast<std::ptrdiff_t>((i + 1) * kFrameBytes));
    }
    // The colour at (x, y), from the top left, of frame `index`; {-1, ...}
    // when it could not be read.
    test::Rgba pixel(int index, int x, int y) const {
        auto frame = frames_.find(index);
        if (frame == frames_.end()) return {-1, -1, -1, -1};
        const size_t at = (static_cast<size_t>(y) * 480 + static_cast<size_t>(x)) * 3;
        const std::vector<char>& bytes = frame->second;
        return {static_cast<uint8_t>(bytes[at]), static_cast<uint8_t>(bytes[at + 1]),
                static_cast<uint8_t>(bytes[at + 2]), 255};
    }

private:
    static constexpr size_t kFrameBytes = 480 * 480 * 3;
    std::map<int, std::vector<char>> frames_;
};

// Mean absolute sample of the first audio stream.
double audioLevel(const std::string& path) {
    AVFormatContext* fc = nullptr;
    if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return -1;
    avformat_find_stream_info(fc, nullptr);
    int ai = av_find_best_stream(fc, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVCodec* dec = avcodec_find_decoder(fc->streams[ai]->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(dec);
    avcodec_parameters_to_context(ctx, fc->streams[ai]->codecpar);
    avcodec_open2(ctx, dec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double sum = 0;
    long n = 0;
    while (av_read_frame(fc, pkt) >= 0) {
        if (pkt->stream_index == ai && avcodec_send_packet(ctx, pkt) >= 0) {
            while (avcodec_receive_frame(ctx, frame) >= 0) {
                const float* l = reinterpret_cast<const float*>(frame->data[0]);
                for (int i = 0; i < frame->nb_samples; ++i, ++n) sum += std::fabs(l[i]);
            }
        }
        av_packet_unref(pkt);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fc);
    return n ? sum / n : 0;
}

// The whole export: the dressed clip becomes a 480x480 H.264/AAC file of the
// timeline's length with the music in it, announced once, progress to 100.
TEST_F(EngineAudioTest, ExportWritesTheTimelineAndAnnouncesIt) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 1);
    engine->addVideoGroup({clip}, 0);
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    // The export is asked at once: it waits for the music still decoding.
    engine->addMusic(test::makeToneWav(dir.path(), "music.wav", 44100, 0.5, 2));
    auto progress = std::make_shared<Progress>();
    engine->setProgressDelegate(progress);
    ExportWatcher watch;
    const std::string out = dir.path() + "/out.mp4";
    engine->engineConvert(out);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return watch.done(); }, 120));
    EXPECT_EQ(watch.finished, 1);
    EXPECT_EQ(watch.failed, 0);
    EXPECT_FALSE(LEAnimeEngine::isExporting());
    ASSERT_TRUE(std::filesystem::exists(out));
    EXPECT_TRUE(test::isStreamableAndClean(out));
    ASSERT_FALSE(progress->values.empty());
    EXPECT_EQ(progress->values.front(), 0);
    EXPECT_EQ(progress->values.back(), 100);
    EXPECT_EQ(engine->audioGraph(), nullptr);
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::CategoryPlayback);

    AVFormatContext* fc = nullptr;
    ASSERT_EQ(avformat_open_input(&fc, out.c_str(), nullptr, nullptr), 0);
    avformat_find_stream_info(fc, nullptr);
    EXPECT_EQ(fc->streams[0]->codecpar->width, 480);
    EXPECT_EQ(fc->streams[0]->nb_frames, 30);
    avformat_close_input(&fc);
    // Each frame carries its own picture: the red clip, and the white square
    // that crosses from x = 120 at the start to the centre at half a second.
    struct Probe {
        int frame, x, y;
        test::Rgba colour;
    };
    const Probe probes[] = {
        {0, 120, 240, {255, 255, 255, 255}}, {0, 240, 240, {255, 0, 0, 255}}, {15, 240, 240, {255, 255, 255, 255}},
        {15, 120, 240, {255, 0, 0, 255}},    {15, 40, 40, {255, 0, 0, 255}},
    };
    const ExportedFrames frames(out, dir.path(), {0, 15});
    for (const Probe& p : probes) {
        const test::Rgba got = frames.pixel(p.frame, p.x, p.y);
        test::expectRgbaNear(got, p.colour, 40, ("frame " + std::to_string(p.frame)).c_str());
    }
    // Half a second of tone loops under the whole second: clearly audible.
    EXPECT_GT(audioLevel(out), 0.05);

    // Muted clip, no music: silent sound track, still a complete file.
    engine->addMusic("");
    engine->engineMute();
    ExportWatcher again;
    const std::string quiet = dir.path() + "/quiet.mp4";
    engine->engineConvert(quiet);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return again.done(); }, 120));
    EXPECT_EQ(again.finished, 1);
    EXPECT_TRUE(test::isStreamableAndClean(quiet));
    EXPECT_LT(audioLevel(quiet), 0.001);
}

// An engine made with no preview (width 0) makes no preview buffers and only
// exports: its file is the very file an engine with a preview writes.
TEST_F(EngineAudioTest, AnEngineWithoutAPreviewWritesTheSameFile) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 1);
    auto exportWith = [&](LEAnimeEngine& exporter, const std::string& name) {
        exporter.addVideoGroup({clip}, 0);
        exporter.engineParse(kEffects + "/clip_square.xml", kEffects, 0);
        ExportWatcher watch;
        const std::string out = dir.path() + "/" + name;
        exporter.engineConvert(out);
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return watch.done(); }, 120)) << name;
        EXPECT_EQ(watch.finished, 1) << name;
        std::ifstream in(out, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string withPreview = exportWith(*engine, "preview.mp4");
    auto bare = LEAnimeEngine::create(0);
    ASSERT_TRUE(bare->context());
    const std::string withoutPreview = exportWith(*bare, "bare.mp4");
    ASSERT_GT(withPreview.size(), 1000u);
    EXPECT_TRUE(withPreview == withoutPreview)
        << withPreview.size() << " against " << withoutPreview.size() << " bytes";
}

// Guards against an upside-down export: the writer encodes GL's rows as they
// come, bottom row first, and every effect turns its picture over when drawn
// for export, as the packages from the service do. A clip with a blue top,
// under an effect of that kind with a white bar near the top, keeps both at
// the top in the exported file and in the preview; so does a built-in theme.
TEST_F(EngineAudioTest, ExportAndPreviewKeepThePictureUpright) {
    const std::string clip = dir.path() + "/top.mp4";
    ASSERT_TRUE(
        test::runFfmpeg("-f lavfi -i 'color=c=red:s=64x64:r=30:d=1,drawbox=x=0:y=0:w=64:h=16:color=blue:t=fill' "
                        "-c:v libx264 -pix_fmt yuv420p '" +
                        clip + "'"));
    engine->addVideoGroup({clip}, 0);
    struct Probe {
        const char* what;
        int x, y;  // in the 480x480 picture, from the top left
        test::Rgba colour;
    };
    const Probe marked[] = {
        {"the bar at the top", 240, 60, {255, 255, 255, 255}},
        {"clip, where the bar would lie upside down", 240, 420, {255, 0, 0, 255}},
        {"the clip's blue top", 40, 40, {0, 0, 255, 255}},
        {"the clip's red bottom", 40, 440, {255, 0, 0, 255}},
    };
    auto exportTo = [&](const std::string& name) {
        ExportWatcher watch;
        const std::string out = dir.path() + "/" + name;
        engine->engineConvert(out);
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return watch.done(); }, 120));
        EXPECT_EQ(watch.finished, 1) << name;
        return out;
    };

    engine->engineParse(kEffects + "/top_marker.xml", kEffects, 0);
    ASSERT_TRUE(engine->hasThemeScene(0)) << engine->lastParseError();
    const std::string out = exportTo("upright.mp4");
    const ExportedFrames upright(out, dir.path(), {0});
    for (const Probe& p : marked) test::expectRgbaNear(upright.pixel(0, p.x, p.y), p.colour, 40, p.what);

    auto view = engine->preview();
    engine->enginePlay();
    RunLoop::main().advance(0.1);
    auto picture = view->presentedImage();
    ASSERT_TRUE(picture);
    const double scale = picture->pixelWidth() / 480.0;
    for (const Probe& p : marked) {
        const uint32_t argb =
            picture
                ->pixels()[static_cast<size_t>(p.y * scale) * picture->pixelWidth() + static_cast<size_t>(p.x * scale)];
        test::expectRgbaNear({int((argb >> 16) & 0xff), int((argb >> 8) & 0xff), int(argb & 0xff), 255}, p.colour, 40,
                             (std::string("preview: ") + p.what).c_str());
    }
    engine->engineStop();

    const auto theme = Bundle::main().pathForResource("theme_none", "XML");
    ASSERT_TRUE(theme);
    engine->engineParse(*theme, std::filesystem::path(*theme).parent_path().string(), 0);
    ASSERT_TRUE(engine->hasThemeScene(0)) << engine->lastParseError();
    const std::string plain = exportTo("theme.mp4");
    const ExportedFrames themed(plain, dir.path(), {0});
    test::expectRgbaNear(themed.pixel(0, 40, 40), {0, 0, 255, 255}, 40, "built-in theme: top");
    test::expectRgbaNear(themed.pixel(0, 40, 440), {255, 0, 0, 255}, 40, "built-in theme: bottom");
}

// A stereo 16-bit WAV file claiming `rate` samples a second.
std::string wavAtRate(const std::string& dir, uint32_t rate) {
    const std::string path = dir + "/rate.wav";
    const uint32_t frames = 4410, bytes = frames * 4;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (uint32_t i = 0; i < frames * 2; ++i) u16(4000);
    return path;
}

// Guards against an export that succeeds with a silent sound track when its
// audio merger cannot be built (here the music claims a sample rate that no
// resampler takes to 44.1 kHz): the export fails, is announced as failed,
// leaves no file and lets the session go back to playback.
TEST_F(EngineAudioTest, ExportWithoutAnAudioMergerFailsAndLeavesNoFile) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 1);
    engine->addVideoGroup({clip}, 0);
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    engine->addMusic(wavAtRate(dir.path(), 2000000000u));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !engine->musicLoading(); }, 30));
    ASSERT_GT(engine->audioTrack()->playableSample(), 0u) << "the music itself reads";
    ExportWatcher watch;
    const std::string out = dir.path() + "/silent.mp4";
    engine->engineConvert(out);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return watch.done(); }, 120));
    EXPECT_EQ(watch.failed, 1);
    EXPECT_EQ(watch.finished, 0);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(out + ".part"));
    EXPECT_EQ(engine->audioGraph(), nullptr);
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::CategoryPlayback);

    // With music the merger takes, the same timeline exports.
    engine->addMusic(test::makeToneWav(dir.path(), "music.wav", 44100, 0.5, 2));
    ExportWatcher again;
    engine->engineConvert(out);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return again.done(); }, 120));
    EXPECT_EQ(again.finished, 1);
    EXPECT_GT(audioLevel(out), 0.05);
}

// An effect file that cannot be read (missing, or not an effect) would
// render every frame black: the export fails as any failure does and leaves
// no file; an effect that reads again exports.
TEST_F(EngineAudioTest, ExportOfAnUnreadableEffectFailsAndLeavesNoFile) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 1);
    const std::string garbage = dir.path() + "/garbage.xml";
    std::ofstream(garbage) << "\x01\x02 not an effect";
    for (const std::string& xml : {dir.path() + "/missing.xml", garbage}) {
        engine->addVideoGroup({clip}, 0);
        engine->engineParse(xml, dir.path(), 0);
        ASSERT_FALSE(engine->lastParseError().empty()) << xml;
        ExportWatcher watch;
        const std::string out = dir.path() + "/black.mp4";
        engine->engineConvert(out);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return watch.done(); }, 120)) << xml;
        EXPECT_EQ(watch.failed, 1) << xml;
        EXPECT_EQ(watch.finished, 0) << xml;
        EXPECT_FALSE(std::filesystem::exists(out)) << xml;
    }
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    ExportWatcher again;
    engine->engineConvert(dir.path() + "/good.mp4");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return again.done(); }, 120));
    EXPECT_EQ(again.finished, 1);
}

// A cancel right after the start ends the export before its first frame:
// nothing is left on disk, the failure is announced after the cancel returns.
TEST_F(EngineAudioTest, CancelLeavesNoFileAndAnnouncesFailure) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 2);
    engine->addVideoGroup({clip}, 0);
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    ExportWatcher watch;
    const std::string out = dir.path() + "/cancelled.mp4";
    engine->engineConvert(out);
    engine->engineCancel();
    EXPECT_FALSE(LEAnimeEngine::isExporting());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return watch.done(); }, 60));
    EXPECT_EQ(watch.failed, 1);
    EXPECT_EQ(watch.finished, 0);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(out + ".part"));

    // An empty timeline fails at once instead of running for ever.
    auto empty = LEAnimeEngine::create();
    ExportWatcher second;
    empty->engineConvert(dir.path() + "/empty.mp4");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return second.done(); }, 60));
    EXPECT_EQ(second.failed, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/empty.mp4"));
}

// A cancel in the middle of an export, while drawn frames still wait to be
// read back and encoded, leaves no file, releases the export buffers and lets
// the next export run to its end.
TEST_F(EngineAudioTest, CancelInTheMiddleLeavesNoFileAndTheNextExportWorks) {
    struct CancelAtTenthFrame : ProgressDelegate {
        int calls = 0;  // on the export's queue only
        void encodingProgress(float) override {
            if (++calls == 10) convert_cancel();
        }
    };
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 2);
    engine->addVideoGroup({clip}, 0);
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    auto canceller = std::make_shared<CancelAtTenthFrame>();
    engine->setProgressDelegate(canceller);
    ExportWatcher watch;
    const std::string out = dir.path() + "/cancelled.mp4";
    engine->engineConvert(out);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return watch.done(); }, 120));
    EXPECT_EQ(watch.failed, 1);
    EXPECT_EQ(canceller->calls, 10);  // no frame drawn after the cancel
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(out + ".part"));
    EXPECT_FALSE(scene_buffer_exists());

    auto progress = std::make_shared<Progress>();
    engine->setProgressDelegate(progress);
    ExportWatcher again;
    const std::string next = dir.path() + "/next.mp4";
    engine->engineConvert(next);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return again.done(); }, 120));
    EXPECT_EQ(again.finished, 1);
    ASSERT_FALSE(progress->values.empty());
    EXPECT_EQ(progress->values.back(), 100);
    AVFormatContext* fc = nullptr;
    ASSERT_EQ(avformat_open_input(&fc, next.c_str(), nullptr, nullptr), 0);
    avformat_find_stream_info(fc, nullptr);
    EXPECT_EQ(fc->streams[0]->nb_frames, 60);
    avformat_close_input(&fc);
}

// Counts the frames an export draws (on the export's queue) and lets the
// test wait, with a bound, until the export is well under way.
struct FrameGate : ProgressDelegate {
    std::mutex mutex;
    std::condition_variable cv;
    int frames = 0;
    void encodingProgress(float) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++frames;
        }
        cv.notify_all();
    }
    bool waitFor(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return frames >= n; });
    }
};

// Guards against the export thread outliving what it draws into: whether
// the application terminates or the engine is let go in the middle of a
// render, the export is cancelled and waited for before either returns, so
// the export buffers are released, no file or partial file is left, and no
// frame is drawn after it (the sanitizers would see a late one).
TEST_F(EngineAudioTest, TerminatingOrReleasingMidRenderEndsTheExportFirst) {
    struct Case {
        const char* what;
        std::function<void(std::unique_ptr<LEAnimeEngine>&)> end;
    };
    const Case cases[] = {
        {"the application terminates", [](std::unique_ptr<LEAnimeEngine>&) { ApplicationLifecycle::terminate(); }},
        {"the engine is released", [](std::unique_ptr<LEAnimeEngine>& e) { e.reset(); }},
    };
    const std::string clip = test::makeColourClip(dir.path(), "long.mp4", 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!engine) engine = LEAnimeEngine::create();
        engine->addVideoGroup({clip}, 0);
        engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
        auto gate = std::make_shared<FrameGate>();
        engine->setProgressDelegate(gate);
        ExportWatcher watch;
        bool cancelled = false;
        ObserverToken reason = NotificationCenter::defaultCenter().addObserver(
            LEEncodingFailedNotificationName,
            [&](const Notification& n) { cancelled = n.userInfo.count(LEEncodingCancelledKey) > 0; });
        const std::string out = dir.path() + "/ended.mp4";
        engine->engineConvert(out);
        ASSERT_TRUE(gate->waitFor(5)) << "the export draws";

        c.end(engine);
        EXPECT_FALSE(LEAnimeEngine::isExporting());
        EXPECT_FALSE(scene_buffer_exists());
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(out + ".part"));
        int drawn = 0;
        {
            std::lock_guard<std::mutex> lock(gate->mutex);
            drawn = gate->frames;
        }
        EXPECT_LT(drawn, 300) << "ended before the timeline did";
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return watch.done(); }, 60));
        EXPECT_EQ(watch.failed, 1);
        EXPECT_EQ(watch.finished, 0);
        EXPECT_TRUE(cancelled);
        std::lock_guard<std::mutex> lock(gate->mutex);
        EXPECT_EQ(gate->frames, drawn) << "no frame drawn after the export was ended";
    }
    ApplicationLifecycle::reset();
}

// Guards the exit of the application in the middle of a render: the process
// ends the way the application ends it (terminate, then the exit's
// destructors) while a long export runs on the shared engine, and exits
// cleanly; before, the destructors freed the export buffers under the export
// thread, which the address sanitizer reports as a use after free.
TEST(EngineExitTest, ExitingMidRenderExitsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::ScratchDir dir;
    const std::string clip = test::makeColourClip(dir.path(), "long.mp4", 10);
    const std::string out = dir.path() + "/exit.mp4";
    // The child leaves with render threads still running on purpose; the
    // leak checker's stop-the-world pass over such threads can itself crash
    // on a loaded machine, which says nothing about this exit. The child is
    // started afresh from the test binary, so it reads these options.
    const char* previous = std::getenv("ASAN_OPTIONS");
    const std::string kept = previous ? previous : "";
    setenv("ASAN_OPTIONS", (kept.empty() ? std::string("detect_leaks=0") : kept + ":detect_leaks=0").c_str(), 1);
    EXPECT_EXIT(
        {
            alarm(120);  // a process that hangs in its exit fails too
            LEAnimeEngine& engine = LEAnimeEngine::sharedInstance();
            // The shared engine links every effect's programs ahead on a
            // context of its own; this exit is about the export, so it starts
            // once they are linked (the driver's locks are its own, unseen
            // by the thread sanitizer, which would report the driver's
            // shared objects passed between the two contexts).
            if (!engine.prelinked()->waitUntilFinished(120)) _exit(5);
            engine.addVideoGroup({clip}, 0);
            engine.engineParse(kEffects + "/clip_square.xml", kEffects, 0);
            auto gate = std::make_shared<FrameGate>();
            engine.setProgressDelegate(gate);
            engine.engineConvert(out);
            if (!gate->waitFor(5)) _exit(3);
            ApplicationLifecycle::terminate();
            RunLoop::main().cancelAll();
            GLContext::waitForCreations();  // as the application's main does before it ends
            std::exit(LEAnimeEngine::isExporting() || std::filesystem::exists(out + ".part") ? 4 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    if (previous) {
        setenv("ASAN_OPTIONS", kept.c_str(), 1);
    } else {
        unsetenv("ASAN_OPTIONS");
    }
}

}  // namespace
}  // namespace qv
