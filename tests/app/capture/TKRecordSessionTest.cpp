// The record session: segments written from live buffers, their names and
// timelines, the session file, merging, and deletions that never leave the
// recordings root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "app/capture/TKRecordSession.h"
#include "app/data/DataSandbox.h"
#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"
#include "platform/base/DeviceProfile.h"
#include "platform/base/PropertyList.h"
#include "platform/base/RunLoop.h"
#include "platform/media/Composition.h"
#include "platform/media/MediaAsset.h"
#include "support/GeneratedMedia.h"
#include "support/MediaFixtures.h"
#include "support/Mp4Check.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Drives a TKRecordSession with generated pictures and tones stamped in camera time, then checks
// the segment files, the session's own records and the merged output. The feeding helpers set up
// the video track, then the sound track, begin a segment and append buffers in time order; the
// ending and merging helpers run the main loop until the completion arrives. A segment has to be
// ended before the next can begin, and the camera time is passed on from one to the next. The
// sessions work in one recording folder inside a sandbox, and the screen height of the shared
// device profile decides how several segments are merged.
constexpr int kSide = 480;
constexpr int kRate = 44100;
// One tone buffer lasts 1024 / 44100, about 0.023 s, which is less than a picture's 0.033 s, so
// one or two of them fall between pictures.
constexpr int kAudioFrames = 1024;
// Camera clock: a host clock in nanoseconds that started long ago.
// Wide, so that whole seconds in host ticks (n * kHostScale) never overflow.
constexpr int64_t kHostScale = 1000000000;
const MediaTime kFrame = MediaTime::make(1, 30);

// Opens in binary so that the bytes compare exactly; a file that cannot be opened reads as an
// empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class TKRecordSessionTest : public DataSandbox {
protected:
    void SetUp() override {
        DataSandbox::SetUp();
        // Cancelling a session looks for drafts that name its folder, so the tables have to exist
        // first.
        DBManager::createDefaultTableList_2_2_0();
        // The profile is shared by the whole process and the merge tests replace it; resetting it
        // here and in TearDown keeps one test's screen height out of another's merge.
        DeviceProfile::reset();
        // The folder has to lie under the recordings root, because a session drops or ignores
        // paths outside it.
        folder_ = FileUtil::getRecordMoviePath() + "/20150312010507042";
        fs::create_directories(folder_);
        output_ = folder_ + "/20150312010507042.mp4";
    }
    void TearDown() override {
        DeviceProfile::reset();
        DataSandbox::TearDown();
    }

    // Every session made here has the same output path and so the same segment names. A test that
    // records with several of them in turn removes the segments of one before making the next.
    std::shared_ptr<TKRecordSession> newSession() {
        auto s = TKRecordSession::recordSession();
        s->outputUrl = output_;
        s->makeTimeOffsetDirty();  // as the recorder does when it takes a session
        return s;
    }

    // The name expected for segment n: the output's name with the number put before the extension,
    // so n = 0 gives 20150312010507042.0.mp4.
    std::string segmentName(int n) const { return folder_ + "/20150312010507042." + std::to_string(n) + ".mp4"; }

    // Feeds `seconds` of camera frames (30 per second) and, when asked,
    // microphone buffers in time order from camera time `at`, beginning a
    // segment first; returns the camera time after the last buffer.
    MediaTime feed(TKRecordSession& s, MediaTime at, double seconds, bool audio, bool initialise = true) {
        const MediaTime end = at + MediaTime::makeWithSeconds(seconds, kHostScale);
        // The tracks are set up once for a session, and a later call goes straight to its segment.
        // A session first fed without sound therefore gets no sound track from a later call that
        // asks for it.
        if (initialise && !s.videoInitialized()) {
            std::optional<TKError> error;
            EXPECT_TRUE(
                s.initializeVideoUsingSampleBuffer(test::makeNoisePicture(kSide, kSide, at, kFrame, 0), audio, &error));
            if (audio) {
                EXPECT_TRUE(
                    s.initializeAudioUsingSampleBuffer(test::makeToneBuffer(kRate, 1, kAudioFrames, at), true, &error));
            }
        }
        // A segment that is already open is continued, not begun again.
        if (!s.recordSegmentBegan()) {
            EXPECT_FALSE(s.beginRecordSegment().has_value());
        }
        MediaTime video = at, sound = at;
        unsigned n = 0;
        // Walks both timelines by their next time, the picture first on a tie, because a segment
        // refuses sound before its first picture. The order begins with picture 0, sound 0, sound
        // 0.023, picture 0.033.
        while (video < end || (audio && sound < end)) {
            if (!audio || video <= sound) {
                if (video < end) {
                    EXPECT_TRUE(s.appendVideoSampleBuffer(
                        test::makeNoisePicture(kSide, kSide, video, MediaTime::invalid(), n++), kFrame));
                }
                video = video + kFrame;
                if (!(video < end) && audio && !(sound < end)) break;
            } else {
                EXPECT_TRUE(s.appendAudioSampleBuffer(test::makeToneBuffer(kRate, 1, kAudioFrames, sound)));
                sound = sound + MediaTime::make(kAudioFrames, kRate);
            }
        }
        // This is the end that was asked for: a last tone buffer that begins just before it may
        // run up to 0.023 s past it.
        return end;
    }

    // Feeds one segment from camera time `at`: pictures at `pictures`
    // (seconds from `at`, rising) and microphone buffers from `soundFrom` on
    // until one reaches `soundTo`, all in time order; begins the segment
    // first.
    void feedTimeline(TKRecordSession& s, MediaTime at, const std::vector<double>& pictures, double soundFrom,
                      double soundTo) {
        auto time = [&](double seconds) { return at + MediaTime::makeWithSeconds(seconds, kHostScale); };
        std::optional<TKError> error;
        // The sound track is always set up here, so a segment from this helper needs sound to be
        // complete.
        if (!s.videoInitialized()) {
            EXPECT_TRUE(
                s.initializeVideoUsingSampleBuffer(test::makeNoisePicture(kSide, kSide, at, kFrame, 0), true, &error));
            EXPECT_TRUE(
                s.initializeAudioUsingSampleBuffer(test::makeToneBuffer(kRate, 1, kAudioFrames, at), true, &error));
        }
        if (!s.recordSegmentBegan()) {
            EXPECT_FALSE(s.beginRecordSegment().has_value());
        }
        const double buffer = static_cast<double>(kAudioFrames) / kRate;
        double sound = soundFrom;
        size_t next = 0;
        while (next < pictures.size() || sound < soundTo) {
            // A picture goes next when it is due no later than the next sound, or when the sound
            // is used up. Once the pictures run out the sound goes on alone, which is how a camera
            // that stops early is played.
            if (next < pictures.size() && (sound >= soundTo || pictures[next] <= sound)) {
                // The result is left unchecked, unlike that of the sound: with uneven times the
                // finished file is judged, not whether each picture was taken.
                s.appendVideoSampleBuffer(test::makeNoisePicture(kSide, kSide, time(pictures[next]),
                                                                 MediaTime::invalid(), static_cast<unsigned>(next)),
                                          kFrame);
                ++next;
            } else {
                EXPECT_TRUE(s.appendAudioSampleBuffer(test::makeToneBuffer(kRate, 1, kAudioFrames, time(sound))));
                sound += buffer;
            }
        }
    }

    // The index starts at -2 so that an end whose completion never came cannot pass for a
    // cancelled segment, which reports -1.
    struct Ended {
        bool done = false;
        int64_t index = -2;
        std::optional<TKError> error;
    };
    // Makes the asynchronous end look synchronous by running the main loop until the completion
    // has filled in the result.
    Ended end(TKRecordSession& s) {
        Ended result;
        s.endRecordSegment([&](int64_t index, std::optional<TKError> error) {
            result = {true, index, std::move(error)};
        });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return result.done; }, 30));
        return result;
    }
    std::optional<TKError> merge(TKRecordSession& s) {
        // A plain flag is enough as long as the completion runs on the main loop's own thread,
        // which the test of merging one segment checks.
        bool done = false;
        std::optional<TKError> error;
        s.mergeRecordSegments([&](std::optional<TKError> e) {
            done = true;
            error = std::move(e);
        });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return done; }, 60));
        return error;
    }

    std::string folder_;
    std::string output_;
};

TEST_F(TKRecordSessionTest, NewSessionHasItsDefaultsAndRatio) {
    // The identifier is the creation time in whole seconds; the ratio needs a maximum.
    auto s = TKRecordSession::recordSession();
    EXPECT_EQ(s->identifier(), std::to_string(static_cast<int64_t>(s->date())));
    EXPECT_EQ(s->currentRecordDuration(), MediaTime::zero());
    EXPECT_EQ(s->suggestedFileType(), "mp4");
    // Width times height times the factor: 480 * 480 * 12 = 2764800. The segments' measured bit
    // rate is held against the same figure further down.
    EXPECT_EQ(TKRecordSession::getBitsPerSecondForOutputVideoSize(480, 480, 12.0f), 2764800);

    struct Case {
        double recorded;
        bool withMaximum;
        double ratio;
    } cases[] = {{0, false, 0}, {4, false, 0}, {0, true, 0}, {4, true, 0.4}, {10, true, 1.0}};
    for (const auto& c : cases) {
        // The recorded length is given through the restoring dictionary, so no segment has to be
        // written to reach 4 or 10 seconds.
        auto r = TKRecordSession::recordSession({{TKRecordSessionDurationKey, PlistValue(c.recorded)}});
        // 100000 / 10000 = 10 s, so 4 s recorded make 0.4. Without a maximum the ratio stays 0
        // instead of dividing by nothing.
        if (c.withMaximum) r->suggestedMaxRecordDuration = MediaTime::make(100000, 10000);
        EXPECT_DOUBLE_EQ(r->ratioRecorded(), c.ratio) << c.recorded << " s, maximum " << c.withMaximum;
    }
}

TEST_F(TKRecordSessionTest, SegmentsAreNamedAfterTheOutputAndCountOnAfterARestore) {
    // New segment names follow every listed name, also when a listed file is gone.
    auto fresh = newSession();
    for (int n = 0; n < 2; ++n) {
        // Camera times of 5 s and 6 s, so the second segment begins after a gap of 0.7 s.
        feed(*fresh, MediaTime::make(5 * kHostScale + n * kHostScale, kHostScale), 0.3, false);
        auto ended = end(*fresh);
        EXPECT_EQ(ended.index, n);
        EXPECT_FALSE(ended.error.has_value());
    }
    EXPECT_EQ(fresh->recordSegments(), (std::vector<std::string>{segmentName(0), segmentName(1)}));
    EXPECT_TRUE(fs::exists(segmentName(0)));

    // The next number is the count of listed paths, dropped ones included: three listed with one
    // gone keep two, but the new segment is number 3. Otherwise a new recording could take a name
    // that the list has already used.
    struct Case {
        const char* name;
        std::vector<std::string> listed;
        size_t kept;
        int next;
    };
    const std::string outside = test::ScratchDir().path();  // gone at once: any path outside the root
    // One byte that is no clip is enough to be kept in the last case, so restoring does not look
    // into the files.
    std::ofstream(segmentName(2)) << "x";
    const Case cases[] = {
        {"three listed, one gone", {segmentName(0), segmentName(1), folder_ + "/gone.mp4"}, 2, 3},
        {"none listed", {}, 0, 0},
        {"one outside the recordings", {segmentName(1), "/etc/hostname", outside + "/x.mp4"}, 1, 3},
        {"climbing out of the root", {folder_ + "/../../../Library/x.mp4", segmentName(2)}, 1, 2},
    };
    for (const auto& c : cases) {
        PlistValue::Array paths;
        for (const auto& p : c.listed) paths.emplace_back(p);
        auto restored = TKRecordSession::recordSession(
            {{TKRecordSessionSegmentsKey, PlistValue(paths)}, {TKRecordSessionOutputUrlKey, PlistValue(output_)}});
        EXPECT_EQ(restored->recordSegments().size(), c.kept) << c.name;
        EXPECT_EQ(restored->currentSegmentCount(), c.next) << c.name;
        // Needed by hand here, because this session was restored from a dictionary and did not
        // come from newSession.
        restored->makeTimeOffsetDirty();
        feed(*restored, MediaTime::make(20 * kHostScale, kHostScale), 0.2, false);
        auto ended = end(*restored);
        ASSERT_FALSE(ended.error.has_value()) << c.name << ": " << ended.error->localizedDescription;
        EXPECT_EQ(restored->recordSegments().back(), segmentName(c.next)) << c.name;
        // Frees the number for the next case. The case with an empty list writes and removes
        // segment 0, so the cases after it list only segments 1 and 2.
        fs::remove(segmentName(c.next));
    }
    // This file was listed as a segment but lies outside the root, so neither restoring nor
    // recording may have touched it.
    EXPECT_TRUE(fs::exists("/etc/hostname"));
}

TEST_F(TKRecordSessionTest, EndingReportsIncompleteAndRepeatedEnds) {
    // A segment missing the expected sound is cancelled without an error; a
    // second end is refused with the session's exact message.
    auto s = newSession();
    feed(*s, MediaTime::make(3 * kHostScale, kHostScale), 0.3, false);
    // Sound is set up only after the pictures went in, so the open segment now lacks a track the
    // session expects. The error pointer may be null.
    s->initializeAudioUsingSampleBuffer(test::makeToneBuffer(kRate, 1, kAudioFrames, MediaTime::zero()), true, nullptr);
    ASSERT_TRUE(s->recorderHasAudio());

    struct Case {
        const char* name;
        int64_t index;
        std::optional<std::string> message;
    } cases[] = {{"video only while sound is expected", -1, std::nullopt},
                 {"second end", -1, "The current record segment is not ready for this operation"}};
    // The order of the cases matters: the first end closes the segment, and the second then finds
    // none open. Only the second one is an error, though both report the index -1.
    for (const auto& c : cases) {
        auto ended = end(*s);
        EXPECT_EQ(ended.index, c.index) << c.name;
        EXPECT_EQ(ended.error.has_value(), c.message.has_value()) << c.name;
        if (ended.error && c.message) {
            EXPECT_EQ(ended.error->localizedDescription, *c.message);
            EXPECT_EQ(ended.error->domain, "TKRecordSession");
            EXPECT_EQ(ended.error->code, 200);
        }
        EXPECT_TRUE(s->recordSegments().empty()) << c.name;
    }
    EXPECT_FALSE(fs::exists(segmentName(0)));
    // The name with .part is where unfinished output is kept, so a cancelled segment may leave
    // neither name behind.
    EXPECT_FALSE(fs::exists(segmentName(0) + ".part"));
    EXPECT_FALSE(s->recordSegmentBegan());
}

TEST_F(TKRecordSessionTest, SoundBeforeTheFirstFrameIsRefused) {
    // A segment never begins with sound; sound re-timed before zero is taken but not written.
    auto s = newSession();
    const MediaTime at = MediaTime::make(7 * kHostScale, kHostScale);
    std::optional<TKError> error;
    ASSERT_TRUE(s->initializeVideoUsingSampleBuffer(test::makeNoisePicture(kSide, kSide, at, kFrame, 0), true, &error));
    ASSERT_TRUE(s->initializeAudioUsingSampleBuffer(test::makeToneBuffer(kRate, 1, kAudioFrames, at), true, &error));
    ASSERT_FALSE(s->beginRecordSegment().has_value());
    // Beginning twice is refused with an error but does not harm the open segment, which goes on
    // taking buffers below.
    EXPECT_EQ(s->beginRecordSegment()->localizedDescription, "A record segment has already began.");

    // No picture has been taken yet, so the sound is refused even though its time is exactly the
    // segment's start. The same buffer is accepted further down, once a picture is in.
    EXPECT_FALSE(s->appendAudioSampleBuffer(test::makeToneBuffer(kRate, 1, kAudioFrames, at)));
    EXPECT_FALSE(s->currentSegmentHasAudio());
    ASSERT_TRUE(s->appendVideoSampleBuffer(test::makeNoisePicture(kSide, kSide, at, kFrame, 1), kFrame));
    // Two buffers before the start: this one runs from about -0.046 s to -0.023 s and so lies
    // wholly before the first picture.
    const MediaTime early = at - MediaTime::make(kAudioFrames * 2, kRate);
    EXPECT_TRUE(s->appendAudioSampleBuffer(test::makeToneBuffer(kRate, 1, kAudioFrames, early)));
    EXPECT_FALSE(s->currentSegmentHasAudio()) << "a buffer before the segment's start is not written";
    EXPECT_TRUE(s->appendAudioSampleBuffer(test::makeToneBuffer(kRate, 1, kAudioFrames, at)));
    EXPECT_TRUE(s->currentSegmentHasAudio());
    // One picture gives 1/30 s. The tone written with it does not lengthen the recording.
    EXPECT_NEAR(s->currentRecordDuration().seconds(), kFrame.seconds(), 1e-6);
}

TEST_F(TKRecordSessionTest, DictionaryGoesThroughAPropertyListFile) {
    // The session file keeps every key with its type, and restores the session.
    auto s = newSession();
    feed(*s, MediaTime::make(kHostScale, kHostScale), 0.5, false);
    ASSERT_EQ(end(*s).index, 0);
    // Taken after the segment has ended, so that the list of segments and the duration are not
    // empty.
    const auto dictionary = s->dictionaryRepresentation();
    const std::string file = folder_ + "/sessionConfig.dat";
    ASSERT_TRUE(PropertyList::writeFile(file, PlistValue(dictionary)));
    auto read = PropertyList::readFile(file);
    ASSERT_TRUE(read && read->dictionary());
    for (const auto& [key, value] : dictionary) {
        const PlistValue* back = read->find(key);
        ASSERT_TRUE(back) << key;
        if (value.isDate()) EXPECT_NEAR(*back->dateValue(), *value.dateValue(), 1.0) << "dates are kept to the second";
        else EXPECT_EQ(*back, value) << key;
    }

    struct Key {
        const char* key;
        PlistValue::Type type;
    } keys[] = {{TKRecordSessionSegmentsKey, PlistValue::Type::Array},
                {TKRecordSessionOutputUrlKey, PlistValue::Type::String},
                {TKRecordSessionDurationKey, PlistValue::Type::Real},
                {TKRecordSessionIdentifierKey, PlistValue::Type::String},
                {TKRecordSessionDateKey, PlistValue::Type::Date}};
    // The types are checked on what was read back, because a number or date that came back as a
    // string could not restore the session.
    for (const auto& k : keys) {
        const PlistValue* v = read->find(k.key);
        ASSERT_TRUE(v) << k.key;
        EXPECT_EQ(v->type(), k.type) << k.key;
    }
    auto restored = TKRecordSession::recordSession(*read->dictionary());
    EXPECT_EQ(restored->recordSegments(), s->recordSegments());
    EXPECT_EQ(restored->outputUrl, output_);
    EXPECT_EQ(restored->identifier(), s->identifier());
    EXPECT_NEAR(restored->date(), s->date(), 1.0);
    EXPECT_NEAR(restored->currentRecordDuration().seconds(), s->currentRecordDuration().seconds(), 1e-4);
    // The duration is stored as a plain number of seconds and comes back in steps of 1/10000 s,
    // which is why the check above allows 1e-4.
    EXPECT_EQ(restored->currentRecordDuration().timescale, 10000);
}

TEST_F(TKRecordSessionTest, SegmentsAreBaselineSquareClipsWithTheMicrophonesSound) {
    // Each segment starts at zero and lasts what was recorded, around a pause.
    auto s = newSession();
    // Far from zero and five ticks off a whole second, so a segment that kept the camera's own
    // time could not start at 0.
    MediaTime at = MediaTime::make(1234 * static_cast<int64_t>(kHostScale) + 5, kHostScale);
    const double lengths[] = {2.0, 1.5};
    for (double seconds : lengths) {
        at = feed(*s, at, seconds, true);
        auto ended = end(*s);
        ASSERT_FALSE(ended.error.has_value()) << ended.error->localizedDescription;
        at = at + MediaTime::make(2, 1);  // the pause: two seconds of camera time unrecorded
    }
    ASSERT_EQ(s->recordSegments().size(), 2u);
    // 2.0 + 1.5 = 3.5 s, with one frame allowed for each of the two segments. Had the pause been
    // counted, this would be about 5.5 s.
    EXPECT_NEAR(s->currentRecordDuration().seconds(), 3.5, 2.0 / 30 + 1e-6);
    for (size_t n = 0; n < 2; ++n) {
        const auto probe = test::probeFile(s->recordSegments()[n]);
        ASSERT_TRUE(probe.ok);
        const auto* video = probe.first("video");
        const auto* audio = probe.first("audio");
        ASSERT_TRUE(video && audio);
        EXPECT_EQ(video->codecName, "h264");
        EXPECT_NE(video->profile.find("Baseline"), std::string::npos) << video->profile;
        // H.264 levels are written as ten times their number, so this is level 4.1.
        EXPECT_EQ(video->level, 41);
        EXPECT_EQ(video->width, 480);
        EXPECT_EQ(video->height, 480);
        // A quarter either way allows 2073600 to 3456000 bits per second, because an encoder only
        // steers towards its target.
        EXPECT_NEAR(static_cast<double>(video->bitRate), 2764800.0, 2764800.0 * 0.25);
        EXPECT_DOUBLE_EQ(video->startTime, 0.0);
        EXPECT_NEAR(video->duration, lengths[n], 1.0 / 30 + 1e-3);
        EXPECT_EQ(audio->codecName, "aac");
        EXPECT_EQ(audio->sampleRate, kRate);
        EXPECT_EQ(audio->channels, 1);
        EXPECT_NEAR(static_cast<double>(audio->bitRate), 128000.0, 128000.0 * 0.2);
        // Wider than the picture's tolerance, because the last tone buffer may run up to 0.023 s
        // past the end and the file lasts as long as its longest track.
        EXPECT_NEAR(probe.duration, lengths[n], 1.0 / 30 + 0.03);
        EXPECT_TRUE(test::isStreamableAndClean(s->recordSegments()[n]));
    }
}

TEST_F(TKRecordSessionTest, MergingOneSegmentCopiesItAndManyFollowTheScreen) {
    // One segment is copied byte for byte, away from the main thread (its
    // completion comes afterwards, on the main queue); several are
    // stream-copied on a 480-point screen and encoded again on taller ones,
    // to their summed length.
    auto s = newSession();
    MediaTime at = MediaTime::make(50 * kHostScale, kHostScale);
    at = feed(*s, at, 1.0, true);
    ASSERT_EQ(end(*s).index, 0);
    bool copied = false, onMain = false;
    std::optional<TKError> copyError;
    // Called directly and not through merge(), so that the flag can be looked at before the main
    // loop has run.
    s->mergeRecordSegments([&](std::optional<TKError> e) {
        copied = true;
        onMain = RunLoop::isMainThread();
        copyError = std::move(e);
    });
    EXPECT_FALSE(copied) << "the copy's completion waits for the main loop";
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return copied; }, 60));
    EXPECT_TRUE(onMain);
    ASSERT_FALSE(copyError.has_value()) << copyError->localizedDescription;
    // Equal bytes show that a lone segment is neither encoded nor packed again.
    EXPECT_EQ(readAll(output_), readAll(segmentName(0)));

    // Two more segments, each starting a second of camera time after the one before, bring the
    // list to three, so the merges below no longer take the copying way.
    for (double seconds : {0.8, 1.2}) {
        at = feed(*s, at + MediaTime::make(1, 1), seconds, true);
        ASSERT_GE(end(*s).index, 1);
    }
    ASSERT_EQ(s->recordSegments().size(), 3u);
    // Summed from the files themselves, because their lengths can differ a little from the seconds
    // that were fed.
    double summed = 0;
    std::vector<int> segmentPackets;
    for (const auto& p : s->recordSegments()) {
        summed += MediaAsset::open(p)->duration().seconds();
        const auto sizes = test::videoPacketSizes(p);
        // The sizes of the encoded pictures, in order, serve as a fingerprint: copying a stream
        // keeps them, while encoding again gives others.
        segmentPackets.insert(segmentPackets.end(), sizes.begin(), sizes.end());
    }
    ASSERT_FALSE(segmentPackets.empty());
    struct Case {
        double screenHeight;
        bool streamCopied;
    } cases[] = {{480, true}, {568, false}};
    // The same session is merged twice onto the same output path, so the second merge also has to
    // replace the file of the first.
    for (const auto& c : cases) {
        DeviceProfile profile;
        profile.screenHeight = c.screenHeight;
        DeviceProfile::setCurrent(profile);
        ASSERT_FALSE(merge(*s).has_value()) << c.screenHeight;
        const auto probe = test::probeFile(output_);
        ASSERT_TRUE(probe.ok && probe.first("video") && probe.first("audio")) << c.screenHeight;
        EXPECT_NEAR(probe.duration, summed, 0.1) << c.screenHeight;
        // Copied streams keep the segments' encoded pictures one for one.
        EXPECT_EQ(test::videoPacketSizes(output_) == segmentPackets, c.streamCopied) << c.screenHeight;
        EXPECT_FALSE(fs::exists(output_ + ".part"));
        EXPECT_TRUE(test::isStreamableAndClean(output_)) << c.screenHeight;
    }
}

// On a busy device the camera falls behind the microphone, stalls, or hands
// out pictures at uneven times, and the microphone may start late. Guards
// against segments whose picture ends before their sound, whose pictures
// come at uneven times (which readers lay out at the frame rate, two at one
// time: "non monotonically increasing dts"), whose sound starts late, and a
// recorded length that is not the file's; and against a merge that carries
// any of it on.
TEST_F(TKRecordSessionTest, SegmentsOfALaggingCameraKeepTheirPictureAsLongAsTheirSound) {
    // Picture times from `from` up to but not including `to`, 30 a second: frames(1.5, 2.0) runs
    // from n = 45 to 59, 15 pictures. Rounding keeps an inexact product from gaining or losing
    // one.
    auto frames = [](double from, double to) {
        std::vector<double> times;
        for (int n = static_cast<int>(std::lround(from * 30)); n < std::lround(to * 30); ++n) times.push_back(n / 30.0);
        return times;
    };
    std::vector<double> drifting;
    // Moves each picture by -12 to 12 ms in a pattern that is the same on every run. For n = 1,
    // 7919 % 25 = 19 and 19 - 12 = 7, so it comes at 0.0403 s and not 0.0333 s. The first stays at
    // 0, so that the segment opens on a picture.
    for (int n = 0; n < 45; ++n) drifting.push_back(n / 30.0 + (n == 0 ? 0 : ((n * 7919) % 25 - 12) / 1000.0));
    // At 0.3383 s, only 2 ms after the drifted picture n = 10 (79190 % 25 = 15, so 3 ms late,
    // 0.3363 s). Both fall into the same frame.
    drifting.push_back(10 / 30.0 + 0.005);  // two pictures close together
    // The extra picture was put at the end, and feedTimeline needs rising times.
    std::sort(drifting.begin(), drifting.end());
    // Pictures from 0 to 0.467 s and again from 1.5 s; the gap of about a second has to be filled
    // by holding the last one.
    std::vector<double> stalled = frames(0, 0.5);
    for (double t : frames(1.5, 2.0)) stalled.push_back(t);
    struct Case {
        const char* name;
        std::vector<double> pictures;  // seconds from the segment's start
        double soundFrom, soundTo;
    } cases[] = {
        {"the camera stops a second before the sound", frames(0, 1.0), 0, 2.0},
        {"the camera stalls for a second", stalled, 0, 2.0},
        {"the camera's times drift", drifting, 0, 1.5},
        {"the microphone starts late", frames(0, 1.5), 0.108, 1.5},
    };
    auto s = newSession();
    MediaTime at = MediaTime::make(900 * kHostScale + 17, kHostScale);
    double summed = 0;
    // One session records all four cases, so the merges at the end have to join every kind of
    // uneven segment.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        feedTimeline(*s, at, c.pictures, c.soundFrom, c.soundTo);
        auto ended = end(*s);
        ASSERT_FALSE(ended.error.has_value()) << ended.error->localizedDescription;
        // The session counts its whole length, so the lengths of the earlier files are taken off
        // to leave this segment's share.
        const double recorded = s->currentRecordDuration().seconds() - summed;
        const std::string& segment = s->recordSegments().back();
        EXPECT_TRUE(test::isStreamableAndClean(segment));
        const auto probe = test::probeFile(segment);
        const auto* video = probe.first("video");
        const auto* audio = probe.first("audio");
        ASSERT_TRUE(video && audio);
        EXPECT_DOUBLE_EQ(video->startTime, 0.0);
        EXPECT_NEAR(audio->startTime, 0.0, 1e-3) << "silence until the microphone's first sound";
        // Together with the next check this says that the picture's length is the sound's, rounded
        // up to whole frames.
        EXPECT_GE(video->duration, audio->duration - 1e-3) << "the picture lasts as long as the sound";
        EXPECT_LT(video->duration, audio->duration + 1.0 / 30) << "by whole frames";
        // One picture a frame, the held ones written again.
        const std::vector<double> times = test::videoPacketTimes(segment);
        // The number of pictures has to match the length exactly: 2 s of picture means 60, however
        // few the camera delivered.
        ASSERT_EQ(static_cast<double>(times.size()), std::round(video->duration * 30));
        for (size_t n = 0; n < times.size(); ++n) EXPECT_NEAR(times[n], n / 30.0, 1e-4) << "picture " << n;
        EXPECT_NEAR(recorded, video->duration, 1e-3) << "the recorded length is the file's";
        summed += video->duration;
        // No case lasts longer than about 2 s, so stepping 5 s keeps the camera time rising with a
        // pause between segments.
        at = at + MediaTime::make(5, 1);
    }
    // Covers both ways of merging, the stream copy at 480 and the new encoding at 568.
    for (const double screenHeight : {480.0, 568.0}) {
        DeviceProfile profile;
        profile.screenHeight = screenHeight;
        DeviceProfile::setCurrent(profile);
        ASSERT_FALSE(merge(*s).has_value()) << screenHeight;
        EXPECT_TRUE(test::isStreamableAndClean(output_)) << screenHeight;
        const auto probe = test::probeFile(output_);
        ASSERT_TRUE(probe.first("video")) << screenHeight;
        // One frame is allowed for the whole clip, not for each of its four segments, so small
        // gaps may not add up.
        EXPECT_NEAR(probe.first("video")->duration, summed, 1.0 / 30) << screenHeight;
    }
}

TEST_F(TKRecordSessionTest, MergeFailuresLeaveNoOutput) {
    // Nothing to merge is an error; a merge that cannot read a segment leaves no file.
    auto s = newSession();
    // A new session has no segments, and this has to come back as an error through the completion.
    auto error = merge(*s);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, "TKRecordSession");
    EXPECT_FALSE(fs::exists(output_));

    s->fileType = "avi";
    bool done = false;
    std::ofstream(segmentName(0)) << "not a clip";
    std::ofstream(segmentName(1)) << "not a clip either";
    // Adding a segment does not read it, so files that are no clips can be listed. Two are added
    // because a lone one would be copied without an export.
    s->addSegment(segmentName(0));
    s->addSegment(segmentName(1));
    done = false;
    s->mergeRecordSegments([&](std::optional<TKError> e) {
        done = true;
        error = e;
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }, 10));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->localizedDescription,
              "Cannot figure out which preset to use for the AVAssetExportSession using fileType avi. Please set one "
              "manually");

    // With a usable type the merge gets past the choice of preset and fails on the segments
    // themselves.
    s->fileType = "mp4";
    error = merge(*s);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(fs::exists(output_));
    EXPECT_FALSE(fs::exists(output_ + ".part"));
}

// Guards against a merge that throws when its temporary copy cannot be
// cleared away, and one that reports success for a clip short of a segment
// it cannot read.
TEST_F(TKRecordSessionTest, AMergeThatCannotBeCompleteFailsAndKeepsTheSegments) {
    struct Case {
        const char* name;
        // Runs between the end of one good segment and the merge. The first case keeps a single
        // segment and so spoils the copy; the second adds another and so spoils the joining.
        std::function<void(TKRecordSession&)> spoil;
    };
    const std::vector<Case> cases = {
        {"one segment, its copy's temporary name taken by a folder",
         [this](TKRecordSession&) { fs::create_directories(output_ + ".part/in-the-way"); }},
        {"a second segment that is not a clip",
         [this](TKRecordSession& s) {
             // Number 7 is well away from segment 0, which the session has just recorded and which
             // must stay readable.
             std::ofstream(segmentName(7)) << "not a clip";
             s.addSegment(segmentName(7));
         }},
    };
    MediaTime at = MediaTime::make(int64_t{70} * kHostScale, kHostScale);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the folder that the first case left, so the second fails for its own reason.
        fs::remove_all(output_ + ".part");
        auto s = newSession();
        at = feed(*s, at, 0.5, true) + MediaTime::make(1, 1);
        ASSERT_EQ(end(*s).index, 0);
        c.spoil(*s);
        // Taken after the spoiling, so that an added segment also has to be still listed after the
        // failure.
        const auto segments = s->recordSegments();
        std::optional<TKError> error;
        EXPECT_NO_THROW(error = merge(*s));
        EXPECT_TRUE(error.has_value());
        EXPECT_FALSE(fs::exists(output_));
        EXPECT_EQ(s->recordSegments(), segments);
        for (const auto& path : segments) EXPECT_TRUE(fs::exists(path)) << path;
        // The next case's session uses the same names, so this one gives up its segments first.
        s->removeAllSegments();
    }
}

TEST_F(TKRecordSessionTest, ASegmentThatCannotFinishIsNotListedAndLeavesNoFile) {
    auto s = newSession();
    feed(*s, MediaTime::make(9 * kHostScale, kHostScale), 0.3, false);
    fs::remove_all(folder_);  // the folder goes away while the segment is written
    auto ended = end(*s);
    EXPECT_EQ(ended.index, -1);
    // An index of -1 with an error sets this apart from a segment cancelled for missing sound,
    // which reports -1 without one.
    EXPECT_TRUE(ended.error.has_value());
    EXPECT_TRUE(s->recordSegments().empty());
    EXPECT_FALSE(fs::exists(segmentName(0)));
    EXPECT_FALSE(fs::exists(segmentName(0) + ".part"));
}

TEST_F(TKRecordSessionTest, TheVideoTransformIsStoredOnTheTrack) {
    struct Case {
        AffineTransform transform;
        int quarterTurns;  // of the stored display matrix, either way round
    } cases[] = {{AffineTransform::identity(), 0},
                 {AffineTransform::makeRotation(M_PI / 2), 1},
                 {AffineTransform::makeRotation(M_PI), 2}};
    MediaTime at = MediaTime::make(kHostScale, kHostScale);
    for (const auto& c : cases) {
        auto s = newSession();
        // Set before the feeding, because the first buffer sets up the video track.
        s->videoAffineTransform = c.transform;
        at = feed(*s, at, 0.2, false);
        auto ended = end(*s);
        ASSERT_EQ(ended.index, 0);
        const int rotation = MediaAsset::open(s->recordSegments()[0])->rotation();
        // A quarter turn may be stored as 90 or 270; both leave 90 after the division by 180,
        // while 0 and 180 leave 0. The next check tells the half turn from none.
        EXPECT_EQ(rotation % 180 == 90, c.quarterTurns % 2 == 1) << rotation;
        EXPECT_EQ(rotation == 180, c.quarterTurns == 2) << rotation;
        s->removeAllSegments();
    }
}

TEST_F(TKRecordSessionTest, RemovingSegmentsRecomputesTheDuration) {
    auto s = newSession();
    MediaTime at = MediaTime::make(kHostScale, kHostScale);
    for (double seconds : {0.5, 1.0, 0.7}) {
        at = feed(*s, at, seconds, false);
        ASSERT_GE(end(*s).index, 0);
    }
    std::vector<double> lengths;
    for (const auto& p : s->recordSegments()) lengths.push_back(MediaAsset::open(p)->duration().seconds());
    const double before = s->currentRecordDuration().seconds();
    const std::string middle = s->recordSegments()[1];
    s->removeSegmentAtIndex(1, true);
    EXPECT_FALSE(fs::exists(middle));
    // What was recorded and what the files say may differ by a frame in total. After a removal the
    // check is much tighter, because the duration is then summed from the remaining files.
    EXPECT_NEAR(before, lengths[0] + lengths[1] + lengths[2], 1.0 / 30);
    EXPECT_NEAR(s->currentRecordDuration().seconds(), lengths[0] + lengths[2], 1e-6);
    // Index 1 is now the segment that was recorded third, since the list closed up. Going from the
    // back keeps index 0 valid for the next call.
    s->removeSegmentAtIndex(1, false);
    s->removeSegmentAtIndex(0, false);
    // Compared exactly: an empty list has to give a true zero, not a rounding rest from
    // subtracting lengths.
    EXPECT_EQ(s->currentRecordDuration().seconds(), 0.0);
}

TEST_F(TKRecordSessionTest, CancellingKeepsADraftsFolderAndNothingOutsideTheRoot) {
    // The folder goes unless a saved draft names it, an upload still reads
    // it (its row gone meanwhile) or the drafts cannot be read; a hostile
    // output path deletes nothing.
    struct Case {
        const char* name;
        bool draftUsesFolder;
        bool draftsUnreadable;
        bool uploadUsesFolder;
        bool folderKept;
    } cases[] = {{"no draft", false, false, false, false},
                 {"the drafts cannot be read", false, true, false, true},
                 {"a draft uses it", true, false, false, true},
                 {"an upload uses it", false, false, true, true}};
    for (const auto& c : cases) {
        fs::create_directories(folder_);
        // A file that is not a segment, so the folder goes only if everything in it is removed
        // too.
        std::ofstream(folder_ + "/20150312010507042.jpg") << "thumb";
        if (c.draftUsesFolder) {
            PostModel post;
            post.videoModel->recordTime = 1426122307042;
            post.videoPathFolder = folder_;
            ASSERT_TRUE(DBManager::saveVideoDraft(post));
        }
        if (c.draftsUnreadable) {
            // Dropping the table makes reading the drafts fail, which is not the same as finding
            // none: when in doubt, the folder is kept.
            ASSERT_TRUE(DBManager::dropVideoDraftTable());
        }
        if (c.uploadUsesFolder) {
            auto uploading = std::make_shared<PostModel>();
            uploading->videoModel->recordTime = 1426122307042;
            uploading->uploadType = UploadStatusType_Uploading;
            uploading->videoPathFolder = folder_;
            // The upload is found in this shared list and not in the database, where its row may
            // already be gone. The list is cleared below so that it does not protect the folder in
            // a later case.
            GlobalData::sharedInstance().marrayVideos().push_back(uploading);
        }
        auto s = newSession();
        bool called = false;
        s->cancelSession([&] { called = true; });
        // With no segment open the completion has already run when the call returns, so the main
        // loop is not needed.
        EXPECT_TRUE(called) << c.name;
        EXPECT_EQ(fs::exists(folder_), c.folderKept) << c.name;
        GlobalData::sharedInstance().marrayVideos().clear();
        // Brings back the table that one case dropped; without it the drafts could not be cleared
        // for the next case.
        DBManager::createDefaultTable();
        ASSERT_TRUE(DBManager::clearAllVideoDraft());
    }

    test::ScratchDir elsewhere;
    const std::string victim = elsewhere.path() + "/victim.mp4";
    std::ofstream(victim) << "keep me";
    auto hostile =
        TKRecordSession::recordSession({{TKRecordSessionSegmentsKey, PlistValue(PlistValue::Array{PlistValue(victim)})},
                                        {TKRecordSessionOutputUrlKey, PlistValue(victim)}});
    // Restoring already drops both paths outside the root, so the removals below have nothing left
    // to work on.
    EXPECT_TRUE(hostile->recordSegments().empty());
    EXPECT_TRUE(hostile->outputUrl.empty());
    hostile->removeAllSegments();
    hostile->cancelSession(nullptr);
    // Called with the path itself, past any restored list, so this checks that the removal keeps
    // to the root on its own. The null completion above is allowed as well.
    TKRecordSession::removeFile(victim);
    EXPECT_TRUE(fs::exists(victim));
}

TEST_F(TKRecordSessionTest, CancellingAnOpenSegmentRemovesItsFiles) {
    auto s = newSession();
    MediaTime at = feed(*s, MediaTime::make(kHostScale, kHostScale), 0.3, false);
    ASSERT_EQ(end(*s).index, 0);
    // Left open on purpose, so that the cancel meets one finished segment and one still being
    // written.
    feed(*s, at, 0.3, false);
    bool called = false;
    s->cancelSession([&] { called = true; });
    // An open segment has to be closed first, so here the completion may come later and the main
    // loop has to run for it.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return called; }, 30));
    EXPECT_TRUE(s->recordSegments().empty());
    EXPECT_FALSE(fs::exists(segmentName(0)));
    EXPECT_FALSE(fs::exists(segmentName(1)));
}

}  // namespace
}  // namespace qv
