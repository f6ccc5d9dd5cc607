// The asset reader and writer: samples read from a clip and written back
// keep their pictures and sound; writers refuse what they cannot do and
// never leave half a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/MediaAsset.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Mean of the luma bytes of a packed 4:2:2 picture's left and right halves.
std::pair<double, double> halvesLuma(const SampleBuffer& s) {
    double left = 0, right = 0;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const uint8_t luma = s.data[static_cast<size_t>(y) * s.width * 2 + x * 2 + 1];
            (x < s.width / 2 ? left : right) += luma;
        }
    }
    const double half = s.width / 2.0 * s.height;
    return {left / half, right / half};
}

TEST(AssetReaderWriter, RoundTripKeepsPicturesAndSound) {
    // A red-and-blue clip and a tone written through the writer must read back
    // as the same picture (red is brighter than blue) and as sound.
    test::ScratchDir dir;
    const std::string clip = test::makeSplitClip(dir.path(), "split.mp4", 0);
    const std::string tone = test::makeToneWav(dir.path(), "tone.wav", 48000, 0.5, 1);
    ASSERT_FALSE(clip.empty());
    ASSERT_FALSE(tone.empty());

    auto reader = AssetReader::assetReaderWithPath(clip);
    ASSERT_TRUE(reader);
    const AssetTrack* track = reader->firstTrack(MediaType::Video);
    ASSERT_TRUE(track);
    EXPECT_EQ(reader->firstTrack(MediaType::Audio), nullptr);
    EXPECT_EQ(track->width, 64);
    EXPECT_EQ(track->height, 32);
    auto* video = reader->addOutput(*track);
    auto sound = AssetReader::assetReaderWithPath(tone);
    ASSERT_TRUE(sound);
    auto* audio = sound->addOutput(*sound->firstTrack(MediaType::Audio));
    ASSERT_TRUE(reader->startReading());
    ASSERT_TRUE(sound->startReading());

    const std::string out = dir.path() + "/out.mov";
    auto writer = AssetWriter::assetWriterWithPath(out, "mov");
    VideoOutputSettings vs;
    vs.width = 64;
    vs.height = 32;
    vs.averageBitRate = 64 * 32 * 4;
    auto videoIn = AssetWriterInput::videoInput(vs);
    auto audioIn = AssetWriterInput::audioInput({});
    writer->addInput(videoIn);
    writer->addInput(audioIn);
    EXPECT_FALSE(writer->canAddInput(*AssetWriterInput::videoInput(vs))) << "one input per kind";
    ASSERT_TRUE(writer->startWriting()) << writer->error();
    writer->startSessionAtSourceTime(MediaTime::zero());

    int pictures = 0;
    while (auto s = video->copyNextSampleBuffer()) {
        auto [left, right] = halvesLuma(*s);
        EXPECT_GT(left, right + 20) << "red left half, blue right half";
        ASSERT_TRUE(videoIn->appendSampleBuffer(*s));
        ++pictures;
    }
    EXPECT_EQ(reader->status(), AssetReader::Status::Completed);
    int64_t frames = 0;
    while (auto s = audio->copyNextSampleBuffer()) {
        EXPECT_EQ(s->sampleRate, 48000);
        EXPECT_EQ(s->channels, 1);
        frames += s->audioFrameCount();
        ASSERT_TRUE(audioIn->appendSampleBuffer(*s));
    }
    EXPECT_EQ(frames, 24000);
    EXPECT_GT(pictures, 20);
    videoIn->markAsFinished();
    audioIn->markAsFinished();
    EXPECT_FALSE(videoIn->appendSampleBuffer(SampleBuffer{})) << "a finished input takes nothing";
    ASSERT_TRUE(writer->finishWriting()) << writer->error();
    EXPECT_EQ(writer->status(), AssetWriter::Status::Completed);

    auto back = AssetReader::assetReaderWithPath(out);
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->firstTrack(MediaType::Audio));
    EXPECT_EQ(back->firstTrack(MediaType::Audio)->sampleRate, 44100);
    EXPECT_EQ(back->firstTrack(MediaType::Audio)->channels, 2);
    auto* again = back->addOutput(*back->firstTrack(MediaType::Video));
    ASSERT_TRUE(back->startReading());
    int readBack = 0;
    while (auto s = again->copyNextSampleBuffer()) {
        auto [left, right] = halvesLuma(*s);
        EXPECT_GT(left, right + 20);
        ++readBack;
    }
    EXPECT_EQ(readBack, pictures);
    EXPECT_NEAR(MediaAsset::open(out)->duration().seconds(), 1.0, 0.1);
}

// Guards against a picture of odd width written past its buffer: packed 4:2:2
// holds pixels in pairs, so the converter fills a whole pair at the end of
// each row. Every row keeps its own pixels, left to right.
TEST(AssetReaderWriter, OddWidthPicturesStayInsideTheirBuffer) {
    test::ScratchDir dir;
    const std::string clip = dir.path() + "/odd.mkv";
    ASSERT_TRUE(
        test::runFfmpeg("-f lavfi -i color=c=black:size=64x18:rate=10 -vf "
                        "format=yuv444p,scale=33:9,drawbox=x=17:y=0:w=16:h=9:c=white:t=fill "
                        "-frames:v 3 -c:v ffv1 -pix_fmt yuv444p '" +
                        clip + "'"));
    auto reader = AssetReader::assetReaderWithPath(clip);
    ASSERT_TRUE(reader);
    auto* video = reader->addOutput(*reader->firstTrack(MediaType::Video));
    ASSERT_TRUE(reader->startReading());
    int pictures = 0;
    while (auto s = video->copyNextSampleBuffer()) {
        ++pictures;
        ASSERT_EQ(s->width, 33);
        ASSERT_EQ(s->data.size(), static_cast<size_t>(33 * 9 * 2));
        for (int y = 0; y < s->height; ++y) {
            const uint8_t* row = s->data.data() + static_cast<size_t>(y) * 33 * 2;
            EXPECT_LT(row[1], 40) << "row " << y << " starts black";
            EXPECT_GT(row[32 * 2 + 1], 200) << "row " << y << " ends white";
        }
    }
    EXPECT_EQ(pictures, 3);
    EXPECT_EQ(reader->status(), AssetReader::Status::Completed);
}

TEST(AssetReaderWriter, FailuresAreReportedAndLeaveNoFile) {
    test::ScratchDir dir;
    std::string error;
    EXPECT_EQ(AssetReader::assetReaderWithPath(test::makeGarbageFile(dir.path(), "junk.mp4"), &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(AssetWriter::assetWriterWithPath(dir.path() + "/x.avi", "avi", &error), nullptr);

    // A folder that does not exist cannot take the file.
    auto writer = AssetWriter::assetWriterWithPath(dir.path() + "/missing/x.mov", "mov");
    writer->addInput(AssetWriterInput::audioInput({}));
    EXPECT_FALSE(writer->startWriting());
    EXPECT_EQ(writer->status(), AssetWriter::Status::Failed);
    EXPECT_FALSE(writer->error().empty());

    // An odd picture size cannot be encoded as 4:2:0 and is refused.
    VideoOutputSettings odd;
    odd.width = 63;
    odd.height = 31;
    odd.averageBitRate = 1000;
    auto oddWriter = AssetWriter::assetWriterWithPath(dir.path() + "/odd.mov", "mov");
    oddWriter->addInput(AssetWriterInput::videoInput(odd));
    EXPECT_FALSE(oddWriter->startWriting());
    EXPECT_FALSE(fs::exists(dir.path() + "/odd.mov"));

    // A cancelled writer removes what it had written.
    auto cancelled = AssetWriter::assetWriterWithPath(dir.path() + "/cancelled.mov", "mov");
    auto in = AssetWriterInput::audioInput({});
    cancelled->addInput(in);
    ASSERT_TRUE(cancelled->startWriting());
    SampleBuffer silence;
    silence.mediaType = MediaType::Audio;
    silence.sampleRate = 44100;
    silence.channels = 2;
    silence.data.assign(44100 * 4, 0);
    EXPECT_TRUE(in->appendSampleBuffer(silence));
    cancelled->cancelWriting();
    EXPECT_EQ(cancelled->status(), AssetWriter::Status::Cancelled);
    EXPECT_FALSE(fs::exists(dir.path() + "/cancelled.mov"));
    EXPECT_FALSE(in->appendSampleBuffer(silence));
}

}  // namespace
}  // namespace qv
