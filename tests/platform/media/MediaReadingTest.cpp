#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/media/AudioFileReader.h"
#include "platform/media/ImageDecoder.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaTime.h"
#include "platform/media/VideoFrameReader.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

struct Yuv {
    int y, cb, cr;
};
// BT.601 limited-range values of the pattern's colours.
constexpr Yuv kRed{81, 90, 240}, kLime{145, 54, 34}, kBlue{41, 240, 110};

void expectColour(const VideoFrame& frame, int x, int y, Yuv want, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(frame.lumaAt(x, y), want.y, 6);
    EXPECT_NEAR(frame.cbAt(x / 2, y / 2), want.cb, 6);
    EXPECT_NEAR(frame.crAt(x / 2, y / 2), want.cr, 6);
}

class MediaReadingTest : public ::testing::Test {
protected:
    test::ScratchDir dir;
};

// Guards against wrong media-time arithmetic: rounding, invalid ordering and
// additions across timescales.
TEST(MediaTimeTest, ArithmeticAndOrdering) {
    EXPECT_EQ(MediaTime::make(1, 1200).convertScale(600).value, 1);  // 0.5 rounds away from zero
    EXPECT_EQ(MediaTime::make(-1, 1200).convertScale(600).value, -1);
    EXPECT_EQ(MediaTime::make(1, 3).convertScale(600).value, 200);
    EXPECT_LT(MediaTime::make(1000000, 1), MediaTime::invalid());
    EXPECT_EQ(MediaTime::invalid(), MediaTime::invalid());
    const MediaTime sum = MediaTime::make(1, 2) + MediaTime::make(1, 3);
    EXPECT_EQ(sum, MediaTime::make(5, 6));
    EXPECT_FALSE((MediaTime::invalid() + MediaTime::zero()).isValid());
    EXPECT_EQ(MediaTime::make(10, 1).convertScale(600).value, 6000);
    EXPECT_LE(MediaTime::make(20, 600), MediaTime::make(1, 30));
}

// Guards against frames that lose their colours or timestamps: the first,
// middle and last frame of a generated pattern decode to the pattern's colours
// at the times they were made for.
TEST_F(MediaReadingTest, DecodesPatternFramesWithTimes) {
    const std::string clip = test::makeColourClip(dir.path(), "pattern.mp4");
    ASSERT_FALSE(clip.empty());
    auto asset = MediaAsset::open(clip);
    ASSERT_TRUE(asset->isReadable());
    EXPECT_TRUE(asset->hasVideo());
    EXPECT_FALSE(asset->hasAudio());
    EXPECT_EQ(asset->naturalWidth(), 64);
    EXPECT_EQ(asset->naturalHeight(), 64);
    EXPECT_EQ(asset->rotation(), 0);
    EXPECT_NEAR(asset->latestVideoEnd().seconds(), 3.0, 0.05);

    auto reader = VideoFrameReader::open(clip);
    ASSERT_TRUE(reader);
    std::vector<std::shared_ptr<VideoFrame>> frames;
    while (auto frame = reader->copyNextFrame()) frames.push_back(frame);
    EXPECT_TRUE(reader->finished());
    EXPECT_EQ(reader->copyNextFrame(), nullptr);
    ASSERT_EQ(frames.size(), 90u);
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_NEAR(frames[i]->presentationTime.seconds(), i / 30.0, 1e-3) << "frame " << i;
    const VideoFrame& first = *frames.front();
    EXPECT_EQ(first.width, 64);
    EXPECT_EQ(first.height, 64);
    EXPECT_FALSE(first.fullRange);
    expectColour(first, 32, 32, kRed, "t = 0");
    expectColour(*frames[45], 32, 32, kLime, "middle");
    expectColour(*frames.back(), 32, 32, kBlue, "last");
}

// Guards against a rotated recording coming out on its side: the display
// matrix is applied so the frame is upright (as the ffmpeg tool shows it).
TEST_F(MediaReadingTest, RotatedSourceComesOutUpright) {
    struct Case {
        int rotate;
        int width, height;
        Yuv topLeft, bottomRight;
    };
    // The split clip is red on its left and blue on its right.
    const Case cases[] = {
        {0, 64, 32, kRed, kBlue},
        {90, 32, 64, kBlue, kRed},
        {180, 64, 32, kBlue, kRed},
        {270, 32, 64, kRed, kBlue},
    };
    // One clip, copied once for each turn.
    const std::string plain = dir.path() + "/plain.mp4";
    ASSERT_TRUE(test::MediaBatch().splitClip(plain).run());
    test::MediaBatch turn;
    for (const Case& c : cases) turn.turned(plain, c.rotate, dir.path() + "/split" + std::to_string(c.rotate) + ".mp4");
    ASSERT_TRUE(turn.run());
    for (const Case& c : cases) {
        SCOPED_TRACE("rotate " + std::to_string(c.rotate));
        const std::string clip = dir.path() + "/split" + std::to_string(c.rotate) + ".mp4";
        auto asset = MediaAsset::open(clip);
        EXPECT_EQ(asset->presentationWidth(), c.width);
        EXPECT_EQ(asset->presentationHeight(), c.height);
        auto reader = VideoFrameReader::open(clip);
        ASSERT_TRUE(reader);
        auto frame = reader->copyNextFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width, c.width);
        EXPECT_EQ(frame->height, c.height);
        expectColour(*frame, 4, 4, c.topLeft, "top left");
        expectColour(*frame, c.width - 5, c.height - 5, c.bottomRight, "bottom right");
    }
}

// Guards against a crash or a half-open reader on files that are not media:
// garbage and a clip cut in half.
TEST_F(MediaReadingTest, UnreadableInputIsReportedNotFatal) {
    const std::string garbage = test::makeGarbageFile(dir.path(), "garbage.mp4");
    const std::string missing = dir.path() + "/missing.mp4";
    for (const auto& path : {garbage, missing}) {
        auto asset = MediaAsset::open(path);
        EXPECT_FALSE(asset->isReadable());
        EXPECT_FALSE(asset->hasVideo());
        EXPECT_EQ(asset->latestVideoEnd(), MediaTime::zero());
        EXPECT_EQ(VideoFrameReader::open(path), nullptr);
        const DecodedAudio audio = AudioFileReader::read(path, 44100);
        EXPECT_EQ(audio.sampleRate, 0);
        EXPECT_EQ(audio.frameCount(), 0u);
        EXPECT_TRUE(ImageDecoder::decodeFile(path).empty());
    }

    const std::string clip = test::makeColourClip(dir.path(), "whole.mp4");
    ASSERT_FALSE(clip.empty());
    std::ifstream in(clip, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string cut = dir.path() + "/cut.mp4";
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    if (auto reader = VideoFrameReader::open(cut)) {
        int frames = 0;
        while (reader->copyNextFrame() && frames < 1000) ++frames;
        EXPECT_TRUE(reader->finished());
    }
}

// Guards against sound read at the wrong rate, a mono file leaving one plane
// silent, and the frame limit being overrun.
TEST_F(MediaReadingTest, ReadsSoundWholeAsFloatStereo) {
    const std::string mono = test::makeToneWav(dir.path(), "mono.wav", 22050, 1.0, 1);
    const std::string stereo = test::makeToneWav(dir.path(), "stereo.wav", 48000, 0.5, 2);
    ASSERT_FALSE(mono.empty());
    ASSERT_FALSE(stereo.empty());

    const DecodedAudio m = AudioFileReader::read(mono, 44100000);
    EXPECT_EQ(m.sampleRate, 22050);
    EXPECT_EQ(m.frameCount(), 22050u);
    ASSERT_EQ(m.right.size(), m.left.size());
    EXPECT_EQ(m.left, m.right);
    float peak = 0;
    for (float v : m.left) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05f);

    const DecodedAudio s = AudioFileReader::read(stereo, 44100000);
    EXPECT_EQ(s.sampleRate, 48000);
    EXPECT_EQ(s.frameCount(), 24000u);
    float rightPeak = 0;
    for (float v : s.right) rightPeak = std::max(rightPeak, std::fabs(v));
    EXPECT_LT(rightPeak, 1e-4f);

    const DecodedAudio limited = AudioFileReader::read(mono, 1000);
    EXPECT_EQ(limited.frameCount(), 1000u);
    EXPECT_EQ(limited.right.size(), 1000u);
}

// Guards against images decoded with wrong channels or straight alpha where
// the renderer expects premultiplied.
TEST_F(MediaReadingTest, DecodesImagesToPremultipliedRgba) {
    const std::string opaque = test::makeSolidPng(dir.path(), "lime.png", "lime", 481, 360);
    const std::string half = test::makeSolidPng(dir.path(), "half.png", "white@0.5", 8, 8);
    ASSERT_FALSE(opaque.empty());
    ASSERT_FALSE(half.empty());
    const DecodedImage a = ImageDecoder::decodeFile(opaque);
    ASSERT_EQ(a.width, 481);
    ASSERT_EQ(a.height, 360);
    EXPECT_NEAR(a.rgba[0], 0, 2);
    EXPECT_NEAR(a.rgba[1], 255, 2);
    EXPECT_NEAR(a.rgba[2], 0, 2);
    EXPECT_EQ(a.rgba[3], 255);
    const DecodedImage b = ImageDecoder::decodeFile(half);
    ASSERT_FALSE(b.empty());
    EXPECT_NEAR(b.rgba[3], 128, 2);
    EXPECT_NEAR(b.rgba[0], 128, 3);
}

}  // namespace
}  // namespace qv
