#include "app/engine/AnimatedObject.h"
#include "app/engine/ProgressCurve.h"
#include "app/engine/Scene.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/engine/EngineGLTestSupport.h"
#include "app/engine/RecordingEffectGraphics.h"

namespace qv {
namespace {

vec4 transformPoint(const mat4& m, const vec4& v) {
    vec4 r{};
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c) r[row] += m[4 * c + row] * v[c];
    return r;
}

std::unique_ptr<animated_object> makeObject(int64_t start, int64_t end, int filters = 0, int actions = 0) {
    return animated_object_alloc(4, filters, actions, 0, start, end, 320, 320);
}

std::unique_ptr<matrix_action> makeAction(int32_t type, std::vector<vec4> vectors, int64_t start, int64_t end,
                                          int32_t curve = kCurveLinear, float param = 0) {
    auto action = matrix_action_alloc(static_cast<int32_t>(vectors.size()));
    EXPECT_TRUE(matrix_action_init(*action, type, curve, start, end, param));
    action->vectors = std::move(vectors);
    return action;
}

// Guards against an off-by-one at the window edges: the start is included,
// the end excluded.
TEST(AnimatedObject, ActiveInsideItsHalfOpenWindow) {
    struct Case {
        int64_t start, end, time;
        bool active;
    };
    const Case cases[] = {
        {0, 6000, -1, false},     {0, 6000, 0, true},      {0, 6000, 5999, true},  {0, 6000, 6000, false},
        {0, 6000, 6001, false},   {600, 1200, 599, false}, {600, 1200, 600, true}, {600, 1200, 1199, true},
        {600, 1200, 1200, false}, {100, 100, 100, false},  {200, 100, 150, false}, {-20, 20, -20, true},
    };
    for (const Case& c : cases) {
        auto object = makeObject(c.start, c.end);
        animated_object_play(*object, c.time);
        EXPECT_EQ(object->active, c.active) << "[" << c.start << ", " << c.end << ") at " << c.time;
    }
}

// Guards against wrong progress curves: each must rise from 0 to 1 as its
// parameter says.
TEST(ProgressCurve, CurvesAtTheMiddleAndEnds) {
    struct Case {
        int32_t curve;
        float param, x, progress;
    };
    const Case cases[] = {
        {kCurveLinear, 0, 0.5f, 0.5f},   {kCurveLinear, 2, 0.5f, 0.25f},
        {kCurveLinear, -2, 0.5f, 0.75f}, {kCurveBezier, 0.5f, 0.5f, 0.5f},
        {kCurveBezier, 1, 0.5f, 0.75f},  {kCurveBezier, 0, 0.5f, 0.25f},
        {kCurveLinear, 1, 0, 0},         {kCurveLinear, 1, 1, 1},
        {kCurveBezier, 0.3f, 1, 1},      {7, 0, 0.5f, 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(percentage_interpolate(c.curve, c.param, c.x), c.progress)
            << "curve " << c.curve << " param " << c.param << " x " << c.x;
}

// Guards against params outside their curve's range (or NaN) being accepted.
TEST(ProgressCurve, ParamRangesAreChecked) {
    uniform_action u;
    EXPECT_TRUE(uniform_action_init(u, 0, kCurveLinear, 0, 10, -2, 0, 1));
    EXPECT_TRUE(uniform_action_init(u, 0, kCurveLinear, 0, 10, 2, 0, 1));
    EXPECT_FALSE(uniform_action_init(u, 0, kCurveLinear, 0, 10, 2.01f, 0, 1));
    EXPECT_TRUE(uniform_action_init(u, 0, kCurveBezier, 0, 10, 1, 0, 1));
    EXPECT_FALSE(uniform_action_init(u, 0, kCurveBezier, 0, 10, -0.01f, 0, 1));
    EXPECT_FALSE(uniform_action_init(u, 0, kCurveBezier, 0, 10, NAN, 0, 1));
    EXPECT_FALSE(uniform_action_init(u, 0, 5, 0, 10, 0, 0, 1));
    auto m = matrix_action_alloc(2);
    EXPECT_FALSE(matrix_action_init(*m, kMatrixActionScale, kCurveLinear, 0, 10, -3));
    EXPECT_FALSE(matrix_action_init(*m, 9, kCurveLinear, 0, 10, 0));
    EXPECT_TRUE(matrix_action_init(*m, kMatrixActionScale, kCurveBezier, 0, 10, 0.5f));
}

// Guards against interpolated uniforms that keep a value outside their window
// or read the wrong curve.
TEST(AnimatedObject, InterpolatedUniformsFollowTheirWindow) {
    auto object = makeObject(0, 6000, 1);
    auto f = filter_alloc(0, kDrawModeTriangleFan, 0, 3, 2, -1);
    uniform_action a;
    ASSERT_TRUE(uniform_action_init(a, 0, kCurveLinear, 0, 600, 2, 0, 1));
    ASSERT_TRUE(filter_add_uniform_action(*f, a, 0));
    ASSERT_TRUE(uniform_action_init(a, 1, kCurveBezier, 0, 600, 1, 10, 20));
    ASSERT_TRUE(filter_add_uniform_action(*f, a, 1));
    // Slot 2 stays empty: its window [0, 0) never holds.
    ASSERT_TRUE(animated_object_add_filter(*object, 0, std::move(f)));

    animated_object_play(*object, 300);
    const filter& played = *object->filters[0];
    EXPECT_FLOAT_EQ(played.uniform_values[0], 0.25f);
    EXPECT_FLOAT_EQ(played.uniform_values[1], 17.5f);
    animated_object_play(*object, 600);  // both windows over: back to 0, not the final value
    EXPECT_FLOAT_EQ(played.uniform_values[0], 0);
    EXPECT_FLOAT_EQ(played.uniform_values[1], 0);
    animated_object_play(*object, 0);
    EXPECT_FLOAT_EQ(played.uniform_values[1], 10);
}

// Guards against a later interpolation of the same uniform not overwriting an
// earlier one, and against an index outside the table being written.
TEST(AnimatedObject, LaterInterpolationOfAUniformWins) {
    auto f = filter_alloc(0, kDrawModeTriangleFan, 0, 3, 1, -1);
    uniform_action a;
    ASSERT_TRUE(uniform_action_init(a, 0, kCurveLinear, 0, 100, 0, 5, 5));
    filter_add_uniform_action(*f, a, 0);
    ASSERT_TRUE(uniform_action_init(a, 0, kCurveLinear, 0, 100, 0, 7, 7));
    filter_add_uniform_action(*f, a, 1);
    ASSERT_TRUE(uniform_action_init(a, 4, kCurveLinear, 0, 100, 0, 9, 9));  // no slot 4
    filter_add_uniform_action(*f, a, 2);
    EXPECT_FALSE(filter_add_uniform_action(*f, a, 3));
    EXPECT_FALSE(filter_add_input(*f, 0, 1, kInputUser));
    filter_play(*f, 50);
    ASSERT_EQ(f->uniform_values.size(), 1u);
    EXPECT_FLOAT_EQ(f->uniform_values[0], 7);
}

// Guards against translate, scale and rotate actions computing the wrong
// transform, or an action still counting after its window.
TEST(AnimatedObject, MatrixActionsMoveScaleAndTurn) {
    auto object = makeObject(0, 6000, 0, 1);
    animated_object_add_matrix_action(*object, makeAction(kMatrixActionTranslate, {{0, 0, 0, 0}, {1, 0, 0, 0}}, 0, 600),
                                      0);
    animated_object_play(*object, 300);
    EXPECT_FLOAT_EQ(object->transform_matrix[12], 0.5f);
    animated_object_play(*object, 600);
    EXPECT_FLOAT_EQ(object->transform_matrix[12], 0);

    // A curved path: three control points.
    animated_object_add_matrix_action(
        *object, makeAction(kMatrixActionTranslate, {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}}, 0, 600), 0);
    animated_object_play(*object, 300);
    EXPECT_FLOAT_EQ(object->transform_matrix[12], 0.75f);
    EXPECT_FLOAT_EQ(object->transform_matrix[13], 0.25f);

    animated_object_add_matrix_action(*object, makeAction(kMatrixActionScale, {{1, 1, 1, 0}, {3, 5, 1, 0}}, 0, 600), 0);
    animated_object_play(*object, 300);
    EXPECT_FLOAT_EQ(object->transform_matrix[0], 2);
    EXPECT_FLOAT_EQ(object->transform_matrix[5], 3);
    EXPECT_FLOAT_EQ(object->transform_matrix[15], 1);

    // Rotation about z from 0 to pi: a quarter turn half way.
    animated_object_add_matrix_action(
        *object, makeAction(kMatrixActionRotate, {{0, 0, 1, 0}, {0, 0, 1, static_cast<float>(M_PI)}}, 0, 600), 0);
    animated_object_play(*object, 300);
    vec4 p = transformPoint(object->transform_matrix, {1, 0, 0, 1});
    EXPECT_NEAR(p[0], 0, 1e-6);
    EXPECT_NEAR(p[1], 1, 1e-6);

    // Both angles 0: no turn at all.
    animated_object_add_matrix_action(*object, makeAction(kMatrixActionRotate, {{0, 0, 1, 0}, {1, 0, 0, 0}}, 0, 600),
                                      0);
    animated_object_play(*object, 300);
    mat4 identity;
    matrix_make_identity(identity);
    EXPECT_TRUE(mat4_is_equal(object->transform_matrix, identity));
}

// Guards against actions applied in the wrong order: slot 0 translate, slot 1
// scale gives translate * scale, a scale about the object's own origin.
TEST(AnimatedObject, ActionsComposeInSlotOrder) {
    auto object = makeObject(0, 6000, 0, 2);
    animated_object_add_matrix_action(*object, makeAction(kMatrixActionTranslate, {{1, 0, 0, 0}, {1, 0, 0, 0}}, 0, 600),
                                      0);
    animated_object_add_matrix_action(*object, makeAction(kMatrixActionScale, {{2, 2, 2, 0}, {2, 2, 2, 0}}, 0, 600), 1);
    animated_object_play(*object, 100);
    vec4 p = transformPoint(object->transform_matrix, {1, 0, 0, 1});
    EXPECT_FLOAT_EQ(p[0], 3);  // scaled to 2, then moved by 1
    EXPECT_FLOAT_EQ(object->transform_matrix[12], 1);
}

// Guards against the size scale, and against an inactive object losing the
// state of its last active frame or playing its children.
TEST(AnimatedObject, ModelScaleAndInactiveObjectsKeepTheirState) {
    auto object = animated_object_alloc(4, 0, 1, 1, 0, 600, 320, 160);
    animated_object_add_matrix_action(*object, makeAction(kMatrixActionTranslate, {{0, 0, 0, 0}, {6, 0, 0, 0}}, 0, 600),
                                      0);
    object->children[0] = animated_object_alloc(4, 0, 0, 0, 0, 6000, 640, 640);
    animated_object_play(*object, 300);
    EXPECT_FLOAT_EQ(object->model_matrix[0], 1);
    EXPECT_FLOAT_EQ(object->model_matrix[5], 0.5f);
    EXPECT_FLOAT_EQ(object->model_matrix[10], 1);
    EXPECT_TRUE(object->children[0]->active);
    EXPECT_FLOAT_EQ(object->children[0]->model_matrix[0], 2);

    animated_object_play(*object, 700);
    EXPECT_FALSE(object->active);
    EXPECT_FLOAT_EQ(object->transform_matrix[12], 3);  // kept from time 300
    EXPECT_TRUE(object->children[0]->active);          // not played while the parent is out
}

// Guards against GL objects leaked or released twice when scenes, objects and
// filters are freed or slots are filled again.
class SceneGraphics : public test::EngineGLTest {};

TEST_F(SceneGraphics, FreeingReleasesEveryGraphicsObjectOnce) {
    auto graphics = std::make_shared<test::RecordingEffectGraphics>();
    auto s = scene_alloc(2);
    s->engine = engine_alloc(2, 1);
    s->engine->graphics = graphics;
    s->engine->shaders[0] =
        graphics->compileShader(ShaderType::Vertex,
                                "attribute vec4 position; attribute vec2 atexcoord; varying vec2 uv;"
                                " void main() { uv = atexcoord; gl_Position = position; }");
    s->engine->shaders[1] = graphics->compileShader(
        ShaderType::Fragment,
        "precision mediump float; varying vec2 uv; void main() { gl_FragColor = vec4(uv, 0.0, 1.0); }");
    ASSERT_NE(s->engine->shaders[0], 0u);
    ASSERT_NE(s->engine->shaders[1], 0u);
    graphics->linkProgram(s->engine->programs[0], s->engine->shaders[0], s->engine->shaders[1]);
    for (int slot = 0; slot < 3; ++slot) {  // slot 0 is filled twice
        auto object = makeObject(0, 600, 1);
        object->graphics = graphics;
        MeshBuffers mesh = graphics->createMesh({}, {});
        object->index_buffer = mesh.index_buffer;
        object->vertex_buffer = mesh.vertex_buffer;
        auto f = filter_alloc(0, kDrawModeTriangleFan, 1, 0, 0, slot == 1 ? 0 : -1);
        f->graphics = graphics;
        f->vertex_array = graphics->createVertexArray(object->vertex_buffer, s->engine->programs[0]);
        if (f->output != -1) {
            OffscreenTarget target = graphics->createOffscreenTarget(nullptr, 8, 8);
            f->framebuffer = target.framebuffer;
            f->depth_renderbuffer = target.depth_renderbuffer;
        }
        animated_object_add_filter(*object, 0, std::move(f));
        ASSERT_TRUE(scene_add_object(*s, slot % 2, std::move(object)));
    }
    EXPECT_FALSE(scene_add_object(*s, 2, makeObject(0, 1)));
    EXPECT_EQ(graphics->liveCount(GraphicsObject::Buffer), 4u);  // the replaced object gave its buffers back
    scene_play(*s, 10);
    EXPECT_TRUE(s->slots[0]->active);
    scene_free(std::move(s));
    EXPECT_TRUE(graphics->live.empty());
    EXPECT_EQ(graphics->doubleReleases, 0);
    EXPECT_EQ(graphics->stillInGL, 0);
}

}  // namespace
}  // namespace qv
