// Mixing a song under a recorded clip: the picture of one file, the sound of
// another, probed in the written file.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <optional>

#include "app/capture/TKAudioTools.h"
#include "platform/base/RunLoop.h"
#include "platform/media/MediaAsset.h"
#include "support/GeneratedMedia.h"
#include "support/MediaFixtures.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Generates a short clip and a longer song with ffmpeg, mixes them through TKAudioTools::mixAudio
// and checks either the written file or the reported error. SetUp writes both inputs into a
// scratch folder, mix() turns the asynchronous call into a blocking one by running the main loop,
// and the tests probe what comes out. The inputs differ in sample rate and channel count, so a
// probe can tell whose sound ended up in the output.
class MixAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A 2 s clip with its own stereo 48 kHz sound, a 5 s mono 44.1 kHz song.
        clip_ = dir_.path() + "/clip.mp4";
        song_ = dir_.path() + "/song.m4a";
        ASSERT_TRUE(
            test::runFfmpeg("-f lavfi -i testsrc=size=96x96:rate=30:duration=2 -f lavfi -i "
                            "sine=frequency=500:sample_rate=48000:duration=2 -ac 2 -c:v libx264 -pix_fmt "
                            "yuv420p -c:a aac -shortest \"" +
                            clip_ + "\""));
        ASSERT_TRUE(
            test::runFfmpeg("-f lavfi -i sine=frequency=800:sample_rate=44100:duration=5 -c:a aac \"" + song_ + "\""));
    }

    // Runs a mix and waits for its completion.
    std::optional<TKError> mix(MediaTime start, const std::string& video, const AffineTransform& transform,
                               const std::string& out, const std::string& type, MediaTime max) {
        // Atomic, so that the wait holds even if the completion runs on another thread; the result
        // is stored before the flag is set, so whoever reads true also sees a finished result.
        std::atomic<bool> done{false};
        std::optional<TKError> result;
        TKAudioTools::mixAudio(MediaAsset::open(song_), start, video, transform, out, type, max,
                               [&](std::optional<TKError> error) {
                                   result = std::move(error);
                                   done = true;
                               });
        // Bounds the wait, so a mix that never completes fails the test instead of hanging it.
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 60));
        return result;
    }

    test::ScratchDir dir_;
    std::string clip_, song_;
};

TEST_F(MixAudioTest, TheSongPlaysUnderThePictureForTheClipsLength) {
    struct Case {
        const char* name;
        double start;
        MediaTime max;
        AffineTransform transform;
        // The shorter of the clip's 2 s and the maximum: 3/2 = 1.5 s cuts the clip, 10/1 = 10 s
        // does not. A start at 2.5 s still leaves 2.5 s of the 5 s song, enough for the whole
        // clip.
        double length;
        int rotation;  // of the written display matrix, modulo 180
    } cases[] = {
        {"whole clip", 0, MediaTime::invalid(), AffineTransform::identity(), 2.0, 0},
        {"cut to the maximum", 1, MediaTime::make(3, 2), AffineTransform::identity(), 1.5, 0},
        {"a longer maximum cuts nothing", 2.5, MediaTime::make(10, 1), AffineTransform::identity(), 2.0, 0},
        {"turned a quarter", 0, MediaTime::invalid(), AffineTransform::makeRotation(M_PI / 2), 2.0, 90},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name for each case, so that no probe can read the file of the case before.
        const std::string out = dir_.path() + "/mixed" + std::to_string(n++) + ".mp4";
        auto error = mix(MediaTime::makeWithSeconds(c.start, 44100), clip_, c.transform, out, "mp4", c.max);
        ASSERT_FALSE(error) << error->localizedDescription;
        const auto probe = test::probeFile(out);
        ASSERT_TRUE(probe.first("video") && probe.first("audio"));
        EXPECT_EQ(probe.first("video")->width, 96) << "the clip's picture";
        EXPECT_EQ(probe.first("audio")->sampleRate, 44100) << "the song's sound, not the clip's";
        EXPECT_EQ(probe.first("audio")->channels, 1);
        EXPECT_NEAR(probe.first("video")->duration, c.length, 0.05);
        EXPECT_NEAR(probe.first("audio")->duration, c.length, 0.05);
        EXPECT_NEAR(probe.first("audio")->startTime, 0.0, 0.03) << "the song starts under the first frame";
        // The remainder makes 90 and 270 degrees the same quarter turn (270 % 180 = 90), so the
        // direction of the turn is not checked.
        EXPECT_EQ(MediaAsset::open(out)->rotation() % 180, c.rotation);
    }
}

TEST_F(MixAudioTest, FailuresReachTheCompletionAndLeaveNoFile) {
    const std::string out = dir_.path() + "/mixed.mp4";
    // A "video" without a picture, and a start too late for the clip's length.
    for (auto [video, start] : {std::pair{song_, 0.0}, std::pair{clip_, 4.0}}) {
        // The second pair leaves 5 - 4 = 1 s of song for a 2 s picture.
        auto error = mix(MediaTime::makeWithSeconds(start, 44100), video, AffineTransform::identity(), out, "mp4",
                         MediaTime::invalid());
        ASSERT_TRUE(error);
        EXPECT_FALSE(error->localizedDescription.empty());
        EXPECT_FALSE(fs::exists(out));
    }

    // An export that fails is told in the recorder's own words.
    auto error = mix(MediaTime::zero(), clip_, AffineTransform::identity(), out, "avi", MediaTime::invalid());
    // The same clip and song mix well as mp4 from a start of zero, so it is the type "avi" that
    // makes this one fail, although the path still ends in .mp4.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "TKAudioVideoRecorder");
    EXPECT_EQ(error->code, 500);
    EXPECT_EQ(error->localizedDescription, "Failed to mix audio and video");
    EXPECT_EQ(error->userInfo["OutputFileType"], PlistValue("avi"));
    EXPECT_EQ(error->userInfo["OutputUrl"], PlistValue(out));
    // Only the kind of value is checked, because the wording of the cause comes from the layer
    // below.
    EXPECT_TRUE(error->userInfo["CauseLocalizedDescription"].isString());
    EXPECT_EQ(error->userInfo["AllExportSessions"],
              PlistValue::stringArray({"ExportPresetPassthrough", "ExportPresetHighestQuality", "ExportPresetM4A"}));
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace qv
