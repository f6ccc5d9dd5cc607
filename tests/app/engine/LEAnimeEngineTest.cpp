#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "app/engine/EngineGLTestSupport.h"
#include "app/engine/EngineTestSupport.h"
#include "app/engine/ExportBuffers.h"
#include "app/engine/GLEffectGraphics.h"
#include "app/engine/LEAnimeEngine.h"
#include "app/engine/LEAudioFile.h"
#include "app/engine/LEGLView.h"
#include "app/engine/LEImageCodec.h"
#include "app/engine/LEMediaCodec.h"
#include "app/engine/Parser.h"
#include "app/engine/PrelinkedPrograms.h"
#include "platform/audio/AudioSession.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/MainQueue.h"
#include "platform/base/ManualClock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/gl/GLContext.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "support/MediaFixtures.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

using test::Rgba;

const std::string kEffects = std::string(qv::test::sourceDir()) + "/tests/app/engine/effects";

MediaTime units(int64_t v) { return MediaTime::make(v, 600); }

struct EndCounter : RuntimeDelegate {
    int ends = 0;
    void reachedEnd() override { ++ends; }
};

// Pixel (x, y) of an image, top-down.
Rgba imagePixel(const Image& image, int x, int y) {
    const uint32_t p = image.pixels()[static_cast<size_t>(y) * image.pixelWidth() + x];
    return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff),
            static_cast<int>(p >> 24)};
}

// Pixels of two same-sized images that differ in a channel by more than
// `tolerance`.
int differingPixels(const Image& a, const Image& b, int tolerance) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return -1;
    int count = 0;
    for (size_t i = 0; i < a.pixels().size(); ++i) {
        for (int shift : {0, 8, 16}) {
            const int d =
                static_cast<int>((a.pixels()[i] >> shift) & 0xff) - static_cast<int>((b.pixels()[i] >> shift) & 0xff);
            if (std::abs(d) > tolerance) {
                ++count;
                break;
            }
        }
    }
    return count;
}

class LEAnimeEngineTest : public test::EngineTest {
protected:
    static Rgba at(const std::vector<uint8_t>& rgba, int x, int y) {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * 480 + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // Moves the clock just past tick k of a play started at `start` (the
    // preview's ticks fall every 1/30 s from it).
    void toTick(double start, int k) { RunLoop::main().advance(start + k / 30.0 + 1e-6 - clock->now()); }
    // The play time (1/600 s) of the frame the preview shows; -1 for none.
    int64_t shownUnits() const {
        return engine->shownTime().isValid() ? engine->shownTime().convertScale(600).value : -1;
    }

    test::ScratchDir dir;
};

// Guards against the offscreen drawing of an effect over a clip: the clip's
// colours fill the frame and a keyframed square sits where its action puts it
// at each time.
TEST_F(LEAnimeEngineTest, DrawsEffectFramesWithKeyframeMotion) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4");
    ASSERT_FALSE(clip.empty());
    engine->addVideoGroup({clip}, 0);
    EXPECT_EQ(engine->timeSum(), units(1800));
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    ASSERT_TRUE(engine->hasThemeScene(0)) << engine->lastParseError();

    std::vector<uint8_t> frame;
    ASSERT_FALSE(exportFrame(units(0), frame));
    test::expectRgbaNear(at(frame, 120, 240), {255, 255, 255, 255}, 12, "square at x = -0.5");
    test::expectRgbaNear(at(frame, 360, 240), {255, 0, 0, 255}, 24, "red clip");
    test::expectRgbaNear(at(frame, 240, 240), {255, 0, 0, 255}, 24, "centre still clip");

    ASSERT_FALSE(exportFrame(units(300), frame));
    test::expectRgbaNear(at(frame, 240, 240), {255, 255, 255, 255}, 12, "square moved to the centre");
    test::expectRgbaNear(at(frame, 120, 240), {255, 0, 0, 255}, 24, "left is clip again");

    ASSERT_FALSE(exportFrame(units(900), frame));
    test::expectRgbaNear(at(frame, 60, 60), {0, 255, 0, 255}, 24, "lime second");
    EXPECT_TRUE(exportFrame(units(1800), frame));  // the end: nothing drawn
}

// Guards against the programs linked ahead of an effect's reading: they are
// linked on a context of their own, taken (each once) by the reading that
// asks for their sources instead of linked again, and draw the very frame
// the programs linked by the reading itself draw.
TEST_F(LEAnimeEngineTest, AnEffectReadAfterPrelinkingTakesItsProgramsAndDrawsTheSame) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4");
    ASSERT_FALSE(clip.empty());
    engine->addVideoGroup({clip}, 0);
    const std::string effect = kEffects + "/clip_square.xml";
    engine->engineParse(effect, kEffects, 0);
    ASSERT_TRUE(engine->hasThemeScene(0)) << engine->lastParseError();
    std::vector<uint8_t> linkedHere, prelinked;
    ASSERT_FALSE(exportFrame(units(300), linkedHere));

    const size_t programs = effectProgramSources(effect).size();
    ASSERT_GT(programs, 0u);
    engine->prelinkEffects({effect, kEffects + "/no_such_effect.xml"});
    ASSERT_TRUE(engine->prelinked()->waitUntilFinished(120));
    EXPECT_EQ(engine->prelinked()->readyProgramCount(), programs);
    EXPECT_EQ(engine->prelinked()->warmedFileCount(), 0u) << "warmed up on a context the main thread draws with";

    engine->engineParse(effect, kEffects, 0);
    ASSERT_TRUE(engine->hasThemeScene(0)) << engine->lastParseError();
    EXPECT_EQ(engine->prelinked()->readyProgramCount(), 0u) << "the reading linked its programs again";
    ASSERT_FALSE(exportFrame(units(300), prelinked));
    EXPECT_TRUE(prelinked == linkedHere) << "a prelinked program draws another frame";
    // Taken once: a second reading links its own.
    engine->engineParse(effect, kEffects, 0);
    ASSERT_TRUE(engine->hasThemeScene(0)) << engine->lastParseError();
    ASSERT_FALSE(exportFrame(units(300), prelinked));
    EXPECT_TRUE(prelinked == linkedHere);
}

// Guards against the warm-up's draws on the engine's context keeping the
// programs or changing what they draw: a fresh engine's pool draws each file
// asked for once, hands every program back, and the file read after takes
// them and draws the frame that programs linked on the spot draw.
TEST_F(LEAnimeEngineTest, WarmedUpProgramsAreHandedBackAndDrawTheSame) {
    const std::string effect = kEffects + "/clip_square.xml";
    const size_t programs = effectProgramSources(effect).size();
    ASSERT_GT(programs, 0u);
    engine->prelinkEffects({effect, kEffects + "/no_such_effect.xml"}, 1);
    ASSERT_TRUE(engine->prelinked()->waitUntilFinished(120));
    EXPECT_EQ(engine->prelinked()->warmedFileCount(), 1u) << "not the files asked for";
    EXPECT_EQ(engine->prelinked()->readyProgramCount(), programs) << "a warm-up kept a program";

    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4");
    ASSERT_FALSE(clip.empty());
    engine->addVideoGroup({clip}, 0);
    engine->engineParse(effect, kEffects, 0);
    ASSERT_TRUE(engine->hasThemeScene(0)) << engine->lastParseError();
    EXPECT_EQ(engine->prelinked()->readyProgramCount(), 0u) << "the reading linked its programs again";
    std::vector<uint8_t> warmed, linkedHere;
    ASSERT_FALSE(exportFrame(units(300), warmed));
    engine->engineParse(effect, kEffects, 0);  // links its own now
    ASSERT_TRUE(engine->hasThemeScene(0)) << engine->lastParseError();
    ASSERT_FALSE(exportFrame(units(300), linkedHere));
    EXPECT_TRUE(warmed == linkedHere) << "a warmed-up program draws another frame";
    test::expectRgbaNear(at(warmed, 240, 240), {255, 255, 255, 255}, 12, "square in the centre");
}

// Guards against a frame drawn over the depth left by the one before: frames
// drawn one after another into the same target (as an export draws them),
// with the depth test on, each start from a clear depth buffer; without the
// test, the colour alone is cleared and the frames look the same.
TEST_F(LEAnimeEngineTest, EachFrameStartsWithAClearDepthBuffer) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4");
    ASSERT_FALSE(clip.empty());
    engine->addVideoGroup({clip}, 0);
    for (const char* effect : {"clip_square_depth.xml", "clip_square.xml"}) {
        SCOPED_TRACE(effect);
        engine->engineParse(kEffects + "/" + effect, kEffects, 0);
        ASSERT_TRUE(engine->hasThemeScene(0)) << engine->lastParseError();
        std::vector<uint8_t> first(480 * 480 * 4), second(480 * 480 * 4);
        {
            GLContextScope scope(engine->context());
            ASSERT_TRUE(scope);
            ASSERT_TRUE(scene_build_buffer(480, 480));
            scene_prepare_sample_buffer();
            EXPECT_FALSE(engine->updateTexture(units(0), true));
            scene_resolve_buffer(480, 480, first.data());
            scene_prepare_sample_buffer();
            EXPECT_FALSE(engine->updateTexture(units(300), true));
            scene_resolve_buffer(480, 480, second.data());
            scene_destroy_buffer();
        }
        test::expectRgbaNear(at(first, 120, 240), {255, 255, 255, 255}, 12, "square at x = -0.5");
        test::expectRgbaNear(at(second, 120, 240), {255, 0, 0, 255}, 24, "clip where the square was");
        test::expectRgbaNear(at(second, 240, 240), {255, 255, 255, 255}, 12, "square in the centre");
    }
}

// Guards against an unreadable clip stopping the engine: it becomes a group of
// length 0 whose first frame is already the end.
TEST_F(LEAnimeEngineTest, UnreadableClipGivesEmptyGroup) {
    const std::string bad = test::makeGarbageFile(dir.path(), "bad.mp4");
    engine->addVideoGroup({bad}, 0);
    ASSERT_EQ(engine->groups().size(), 1u);
    EXPECT_EQ(engine->groups()[0].duration, MediaTime::zero());
    EXPECT_EQ(engine->audioFile()->playableSample(), 0u);
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    std::vector<uint8_t> frame;
    EXPECT_TRUE(exportFrame(units(0), frame));

    auto ends = std::make_shared<EndCounter>();
    engine->setRuntimeDelegate(ends);
    engine->enginePlay();
    RunLoop::main().advance(0.1);
    EXPECT_EQ(ends->ends, 3);  // reported on every tick until stopped
    engine->engineStop();
    RunLoop::main().advance(0.1);
    EXPECT_EQ(ends->ends, 3);
}

// Guards against a malformed effect file stopping the engine or leaving part
// of a scene behind: each is rejected with a message, the group's frames show
// the cleared background, and a good file read afterwards draws as before.
TEST_F(LEAnimeEngineTest, MalformedEffectIsRejectedAndTheEngineGoesOn) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4");
    ASSERT_FALSE(clip.empty());
    engine->addVideoGroup({clip}, 0);
    std::ifstream in(kEffects + "/clip_square.xml", std::ios::binary);
    const std::string good{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(good.empty());
    auto edited = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        const char* message;  // a piece of the expected message
    };
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() * 2 / 3), "not well-formed"},
        {"bad number", edited("vertex=\"4\" filters=\"1\" actions=\"1\"", "vertex=\"0\" filters=\"1\" actions=\"1\""),
         "\"vertex\""},
        {"bad expression", edited("range_length=\"t;\"", "range_length=\"t*(2;\""), "range_length"},
        {"bad keyword", edited("type=\"user_chroma\"", "type=\"user_blue\""), "\"type\""},
        {"texture path with ..",
         edited("<scene objects=\"2\"/>",
                "<scene objects=\"2\"><texture type=\"accessory\" name=\"../clip_square.xml\"/></scene>"),
         "inside the effect's folder"},
        {"scene slot unfilled", edited("<scene objects=\"2\"/>", "<scene objects=\"3\"/>"), "scene slot 2"},
    };
    const std::string badPath = dir.path() + "/bad.xml";
    std::vector<uint8_t> frame;
    for (const Case& c : cases) {
        {
            std::ofstream out(badPath, std::ios::binary | std::ios::trunc);
            out << c.text;
            ASSERT_TRUE(out.good()) << c.name;
        }
        engine->engineParse(badPath, kEffects, 0);
        EXPECT_FALSE(engine->hasThemeScene(0)) << c.name;
        EXPECT_NE(engine->lastParseError().find(c.message), std::string::npos)
            << c.name << ": " << engine->lastParseError();
        EXPECT_FALSE(exportFrame(units(300), frame)) << c.name;
        test::expectRgbaNear(at(frame, 240, 240), {0, 0, 0, 255}, 4, c.name);
    }
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    ASSERT_TRUE(engine->hasThemeScene(0)) << engine->lastParseError();
    EXPECT_TRUE(engine->lastParseError().empty());
    ASSERT_FALSE(exportFrame(units(300), frame));
    test::expectRgbaNear(at(frame, 240, 240), {255, 255, 255, 255}, 12, "square in the centre");
    test::expectRgbaNear(at(frame, 360, 240), {255, 0, 0, 255}, 24, "red clip");
}

// Guards against reading outside the effect's lists: indexes past the clips,
// images, textures and watermarks bind nothing; missing accessory files give
// empty textures and clips without video.
TEST_F(LEAnimeEngineTest, OutOfRangeInputsBindNothing) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 1);
    engine->addVideoGroup({clip}, 0);
    engine->engineParse(kEffects + "/bad_indexes.xml", kEffects, 0);
    ASSERT_TRUE(engine->hasThemeScene(0)) << engine->lastParseError();
    const MediaGroup& group = engine->groups()[0];
    ASSERT_EQ(group.aimages.size(), 1u);
    EXPECT_EQ(group.aimages[0]->tex_width(), 0);

    std::vector<uint8_t> frame;
    ASSERT_FALSE(exportFrame(units(0), frame));
    test::expectRgbaNear(at(frame, 240, 240), {0, 0, 0, 255}, 4, "nothing bound samples black");
    const auto accessory = group.entries.find(group.avideos.at(0));
    ASSERT_NE(accessory, group.entries.end());
    EXPECT_FALSE(accessory->second->hasVideo());
}

// Guards against effect files reaching outside their folder: an accessory
// image named "../x" never loads the outside file.
TEST_F(LEAnimeEngineTest, NamesLeavingTheEffectFolderAreNotRead) {
    const std::string effectDir = dir.path() + "/effect";
    std::filesystem::create_directories(effectDir);
    ASSERT_FALSE(test::makeSolidPng(dir.path(), "outside.png", "white", 16, 16).empty());
    EXPECT_FALSE(path_is_inside_folder(effectDir, effectDir + "/../outside.png"));
    EXPECT_FALSE(path_is_inside_folder(effectDir, effectDir));
    EXPECT_TRUE(path_is_inside_folder(effectDir + "/", effectDir + "/sub/../in.png"));
    GLEffectGraphics graphics;
    graphics.setEffectFolder(effectDir);
    GLContextScope scope(engine->context());
    EXPECT_EQ(graphics.loadImage(effectDir + "/../outside.png")->tex_width(), 0);
    graphics.setEffectFolder(dir.path());
    EXPECT_EQ(graphics.loadImage(effectDir + "/../outside.png")->tex_width(), 16);
}

// Guards against a preview clock that loses or gains frames: one second of
// play on the manual clock presents 30 frames, and the surface shows them.
TEST_F(LEAnimeEngineTest, PreviewPresentsThirtyFramesASecond) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 2);
    engine->addVideoGroup({clip}, 0);
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    ASSERT_TRUE(engine->hasThemeScene(0));
    auto view = engine->preview();
    EXPECT_EQ(view->drawableWidth(), 640);

    engine->enginePlay();
    EXPECT_TRUE(engine->running());
    EXPECT_EQ(GLContext::current(), nullptr);
    EXPECT_EQ(view->presentedFrameCount(), 1u) << "time zero is shown at once";
    RunLoop::main().advance(0.5);
    EXPECT_EQ(view->presentedFrameCount(), 16u);
    auto picture = view->presentedImage();
    ASSERT_TRUE(picture);
    // At 0.5 s the square is in the middle of a red frame.
    test::expectRgbaNear(imagePixel(*picture, 320, 320), {255, 255, 255, 255}, 12, "square");
    test::expectRgbaNear(imagePixel(*picture, 100, 100), {255, 0, 0, 255}, 24, "clip");
    RunLoop::main().advance(0.5);
    EXPECT_EQ(view->presentedFrameCount(), 31u);
    test::expectRgbaNear(imagePixel(*view->presentedImage(), 100, 100), {0, 255, 0, 255}, 24, "lime at 1 s");
    // A snapshot of the screen's view shows the preview.
    auto shot = Renderer::render(*view, 2.0);
    ASSERT_TRUE(shot);
    test::expectRgbaNear(imagePixel(*shot, 100, 100), {0, 255, 0, 255}, 24, "snapshot");
    EXPECT_EQ(GLContext::current(), nullptr);

    // Held by the application: the clock stops, and resumes where it was.
    NotificationCenter::defaultCenter().post("UIApplicationWillResignActiveNotification");
    RunLoop::main().advance(5.0);
    EXPECT_EQ(view->presentedFrameCount(), 31u);
    NotificationCenter::defaultCenter().post("UIApplicationDidBecomeActiveNotification");
    RunLoop::main().advance(0.5);
    EXPECT_EQ(view->presentedFrameCount(), 46u);

    engine->engineStop();
    EXPECT_FALSE(engine->running());
    EXPECT_TRUE(engine->groups()[0].entries.empty());
    RunLoop::main().advance(1.0);
    EXPECT_EQ(view->presentedFrameCount(), 46u);
}

// Guards against a screen that first shows the picture of the timeline
// before it (the clip of an earlier import, the recording before a photo
// album): a new timeline drops the picture shown, and its play shows its own
// first frame at once, before any tick.
TEST_F(LEAnimeEngineTest, ANewTimelineShowsItsOwnFirstPictureAtOnce) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 2);
    engine->addVideoGroup({clip}, 0);
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    auto view = engine->preview();
    engine->enginePlay();
    RunLoop::main().advance(1.5);
    ASSERT_TRUE(view->presentedImage());
    test::expectRgbaNear(imagePixel(*view->presentedImage(), 100, 100), {0, 255, 0, 255}, 24, "lime at 1.5 s");
    engine->engineStop();

    // Another clip of the same kind: red from its start.
    engine->addVideoGroup({clip}, 0);
    EXPECT_FALSE(view->presentedImage()) << "the last timeline's picture is gone";
    EXPECT_FALSE(view->layer()->contents());
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    engine->enginePlay();
    ASSERT_TRUE(view->presentedImage());
    test::expectRgbaNear(imagePixel(*view->presentedImage(), 100, 100), {255, 0, 0, 255}, 24, "the new clip at 0");
    EXPECT_EQ(view->layer()->contents(), view->presentedImage());
    engine->engineStop();

    // Photos after the clip.
    engine->addImageGroup({Image::fromPixels(64, 64, std::vector<uint32_t>(64 * 64, 0xFF0000FFu))}, 0);
    EXPECT_FALSE(view->presentedImage());
    engine->enginePlay();
    EXPECT_TRUE(view->presentedImage()) << "the photos' first picture at once";
    engine->engineStop();
}

// Guards against decoders left running when the timeline is replaced: their
// threads, paused on a full queue, would keep them alive for ever.
TEST_F(LEAnimeEngineTest, ReplacingTheTimelineEndsItsDecoders) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 2);
    engine->addVideoGroup({clip}, 0);
    engine->enginePlay();  // opens the group's decoder
    ASSERT_EQ(engine->groups()[0].entries.size(), 1u);
    std::weak_ptr<LEMediaCodec> decoder = engine->groups()[0].entries.begin()->second;
    engine->addVideoGroup({clip}, 0);
    EXPECT_TRUE(engine->groups()[0].entries.empty());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!decoder.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(decoder.expired());
    engine->engineStop();
}

// Guards against textures kept in the driver for ever: the engine and its
// context live as long as the process, so the photo textures and the
// effect's accessory images of a timeline must be deleted when another
// timeline, of clips or of photos, replaces it.
TEST_F(LEAnimeEngineTest, ReplacingTheTimelineDeletesItsTextures) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 1);
    const auto photo = Image::fromPixels(64, 64, std::vector<uint32_t>(64 * 64, 0xFF0000FFu));
    const std::function<void()> clips = [&] { engine->addVideoGroup({clip}, 0); };
    const std::function<void()> photos = [&] { engine->addImageGroup({photo}, 0); };
    const struct {
        const char* name;
        std::function<void()> first;
        std::function<void()> next;
    } cases[] = {
        {"clips, then clips", clips, clips},
        {"clips, then photos", clips, photos},
        {"photos, then clips", photos, clips},
        {"photos, then photos", photos, photos},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.first();
        engine->engineParse(kEffects + "/bad_indexes.xml", kEffects, 0);
        ASSERT_TRUE(engine->hasThemeScene(0)) << engine->lastParseError();
        std::vector<GLuint> names;
        for (const auto* list : {&engine->groups()[0].images, &engine->groups()[0].aimages})
            for (const auto& codec : *list) names.push_back(codec->texture_id());
        ASSERT_FALSE(names.empty());
        {
            GLContextScope scope(engine->context());
            ASSERT_TRUE(scope);
            for (GLuint name : names) EXPECT_TRUE(glIsTexture(name)) << name;
        }
        c.next();
        GLContextScope scope(engine->context());
        ASSERT_TRUE(scope);
        for (GLuint name : names) EXPECT_FALSE(glIsTexture(name)) << name;
    }
}

// Guards against a first picture the main loop waits for: prepareToPlay
// opens the decoders of time zero on a worker and answers once their first
// pictures are decoded, so that the play it starts finds them at once.
TEST_F(LEAnimeEngineTest, PrepareOpensTheDecodersAwayAndAnswersWithTheirFirstPictures) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 2);
    engine->addVideoGroup({clip}, 0);
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    ASSERT_TRUE(engine->hasThemeScene(0));
    bool ready = false;
    engine->prepareToPlay([&] { ready = true; });
    EXPECT_TRUE(engine->groups()[0].entries.empty()) << "nothing opened by the caller";
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return ready; }, 30));
    ASSERT_EQ(engine->groups()[0].entries.size(), 1u);
    const auto& decoder = engine->groups()[0].entries.begin()->second;
    EXPECT_TRUE(decoder->hasVideo());
    EXPECT_GT(decoder->queuedFrames(), 0u);
    engine->enginePlay();
    ASSERT_TRUE(engine->preview()->presentedImage());
    test::expectRgbaNear(imagePixel(*engine->preview()->presentedImage(), 100, 100), {255, 0, 0, 255}, 24, "red");
    engine->engineStop();
}

// Guards against decoders that a prepare opened for a timeline stopped,
// replaced or released meanwhile: they are not taken in, their threads end,
// and the answer comes only to the prepare asked last.
TEST_F(LEAnimeEngineTest, DecodersPreparedForATimelineGoneMeanwhileAreDropped) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 2);
    const std::string other = test::makeColourClip(dir.path(), "other.mp4", 1);
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
    } cases[] = {
        {"stopped", [&] { engine->engineStop(); }},
        {"replaced", [&] { engine->addVideoGroup({other}, 0); }},
        {"prepared again", [&] { engine->prepareToPlay(nullptr); }},
        {"released", [&] { engine.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!engine) engine = LEAnimeEngine::create();
        engine->addVideoGroup({clip}, 0);
        int answers = 0;
        engine->prepareToPlay([&] { ++answers; });
        c.meanwhile();
        // Every decoder but the one a later prepare took in ends its thread.
        const bool keeps = std::string(c.what) == "prepared again";
        ASSERT_TRUE(DispatchQueue::waitForWorkers(30)) << "the opening is done, its answer posted";
        if (keeps) {
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return engine->groups()[0].entries.size() == 1; }, 30));
        } else {
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return LEMediaCodec::waitForDecodingThreads(0); }, 30));
        }
        if (engine) {
            if (!keeps) {
                EXPECT_TRUE(engine->groups().empty() || engine->groups()[0].entries.empty());
            }
            EXPECT_FALSE(engine->running());
        }
        EXPECT_EQ(answers, keeps ? 0 : (engine ? 1 : 0));
        if (engine) engine->engineStop();
    }
}

// Guards against the loads that finish on the main thread (a clip looked at
// ahead, music decoded) reaching an engine released meanwhile: they drop
// their work, and the preload's caller still hears that it is done.
TEST_F(LEAnimeEngineTest, LoadsFinishingAfterTheEngineIsGoneDropTheirWork) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 1);
    const std::string music = test::makeToneWav(dir.path(), "music.wav", 44100, 2.0, 2);
    engine->addMusic(music);
    bool preloaded = false;
    engine->preloadVideoGroup({clip}, [&] { preloaded = true; });
    engine.reset();
    ASSERT_TRUE(DispatchQueue::waitForWorkers(30)) << "both loads done, their replies posted";
    bool drained = false;
    dispatchMainAsync([&] { drained = true; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return drained; }, 30));
    EXPECT_TRUE(preloaded);
}

// Guards against a repeating photo timeline that does not restart: it lasts
// exactly 10 s; the tick at 10 s shows the next round's first picture and
// the music starts again with it.
TEST_F(LEAnimeEngineTest, RepeatingPhotoTimelineRestarts) {
    std::vector<uint32_t> pixels(64 * 64, 0xFF0000FFu);  // opaque blue
    auto photo = Image::fromPixels(64, 64, pixels);
    engine->addImageGroup({photo}, 0);
    EXPECT_EQ(engine->timeSum(), MediaTime::make(10, 1));
    const std::string music = test::makeToneWav(dir.path(), "music.wav", 44100, 1.0, 2);
    engine->addMusic(music);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !engine->musicLoading(); }, 30));
    ASSERT_TRUE(engine->audioTrack());
    engine->setRepeats(true);
    auto ends = std::make_shared<EndCounter>();
    engine->setRuntimeDelegate(ends);
    // Without a live audio graph the repeat rewinds the tracks at once (a
    // live graph's sound starts its rounds itself).
    AudioSession::sharedInstance().setRefusesActivation(true);
    engine->enginePlay();
    AudioSession::sharedInstance().setRefusesActivation(false);
    ASSERT_EQ(engine->audioGraph(), nullptr);
    RunLoop::main().advance(9.99);
    const uint64_t shown = engine->preview()->presentedFrameCount();
    EXPECT_EQ(shownUnits(), 5980);
    engine->audioTrack()->setCopiedSample(1234);
    RunLoop::main().advance(0.02);  // the tick at 10 s is the end
    EXPECT_EQ(engine->preview()->presentedFrameCount(), shown + 1);
    EXPECT_EQ(shownUnits(), 0);
    EXPECT_EQ(engine->audioTrack()->copiedSample(), 0u);
    RunLoop::main().advance(0.1);
    EXPECT_EQ(engine->preview()->presentedFrameCount(), shown + 4);
    EXPECT_EQ(shownUnits(), 60);
    EXPECT_EQ(ends->ends, 0);
    engine->engineStop();
}

// Guards against a late first frame after a repeat: once the round's last
// frame is drawn, the round's decoder is closed and the next round's opened,
// a tick before that round's first frame is drawn, so the tick drawing it
// neither opens one nor waits for its first picture; the tick at the end
// shows it, and the round after shows the clip again.
TEST_F(LEAnimeEngineTest, RepeatStartsTheNextRoundsDecoderAtTheEnd) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 1);
    engine->addVideoGroup({clip}, 0);
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    ASSERT_TRUE(engine->hasThemeScene(0));
    engine->setRepeats(true);
    const double start = clock->now();
    engine->enginePlay();
    toTick(start, 26);
    ASSERT_EQ(engine->groups()[0].entries.size(), 1u);
    // Held weakly, so that one made where another was is not taken for it.
    const std::weak_ptr<LEMediaCodec> first = engine->groups()[0].entries.begin()->second;
    toTick(start, 27);  // draws the round's last frame, shown at 0.967 s
    EXPECT_EQ(shownUnits(), 540);
    ASSERT_EQ(engine->groups()[0].entries.size(), 1u);
    const std::weak_ptr<LEMediaCodec> next = engine->groups()[0].entries.begin()->second;
    EXPECT_NE(next.lock(), first.lock());
    EXPECT_TRUE(engine->groups()[0].entries.begin()->second->hasVideo());
    const uint64_t shown = engine->preview()->presentedFrameCount();
    toTick(start, 30);  // the end
    EXPECT_EQ(engine->preview()->presentedFrameCount(), shown + 3);
    EXPECT_EQ(shownUnits(), 0);
    ASSERT_EQ(engine->groups()[0].entries.size(), 1u);
    EXPECT_EQ(engine->groups()[0].entries.begin()->second, next.lock());
    test::expectRgbaNear(imagePixel(*engine->preview()->presentedImage(), 100, 100), {255, 0, 0, 255}, 24,
                         "red at the end tick");
    RunLoop::main().advance(0.5);
    EXPECT_EQ(engine->preview()->presentedFrameCount(), shown + 3 + 15);
    EXPECT_EQ(shownUnits(), 300);
    test::expectRgbaNear(imagePixel(*engine->preview()->presentedImage(), 100, 100), {255, 0, 0, 255}, 24, "red again");
    engine->engineStop();
}

// Guards against a picture out of step with the sound: the preview shows a
// frame one tick after drawing it, so each tick draws the frame of the next
// tick's play time. At every tick the picture shown is, pixel for pixel,
// what a direct draw of that tick's play time gives, also across a repeat,
// whose end tick shows the next round's first frame and starts the clock
// again from it.
TEST_F(LEAnimeEngineTest, EachTickShowsTheFrameOfItsPlayTime) {
    struct Case {
        const char* what;
        int frames;  // of the clip
        bool repeats;
        int ticks;
    } cases[] = {
        {"within a round", 45, false, 40},
        {"across a repeat", 30, true, 45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Red, lime and blue by turns every three frames, under a square
        // that moves through the first second.
        const std::string clip =
            test::makeColourClip(dir.path(), std::to_string(c.frames) + ".mp4", c.frames / 3, 30, 3);
        engine->addVideoGroup({clip}, 0);
        ASSERT_EQ(engine->timeSum(), units(20 * c.frames));
        engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
        ASSERT_TRUE(engine->hasThemeScene(0));
        engine->setRepeats(c.repeats);
        const double start = clock->now();
        engine->enginePlay();
        const uint64_t presented = engine->preview()->presentedFrameCount();
        std::vector<std::pair<int64_t, std::shared_ptr<Image>>> shown;
        for (int k = 1; k <= c.ticks; ++k) {
            toTick(start, k);
            // One frame of the clip per tick.
            const int64_t playTime = 20 * (c.repeats ? k % c.frames : k);
            EXPECT_EQ(engine->preview()->presentedFrameCount(), presented + k) << "tick " << k;
            EXPECT_EQ(shownUnits(), playTime) << "tick " << k;
            shown.emplace_back(playTime, engine->preview()->presentedImage());
        }
        engine->engineStop();
        auto view = engine->preview();
        int64_t last = -1;
        for (const auto& [t, picture] : shown) {
            if (t < last) engine->engineStop();  // the decoders only go forward
            last = t;
            view->prepareContent();
            ASSERT_FALSE(engine->updateTexture(units(t), false));
            view->presentContent();
            view->releaseContent();
            ASSERT_TRUE(picture && view->presentedImage());
            EXPECT_EQ(differingPixels(*picture, *view->presentedImage(), 8), 0) << "at " << t << "/600 s";
        }
    }
}

// Guards against a pause that lets the picture move on or a resume out of
// step: paused, the frame shown stays and nothing is presented; resumed, the
// ticks show the frames of the play time that goes on from the pause.
TEST_F(LEAnimeEngineTest, APausedPreviewHoldsItsFrameAndResumesInStep) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 2);
    engine->addVideoGroup({clip}, 0);
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    const double start = clock->now();
    engine->enginePlay();
    toTick(start, 15);
    EXPECT_EQ(shownUnits(), 300);
    engine->enginePause();
    const auto held = engine->preview()->presentedImage();
    const uint64_t count = engine->preview()->presentedFrameCount();
    RunLoop::main().advance(2.0);
    EXPECT_EQ(engine->preview()->presentedImage(), held);
    EXPECT_EQ(engine->preview()->layer()->contents(), held);
    EXPECT_EQ(engine->preview()->presentedFrameCount(), count);
    EXPECT_EQ(shownUnits(), 300);
    const double resumed = clock->now();
    engine->enginePlay();
    EXPECT_EQ(engine->preview()->presentedFrameCount(), count);
    for (int k = 1; k <= 5; ++k) {
        toTick(resumed, k);
        EXPECT_EQ(engine->preview()->presentedFrameCount(), count + k);
        EXPECT_EQ(shownUnits(), 300 + 20 * k);
    }
    engine->engineStop();
}

// Guards against a late tick putting the picture ahead of its time: a tick
// the run loop fires late (a busy main thread) draws the frame of the tick
// two on as that tick is due, not as late as it fired, and the ticks after
// it show the frames of their own play times.
TEST_F(LEAnimeEngineTest, ALateTickDrawsTheFrameOfTheTickItWasDueFor) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 2);
    engine->addVideoGroup({clip}, 0);
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    const double start = clock->now();
    engine->enginePlay();
    for (int k = 1; k <= 5; ++k) toTick(start, k);
    ASSERT_EQ(shownUnits(), 100);
    // Tick 6 fires 20 ms after it was due.
    clock->set(start + 6 / 30.0 + 0.02);
    RunLoop::main().advance(0);
    EXPECT_EQ(shownUnits(), 120);
    for (int k = 7; k <= 9; ++k) {
        toTick(start, k);
        EXPECT_EQ(shownUnits(), 20 * k) << "tick " << k;
    }
    engine->engineStop();
}

// Guards against the frame drawn ahead outliving its timeline: a timeline
// replaced while the play is held never shows the old one's frame when it
// goes on, and an engine (and its preview) let go with a frame drawn ahead
// ends cleanly.
TEST_F(LEAnimeEngineTest, AFrameDrawnAheadNeverOutlivesItsTimeline) {
    // At 1.5 s the first is lime (a block a second), the second red (a
    // block every half second).
    const std::string first = test::makeColourClip(dir.path(), "first.mp4", 3);
    const std::string second = test::makeColourClip(dir.path(), "second.mp4", 6, 30, 15);
    engine->addVideoGroup({first}, 0);
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    const double start = clock->now();
    engine->enginePlay();
    toTick(start, 45);
    test::expectRgbaNear(imagePixel(*engine->preview()->presentedImage(), 100, 100), {0, 255, 0, 255}, 24, "lime");
    engine->enginePause();
    ASSERT_TRUE(engine->preview()->hasSubmittedContent());
    engine->addVideoGroup({second}, 0);
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    EXPECT_FALSE(engine->preview()->hasSubmittedContent());
    EXPECT_FALSE(engine->preview()->presentedImage());
    EXPECT_EQ(shownUnits(), -1);
    const double resumed = clock->now();
    engine->enginePlay();
    for (int k : {1, 2}) {
        toTick(resumed, k);
        EXPECT_FALSE(engine->preview()->presentedImage()) << "the first timeline's frames are never shown";
    }
    toTick(resumed, 3);
    ASSERT_TRUE(engine->preview()->presentedImage());
    test::expectRgbaNear(imagePixel(*engine->preview()->presentedImage(), 100, 100), {255, 0, 0, 255}, 24,
                         "the second clip");
    EXPECT_EQ(shownUnits(), 900 + 60);

    // Let go with a frame drawn ahead, playing and paused.
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        if (!engine) engine = LEAnimeEngine::create();
        engine->addVideoGroup({first}, 0);
        engine->enginePlay();
        RunLoop::main().advance(0.1);
        if (paused) engine->enginePause();
        ASSERT_TRUE(engine->preview()->hasSubmittedContent());
        std::weak_ptr<LEGLView> view = engine->preview();
        engine.reset();
        EXPECT_TRUE(view.expired());
        EXPECT_EQ(GLContext::current(), nullptr);
        RunLoop::main().advance(0.1);
    }
}

// Guards against the watermark: the picture (a placed mark on a transparent
// frame-sized image) lies over every frame where it was placed, and is
// removed again by an empty watermark.
TEST_F(LEAnimeEngineTest, WatermarkDrawsInTheCorner) {
    const std::string clip = test::makeColourClip(dir.path(), "clip.mp4", 1);
    engine->addVideoGroup({clip}, 0);
    engine->engineParse(kEffects + "/clip_square.xml", kEffects, 0);
    std::vector<uint32_t> pixels(64 * 64, 0u);
    for (int y = 32; y < 64; ++y)
        for (int x = 32; x < 64; ++x) pixels[static_cast<size_t>(y) * 64 + x] = 0xFFFFFFFFu;  // lower right
    engine->engineAddWatermark(Image::fromPixels(64, 64, pixels));
    EXPECT_EQ(engine->watermarkSceneCount(), 1u);
    std::vector<uint8_t> frame;
    ASSERT_FALSE(exportFrame(units(0), frame));
    test::expectRgbaNear(at(frame, 420, 420), {255, 255, 255, 255}, 12, "watermark corner");
    test::expectRgbaNear(at(frame, 420, 60), {255, 0, 0, 255}, 24, "top right is clip");
    engine->engineAddWatermark(nullptr);
    EXPECT_EQ(engine->watermarkSceneCount(), 0u);
    ASSERT_FALSE(exportFrame(units(0), frame));
    test::expectRgbaNear(at(frame, 420, 420), {255, 0, 0, 255}, 24, "watermark gone");
}

}  // namespace
}  // namespace qv
