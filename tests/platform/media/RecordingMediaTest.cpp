// What recording needs of the media layer: exact time arithmetic, re-timed
// buffer copies, real-time writer inputs, compositions of clips end to end
// and exports that leave either a whole file or none.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "platform/base/RunLoop.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/Composition.h"
#include "platform/media/ExportSession.h"
#include "platform/media/MediaAsset.h"
#include "support/GeneratedMedia.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Checks recording from the bottom up: time sums, buffers given new times, a writer fed in real
// time, composition edits and exported files. Generated clips are opened as assets, laid into a
// composition and exported, and the result is judged by probing or reopening the file. Times that
// are only computed are compared exactly; durations that have been through a file get a tolerance.
// Writers and exports report from a worker thread, so tests set an atomic flag there and turn the
// main run loop until it shows before they read the status.
TEST(RecordingMedia, MediaTimeArithmeticIsExact) {
    // Sums and differences across time scales keep every unit; no float rounding.
    struct Case {
        MediaTime a, b, sum, difference;
    } cases[] = {
        {MediaTime::make(1, 30), MediaTime::make(1024, 44100), MediaTime::make(1470 + 1024, 44100),
         MediaTime::make(1470 - 1024, 44100)},
        {MediaTime::make(1, 3), MediaTime::make(1, 3), MediaTime::make(2, 3), MediaTime::zero()},
        {MediaTime::make(1234000000005, 1000000000), MediaTime::make(5, 1000000000),
         MediaTime::make(1234000000010, 1000000000), MediaTime::make(1234, 1)},
    };
    // In the first case 30 divides 44100, so 1/30 becomes 1470/44100 and the sum is 2494/44100.
    // Equality goes by value, not by form: in the last case 1234000000000/1000000000 has to equal
    // 1234/1.
    for (const auto& c : cases) {
        EXPECT_EQ(c.a + c.b, c.sum);
        EXPECT_EQ(c.a - c.b, c.difference);
        EXPECT_EQ(c.sum - c.b, c.a) << "a sum less one part gives back the other";
    }
    // Ten thousand frames of 1/30 s add up to exactly 1000/3 s.
    MediaTime t = MediaTime::zero();
    // Repeated addition in floating point would drift here; whole units give 10000/30, which has
    // to equal 1000/3 although the scales differ.
    for (int i = 0; i < 10000; ++i) t = t + MediaTime::make(1, 30);
    EXPECT_EQ(t, MediaTime::make(1000, 3));
    // A host-clock time and a frame length whose common scale does not fit
    // meet in the finer scale, rounded below one of its units.
    const MediaTime mixed = MediaTime::make(1234000000005, 1000000000) + MediaTime::make(1, 30);
    // The least common scale of 1000000000 and 30 is 3000000000. In the scale kept instead, 1/30 s
    // is 33333333.33 units, and the fraction is dropped.
    EXPECT_EQ(mixed.timescale, 1000000000);
    EXPECT_EQ(mixed.value, 1234000000005 + 33333333);
    // A host-clock time less its own offset is exactly zero.
    const MediaTime host = MediaTime::make(1234000000005, 1000000000);
    EXPECT_EQ(host - host, MediaTime::zero());
    EXPECT_FALSE((host + MediaTime::invalid()).isValid());
}

TEST(RecordingMedia, ReTimedCopiesMoveEveryEntryAndKeepTheMedia) {
    struct Case {
        MediaType type;
        MediaTime pts, dts, duration;
    } cases[] = {
        {MediaType::Video, MediaTime::make(900, 30), MediaTime::make(899, 30), MediaTime::make(1, 30)},
        {MediaType::Video, MediaTime::make(900, 30), MediaTime::invalid(), MediaTime::invalid()},
        {MediaType::Audio, MediaTime::make(44100 * 7, 44100), MediaTime::invalid(), MediaTime::invalid()},
    };
    for (const auto& c : cases) {
        SampleBuffer s = c.type == MediaType::Video ? test::makeNoisePicture(8, 8, c.pts, c.duration, 3)
                                                    : test::makeToneBuffer(44100, 2, 512, c.pts);
        s.decodeTime = c.dts;
        auto timing = s.sampleTimingInfoArray();
        // One entry covers the whole buffer, even the 512 frames of sound, so there is a single
        // time to move.
        ASSERT_EQ(timing.size(), 1u);
        // 30 s takes the pictures at 900/30 to zero, the decode time 899/30 to -1/30 and the sound
        // at 7 s to -23 s, so the copy must carry negative times too.
        const MediaTime offset = MediaTime::make(30, 1);
        for (auto& e : timing) {
            e.presentationTimeStamp = e.presentationTimeStamp - offset;
            // An invalid decode time means that none was given; it is passed on untouched so that
            // the copy has none either.
            if (e.decodeTimeStamp.isValid()) e.decodeTimeStamp = e.decodeTimeStamp - offset;
        }
        auto copy = s.createCopyWithNewTiming(timing);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->presentationTime, c.pts - offset);
        EXPECT_EQ(copy->decodeTime.isValid(), c.dts.isValid());
        if (c.dts.isValid()) {
            EXPECT_EQ(copy->decodeTime, c.dts - offset);
        }
        EXPECT_EQ(copy->sampleTimingInfoArray()[0].duration, timing[0].duration);
        EXPECT_EQ(copy->data, s.data);
        EXPECT_EQ(s.presentationTime, c.pts) << "the original keeps its timing";
        // The new timing must have an entry for the buffer; an empty list is refused with null
        // rather than keeping the old times.
        EXPECT_EQ(s.createCopyWithNewTiming({}), nullptr);
    }
    EXPECT_EQ(test::makeToneBuffer(44100, 1, 1024, MediaTime::zero()).totalDuration(), MediaTime::make(1024, 44100));
}

TEST(RecordingMedia, RealTimeInputsRefuseWhatTheyAreNotReadyFor) {
    // Before writing starts and after the input finished, a real-time input
    // refuses at once instead of queueing.
    test::ScratchDir dir;
    const std::string path = dir.path() + "/rt.mp4";
    auto writer = AssetWriter::assetWriterWithPath(path, "mp4");
    VideoOutputSettings vs;
    vs.width = vs.height = 64;
    vs.averageBitRate = 64 * 64 * 12;
    auto input = AssetWriterInput::videoInput(vs);
    input->setExpectsMediaDataInRealTime(true);
    writer->addInput(input);
    writer->setShouldOptimizeForNetworkUse(true);
    const auto frame = [](int n) {
        return test::makeNoisePicture(64, 64, MediaTime::make(n, 30), MediaTime::make(1, 30), n);
    };
    EXPECT_FALSE(input->isReadyForMoreMediaData());
    EXPECT_FALSE(input->appendSampleBuffer(frame(0)));
    ASSERT_TRUE(writer->startWriting());
    // Frames 0 to 9 come before 10/30 s. They are accepted by the appends below but left out of
    // the file, and the end at 40/30 leaves 30 frames, the one second probed later.
    writer->startSessionAtSourceTime(MediaTime::make(10, 30));
    for (int n = 0; n < 40; ++n) {
        ASSERT_TRUE(input->isReadyForMoreMediaData()) << "a real-time input never waits for a media request";
        ASSERT_TRUE(input->appendSampleBuffer(frame(n)));
    }
    EXPECT_FALSE(fs::exists(path)) << "the file appears only when complete";
    writer->endSessionAtSourceTime(MediaTime::make(40, 30));
    input->markAsFinished();
    EXPECT_FALSE(input->isReadyForMoreMediaData());
    EXPECT_FALSE(input->appendSampleBuffer(frame(41)));
    std::atomic<bool> done{false};  // the handler runs on a worker thread
    writer->finishWritingWithCompletionHandler([&] { done = true; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 30));
    ASSERT_EQ(writer->status(), AssetWriter::Status::Completed) << writer->error();
    const auto probe = test::probeFile(path);
    ASSERT_TRUE(probe.first("video"));
    EXPECT_DOUBLE_EQ(probe.first("video")->startTime, 0.0) << "the session's start is time zero";
    EXPECT_NEAR(probe.first("video")->duration, 1.0, 0.04) << "frames before the start are left out";
    // The index comes first in a network-optimised file.
    std::ifstream in(path, std::ios::binary);
    // find returns npos when the tag isn't in these 64 bytes, and npos isn't below 64, so the one
    // comparison covers both absence and place.
    std::string head(64, '\0');
    in.read(head.data(), 64);
    EXPECT_LT(head.find("moov"), head.size()) << "moov before mdat";
}

TEST(RecordingMedia, CompositionsLayClipsEndToEnd) {
    test::ScratchDir dir;
    auto one = MediaAsset::open(test::makeColourClip(dir.path(), "one.mp4", 1));
    auto two = MediaAsset::open(test::makeColourClip(dir.path(), "two.mp4", 2));
    ASSERT_TRUE(one->isReadable() && two->isReadable());
    // The lengths are taken from the encoded files, so the sums below hold exactly whatever
    // rounding the encoder made.
    const MediaTime a = one->duration(), b = two->duration();

    auto c = Composition::composition();
    EXPECT_EQ(c->duration(), MediaTime::zero());
    ASSERT_TRUE(c->insertTimeRange({MediaTime::zero(), a}, *one, MediaTime::zero()));
    // Inserting at the present duration appends; a later time is refused, as the bad cases show,
    // so a gap can't be made this way.
    ASSERT_TRUE(c->insertTimeRange({MediaTime::zero(), b}, *two, c->duration()));
    EXPECT_EQ(c->duration(), a + b);
    ASSERT_EQ(c->segments().size(), 2u);
    EXPECT_EQ(c->segments()[1].start, a);

    // Inserting inside a piece splits it and moves what follows.
    const MediaTime half = MediaTime::make(1, 2);
    // Half a second goes in at 0.5, inside the first piece. The result is one from 0 to 0.5, the
    // new copy, the rest of one from source time 0.5 now at 1.0, and two moved from a to a + 0.5.
    ASSERT_TRUE(c->insertTimeRange({MediaTime::zero(), half}, *one, half));
    EXPECT_EQ(c->duration(), a + b + half);
    ASSERT_EQ(c->segments().size(), 4u);
    EXPECT_EQ(c->segments()[2].sourceRange.start, half);
    EXPECT_EQ(c->segments()[3].start, a + half);

    struct Bad {
        const char* name;
        MediaTimeRange range;
        MediaTime at;
    } bad[] = {{"beyond the clip", {MediaTime::zero(), a + half}, MediaTime::zero()},
               {"empty range", {MediaTime::zero(), MediaTime::zero()}, MediaTime::zero()},
               {"after the end", {MediaTime::zero(), half}, c->duration() + half},
               {"invalid time", {MediaTime::zero(), half}, MediaTime::invalid()}};
    for (const auto& x : bad) {
        std::string error;
        EXPECT_FALSE(c->insertTimeRange(x.range, *one, x.at, &error)) << x.name;
        EXPECT_FALSE(error.empty()) << x.name;
    }
    // Opening junk still gives an asset to dereference; it is the insertion that refuses it.
    auto garbage = MediaAsset::open(test::makeGarbageFile(dir.path(), "junk.mp4"));
    EXPECT_FALSE(c->insertTimeRange({MediaTime::zero(), half}, *garbage, MediaTime::zero()));
    EXPECT_EQ(c->segments().size(), 4u);
}

TEST(RecordingMedia, ExportsWriteAWholeFileOrNone) {
    test::ScratchDir dir;
    auto clip = MediaAsset::open(test::makeColourClip(dir.path(), "clip.mp4", 2));
    auto tone = MediaAsset::open(test::makeToneWav(dir.path(), "tone.wav", 48000, 1.0, 1));
    auto c = Composition::composition();
    c->insertTimeRange({MediaTime::zero(), clip->duration()}, *clip, MediaTime::zero());
    c->insertTimeRange({MediaTime::zero(), clip->duration()}, *clip, c->duration());

    auto run = [](ExportSession& e) {
        std::atomic<bool> done{false};  // the handler runs on a worker thread
        e.exportAsynchronouslyWithCompletionHandler([&] { done = true; });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 60));
    };
    // Pairs that don't go together, the M4A preset with mp4 and passthrough with avi, still give a
    // session: it runs, calls its handler and ends without completing. Their duration is 0 because
    // there is no file to measure.
    struct Case {
        const char* preset;
        const char* type;
        bool sound;
        bool completes;
        double duration;
    } cases[] = {
        {ExportPresetPassthrough, "mp4", false, true, 4.0}, {ExportPresetHighestQuality, "mov", false, true, 4.0},
        {ExportPresetM4A, "m4a", true, true, 1.0},          {ExportPresetM4A, "mp4", true, false, 0},
        {ExportPresetPassthrough, "avi", false, false, 0},
    };
    int n = 0;
    for (const auto& x : cases) {
        std::shared_ptr<Composition> source = c;
        if (x.sound) source = Composition::compositionWithAsset(*tone);
        auto e = ExportSession::exportSessionWithAsset(source, x.preset);
        ASSERT_TRUE(e) << x.preset;
        const std::string out = dir.path() + "/out" + std::to_string(n++) + "." + x.type;
        e->setOutputURL(out);
        e->setOutputFileType(x.type);
        run(*e);
        EXPECT_EQ(e->status() == ExportSession::Status::Completed, x.completes)
            << x.preset << " " << x.type << ": " << e->error();
        EXPECT_EQ(fs::exists(out), x.completes) << x.preset << " " << x.type;
        // Checked for both outcomes: the .part file beside the output must be gone after a success
        // as well as after a refusal.
        EXPECT_FALSE(fs::exists(out + ".part"));
        if (x.completes) {
            EXPECT_NEAR(MediaAsset::open(out)->duration().seconds(), x.duration, 0.1) << x.preset;
        }
    }
    // An unknown preset is turned down at creation with null, unlike an unsupported file type,
    // which shows only when the export runs.
    EXPECT_EQ(ExportSession::exportSessionWithAsset(c, "no such preset"), nullptr);

    // A clip that turned unreadable fails the export and leaves nothing.
    const std::string broken = test::makeColourClip(dir.path(), "broken.mp4", 1);
    // The composition is built while the file is still good and the file is overwritten
    // afterwards, so the export is the first to meet the damage. Segments name their source by
    // path, which is why a later change to the file reaches them.
    auto b = Composition::compositionWithAsset(*MediaAsset::open(broken));
    std::ofstream(broken, std::ios::trunc) << "gone bad";
    for (const char* preset : {ExportPresetPassthrough, ExportPresetHighestQuality}) {
        auto e = ExportSession::exportSessionWithAsset(b, preset);
        e->setOutputURL(dir.path() + "/broken-out.mp4");
        e->setOutputFileType("mp4");
        run(*e);
        EXPECT_EQ(e->status(), ExportSession::Status::Failed) << preset;
        EXPECT_FALSE(e->error().empty());
        EXPECT_FALSE(fs::exists(dir.path() + "/broken-out.mp4"));
        EXPECT_FALSE(fs::exists(dir.path() + "/broken-out.mp4.part"));
    }
}

// A clip with picture and sound (64x64 at 30 fps, a 48 kHz stereo tone) and
// a song (a 44.1 kHz mono tone), both AAC so that they pass through to MP4.
struct TwoSources {
    std::string clip, song;
    // GoogleTest's fatal assertions can't be used in a constructor, so a failed ffmpeg run is
    // recorded and the test goes on; a caller that needs the files must check the assets it opens.
    explicit TwoSources(const std::string& dir) {
        clip = dir + "/clip.mp4";
        song = dir + "/song.m4a";
        EXPECT_TRUE(
            test::runFfmpeg("-f lavfi -i testsrc=size=64x64:rate=30:duration=2 -f lavfi -i "
                            "sine=frequency=500:sample_rate=48000:duration=2 -ac 2 -c:v libx264 -pix_fmt "
                            "yuv420p -c:a aac -shortest \"" +
                            clip + "\""));
        EXPECT_TRUE(
            test::runFfmpeg("-f lavfi -i sine=frequency=800:sample_rate=44100:duration=5 -c:a aac \"" + song + "\""));
    }
};

TEST(RecordingMedia, TrackInsertionsMoveOnlyTheirOwnMedium) {
    test::ScratchDir dir;
    TwoSources src(dir.path());
    auto clip = MediaAsset::open(src.clip);
    auto song = MediaAsset::open(src.song);
    ASSERT_TRUE(clip->hasVideo() && clip->hasAudio() && song->hasAudio() && !song->hasVideo());
    const MediaTime one = MediaTime::make(1, 1), half = MediaTime::make(1, 2);

    auto c = Composition::composition();
    // Inserted whole, the clip is one piece with picture and sound. The sound insertion that
    // follows has to split it by medium, since its sound moves to 1 s while its picture stays at
    // 0, which makes three pieces with the song.
    ASSERT_TRUE(c->insertTimeRange({MediaTime::zero(), MediaTime::make(2, 1)}, *clip, MediaTime::zero()));
    // A second of the song goes before the clip's sound; the picture stays.
    std::string error;
    ASSERT_TRUE(c->insertTimeRangeOfTrack(MediaType::Audio, 0, {half, one}, *song, MediaTime::zero(), &error)) << error;
    EXPECT_EQ(c->duration(MediaType::Video), MediaTime::make(2, 1));
    EXPECT_EQ(c->duration(MediaType::Audio), MediaTime::make(3, 1));
    EXPECT_EQ(c->duration(), MediaTime::make(3, 1));
    ASSERT_EQ(c->segments().size(), 3u);
    struct Piece {
        const std::string* path;
        bool video, audio;
        MediaTime start, sourceStart;
    } expected[] = {{&src.clip, true, false, MediaTime::zero(), MediaTime::zero()},
                    {&src.song, false, true, MediaTime::zero(), half},
                    {&src.clip, false, true, one, MediaTime::zero()}};
    for (size_t i = 0; i < 3; ++i) {
        const auto& s = c->segments()[i];
        const auto* e = &expected[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(s.path, *e->path);
        EXPECT_EQ(s.hasVideo, e->video);
        EXPECT_EQ(s.hasAudio, e->audio);
        EXPECT_EQ(s.start, e->start);
        EXPECT_EQ(s.sourceRange.start, e->sourceStart);
    }

    struct Bad {
        const char* name;
        MediaType medium;
        int track;
        MediaTimeRange range;
        MediaTime at;
    } bad[] = {{"no picture in a song", MediaType::Video, 0, {MediaTime::zero(), one}, MediaTime::zero()},
               {"no second sound track", MediaType::Audio, 1, {MediaTime::zero(), one}, MediaTime::zero()},
               {"past the song's end", MediaType::Audio, 0, {MediaTime::make(9, 2), one}, MediaTime::zero()},
               {"after the sound's end", MediaType::Audio, 0, {MediaTime::zero(), one}, MediaTime::make(4, 1)},
               {"negative time", MediaType::Audio, 0, {MediaTime::zero(), one}, MediaTime::make(-1, 1)}};
    // The song lasts 5 s, so 4.5 + 1 runs past it; the sound in the composition ends at 3 s, so 4
    // is beyond where an insertion may go. Tracks are counted from 0, which makes 1 the second.
    for (const auto& x : bad) {
        std::string why;
        EXPECT_FALSE(c->insertTimeRangeOfTrack(x.medium, x.track, x.range, *song, x.at, &why)) << x.name;
        EXPECT_FALSE(why.empty()) << x.name;
    }
    EXPECT_EQ(c->segments().size(), 3u) << "a refused insertion changes nothing";
}

TEST(RecordingMedia, ExportsPutOneFilesSoundUnderAnothersPicture) {
    test::ScratchDir dir;
    TwoSources src(dir.path());
    auto clip = MediaAsset::open(src.clip);
    auto song = MediaAsset::open(src.song);
    const MediaTime length = MediaTime::make(3, 2);
    auto c = Composition::composition();
    // Sound and picture go in separately at zero, 1.0 to 2.5 s of the song and 0 to 1.5 s of the
    // clip. Each medium keeps its own line of time, so the second insertion doesn't push the first
    // along.
    ASSERT_TRUE(
        c->insertTimeRangeOfTrack(MediaType::Audio, 0, {MediaTime::make(1, 1), length}, *song, MediaTime::zero()));
    ASSERT_TRUE(c->insertTimeRangeOfTrack(MediaType::Video, 0, {MediaTime::zero(), length}, *clip, MediaTime::zero()));
    TrackTransform quarter;  // a quarter turn
    // The entries are 16.16 fixed point, so 1 << 16 is 1.0. With 0 in places 0 and 4, and 1 and -1
    // in places 1 and 3, the picture turns by 90 degrees.
    quarter.matrix[0] = 0;
    quarter.matrix[1] = 1 << 16;
    quarter.matrix[3] = -(1 << 16);
    quarter.matrix[4] = 0;
    c->setPreferredTransform(quarter);

    for (const char* preset : {ExportPresetPassthrough, ExportPresetHighestQuality}) {
        SCOPED_TRACE(preset);
        auto e = ExportSession::exportSessionWithAsset(c, preset);
        const std::string out = dir.path() + "/mixed-" + preset + ".mp4";
        e->setOutputURL(out);
        e->setOutputFileType(FileTypeMPEG4);
        e->setShouldOptimizeForNetworkUse(true);
        std::atomic<bool> done{false};  // the handler runs on a worker thread
        e->exportAsynchronouslyWithCompletionHandler([&] { done = true; });
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 60));
        ASSERT_EQ(e->status(), ExportSession::Status::Completed) << e->error();
        const auto probe = test::probeFile(out);
        ASSERT_TRUE(probe.first("video") && probe.first("audio"));
        // The picture is square, so the width is 64 whether or not the turn is applied to the
        // pixels; the turn itself is checked by the rotation below.
        EXPECT_EQ(probe.first("video")->width, 64);
        // The sound is the song's (mono 44.1 kHz), not the clip's (stereo 48 kHz).
        EXPECT_EQ(probe.first("audio")->sampleRate, 44100);
        EXPECT_EQ(probe.first("audio")->channels, 1);
        EXPECT_NEAR(probe.first("video")->duration, 1.5, 0.05);
        EXPECT_NEAR(probe.first("audio")->duration, 1.5, 0.05);
        EXPECT_NEAR(probe.first("audio")->startTime, 0.0, 0.03);
        // The remainder accepts 90 and 270 alike: the test wants a quarter turn and leaves its
        // direction open.
        EXPECT_EQ(MediaAsset::open(out)->rotation() % 180, 90) << "the composition's transform is written";
    }
}

}  // namespace
}  // namespace qv
