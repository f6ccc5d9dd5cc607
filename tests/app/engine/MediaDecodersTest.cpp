#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "app/engine/EngineGLTestSupport.h"
#include "app/engine/LEAudioFile.h"
#include "app/engine/LEImageCodec.h"
#include "app/engine/LEMediaCodec.h"
#include "platform/gl/TextureCache.h"
#include "platform/media/ImageDecoder.h"
#include "platform/media/SampleBuffer.h"
#include "support/MediaFixtures.h"

namespace qv {

void PrintTo(const MediaTime& t, std::ostream* os) { *os << t.value << "/" << t.timescale; }

namespace {

using test::Rgba;

constexpr int kRedLuma = 81, kLimeLuma = 145, kBlueLuma = 41;

// Waits (bounded, without sleeping) until the condition holds.
template <typename Cond>
bool waitFor(Cond cond, double seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

MediaTime units(int64_t v) { return MediaTime::make(v, 600); }

class MediaDecodersTest : public test::EngineGLTest {
protected:
    int lumaAtCentre(const LEMediaCodec& codec) {
        if (!codec.luma()) return -1;
        return test::readTexel(codec.luma()->name(), codec.width() / 2, codec.height() / 2)[0];
    }
    void finish(const std::shared_ptr<LEMediaCodec>& codec) {
        codec->exit();
        codec->cleanup();
    }
    test::ScratchDir dir;
};

// Guards against the wrong frame for a time: each request shows the first
// frame at or after it, and a 60 fps clip skips every second frame.
TEST_F(MediaDecodersTest, ShowsFirstFrameAtOrAfterTime) {
    for (int fps : {30, 60}) {
        SCOPED_TRACE(fps);
        const std::string clip = test::makeColourClip(dir.path(), "c" + std::to_string(fps) + ".mp4", 3, fps);
        ASSERT_FALSE(clip.empty());
        auto codec = LEMediaCodec::initWithURL(clip, context);
        ASSERT_TRUE(codec->hasVideo());
        codec->startDecodingThread();
        // 7/600 s lies between frames: the next one is shown.
        for (auto [t, want] : {std::pair{0, 0}, {7, fps == 30 ? 20 : 10}, {20, 20}, {40, 40}, {7, 40}}) {
            codec->updateTexture(units(t));
            EXPECT_EQ(codec->v_pts(), units(want)) << "t = " << t;
        }
        EXPECT_EQ(codec->width(), 64);
        EXPECT_EQ(codec->height(), 64);
        EXPECT_NEAR(lumaAtCentre(*codec), kRedLuma, 6);
        codec->updateTexture(units(900));  // 1.5 s
        EXPECT_EQ(codec->v_pts(), units(900));
        EXPECT_NEAR(lumaAtCentre(*codec), kLimeLuma, 6);
        ASSERT_TRUE(codec->chroma());
        EXPECT_EQ(codec->chroma()->width(), 32);
        EXPECT_LE(codec->queuedFrames(), LEMediaCodec::kQueueAhead);
        codec->updateTexture(units(1790));  // the last frame's time
        EXPECT_NEAR(lumaAtCentre(*codec), kBlueLuma, 6);
        finish(codec);
    }
}

// Guards against the frames still queued when the clip's data ends being
// dropped: a clip shorter than the look-ahead is wholly decoded before the
// renderer asks, and every frame must still be shown.
TEST_F(MediaDecodersTest, ShowsFramesQueuedAtEndOfData) {
    const std::string clip = test::makeColourClip(dir.path(), "short.mp4", 2, 30, 4);  // 4 red, 4 lime
    ASSERT_FALSE(clip.empty());
    auto codec = LEMediaCodec::initWithURL(clip, context);
    codec->startDecodingThread();
    ASSERT_TRUE(waitFor([&] { return codec->v_finished(); }));
    EXPECT_EQ(codec->queuedFrames(), 8u);
    codec->updateTexture(units(0));
    EXPECT_EQ(codec->v_pts(), units(0));
    EXPECT_NEAR(lumaAtCentre(*codec), kRedLuma, 6);
    codec->updateTexture(units(140));  // frame 7
    EXPECT_EQ(codec->v_pts(), units(140));
    EXPECT_NEAR(lumaAtCentre(*codec), kLimeLuma, 6);
    codec->updateTexture(units(6000));  // past the end: stays on the last frame
    EXPECT_EQ(codec->v_pts(), units(140));
    EXPECT_TRUE(codec->luma());
    finish(codec);
}

// Guards against an unreadable clip stopping the process: it becomes a
// decoder without video that never produces a frame.
TEST_F(MediaDecodersTest, UnreadableClipIsADecoderWithoutVideo) {
    for (const std::string& path : {test::makeGarbageFile(dir.path(), "bad.mp4"), dir.path() + "/none.mp4",
                                    test::makeToneWav(dir.path(), "sound-only.wav", 44100, 0.2, 1)}) {
        auto codec = LEMediaCodec::initWithURL(path, context);
        EXPECT_FALSE(codec->hasVideo()) << path;
        EXPECT_EQ(codec->v_status(), -1);
        codec->startDecodingThread();
        codec->dequeueAudio(units(0));
        codec->updateTexture(units(0));
        EXPECT_FALSE(codec->luma());
        EXPECT_EQ(codec->width(), 0);
        finish(codec);
    }
}

// Guards against a decoding thread that outlives exit while paused on a full
// queue (it holds the decoder, so the decoder would never be released).
TEST_F(MediaDecodersTest, ExitEndsAPausedThread) {
    const std::string clip = test::makeColourClip(dir.path(), "long.mp4", 2);
    ASSERT_FALSE(clip.empty());
    auto codec = LEMediaCodec::initWithURL(clip, context);
    codec->startDecodingThread();
    ASSERT_TRUE(waitFor([&] { return codec->v_status() == 0; }));
    EXPECT_EQ(codec->queuedFrames(), LEMediaCodec::kQueueAhead);
    std::weak_ptr<LEMediaCodec> weak = codec;
    finish(codec);
    codec.reset();
    EXPECT_TRUE(waitFor([&] { return weak.expired(); }));
}

// Guards against a texture made for every frame: the frames take turns in
// two pairs of textures filled in place (so that GL may still draw the frame
// before while the next one is uploaded), and each shows its own picture.
TEST_F(MediaDecodersTest, FramesTakeTurnsInTwoTexturePairs) {
    const std::string clip = test::makeColourClip(dir.path(), "turns.mp4", 3);
    ASSERT_FALSE(clip.empty());
    auto codec = LEMediaCodec::initWithURL(clip, context);
    codec->startDecodingThread();
    std::set<GLuint> names;
    for (int frame = 0; frame < 40; ++frame) {
        codec->updateTexture(units(20 * frame));
        ASSERT_TRUE(codec->luma() && codec->chroma());
        names.insert(codec->luma()->name());
        names.insert(codec->chroma()->name());
        EXPECT_NEAR(lumaAtCentre(*codec), frame < 30 ? kRedLuma : kLimeLuma, 6) << "frame " << frame;
    }
    EXPECT_EQ(names.size(), 4u);
    EXPECT_GT(codec->lastFrameTimes().upload, 0.0);
    codec->updateTexture(units(1790));
    EXPECT_NEAR(lumaAtCentre(*codec), kBlueLuma, 6);
    finish(codec);
}

// Guards against a frame's planes filled again while still wanted: the
// decoding thread reuses the frames shown (or passed over), and every frame
// of a clip whose colour changes every two frames shows its own colour,
// frame after frame and taking every third one.
TEST_F(MediaDecodersTest, ReusedFramesShowTheirOwnPicture) {
    const std::string clip = test::makeColourClip(dir.path(), "flicker.mp4", 30, 30, 2);
    ASSERT_FALSE(clip.empty());
    const int colours[] = {kRedLuma, kLimeLuma, kBlueLuma};
    for (int step : {1, 3}) {
        SCOPED_TRACE(step);
        auto codec = LEMediaCodec::initWithURL(clip, context);
        codec->startDecodingThread();
        for (int frame = 0; frame < 60; frame += step) {
            // Half a frame early: the joined blocks' times are rounded.
            codec->updateTexture(units(std::max(0, 20 * frame - 10)));
            EXPECT_NEAR(codec->v_pts().convertScale(600).value, 20 * frame, 1);
            EXPECT_NEAR(lumaAtCentre(*codec), colours[frame / 2 % 3], 6) << "frame " << frame;
        }
        finish(codec);
    }
}

// Guards against texture sizes: resizing cuts sides down to multiples of 8
// and keeps the image centred; render targets take the truncated size.
TEST_F(MediaDecodersTest, ImageTexturesAndRenderTargets) {
    const std::string png = test::makeSolidPng(dir.path(), "wide.png", "lime", 481, 360);
    ASSERT_FALSE(png.empty());
    const DecodedImage image = ImageDecoder::decodeFile(png);
    auto resized = LEImageCodec::initWithImage(image, true);
    EXPECT_EQ(resized->tex_width(), 480);
    EXPECT_EQ(resized->tex_height(), 360);
    test::expectRgbaNear(test::readTexel(resized->texture_id(), 240, 180), {0, 255, 0, 255}, 3, "resized centre");
    test::expectRgbaNear(test::readTexel(resized->texture_id(), 0, 0), {0, 255, 0, 255}, 3, "resized corner");
    auto kept = LEImageCodec::initWithImage(image, false);
    EXPECT_EQ(kept->tex_width(), 481);
    EXPECT_EQ(kept->tex_height(), 360);
    auto target = LEImageCodec::initWithSize(100.9, 50.2);
    EXPECT_EQ(target->tex_width(), 100);
    EXPECT_EQ(target->tex_height(), 50);
    EXPECT_TRUE(glIsTexture(target->texture_id()));
    auto missing = LEImageCodec::initWithImage(ImageDecoder::decodeFile(dir.path() + "/missing.png"), false);
    EXPECT_EQ(missing->tex_width(), 0);
    EXPECT_EQ(missing->tex_height(), 0);
    const GLuint name = target->texture_id();
    target.reset();
    EXPECT_FALSE(glIsTexture(name));
}

// Guards against sound held beyond its limit, or an unreadable file that
// does not play as silence.
TEST_F(MediaDecodersTest, AudioFileHoldsAtMostItsLimit) {
    const std::string tone = test::makeToneWav(dir.path(), "tone.wav", 44100, 1.0, 1);
    ASSERT_FALSE(tone.empty());
    auto whole = LEAudioFile::initWithAudioFile(tone, LEAudioFile::kEngineLengthLimit);
    EXPECT_EQ(whole->playableSample(), 44100u);
    EXPECT_EQ(whole->audioDesc().sampleRate, 44100);
    EXPECT_EQ(whole->audioDesc().formatFlags, 41u);
    EXPECT_EQ(whole->audioData().buffers[1].dataByteSize, 44100u * 4);
    EXPECT_EQ(whole->copiedSample(), 0u);
    auto cut = LEAudioFile::initWithAudioFile(tone, 1000);
    EXPECT_EQ(cut->playableSample(), 1000u);
    EXPECT_EQ(cut->expectedLength(), 1000u);
    auto bad = LEAudioFile::initWithAudioFile(dir.path() + "/missing.m4a", LEAudioFile::kEngineLengthLimit);
    EXPECT_EQ(bad->playableSample(), 0u);
    EXPECT_EQ(bad->audioDesc().sampleRate, 0);
}

// Guards the decoder's sound side: a clip's mono tone at 22.05 kHz comes out
// of the audio thread as float planes of stereo at 44.1 kHz, in order, with
// the thread pausing 11 runs ahead and going on when runs are taken; a clip
// without sound has no audio to decode.
TEST_F(MediaDecodersTest, AudioThreadQueuesFloatStereoAt44100) {
    const std::string clip = dir.path() + "/tone.mp4";
    ASSERT_TRUE(
        test::runFfmpeg("-v error -y -f lavfi -i color=c=red:s=64x64:r=30:d=2 -f lavfi -i "
                        "sine=frequency=441:sample_rate=22050:duration=2 -ac 1 -c:v libx264 -pix_fmt yuv420p "
                        "-c:a aac -shortest \"" +
                        clip + "\""));
    auto codec = LEMediaCodec::initWithURL(clip, context);
    ASSERT_EQ(codec->a_status(), 1);
    auto condition = std::make_shared<LEMediaCodec::Condition>();
    std::thread thread([codec, condition] { codec->decodeAudio(condition); });
    ASSERT_TRUE(waitFor([&] { return codec->a_status() == 0; }));
    EXPECT_EQ(codec->queuedSamples(), LEMediaCodec::kQueueAhead);

    int64_t frames = 0;
    double peak = 0, lastSeconds = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool stalled = false;
    while (!(codec->a_finished() && codec->queuedSamples() == 0)) {
        auto sample = codec->takeSample();
        if (!sample) {
            if ((stalled = std::chrono::steady_clock::now() > deadline)) break;
            std::this_thread::yield();
            continue;
        }
        ASSERT_TRUE(sample->floatNonInterleaved);
        ASSERT_EQ(sample->sampleRate, 44100);
        ASSERT_EQ(sample->channels, 2);
        EXPECT_GT(sample->presentationTime.seconds(), lastSeconds);
        lastSeconds = sample->presentationTime.seconds();
        const int64_t n = sample->audioFrameCount();
        for (int64_t i = 0; i < n; ++i) {
            EXPECT_FLOAT_EQ(sample->plane(0)[i], sample->plane(1)[i]);  // mono spread to both sides
            peak = std::max(peak, std::fabs(static_cast<double>(sample->plane(0)[i])));
        }
        frames += n;
    }
    EXPECT_FALSE(stalled) << "no sound came for a minute before the end";
    EXPECT_NEAR(static_cast<double>(frames) / 44100.0, 2.0, 0.1);
    EXPECT_GT(peak, 0.05);
    codec->exit();
    thread.join();

    const std::string silent = test::makeColourClip(dir.path(), "silent.mp4", 1);
    auto quiet = LEMediaCodec::initWithURL(silent, context);
    EXPECT_EQ(quiet->a_status(), -1);
    quiet->decodeAudio(std::make_shared<LEMediaCodec::Condition>());  // returns at once
    EXPECT_EQ(quiet->queuedSamples(), 0u);
    quiet->exit();
}

}  // namespace
}  // namespace qv
