// Ranged and laid-out exports: a pass-through of a range that starts between
// key pictures plays exactly that range (an edit list hides the lead-in),
// the frame grabber finds the exact picture or one inside its tolerance, and
// a video composition turns, scales and cuts a 1920x1080 clip into a square.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include <atomic>

#include "platform/base/FileManager.h"
#include "platform/base/RunLoop.h"
#include "platform/media/AssetImageGenerator.h"
#include "platform/media/AssetReader.h"
#include "platform/media/Composition.h"
#include "platform/media/ExportSession.h"
#include "platform/media/MediaAsset.h"
#include "platform/ui/Image.h"
#include "support/GeneratedMedia.h"
#include "support/MediaFixtures.h"
#include "support/Mp4Check.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Runs an export to its end and tells its status.
ExportSession::Status runExport(const std::shared_ptr<ExportSession>& session) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    session->exportAsynchronouslyWithCompletionHandler([done] { *done = true; });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return done->load(); }, 120));
    return session->status();
}

enum class Hue { Red, Lime, Blue, Yellow, Other };
Hue hueOf(const Color& c) {
    if (c.red > 0.7 && c.green < 0.3 && c.blue < 0.3) return Hue::Red;
    if (c.green > 0.7 && c.red < 0.3 && c.blue < 0.3) return Hue::Lime;
    if (c.blue > 0.7 && c.red < 0.3 && c.green < 0.3) return Hue::Blue;
    if (c.red > 0.7 && c.green > 0.7 && c.blue < 0.3) return Hue::Yellow;
    return Hue::Other;
}

TEST(ExportRangeTest, PassthroughRangePlaysExactlyTheRangeWithTheSourceCodec) {
    // One key picture at the start only: a range from 1.5 s must still begin
    // on the lime second's middle, not at a key picture.
    test::ScratchDir dir;
    const std::string source = dir.path() + "/gop.mp4";
    ASSERT_TRUE(
        test::runFfmpeg("-f lavfi -i 'color=c=red:s=64x64:r=30:d=1,format=yuv420p[a];"
                        "color=c=lime:s=64x64:r=30:d=1,format=yuv420p[b];"
                        "color=c=blue:s=64x64:r=30:d=1,format=yuv420p[c];[a][b][c]concat=n=3' "
                        "-f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=3' -shortest "
                        "-c:v libx264 -g 300 -profile:v main -c:a aac '" +
                        source + "'"));
    // The grabber: with its default tolerance the key picture at 0 answers a
    // request for 1.5 s; a tolerance of 1/6 s brings a lime picture near 1.5 s.
    {
        auto grabber = AssetImageGenerator::assetImageGeneratorWithPath(source);
        double actual = -1;
        auto key = grabber->copyImageAtTime(1.5, &actual);
        ASSERT_TRUE(key);
        EXPECT_NEAR(actual, 0, 1e-3);
        EXPECT_EQ(hueOf(key->pixelAt(32, 32)), Hue::Red);
        grabber->setRequestedTimeToleranceBefore(1.0 / 6);
        grabber->setRequestedTimeToleranceAfter(1.0 / 6);
        auto near = grabber->copyImageAtTime(1.5, &actual);
        ASSERT_TRUE(near);
        EXPECT_LE(std::fabs(actual - 1.5), 1.0 / 6);
        EXPECT_EQ(hueOf(near->pixelAt(32, 32)), Hue::Lime);
    }
    auto asset = MediaAsset::open(source);
    auto composition = Composition::compositionWithAsset(*asset);
    auto session = ExportSession::exportSessionWithAsset(composition, ExportPresetPassthrough);
    const std::string out = dir.path() + "/cut.mp4";
    session->setOutputURL(out);
    session->setOutputFileType(FileTypeMPEG4);
    session->setTimeRange({MediaTime::makeWithSeconds(1.5, 600), MediaTime::makeWithSeconds(1.0, 600)});
    ASSERT_EQ(runExport(session), ExportSession::Status::Completed) << session->error();
    EXPECT_FALSE(fs::exists(out + ".part"));

    const auto probed = test::probeFile(out);
    const auto* video = probed.first("video");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codecName, "h264");
    EXPECT_EQ(video->profile, "Main") << "the source's encoding is kept";
    EXPECT_EQ(video->width, 64);
    EXPECT_NEAR(video->duration, 1.0, 1.0 / 30 + 1e-3);
    EXPECT_TRUE(probed.first("audio"));
    // Our own reader honours the edit list: 30 pictures, the first one lime at time 0.
    auto reader = AssetReader::assetReaderWithPath(out);
    ASSERT_TRUE(reader);
    auto* output = reader->addOutput(*reader->firstTrack(MediaType::Video));
    ASSERT_TRUE(reader->startReading());
    int pictures = 0;
    while (auto s = output->copyNextSampleBuffer()) {
        if (pictures++ == 0) {
            EXPECT_NEAR(s->presentationTime.seconds(), 0.0, 1e-3);
        }
    }
    EXPECT_EQ(pictures, 30);
    auto grabber = AssetImageGenerator::assetImageGeneratorWithPath(out);
    grabber->setRequestedTimeToleranceBefore(0);
    grabber->setRequestedTimeToleranceAfter(0);
    double actual = -1;
    auto first = grabber->copyImageAtTime(0, &actual);
    ASSERT_TRUE(first);
    EXPECT_EQ(hueOf(first->pixelAt(32, 32)), Hue::Lime);
    EXPECT_NEAR(actual, 0, 1e-3);
    auto later = grabber->copyImageAtTime(0.6, &actual);
    ASSERT_TRUE(later);
    EXPECT_EQ(hueOf(later->pixelAt(32, 32)), Hue::Blue);
    EXPECT_NEAR(actual, 0.6, 1.0 / 30);
}

TEST(ExportRangeTest, GrabberTakesAPictureInsideItsToleranceAndTurnsWhenAsked) {
    test::ScratchDir dir;
    const std::string clip = test::makeSplitClip(dir.path(), "split.mp4", 90);
    ASSERT_FALSE(clip.empty());
    auto grabber = AssetImageGenerator::assetImageGeneratorWithPath("file://" + clip);
    auto plain = grabber->copyImageAtTime(0.5);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->pixelWidth(), 64);
    EXPECT_EQ(plain->pixelHeight(), 32);
    grabber->setAppliesPreferredTrackTransform(true);
    grabber->setMaximumSize(16, 16);
    auto upright = grabber->copyImageAtTime(0.5);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->pixelWidth(), 8);
    EXPECT_EQ(upright->pixelHeight(), 16);
    // This display matrix turns a quarter counter-clockwise: the red left half ends at the bottom.
    EXPECT_EQ(hueOf(upright->pixelAt(4, 13)), Hue::Red);
    EXPECT_EQ(hueOf(upright->pixelAt(4, 2)), Hue::Blue);
    EXPECT_FALSE(AssetImageGenerator::assetImageGeneratorWithPath(dir.path() + "/none.mp4")->copyImageAtTime(0));
}

TEST(ExportRangeTest, FailedOrCancelledExportLeavesNoFile) {
    // A laid-out export cancelled while it runs, and one whose source vanished:
    // neither the output nor a temporary file stays behind.
    test::ScratchDir dir;
    const std::string source = dir.path() + "/long.mp4";
    ASSERT_TRUE(
        test::runFfmpeg("-f lavfi -i 'testsrc2=s=640x360:r=30:d=6' -c:v libx264 -preset ultrafast '" + source + "'"));
    auto composition = Composition::compositionWithAsset(*MediaAsset::open(source));
    VideoComposition vc;
    vc.renderWidth = vc.renderHeight = 480;
    vc.layerTransform = AffineTransform::makeScale(480.0 / 360, 480.0 / 360);
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "failed");
        auto session = ExportSession::exportSessionWithAsset(composition, ExportPresetHighestQuality);
        session->setVideoComposition(vc);
        const std::string out = dir.path() + (cancel ? "/cancelled.mp4" : "/failed.mp4");
        session->setOutputURL(out);
        session->setOutputFileType(FileTypeMPEG4);
        auto done = std::make_shared<std::atomic<bool>>(false);
        if (!cancel) fs::rename(source, source + ".gone");
        session->exportAsynchronouslyWithCompletionHandler([done] { *done = true; });
        if (cancel) {
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return session->progress() > 0.05f || done->load(); }, 60));
            session->cancelExport();
        }
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return done->load(); }, 60));
        EXPECT_EQ(session->status(), cancel ? ExportSession::Status::Cancelled : ExportSession::Status::Failed);
        for (const auto& entry : fs::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().string().find(out), std::string::npos) << entry.path();
        if (!cancel) fs::rename(source + ".gone", source);
    }
}

// Guards against an export of a clip whose header is whole but whose media
// was cut short (a copy that stopped part way) reading to where the file ends
// and calling the shortened result a success: every kind of export of a range
// that reaches past the cut ends, failed, with a reason that names it, and
// leaves no file; a range wholly before the cut is still exported.
TEST(ExportRangeTest, ClipCutShortFailsOnlyWhereTheRangeReachesTheCut) {
    test::ScratchDir dir;
    const std::string whole = dir.path() + "/whole.mp4";
    ASSERT_TRUE(
        test::runFfmpeg("-f lavfi -i 'testsrc2=s=320x240:r=30:d=4' -f lavfi -i 'sine=f=440:d=4' -c:v libx264 "
                        "-preset ultrafast -g 30 -c:a aac -movflags +faststart '" +
                        whole + "'"));
    const std::string bytes = FileManager::readFile(whole).value_or("");
    const size_t mdat = bytes.find("mdat");
    ASSERT_NE(mdat, std::string::npos);
    ASSERT_LT(bytes.find("moov"), mdat) << "the index comes first, so the header stays whole";
    const std::string cut = dir.path() + "/cut.mp4";
    ASSERT_TRUE(FileManager::writeFileAtomically(cut, bytes.substr(0, mdat + (bytes.size() - mdat) * 6 / 10)));
    auto asset = MediaAsset::open(cut);
    ASSERT_NEAR(asset->duration().seconds(), 4.0, 0.1) << "the header still tells the whole length";

    VideoComposition square;
    square.renderWidth = square.renderHeight = 240;
    square.frameDuration = MediaTime::make(1, 30);
    const struct {
        const char* name;
        const char* preset;
        bool laidOut;
        double seconds;  // of the range from 0; 0 for the whole clip
        bool completes;
    } cases[] = {
        {"pass-through", ExportPresetPassthrough, false, 0, false},
        {"re-encoded", ExportPresetHighestQuality, false, 0, false},
        {"laid out", ExportPresetHighestQuality, true, 0, false},
        {"sound only", ExportPresetM4A, false, 0, false},
        {"pass-through before the cut", ExportPresetPassthrough, false, 0.5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = ExportSession::exportSessionWithAsset(Composition::compositionWithAsset(*asset), c.preset);
        ASSERT_TRUE(session);
        if (c.laidOut) session->setVideoComposition(square);
        if (c.seconds > 0) session->setTimeRange({MediaTime::zero(), MediaTime::makeWithSeconds(c.seconds, 600)});
        const bool sound = c.preset == std::string(ExportPresetM4A);
        const std::string out = dir.path() + "/" + c.name + (sound ? ".m4a" : ".mp4");
        session->setOutputURL(out);
        session->setOutputFileType(sound ? FileTypeM4A : FileTypeMPEG4);
        session->setShouldOptimizeForNetworkUse(true);
        const auto status = runExport(session);
        if (c.completes) {
            ASSERT_EQ(status, ExportSession::Status::Completed) << session->error();
            EXPECT_NEAR(test::probeFile(out).duration, c.seconds, 0.1);
            EXPECT_TRUE(test::isStreamableAndClean(out));
            continue;
        }
        EXPECT_EQ(status, ExportSession::Status::Failed);
        EXPECT_NE(session->error().find("cut.mp4"), std::string::npos) << session->error();
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(out + ".part"));
    }
}

// A 1920x1080 clip of four upright bands of 480 source pixels along x:
// red, lime, blue, yellow; with a silent sound track.
bool makeBands(const std::string& path) {
    return test::runFfmpeg(
        "-f lavfi -i 'color=c=red:s=480x1080:r=30:d=1[a];color=c=lime:s=480x1080:r=30:d=1[b];"
        "color=c=blue:s=480x1080:r=30:d=1[c];color=c=yellow:s=480x1080:r=30:d=1[d];"
        "[a][b][c][d]hstack=inputs=4,format=yuv420p' -f lavfi -i 'anullsrc=r=48000:cl=mono' "
        "-t 1 -c:v libx264 -preset ultrafast -c:a aac '" +
        path + "'");
}

TEST(ExportRangeTest, VideoCompositionCutsTheSquareAtTheScrolledOffset) {
    // Turned (the display matrix of a phone's portrait clip, a quarter turn
    // clockwise) and plain landscape, both
    // scrolled by 420 source pixels: the square shows source x 420 to 1500.
    test::ScratchDir dir;
    struct Case {
        int rotate;
        AffineTransform preferred;
        bool vertical;  // the bands run across the square's height
    };
    const Case cases[] = {{270, {0, 1, -1, 0, 0, 0}, true}, {0, {}, false}};
    // The bands are made once and copied with each display matrix.
    const std::string plain = dir.path() + "/bands.mp4";
    ASSERT_TRUE(makeBands(plain));
    test::MediaBatch turn;
    for (const auto& c : cases) turn.turned(plain, c.rotate, dir.path() + "/bands" + std::to_string(c.rotate) + ".mp4");
    ASSERT_TRUE(turn.run());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotate);
        const std::string source = dir.path() + "/bands" + std::to_string(c.rotate) + ".mp4";
        auto asset = MediaAsset::open(source);
        EXPECT_EQ(asset->preferredTransform(), c.preferred);
        const double s = 480.0 / 1080.0, offset = 420;
        VideoComposition vc;
        vc.renderWidth = vc.renderHeight = 480;
        vc.frameDuration = MediaTime::make(1, 30);
        vc.layerTransform = AffineTransform::makeTranslation(-offset, 0)
                                .concat(asset->preferredTransform())
                                .concat(AffineTransform::makeScale(s, s));
        auto session = ExportSession::exportSessionWithAsset(Composition::compositionWithAsset(*asset),
                                                             ExportPresetHighestQuality);
        session->setVideoComposition(vc);
        const std::string out = dir.path() + "/square" + std::to_string(c.rotate) + ".mp4";
        session->setOutputURL(out);
        session->setOutputFileType(FileTypeMPEG4);
        ASSERT_EQ(runExport(session), ExportSession::Status::Completed) << session->error();
        const auto probed = test::probeFile(out);
        const auto* video = probed.first("video");
        const auto* audio = probed.first("audio");
        ASSERT_TRUE(video && audio);
        EXPECT_EQ(video->codecName, "h264");
        EXPECT_EQ(video->width, 480);
        EXPECT_EQ(video->height, 480);
        EXPECT_EQ(audio->codecName, "aac");
        EXPECT_EQ(audio->sampleRate, 44100);
        EXPECT_EQ(audio->channels, 2);
        EXPECT_NEAR(probed.duration, 1.0, 0.1);
        EXPECT_NEAR(MediaAsset::open(out)->nominalFrameRate(), 30, 1.5);
        auto frame = AssetImageGenerator::assetImageGeneratorWithPath(out)->copyImageAtTime(0.5);
        ASSERT_TRUE(frame);
        // Source x -> square position (x - 420) * s along the bands' axis.
        const struct {
            double sourceX;
            Hue hue;
        } probes[] = {{450, Hue::Red}, {700, Hue::Lime}, {1200, Hue::Blue}, {1480, Hue::Yellow}};
        for (const auto& p : probes) {
            const int along = static_cast<int>((p.sourceX - offset) * s);
            const Color pixel = c.vertical ? frame->pixelAt(240, along) : frame->pixelAt(along, 240);
            EXPECT_EQ(hueOf(pixel), p.hue) << "source x " << p.sourceX;
        }
    }
}

}  // namespace
}  // namespace qv
