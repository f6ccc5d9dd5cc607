#include "app/engine/BezierPath.h"
#include "app/engine/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv {
namespace {

vec4 transformPoint(const mat4& m, const vec4& v) {
    vec4 r{};
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c) r[row] += m[4 * c + row] * v[c];
    return r;
}

mat4 identity() {
    mat4 m;
    matrix_make_identity(m);
    return m;
}

// Guards against a row-major layout: GL reads the translation from 12, 13, 14.
TEST(VectorMath, TranslationSitsInTheLastColumn) {
    mat4 m;
    translate(m, identity(), {1, 2, 3, 1});
    EXPECT_EQ(m[12], 1);
    EXPECT_EQ(m[13], 2);
    EXPECT_EQ(m[14], 3);
    EXPECT_EQ(m[15], 1);
    EXPECT_EQ(m[3], 0);
}

// Guards against a product taken in the wrong order or spoiled when the
// result is one of its inputs.
TEST(VectorMath, MultiplyComposesRightToLeftAndMayOverwriteAnInput) {
    mat4 t, s;
    translate(t, identity(), {1, 0, 0, 1});
    scale(s, identity(), {2, 2, 2, 1});
    mat4 ts;
    matrix_multiply(ts, t, s);  // scale first, then move
    vec4 p = transformPoint(ts, {1, 0, 0, 1});
    EXPECT_FLOAT_EQ(p[0], 3);
    matrix_multiply(t, t, s);  // result aliases the left input
    EXPECT_TRUE(mat4_is_equal(t, ts));
    mat4 st;
    matrix_multiply(st, s, s);
    matrix_multiply(s, s, s);  // result aliases both inputs
    EXPECT_TRUE(mat4_is_equal(s, st));
    EXPECT_FLOAT_EQ(s[0], 4);
}

// Guards against a rotation turning the wrong way, and against rotate writing
// through a zero angle or axis.
TEST(VectorMath, RotateTurnsCounterClockwiseAndSkipsNullRotations) {
    mat4 r = identity();
    rotate(r, r, {0, 0, 1, static_cast<float>(M_PI / 2)});
    vec4 p = transformPoint(r, {1, 0, 0, 1});
    EXPECT_NEAR(p[0], 0, 1e-6);
    EXPECT_NEAR(p[1], 1, 1e-6);
    // A non-unit axis is normalised first.
    mat4 r2 = identity();
    rotate(r2, r2, {0, 0, 5, static_cast<float>(M_PI / 2)});
    EXPECT_TRUE(mat4_is_equal(r, r2));

    const mat4 canary = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    for (const vec4& v : {vec4{0, 0, 0, 1}, vec4{1, 0, 0, 0}}) {
        mat4 out = canary;
        rotate(out, identity(), v);
        EXPECT_TRUE(mat4_is_equal(out, canary));
    }
}

// Guards against a projection or view that does not put the plane z = 0
// exactly onto -1..1: (1, 1, 0) must land on the corner (1, 1).
TEST(VectorMath, PerspectiveAfterLookAtMapsTheUnitPlaneOntoTheViewport) {
    mat4 projection = identity();
    matrix_perspective(projection, 0.5235988f, 1, -1, 1);
    mat4 view = identity();
    matrix_look_at(view, {0, 0, 3.7320505f}, {0, 0, 0}, {0, 1, 0});
    mat4 both;
    matrix_multiply(both, projection, view);
    for (const vec4& point : {vec4{1, 1, 0, 1}, vec4{-1, -1, 0, 1}, vec4{1, -1, 0, 1}}) {
        vec4 clip = transformPoint(both, point);
        EXPECT_NEAR(clip[0] / clip[3], point[0], 1e-6);
        EXPECT_NEAR(clip[1] / clip[3], point[1], 1e-6);
    }
    // Nearer points get a greater normalised depth (-1 / eye depth).
    vec4 nearer = transformPoint(both, {0, 0, 1, 1});
    vec4 farther = transformPoint(both, {0, 0, -1, 1});
    EXPECT_GT(nearer[2] / nearer[3], farther[2] / farther[3]);
}

// Guards against tolerant comparisons: the uniform caches rely on exact ones.
TEST(VectorMath, ComparisonsAreExact) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    mat4 a = identity(), b = identity();
    EXPECT_TRUE(mat4_is_equal(a, b));
    b[5] = std::nextafter(1.0f, 2.0f);
    EXPECT_FALSE(mat4_is_equal(a, b));
    b = a;
    a[12] = 0.0f;
    b[12] = -0.0f;
    EXPECT_TRUE(mat4_is_equal(a, b));
    a[7] = nan;
    EXPECT_FALSE(mat4_is_equal(a, a));
    EXPECT_TRUE(vec4_is_equal({1, 2, 3, 4}, {1, 2, 3, 4}));
    EXPECT_FALSE(vec4_is_equal({1, 2, 3, nan}, {1, 2, 3, nan}));
}

// Guards against a normalise that divides by zero or a cross product that
// is spoiled when its result is one of its inputs.
TEST(VectorMath, NormalizeAndCross) {
    vec3 r{7, 7, 7};
    EXPECT_FLOAT_EQ(vec3_normalize(r, {3, 4, 0}), 5);
    EXPECT_FLOAT_EQ(r[0], 0.6f);
    EXPECT_FLOAT_EQ(r[1], 0.8f);
    EXPECT_FLOAT_EQ(r[2], 0);
    vec3 untouched{7, 7, 7};
    EXPECT_EQ(vec3_normalize(untouched, {0, 0, 0}), 0);
    EXPECT_EQ(untouched, (vec3{7, 7, 7}));

    vec3 x{1, 0, 0};
    vec3 y{0, 1, 0};
    vec3_cross(x, x, y);
    EXPECT_EQ(x, (vec3{0, 0, 1}));
    vec3 d;
    vec3_diff(d, {3, 2, 1}, {1, 1, 1});
    EXPECT_EQ(d, (vec3{2, 1, 0}));
}

struct BezierCase {
    std::vector<vec4> points;
    float t;
    vec4 expected;
};

// Guards against a de Casteljau step that mixes the wrong neighbours or
// forgets a component.
TEST(BezierPath, PointsAlongCurvesOfSeveralDegrees) {
    const std::vector<BezierCase> cases = {
        {{{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}}, 0.0f, {0, 0, 0, 0}},
        {{{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}}, 0.5f, {0.75f, 0.25f, 0, 0}},
        {{{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}}, 1.0f, {1, 1, 0, 0}},
        {{{0, 0, 0, 2}, {4, 8, -2, 4}}, 0.25f, {1, 2, -0.5f, 2.5f}},
        {{{0, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}}, 0.5f, {0.5f, 0.75f, 0, 0}},
    };
    for (const BezierCase& c : cases) {
        auto path = bezier_path_alloc(static_cast<int>(c.points.size()) - 1, c.points);
        ASSERT_NE(path, nullptr);
        vec4 p = bezier_path_interpolate(*path, c.t);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(p[i], c.expected[i]) << "t=" << c.t << " i=" << i;
        bezier_path_free(std::move(path));
    }
}

// Guards against a degree that does not match the points reading past them.
TEST(BezierPath, RefusesDegreeBelowOneOrTooFewPoints) {
    const std::vector<vec4> two = {{0, 0, 0, 0}, {1, 1, 1, 1}};
    EXPECT_EQ(bezier_path_alloc(0, two), nullptr);
    EXPECT_EQ(bezier_path_alloc(-3, two), nullptr);
    EXPECT_EQ(bezier_path_alloc(2, two), nullptr);
    // A long curve (beyond the in-place buffer) still evaluates.
    std::vector<vec4> many(40, vec4{2, 3, 4, 5});
    auto path = bezier_path_alloc(39, many);
    ASSERT_NE(path, nullptr);
    vec4 p = bezier_path_interpolate(*path, 0.3f);
    EXPECT_NEAR(p[0], 2, 1e-5);
    EXPECT_NEAR(p[3], 5, 1e-5);
}

}  // namespace
}  // namespace qv
