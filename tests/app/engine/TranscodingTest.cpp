// The transcoder: a clip re-encoded into the record folder, track by track,
// with the settings the re-encoded file must carry.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/core/FileUtil.h"
#include "app/engine/Transcoding.h"
#include "platform/base/Sandbox.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// What ffprobe would say about one stream of the written file.
struct Probe {
    // Stays false when the file cannot be opened or its streams cannot be read. The other fields
    // then hold defaults that look like a file without tracks, so each test asserts this one
    // before it reads them.
    bool opened = false;
    std::string format;
    int videoStreams = 0;
    int audioStreams = 0;
    AVCodecID videoCodec = AV_CODEC_ID_NONE;
    AVCodecID audioCodec = AV_CODEC_ID_NONE;
    int width = 0;
    int height = 0;
    int profile = 0;
    int level = 0;
    int sampleRate = 0;
    int channels = 0;
    int64_t audioBitRate = 0;
    // Degrees taken from the display matrix; 0 also stands for a stream that carries no matrix.
    double rotation = 0;
    int64_t videoBytes = 0;
    double videoSeconds = 0;
};

// Works in two passes: the stream headers give codecs, sizes and rates, then the packets are read
// through, without decoding, to add up the video's bytes and measure its length.
Probe probe(const std::string& path) {
    Probe p;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return p;
    if (avformat_find_stream_info(raw, nullptr) < 0) {
        // From a successful open onwards the context is ours, so this early return has to close it
        // too.
        avformat_close_input(&raw);
        return p;
    }
    p.opened = true;
    // FFmpeg's demuxer for this family names itself with a comma-separated list, which is why the
    // test searches for "mov" instead of comparing the whole text.
    p.format = raw->iformat->name;
    int videoIndex = -1;
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        const AVStream* s = raw->streams[i];
        const AVCodecParameters* par = s->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++p.videoStreams;
            // With several video streams the last one wins, here and in the fields below; the
            // count lets a test rule that case out.
            videoIndex = static_cast<int>(i);
            p.videoCodec = par->codec_id;
            p.width = par->width;
            p.height = par->height;
            p.profile = par->profile;
            p.level = par->level;
            size_t size = 0;
            const uint8_t* m = av_stream_get_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, &size);
            if (m) p.rotation = av_display_rotation_get(reinterpret_cast<const int32_t*>(m));
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            ++p.audioStreams;
            p.audioCodec = par->codec_id;
            p.sampleRate = par->sample_rate;
            p.channels = par->ch_layout.nb_channels;
            p.audioBitRate = par->bit_rate;
        }
    }
    if (videoIndex >= 0) {
        AVPacket* packet = av_packet_alloc();
        // Packets arrive in decoding order, so a later packet can be shown earlier. The end is
        // therefore the largest pts plus duration, not that of the last packet read.
        int64_t first = AV_NOPTS_VALUE, last = 0;
        while (av_read_frame(raw, packet) >= 0) {
            if (packet->stream_index == videoIndex) {
                p.videoBytes += packet->size;
                if (first == AV_NOPTS_VALUE) first = packet->pts;
                last = std::max(last, packet->pts + packet->duration);
            }
            // Each successful read hands over a new reference, for sound packets as well, so it is
            // released outside the stream check.
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        // Ticks become seconds through the stream's own time base: at 1/600, a first of 0 and a
        // last of 1200 give 2.0.
        p.videoSeconds = (last - first) * av_q2d(raw->streams[videoIndex]->time_base);
    }
    avformat_close_input(&raw);
    return p;
}

class TranscodingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The root is switched before the record path is asked for, so the folder is made at the
        // path the transcoder will be given.
        Sandbox::useTemporaryRoot();
        fs::create_directories(FileUtil::getRecordMoviePath());
    }
    // Waits, bounded, for the work to end on its own queues.
    static std::optional<bool> waitFor(const Transcoding& t, double seconds = 120) {
        // An optional holding false still counts as true in a condition. The tests therefore
        // compare with a filled optional, which an empty result fails as well.
        return t.waitUntilFinished(seconds);
    }
    test::ScratchDir scratch;
};

TEST_F(TranscodingTest, ClipWithSoundBecomesBaselineH264AndStereoAac) {
    // Both tracks must be re-encoded with the fixed settings, the video at
    // its own size and about width x height x 4 bit/s, replacing an older
    // file of the same name.
    const std::string clip = scratch.path() + "/holiday.mov";
    // The source has one channel at 48000 Hz, so the 44100 Hz and two channels expected below
    // cannot come from a sound track that was merely copied.
    ASSERT_TRUE(
        test::runFfmpeg("-y -f lavfi -i testsrc=size=480x480:rate=30 -f lavfi -i "
                        "sine=frequency=440:sample_rate=48000 -t 2 -c:v libx264 -pix_fmt yuv420p -c:a aac "
                        "-ac 1 \"" +
                        clip + "\""));
    const std::string expected = FileUtil::getRecordMoviePath() + "/holiday_1.mp4";
    // The temporary stream closes at the end of this statement, so the older file is complete on
    // disk before the transcoder starts.
    std::ofstream(expected) << "older file";

    auto t = Transcoding::initWithUrl(clip);
    EXPECT_EQ(t->outputURL(), expected);
    ASSERT_EQ(waitFor(*t), std::optional<bool>(true));

    const Probe p = probe(expected);
    ASSERT_TRUE(p.opened);
    EXPECT_NE(p.format.find("mov"), std::string::npos);
    EXPECT_EQ(p.videoStreams, 1);
    EXPECT_EQ(p.audioStreams, 1);
    EXPECT_EQ(p.videoCodec, AV_CODEC_ID_H264);
    EXPECT_EQ(p.width, 480);
    EXPECT_EQ(p.height, 480);
    // A baseline stream may also set the constraint flag, which FFmpeg reports as a profile of its
    // own; either one is accepted.
    EXPECT_TRUE(p.profile == FF_PROFILE_H264_BASELINE || p.profile == FF_PROFILE_H264_CONSTRAINED_BASELINE)
        << p.profile;
    // H.264 stores its level times ten, so 41 is level 4.1.
    EXPECT_EQ(p.level, 41);
    EXPECT_EQ(p.audioCodec, AV_CODEC_ID_AAC);
    EXPECT_EQ(p.sampleRate, 44100);
    EXPECT_EQ(p.channels, 2);
    // The tolerance of 0.1 s is three frames at 30 frames per second.
    EXPECT_NEAR(p.videoSeconds, 2.0, 0.1);
    // The encoder states its rate control in the stream: an average of
    // 480 x 480 x 4 bit/s, in kbit/s.
    std::ifstream in(expected, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("rc=abr"), std::string::npos);
    // 480 x 480 x 4 is 921600 bit/s, or 921.6 kbit/s with the fraction dropped. The spaces on both
    // sides keep a longer number such as 9216 from matching.
    EXPECT_NE(bytes.find(" bitrate=921 "), std::string::npos);
    EXPECT_GT(p.videoBytes, 0);
}

TEST_F(TranscodingTest, SoundOnlyClipGivesSoundOnlyFile) {
    const std::string clip = test::makeToneWav(scratch.path(), "voice.wav", 22050, 1.0, 1);
    ASSERT_FALSE(clip.empty());
    auto t = Transcoding::initWithUrl(clip);
    ASSERT_EQ(waitFor(*t), std::optional<bool>(true));
    const Probe p = probe(FileUtil::getRecordMoviePath() + "/voice_1.mp4");
    ASSERT_TRUE(p.opened);
    // No picture must mean no video track at all, not an empty one.
    EXPECT_EQ(p.videoStreams, 0);
    EXPECT_EQ(p.audioStreams, 1);
    EXPECT_EQ(p.sampleRate, 44100);
    EXPECT_EQ(p.channels, 2);
}

TEST_F(TranscodingTest, TurnedClipKeepsItsTransform) {
    const std::string clip = test::makeSplitClip(scratch.path(), "turned.mp4", 90);
    ASSERT_FALSE(clip.empty());
    auto t = Transcoding::initWithUrl(clip);
    ASSERT_EQ(waitFor(*t), std::optional<bool>(true));
    const Probe p = probe(FileUtil::getRecordMoviePath() + "/turned_1.mp4");
    ASSERT_TRUE(p.opened);
    // This is the stored size, before the turn. Had the frames themselves been turned, the sides
    // would be swapped to 32 x 64 and the matrix would no longer be needed.
    EXPECT_EQ(p.width, 64);
    EXPECT_EQ(p.height, 32);
    // Only the size of the angle is checked, since its sign depends on which direction counts as
    // positive.
    EXPECT_NEAR(std::abs(p.rotation), 90, 0.5);
}

TEST_F(TranscodingTest, UnreadableClipFailsAndWritesNothing) {
    const std::string clip = test::makeGarbageFile(scratch.path(), "broken.mp4");
    auto t = Transcoding::initWithUrl(clip);
    // A filled false means that the run ended and reported failure; an empty result would not pass
    // here.
    EXPECT_EQ(waitFor(*t), std::optional<bool>(false));
    EXPECT_FALSE(fs::exists(FileUtil::getRecordMoviePath() + "/broken_1.mp4"));
    // A path with no file behind it still gives an object to wait on, and the failure arrives
    // through the same result.
    auto missing = Transcoding::initWithUrl(scratch.path() + "/missing.mov");
    EXPECT_EQ(waitFor(*missing), std::optional<bool>(false));
}

TEST_F(TranscodingTest, CancelStopsAndRemovesThePartialFile) {
    const std::string clip = scratch.path() + "/long.mp4";
    // Twenty seconds of video leave plenty of work to do when the cancel comes, directly after the
    // start.
    ASSERT_TRUE(
        test::runFfmpeg("-y -f lavfi -i testsrc=size=480x480:rate=30 -f lavfi -i "
                        "sine=frequency=440:sample_rate=44100 -t 20 -c:v libx264 -preset ultrafast "
                        "-pix_fmt yuv420p -c:a aac \"" +
                        clip + "\""));
    auto t = Transcoding::initWithUrl(clip);
    t->cancel();
    EXPECT_EQ(waitFor(*t), std::optional<bool>(true)) << "a cancelled run ends as finished";
    EXPECT_FALSE(fs::exists(t->outputURL()));
}

}  // namespace
}  // namespace qv
