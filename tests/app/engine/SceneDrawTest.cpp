#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/engine/DrawingContext.h"
#include "app/engine/EngineGLTestSupport.h"
#include "app/engine/ExportBuffers.h"
#include "app/engine/GLEffectGraphics.h"
#include "app/engine/LEImageCodec.h"
#include "app/engine/Scene.h"
#include "app/engine/SceneDraw.h"

namespace qv {
namespace {

const char* kVertex = R"(#version 100
attribute vec4 position;
attribute vec2 atexcoord;
uniform mat4 modelview;
uniform mat4 projection;
varying vec2 uv;
void main() { gl_Position = projection * modelview * position; uv = atexcoord; })";

// Colour from uniforms; the blue channel shows the "offscreen" flag.
const char* kFragment = R"(#version 100
precision mediump float;
uniform float red;
uniform float green;
uniform int offscreen;
void main() { gl_FragColor = vec4(red, green, offscreen == 1 ? 1.0 : 0.0, 1.0); })";

// Draws a texture.
const char* kTextureFragment = R"(#version 100
precision mediump float;
varying vec2 uv;
uniform sampler2D image;
void main() { gl_FragColor = texture2D(image, uv); })";

struct QuadSpec {
    float z = 0;
    float size = 1;  // half side in clip units
    float red = 1, green = 0;
    int32_t program = 0;
    int32_t output = -1;
    int32_t inputs = 0;
};

class SceneDrawTest : public test::EngineGLTest {
protected:
    void SetUp() override {
        test::EngineGLTest::SetUp();
        graphics = std::make_shared<GLEffectGraphics>();
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glGenRenderbuffers(2, rb);
        glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
        glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kSize, kSize);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
    }
    void TearDown() override {
        glDeleteRenderbuffers(2, rb);
        glDeleteFramebuffers(1, &fbo);
        test::EngineGLTest::TearDown();
    }

    // A scene of one object per quad, each with one colour filter, built the
    // way the effect reader builds them.
    // `vertex` and `textureFragment` stand in for kVertex and kTextureFragment.
    std::unique_ptr<scene> makeScene(const std::vector<QuadSpec>& quads, bool blend, bool depth,
                                     bool breakSecondProgram = false, const char* vertex = kVertex,
                                     const char* textureFragment = kTextureFragment) {
        auto s = scene_alloc(static_cast<int32_t>(quads.size()));
        s->blend = blend;
        s->depth = depth;
        s->engine = engine_alloc(4, 3);  // shader slot 3 stays empty
        s->engine->graphics = graphics;
        auto& e = *s->engine;
        EXPECT_TRUE(engine_compile_shader(e, 0, ShaderType::Vertex, vertex));
        EXPECT_TRUE(engine_compile_shader(e, 1, ShaderType::Fragment, kFragment));
        EXPECT_TRUE(engine_compile_shader(e, 2, ShaderType::Fragment, textureFragment));
        for (int p = 0; p < 3; ++p) {
            const bool broken = breakSecondProgram && p == 1;
            EXPECT_TRUE(engine_compile_program(e, p, 0, broken ? 3 : (p == 2 ? 2 : 1)));
            program_entry& entry = e.programs[p];
            const char* uniforms[] = {"red", "green"};
            entry.uniform_locations.clear();
            entry.uniform_values.clear();
            if (p < 2) {
                for (const char* u : uniforms) {
                    entry.uniform_locations.push_back(graphics->uniformLocation(entry.program, u));
                    entry.uniform_values.push_back(0);
                }
            } else {
                entry.sampler_locations = {graphics->uniformLocation(entry.program, "image")};
            }
            graphics->resetProgramInputs(entry);
        }
        for (size_t i = 0; i < quads.size(); ++i) {
            const QuadSpec& q = quads[i];
            auto object = animated_object_alloc(4, 1, 0, 0, 0, 6000, 320, 320);
            object->graphics = graphics;
            const float h = q.size, z = q.z;
            const std::vector<float> vertices = {-h, -h, z, 1, 0, 0, h,  -h, z, 1, 1, 0,
                                                 h,  h,  z, 1, 1, 1, -h, h,  z, 1, 0, 1};
            const std::vector<uint16_t> indices = {0, 1, 2, 3};
            const MeshBuffers mesh = graphics->createMesh(indices, vertices);
            object->index_buffer = mesh.index_buffer;
            object->vertex_buffer = mesh.vertex_buffer;
            object->vertices = vertices;
            auto f = filter_alloc(q.program, kDrawModeTriangleFan, q.inputs, 0, q.program == 2 ? 0 : 2, q.output);
            f->graphics = graphics;
            f->width = kSize;
            f->height = kSize;
            if (q.program != 2) f->uniform_values = {q.red, q.green};
            f->vertex_array = graphics->createVertexArray(object->vertex_buffer, e.programs[q.program]);
            animated_object_add_filter(*object, 0, std::move(f));
            scene_add_object(*s, static_cast<int32_t>(i), std::move(object));
        }
        return s;
    }

    // Plays the scene at `time` and draws it into the test's framebuffer.
    void drawAt(scene& s, int64_t time, bool offscreen = false) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene_play(s, time);
        // play() recomputes the uniform values from interpolations; keep the
        // fixed colours of these quads.
        for (auto& object : s.slots)
            for (auto& f : object->filters)
                if (f->uniform_values.size() == 2 && f->interpolations.empty()) f->uniform_values = colours[&*f];
        scene_draw(s, offscreen);
    }
    void rememberColours(scene& s) {
        for (auto& object : s.slots)
            for (auto& f : object->filters) colours[&*f] = f->uniform_values;
    }
    test::Rgba pixel(int x, int y) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        uint8_t p[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }

    static constexpr int kSize = 64;
    std::shared_ptr<GLEffectGraphics> graphics;
    GLuint fbo = 0, rb[2] = {};
    std::map<filter*, std::vector<float>> colours;
};

// Guards against shader and program slots that leak what they held, write
// outside their tables, or hand out a program that is not in use.
TEST_F(SceneDrawTest, ShaderAndProgramSlotsAreFilledInPlace) {
    auto e = engine_alloc(2, 1);
    EXPECT_FALSE(engine_compile_shader(*e, 0, ShaderType::Vertex, kVertex));  // no graphics yet
    e->graphics = graphics;
    EXPECT_FALSE(engine_compile_shader(*e, 2, ShaderType::Vertex, kVertex));
    EXPECT_FALSE(engine_compile_shader(*e, -1, ShaderType::Vertex, kVertex));
    ASSERT_TRUE(engine_compile_shader(*e, 0, ShaderType::Vertex, kVertex));
    const GLuint first = e->shaders[0];
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(engine_compile_shader(*e, 0, ShaderType::Vertex, kVertex));
    EXPECT_NE(e->shaders[0], first);
    EXPECT_FALSE(glIsShader(first));  // the replaced shader was deleted

    ASSERT_TRUE(engine_compile_shader(*e, 1, ShaderType::Fragment, "this is not GLSL"));
    EXPECT_EQ(e->shaders[1], 0u);
    ASSERT_TRUE(engine_compile_program(*e, 0, 0, 1));
    EXPECT_EQ(e->programs[0].program, 0u);  // nothing to link: the slot draws nothing
    EXPECT_FALSE(engine_compile_program(*e, 1, 0, 1));
    EXPECT_FALSE(engine_compile_program(*e, 0, 0, 2));

    ASSERT_TRUE(engine_compile_shader(*e, 1, ShaderType::Fragment, kFragment));
    ASSERT_TRUE(engine_compile_program(*e, 0, 0, 1));
    const GLuint program = e->programs[0].program;
    ASSERT_NE(program, 0u);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), program);
    EXPECT_GE(e->programs[0].position_location, 0);
    EXPECT_GE(e->programs[0].modelview_location, 0);
    EXPECT_GE(e->programs[0].offscreen_location, 0);

    const GLuint vertex = e->shaders[0], fragment = e->shaders[1];
    glUseProgram(0);
    engine_free(std::move(e));
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_FALSE(glIsShader(vertex));
    EXPECT_FALSE(glIsShader(fragment));
}

// Guards against projections that do not cover the target: the quad from
// (-1,-1) to (1,1) at z = 0 fills it with ortho and with the perspective view.
TEST_F(SceneDrawTest, FullQuadCoversTargetInBothProjections) {
    for (bool ortho : {true, false}) {
        SCOPED_TRACE(ortho ? "ortho" : "perspective");
        animation_init_context(ortho, false, false);
        auto s = makeScene({QuadSpec{}}, false, false);
        rememberColours(*s);
        drawAt(*s, 0);
        for (auto [x, y] : {std::pair{0, 0}, {63, 63}, {32, 32}, {0, 63}, {63, 0}})
            test::expectRgbaNear(pixel(x, y), {255, 0, 0, 255}, 2, "corner");
        EXPECT_EQ(current_drawing_context().modelview_matrix_index, 0);
        scene_free(std::move(s));
    }
}

// Guards against the depth convention: with the depth test on, the object
// with the greater z (nearer the eye) covers the other, whatever the order.
TEST_F(SceneDrawTest, NearerObjectWinsWithDepthTest) {
    animation_init_context(false, false, true);
    auto s = makeScene({QuadSpec{0.5f, 1, 0, 1}, QuadSpec{-0.5f, 1, 1, 0}}, false, true);
    rememberColours(*s);
    drawAt(*s, 0);
    test::expectRgbaNear(pixel(32, 32), {0, 255, 0, 255}, 2, "near green");
    scene_free(std::move(s));
}

// Guards against the "offscreen" flag: a pass into the frame sends 1 only for
// export; values unchanged since the last pass are not sent again.
TEST_F(SceneDrawTest, OffscreenFlagAndUniformCache) {
    animation_init_context(true, false, false);
    auto s = makeScene({QuadSpec{}}, false, false);
    rememberColours(*s);
    drawAt(*s, 0, false);
    test::expectRgbaNear(pixel(32, 32), {255, 0, 0, 255}, 2, "preview");
    drawAt(*s, 0, true);
    test::expectRgbaNear(pixel(32, 32), {255, 0, 255, 255}, 2, "export");

    // Change the uniform behind the cache's back: a second draw with the same
    // values must not send "red" again, so the tampered value shows.
    const program_entry& entry = s->engine->programs[0];
    glUseProgram(entry.program);
    glUniform1f(entry.uniform_locations[0], 0.0f);
    drawAt(*s, 0, true);
    test::expectRgbaNear(pixel(32, 32), {0, 0, 255, 255}, 2, "cached");
    scene_free(std::move(s));
}

// Guards against a failed program stopping the other passes.
TEST_F(SceneDrawTest, FailedProgramDrawsNothingOthersDraw) {
    animation_init_context(true, true, false);
    auto s = makeScene({QuadSpec{0, 1, 0, 1, 0}, QuadSpec{0, 0.5f, 1, 0, 1}}, true, false, true);
    EXPECT_EQ(s->engine->programs[1].program, 0u);
    rememberColours(*s);
    drawAt(*s, 0);
    test::expectRgbaNear(pixel(32, 32), {0, 255, 0, 255}, 2, "first pass only");
    scene_free(std::move(s));
}

// Guards against a pass into a rendered texture: it draws into the texture
// (offscreen 1 even in preview) and a later pass reads it back.
TEST_F(SceneDrawTest, RenderedTexturePassFeedsALaterPass) {
    animation_init_context(true, false, false);
    auto target = graphics->makeTexture(kSize, kSize);
    auto s = makeScene({QuadSpec{0, 1, 1, 1, 0, 0}, QuadSpec{0, 1, 0, 0, 2, -1, 1}}, false, false);
    filter& into = *s->slots[0]->filters[0];
    const OffscreenTarget offscreen = graphics->createOffscreenTarget(target, kSize, kSize);
    into.framebuffer = offscreen.framebuffer;
    into.depth_renderbuffer = offscreen.depth_renderbuffer;
    filter& reader = *s->slots[1]->filters[0];
    reader.input_targets[0] = GL_TEXTURE_2D;
    reader.input_textures[0] = target->texture_id();
    rememberColours(*s);
    drawAt(*s, 0, false);
    test::expectRgbaNear(pixel(32, 32), {255, 255, 255, 255}, 2, "texture read back");
    test::expectRgbaNear(test::readTexel(target->texture_id(), 5, 5), {255, 255, 255, 255}, 2, "texture");
    scene_free(std::move(s));
}

// Guards against inputs beyond the driver's texture units: they are refused,
// so they neither raise GL errors nor rebind the last real unit.
TEST_F(SceneDrawTest, InputsBeyondTextureUnitsAreRefused) {
    animation_init_context(true, false, false);
    const int units = context->maxTextureUnits();
    auto kept = graphics->makeTexture(4, 4);
    auto extra = graphics->makeTexture(4, 4);
    auto s = makeScene({QuadSpec{0, 1, 1, 0, 2, -1, units + 2}}, false, false);
    filter& f = *s->slots[0]->filters[0];
    for (int j = 0; j < units + 2; ++j) {
        f.input_targets[j] = GL_TEXTURE_2D;
        f.input_textures[j] = j < units ? kept->texture_id() : extra->texture_id();
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    rememberColours(*s);
    drawAt(*s, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glActiveTexture(GL_TEXTURE0 + units - 1);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), kept->texture_id());
    glActiveTexture(GL_TEXTURE0);
    scene_free(std::move(s));
}

// Guards against export read-back writing past the caller's buffer or losing
// the resolved colour.
TEST_F(SceneDrawTest, ExportBuffersResolveExactlyTheFrame) {
    animation_init_context(true, false, false);
    ASSERT_TRUE(scene_build_buffer(480, 480));
    EXPECT_FALSE(scene_build_buffer(480, 480));  // built twice: refused
    auto s = makeScene({QuadSpec{0, 0.5f, 0, 1}}, false, false);
    rememberColours(*s);
    scene_prepare_sample_buffer();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene_play(*s, 0);
    for (auto& object : s->slots)
        for (auto& f : object->filters) f->uniform_values = colours[&*f];
    scene_draw(*s, true);
    std::vector<uint8_t> pixels(480 * 480 * 4 + 64, 0xAB);
    scene_resolve_buffer(480, 480, pixels.data());
    for (size_t i = 480 * 480 * 4; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], 0xAB) << "written past the frame";
    auto at = [&](int x, int y) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * 480 + x) * 4];
        return test::Rgba{p[0], p[1], p[2], p[3]};
    };
    test::expectRgbaNear(at(240, 240), {0, 255, 255, 255}, 8, "centre");
    test::expectRgbaNear(at(10, 10), {0, 0, 0, 255}, 8, "outside the quad");
    scene_destroy_buffer();
    EXPECT_FALSE(scene_buffer_exists());
    scene_free(std::move(s));
}

// Guards against the split read-back handing over the wrong frame: the frame
// resolved by `begin` must be what `finish` delivers (in GL's row order,
// bottom row first, as the writer encodes it) even when the next frame has
// been drawn into the sample buffer in between.
TEST_F(SceneDrawTest, ExportReadBackDeliversTheResolvedFrameWhileTheNextIsDrawn) {
    ASSERT_TRUE(scene_build_buffer(480, 480));
    std::vector<uint8_t> pixels(480 * 480 * 4 + 64, 0xAB);
    EXPECT_FALSE(scene_resolve_buffer_finish(480, 480, pixels.data()));  // nothing resolved yet
    auto fill = [](float r, float g, float b, int rows) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 480, rows);
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    };
    auto at = [&](int x, int y) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * 480 + x) * 4];
        return test::Rgba{p[0], p[1], p[2], p[3]};
    };
    // The first frame: blue, with red in GL's lower half.
    scene_prepare_sample_buffer();
    fill(0, 0, 1, 480);
    fill(1, 0, 0, 240);
    ASSERT_TRUE(scene_resolve_buffer_begin(480, 480));
    EXPECT_FALSE(scene_resolve_buffer_begin(480, 480));  // one resolved frame at a time
    // The next frame, all green, is drawn before the first one is read.
    scene_prepare_sample_buffer();
    fill(0, 1, 0, 480);
    ASSERT_TRUE(scene_resolve_buffer_finish(480, 480, pixels.data()));
    for (size_t i = 480 * 480 * 4; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], 0xAB) << "written past the frame";
    test::expectRgbaNear(at(100, 0), {255, 0, 0, 255}, 8, "GL's bottom row, handed over first");
    test::expectRgbaNear(at(100, 479), {0, 0, 255, 255}, 8, "GL's top row, handed over last");
    EXPECT_FALSE(scene_resolve_buffer_fetch(480, 480));  // already taken
    // Then the green frame is resolved and fetched; a white one is drawn and
    // resolved before the green one is copied, which must still be green.
    ASSERT_TRUE(scene_resolve_buffer_begin(480, 480));
    ASSERT_TRUE(scene_resolve_buffer_fetch(480, 480));
    scene_prepare_sample_buffer();
    fill(1, 1, 1, 480);
    ASSERT_TRUE(scene_resolve_buffer_begin(480, 480));
    ASSERT_TRUE(scene_resolve_buffer_copy(480, 480, pixels.data()));
    test::expectRgbaNear(at(100, 0), {0, 255, 0, 255}, 8, "top row of the green frame");
    test::expectRgbaNear(at(100, 479), {0, 255, 0, 255}, 8, "bottom row of the green frame");
    ASSERT_TRUE(scene_resolve_buffer_finish(480, 480, pixels.data()));
    test::expectRgbaNear(at(100, 240), {255, 255, 255, 255}, 8, "the white frame");
    glClearColor(0, 0, 0, 0);
    scene_destroy_buffer();
}

// The stepped read-back widens RGB565 itself: every one of its 32 and 64
// levels per channel must come out as the driver's own RGBA read-back gives it.
TEST_F(SceneDrawTest, SteppedReadBackWidensColoursAsTheDriverDoes) {
    ASSERT_TRUE(scene_build_buffer(480, 480));
    scene_prepare_sample_buffer();
    // A band of rows per level: red and blue step through 32 levels, green
    // through 64, each row a different mix.
    glEnable(GL_SCISSOR_TEST);
    for (int y = 0; y < 480; ++y) {
        glScissor(0, y, 480, 1);
        glClearColor(static_cast<float>(y % 32) / 31, static_cast<float>(y % 64) / 63,
                     static_cast<float>((y / 2) % 32) / 31, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    std::vector<uint8_t> driver(480 * 480 * 4);
    scene_resolve_buffer(480, 480, driver.data());  // the driver's RGBA, bottom row first
    ASSERT_TRUE(scene_resolve_buffer_begin(480, 480));
    std::vector<uint8_t> ours(480 * 480 * 4);
    ASSERT_TRUE(scene_resolve_buffer_finish(480, 480, ours.data()));  // in the same row order
    const size_t row = 480 * 4;
    for (size_t y = 0; y < 480; ++y)
        ASSERT_TRUE(std::equal(ours.begin() + static_cast<std::ptrdiff_t>(y * row),
                               ours.begin() + static_cast<std::ptrdiff_t>((y + 1) * row),
                               driver.begin() + static_cast<std::ptrdiff_t>(y * row)))
            << "row " << y << " from the bottom";
    scene_destroy_buffer();
}

// Guards against a vertex shader that places its corners its own way being
// taken for one placed by the engine's matrices: where its corners land could
// not be worked out, and a frame with edges would go unsmoothed.
TEST(ShaderPlacementTest, OnlyTheMatricesPlacementIsRecognised) {
    struct Case {
        const char* name;
        const char* source;
        bool placed;
    } cases[] = {
        {"the effects' own", kVertex, true},
        {"turned for export",
         "void main() {\n  gl_Position = projection * modelview * position;\n"
         "  if (offscreen == 1) gl_Position.y = -gl_Position.y;\n}",
         true},
        {"spaced and commented",
         "/* gl_Position = position; */ void main() { gl_Position =\n projection*modelview * position ; // gl_Position.x\n}",
         true},
        {"own placement", "void main() { gl_Position = position; }", false},
        {"moved after", "void main() { gl_Position = projection * modelview * position; gl_Position.x += 0.1; }",
         false},
        {"scaled after", "void main() { gl_Position = projection * modelview * position; gl_Position *= 2.0; }", false},
        {"other order", "void main() { gl_Position = modelview * projection * position; }", false},
        {"names redefined", "#define modelview m2\nvoid main() { gl_Position = projection * modelview * position; }",
         false},
        {"never placed", "void main() { }", false},
        {"none", nullptr, false},
    };
    for (const Case& c : cases) EXPECT_EQ(shader_places_by_matrices(c.source), c.placed) << c.name;
}

// Guards against a clip's plane sampled nearest where its shader reads it
// anywhere but at the texture coordinate the pass lays over the target: a
// sample between texels would lose the blend of its neighbours.
TEST(ShaderTexcoordReadTest, OnlyReadsAtTheHandedOnCoordinateCount) {
    const char* placed =
        "attribute vec4 position;\nattribute vec2 atexcoord;\nvarying vec2 uv;\n"
        "void main() { uv = atexcoord; gl_Position = position; }";
    const char* twoVaryings =
        "attribute vec2 atexcoord;\nvarying vec2 uv;\nvarying vec2 far;\n"
        "void main() { uv = atexcoord; far = atexcoord * 2.0; }";
    const char* scaled = "attribute vec2 atexcoord;\nvarying vec2 uv;\nvoid main() { uv = atexcoord * 0.5; }";
    const char* movedAfter =
        "attribute vec2 atexcoord;\nvarying vec2 uv;\n"
        "void main() { uv = atexcoord; uv.x += 0.1; }";
    const char* handedThrough =
        "attribute vec4 position;\nattribute vec2 atexcoord;\nvarying vec2 uv;\n"
        "void hand(vec2 atexcoord) { uv = atexcoord; }\n"
        "void main() { hand(atexcoord * 0.5); gl_Position = position; }";
    const char* shadowedAttribute =
        "attribute vec4 position;\nattribute vec2 atexcoord;\nvarying vec2 uv;\n"
        "void main() { { vec2 atexcoord = position.xy; uv = atexcoord; } gl_Position = position; }";
    const char* setInBranch =
        "attribute vec4 position;\nattribute vec2 atexcoord;\nvarying vec2 uv;\n"
        "void main() { if (position.x > 0.0) { uv = atexcoord; } gl_Position = position; }";
    const char* header =
        "precision mediump float;\nvarying vec2 uv;\nuniform sampler2D luma;\nuniform sampler2D chroma;\n";
    struct Case {
        const char* name;
        const char* vertex;
        std::string fragment;     // after the header
        std::vector<bool> reads;  // luma, chroma
    } cases[] = {
        {"both at the coordinate",
         placed,
         "void main() { gl_FragColor = vec4(texture2D(luma, uv).r, texture2D(chroma, uv).rg, 1.0); }",
         {true, true}},
        {"through a function handed the coordinate",
         placed,
         "// texture2D(luma, uv * 2.0)\nvec3 clip(vec2 p) { return vec3(texture2D(luma, p).r, texture2D(chroma, p).rg); }\n"
         "void main() { gl_FragColor = vec4(clip(uv), 1.0); }",
         {true, true}},
        {"a shifted read",
         placed,
         "void main() { gl_FragColor = vec4(texture2D(luma, uv + vec2(0.002, 0.0)).r, texture2D(chroma, uv).rg, 1.0); }",
         {false, true}},
        {"a second read elsewhere",
         placed,
         "void main() { float y = texture2D(luma, uv).r + texture2D(luma, uv * 0.5).r;\n"
         "  gl_FragColor = vec4(y, texture2D(chroma, uv).rg, 1.0); }",
         {false, true}},
        {"a function also handed another coordinate",
         placed,
         "float y(vec2 p) { return texture2D(luma, p).r; }\n"
         "void main() { gl_FragColor = vec4(y(uv) + y(uv.yx), texture2D(chroma, uv).rg, 1.0); }",
         {false, true}},
        {"a parameter written to",
         placed,
         "float y(vec2 p) { p.x = 1.0 - p.x; return texture2D(luma, p).r; }\n"
         "void main() { gl_FragColor = vec4(y(uv), texture2D(chroma, uv).rg, 1.0); }",
         {false, true}},
        {"a local coordinate of the same name",
         placed,
         "void main() { vec2 uv = gl_FragCoord.xy / 480.0;\n"
         "  gl_FragColor = vec4(texture2D(luma, uv).r, texture2D(chroma, uv).rg, 1.0); }",
         {false, false}},
        {"a sampler handed on",
         placed,
         "float y(sampler2D s) { return texture2D(s, uv).r; }\n"
         "void main() { gl_FragColor = vec4(y(luma), texture2D(chroma, uv).rg, 1.0); }",
         {false, true}},
        {"with a bias",
         placed,
         "void main() { gl_FragColor = vec4(texture2D(luma, uv, 1.0).r, texture2D(chroma, uv).rg, 1.0); }",
         {false, true}},
        {"a macro",
         placed,
         "#define uv (uv * 0.5)\nvoid main() { gl_FragColor = vec4(texture2D(luma, uv).r, texture2D(chroma, uv).rg, 1.0); }",
         {false, false}},
        {"an unnamed sampler on unit 0",
         placed,
         "uniform sampler2D other;\nvoid main() {\n"
         "  gl_FragColor = vec4(texture2D(luma, uv).r + texture2D(other, uv * 3.0).r, texture2D(chroma, uv).rg, 1.0); }",
         {false, true}},
        {"a varying set from something else",
         scaled,
         "void main() { gl_FragColor = vec4(texture2D(luma, uv).r, texture2D(chroma, uv).rg, 1.0); }",
         {false, false}},
        {"a varying moved after",
         movedAfter,
         "void main() { gl_FragColor = vec4(texture2D(luma, uv).r, texture2D(chroma, uv).rg, 1.0); }",
         {false, false}},
        {"a parameter handed on to be changed",
         placed,
         "void shift(inout vec2 q) { q.x += 0.1; }\n"
         "float y(vec2 p) { shift(p); return texture2D(luma, p).r; }\n"
         "void main() { gl_FragColor = vec4(y(uv), texture2D(chroma, uv).rg, 1.0); }",
         {false, true}},
        {"a parameter set through a prototype's out",
         placed,
         "void put(vec2 from, out vec2 to);\n"
         "float y(vec2 p) { put(vec2(0.25), p); return texture2D(luma, p).r; }\n"
         "void put(vec2 from, out vec2 to) { to = from; }\n"
         "void main() { gl_FragColor = vec4(y(uv), texture2D(chroma, uv).rg, 1.0); }",
         {false, true}},
        {"an out parameter read",
         placed,
         "float y(out vec2 p) { return texture2D(luma, p).r; }\n"
         "void main() { vec2 q; gl_FragColor = vec4(y(q), texture2D(chroma, uv).rg, 1.0); }",
         {false, true}},
        {"a parameter's swizzle of a swizzle written",
         placed,
         "float y(vec2 p) { p.xy.x = 0.5; return texture2D(luma, p).r; }\n"
         "void main() { gl_FragColor = vec4(y(uv), texture2D(chroma, uv).rg, 1.0); }",
         {false, true}},
        {"a parameter shadowed further on in a declaration",
         placed,
         "float y(vec2 p) { { vec2 k = p * 0.5, p = k; return texture2D(luma, p).r; } }\n"
         "void main() { gl_FragColor = vec4(y(uv), texture2D(chroma, uv).rg, 1.0); }",
         {false, true}},
        {"the coordinate shadowed further on in a declaration",
         placed,
         "void main() { vec2 k = uv * 0.5, uv = k;\n"
         "  gl_FragColor = vec4(texture2D(luma, uv).r, texture2D(chroma, uv).rg, 1.0); }",
         {false, false}},
        {"the attribute shadowed by a parameter",
         handedThrough,
         "void main() { gl_FragColor = vec4(texture2D(luma, uv).r, texture2D(chroma, uv).rg, 1.0); }",
         {false, false}},
        {"the attribute shadowed by a local",
         shadowedAttribute,
         "void main() { gl_FragColor = vec4(texture2D(luma, uv).r, texture2D(chroma, uv).rg, 1.0); }",
         {false, false}},
        {"the coordinate set in a branch",
         setInBranch,
         "void main() { gl_FragColor = vec4(texture2D(luma, uv).r, texture2D(chroma, uv).rg, 1.0); }",
         {false, false}},
        {"another varying",
         twoVaryings,
         "varying vec2 far;\nvoid main() { gl_FragColor = vec4(texture2D(luma, far).r, texture2D(chroma, uv).rg, 1.0); }",
         {false, true}},
    };
    for (const Case& c : cases) {
        const std::string fragment = header + c.fragment;
        EXPECT_EQ(shader_reads_at_texcoord(c.vertex, fragment.c_str(), {"luma", "chroma"}), c.reads) << c.name;
    }
    EXPECT_EQ(shader_reads_at_texcoord(placed, nullptr, {"luma"}), std::vector<bool>{false});
}

// Guards against nearest sampling that changes the picture: a plane of the
// target's size laid exactly over it is read nearest and gives the very
// frame linear filtering gives; a plane of another size, a pass that does
// not cover the target, or a shader that reads elsewhere keeps linear.
TEST_F(SceneDrawTest, PlanesReadTexelForPixelAreSampledNearestAlone) {
    struct Case {
        const char* name;
        int side;        // of the plane
        float size;      // half side of the quad
        bool readsAtUv;  // the shader's reads, as the reader found them
        bool nearest;
    } cases[] = {
        {"laid over the target", kSize, 1, true, true},
        {"half the target's size", kSize / 2, 1, true, false},
        {"inside the target", kSize, 0.75f, true, false},
        {"read elsewhere", kSize, 1, false, false},
    };
    EXPECT_EQ(shader_reads_at_texcoord(kVertex, kTextureFragment, {"image"}), std::vector<bool>{true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Noise: any sample off a texel's centre blends neighbours that differ.
        std::vector<uint8_t> texels(static_cast<size_t>(c.side * c.side * 4));
        uint32_t seed = 12345;
        for (auto& v : texels) v = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
        for (size_t k = 3; k < texels.size(); k += 4) texels[k] = 255;
        GLuint plane = 0;
        glGenTextures(1, &plane);
        glBindTexture(GL_TEXTURE_2D, plane);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, c.side, c.side, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        animation_init_context(true, false, false);
        auto s = makeScene({QuadSpec{0, c.size, 1, 0, 2, -1, 1}}, false, false);
        s->engine->programs[2].sampler_reads_at_texcoord = {c.readsAtUv};
        filter& f = *s->slots[0]->filters[0];
        f.input_targets[0] = GL_TEXTURE_2D;
        f.input_textures[0] = plane;
        f.input_widths[0] = c.side;
        f.input_heights[0] = c.side;
        std::vector<uint8_t> drawn(kSize * kSize * 4), linear(kSize * kSize * 4);
        drawAt(*s, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, drawn.data());
        GLint filtering = 0;
        glBindTexture(GL_TEXTURE_2D, plane);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filtering);
        EXPECT_EQ(filtering, c.nearest ? GL_NEAREST : GL_LINEAR);
        if (c.nearest) {
            EXPECT_TRUE(drawn == texels) << "the frame is not the plane texel for pixel";
            s->engine->programs[2].sampler_reads_at_texcoord = {false};
            drawAt(*s, 0);
            glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, linear.data());
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filtering);
            EXPECT_EQ(filtering, GL_LINEAR) << "linear again once the pass no longer qualifies";
            EXPECT_TRUE(drawn == linear) << "nearest and linear differ";
        }
        scene_free(std::move(s));
        glDeleteTextures(1, &plane);
    }
}

// Guards against a shader the reader cannot follow being sampled nearest:
// each moves the coordinate a fraction of a texel in a way the text alone
// hides (through an out or inout argument, a local or a parameter of the
// same name), so nearest sampling would draw another picture than linear.
// Drawn through the engine, each must give linear filtering's picture.
TEST_F(SceneDrawTest, ShadersTheReaderCannotFollowKeepLinearSampling) {
    static constexpr const char* kShift = "vec2(0.3 / 64.0, 0.2 / 64.0)";
    const std::string head = "#version 100\nprecision mediump float;\nvarying vec2 uv;\nuniform sampler2D image;\n";
    const std::string vertexHead =
        "#version 100\nattribute vec4 position;\nattribute vec2 atexcoord;\nuniform mat4 modelview;\n"
        "uniform mat4 projection;\nvarying vec2 uv;\n";
    const std::string place = "gl_Position = projection * modelview * position;";
    struct Case {
        const char* name;
        std::string vertex;
        std::string fragment;
    } cases[] = {
        {"an inout argument", kVertex,
         head + "void shift(inout vec2 p) { p += " + kShift + "; }\n" +
             "vec4 read(vec2 c) { shift(c); return texture2D(image, c); }\n" +
             "void main() { gl_FragColor = read(uv); }"},
        {"an out argument", kVertex,
         head + "void put(vec2 from, out vec2 to) { to = from + " + kShift + "; }\n" +
             "vec4 read(vec2 c) { put(c, c); return texture2D(image, c); }\n" +
             "void main() { gl_FragColor = read(uv); }"},
        {"a local shadowing the coordinate", kVertex,
         head + "void main() { vec2 k = uv + " + kShift + ", uv = k; gl_FragColor = texture2D(image, uv); }"},
        {"a parameter shadowing the attribute",
         vertexHead + "void hand(vec2 atexcoord) { uv = atexcoord; }\n" + "void main() { " + place +
             " hand(atexcoord + " + kShift + "); }",
         kTextureFragment},
        {"a local shadowing the attribute",
         vertexHead + "void main() { " + place + " vec2 a = atexcoord + " + kShift +
             ", atexcoord = a; uv = atexcoord; }",
         kTextureFragment},
    };
    std::vector<uint8_t> texels(kSize * kSize * 4);
    uint32_t seed = 777;
    for (auto& v : texels) v = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    for (size_t k = 3; k < texels.size(); k += 4) texels[k] = 255;
    GLuint plane = 0;
    glGenTextures(1, &plane);
    glBindTexture(GL_TEXTURE_2D, plane);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        animation_init_context(true, false, false);
        auto s = makeScene({QuadSpec{0, 1, 1, 0, 2, -1, 1}}, false, false, false, c.vertex.c_str(), c.fragment.c_str());
        program_entry& p = s->engine->programs[2];
        ASSERT_NE(p.program, 0u) << "the shader does not link";
        // As the effect reader sets it.
        p.sampler_reads_at_texcoord = shader_reads_at_texcoord(c.vertex.c_str(), c.fragment.c_str(), {"image"});
        EXPECT_EQ(p.sampler_reads_at_texcoord, std::vector<bool>{false});
        filter& f = *s->slots[0]->filters[0];
        f.input_targets[0] = GL_TEXTURE_2D;
        f.input_textures[0] = plane;
        f.input_widths[0] = kSize;
        f.input_heights[0] = kSize;
        std::vector<uint8_t> drawn(kSize * kSize * 4), linear(kSize * kSize * 4);
        drawAt(*s, 0);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, drawn.data());
        p.sampler_reads_at_texcoord = {false};
        drawAt(*s, 0);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, linear.data());
        EXPECT_TRUE(drawn == linear) << "the picture differs from linear filtering's";
        EXPECT_FALSE(linear == texels) << "the shift shows no difference between the filterings";
        scene_free(std::move(s));
    }
    glDeleteTextures(1, &plane);
}

// Guards against an exported frame that looks different for being drawn
// without multisampling: where scene_draws_edges finds no edge, the frame
// drawn single-sampled must be the very frame the multisampled target gives;
// where an edge shows, it must answer so (and the samples do smooth it).
TEST_F(SceneDrawTest, FramesWithoutEdgesLookTheSameSingleSampled) {
    struct Case {
        const char* name;
        float size;     // half side of the quad
        vec4 scaling;   // applied to the quad after play
        vec4 turn;      // axis and angle, applied before the scaling
        bool depth;     // the scene tests depth
        bool edges;     // scene_draws_edges' answer
        bool smoothed;  // the multisampled frame differs where the edge lies
    } cases[] = {
        {"the whole frame", 1, {1, 1, 1, 1}, {0, 0, 1, 0}, false, false, false},
        {"enlarged past the frame", 1, {1.12f, 1.12f, 1, 1}, {0, 0, 1, 0}, false, false, false},
        {"a decoration inside", 0.503f, {1, 1, 1, 1}, {0, 0, 1, 0}, false, true, true},
        {"turned inside the frame", 1, {1, 1, 1, 1}, {0, 0, 1, 0.2f}, false, true, true},
        {"turned and large enough", 1, {2, 2, 1, 1}, {0, 0, 1, 0.5f}, false, false, false},
        {"tilted under the depth test", 1, {2, 2, 1, 1}, {1, 0, 0, 0.3f}, true, true, false},
        {"tilted without the depth test", 1, {2, 2, 1, 1}, {1, 0, 0, 0.3f}, false, false, false},
        {"shrunk to a line", 1, {1, 0, 1, 1}, {0, 0, 1, 0}, false, true, false},
    };
    ASSERT_TRUE(scene_build_buffer(480, 480));
    std::vector<uint8_t> single(480 * 480 * 4), sampled(480 * 480 * 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        animation_init_context(true, false, c.depth);
        auto s = makeScene({QuadSpec{0, c.size, 1, 0.5f}}, false, c.depth);
        rememberColours(*s);
        scene_play(*s, 0);
        for (auto& object : s->slots) {
            for (auto& f : object->filters) f->uniform_values = colours[&*f];
            mat4 turned = object->transform_matrix;
            rotate(turned, turned, c.turn);
            scale(object->transform_matrix, turned, c.scaling);
        }
        EXPECT_EQ(scene_draws_edges(*s), c.edges);
        for (bool smoothed : {false, true}) {
            scene_prepare_buffer(smoothed);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            scene_draw(*s, true);
            scene_resolve_buffer(480, 480, smoothed ? sampled.data() : single.data());
        }
        if (!c.edges) {
            EXPECT_TRUE(single == sampled) << "no edge, yet the samples changed the picture";
        }
        if (c.smoothed) {
            EXPECT_FALSE(single == sampled) << "an edge the samples do not smooth";
        }
        scene_free(std::move(s));
    }
    // Passes into a texture of their own, lines and programs that place
    // their corners their own way.
    animation_init_context(true, false, false);
    auto s = makeScene({QuadSpec{0, 1, 1, 0}}, false, false);
    scene_play(*s, 0);
    filter& f = *s->slots[0]->filters[0];
    EXPECT_FALSE(scene_draws_edges(*s));
    f.draw_mode = kDrawModeLineLoop;
    EXPECT_TRUE(scene_draws_edges(*s)) << "a line";
    f.draw_mode = kDrawModeTriangleFan;
    s->engine->programs[0].placed_by_matrices = false;
    EXPECT_TRUE(scene_draws_edges(*s)) << "corners placed by the shader";
    f.output = 0;
    EXPECT_FALSE(scene_draws_edges(*s)) << "drawn into a texture of its own";
    f.output = -1;
    scene_play(*s, 7000);  // past the object's window: inactive
    EXPECT_FALSE(scene_draws_edges(*s));
    scene_destroy_buffer();
    scene_free(std::move(s));
}

}  // namespace
}  // namespace qv
