/*
 * Computes 4x4 transforms and three-component vector operations in plain float arithmetic, with no
 * state kept between calls. Rotation, projection and view are each built as a matrix and joined to
 * the right of the given one through matrix_multiply, so the transform added last acts first on a
 * point.
 */
#include "app/engine/VectorMath.h"

#include <cmath>

namespace qv {

void matrix_make_identity(mat4& m) { m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

void matrix_multiply(mat4& r, const mat4& a, const mat4& b) {
    mat4 out;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[4 * k + row] * b[4 * c + k];
            out[4 * c + row] = sum;
        }
    }
    r = out;
}

void scale(mat4& r, const mat4& m, const vec4& v) {
    // Each column c is multiplied by v[c], the last one included, so v[3] must be 1 for an
    // existing translation to survive.
    mat4 out;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) out[4 * c + row] = m[4 * c + row] * v[c];
    r = out;
}

void translate(mat4& r, const mat4& m, const vec4& v) {
    // The first three columns carry over and the last becomes m times v. On an identity, v = {2,
    // 0, 0, 1} puts 2 in element 12 and leaves 1 in element 15.
    mat4 out = m;
    for (int row = 0; row < 4; ++row) {
        out[12 + row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * v[3];
    }
    r = out;
}

void rotate(mat4& r, const mat4& m, const vec4& v) {
    const float angle = v[3];
    vec3 axis;
    const float length = vec3_normalize(axis, {v[0], v[1], v[2]});
    if (angle == 0 || length == 0) return;
    const float x = axis[0], y = axis[1], z = axis[2];
    const float c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    // Axis-angle rotation, which holds only for a unit axis, hence the normalisation above. A
    // quarter turn about z has c = 0, s = 1, k = 1, so the first column is {0, 1, 0} and x turns
    // into y.
    const mat4 rotation = {
        c + k * x * x,
        k * x * y + s * z,
        k * x * z - s * y,
        0,
        k * x * y - s * z,
        c + k * y * y,
        k * y * z + s * x,
        0,
        k * x * z + s * y,
        k * y * z - s * x,
        c + k * z * z,
        0,
        0,
        0,
        0,
        1,
    };
    matrix_multiply(r, m, rotation);
}

void matrix_perspective(mat4& m, float fieldOfView, float aspect, float nearZ, float farZ) {
    const float half = fieldOfView / 2;
    // The cotangent of half the angle: 90 degrees gives g = 1. Depth runs from -1 at nearZ to 1 at
    // farZ: with 1 and 3, z = -3 gives 6 - 3 = 3, divided by w = 3. The divisions need a non-zero
    // angle and aspect, and nearZ different from farZ.
    const float g = std::cos(half) / std::sin(half);
    const mat4 p = {
        g / aspect,
        0,
        0,
        0,
        0,
        g,
        0,
        0,
        0,
        0,
        -(nearZ + farZ) / (farZ - nearZ),
        -1,
        0,
        0,
        -2 * nearZ * farZ / (farZ - nearZ),
        0,
    };
    matrix_multiply(m, m, p);
}

void matrix_look_at(mat4& m, const vec3& eye, const vec3& centre, const vec3& up) {
    vec3 d, s, u, t;
    vec3_diff(t, centre, eye);
    vec3_normalize(d, t);
    vec3_cross(t, d, up);
    vec3_normalize(s, t);
    // s and d are perpendicular unit vectors, so u already has length 1.
    vec3_cross(u, s, d);
    const mat4 look = {
        s[0], u[0], -d[0], 0, s[1], u[1], -d[1], 0, s[2], u[2], -d[2], 0, 0, 0, 0, 1,
    };
    matrix_multiply(m, m, look);
    // Joined on the right, the shift moves eye to the origin before the rotation turns the axes.
    translate(m, m, {-eye[0], -eye[1], -eye[2], 1});
}

bool mat4_is_equal(const mat4& a, const mat4& b) {
    for (int i = 0; i < 16; ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

bool vec4_is_equal(const vec4& a, const vec4& b) {
    for (int i = 0; i < 4; ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

float vec3_normalize(vec3& r, const vec3& v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length != 0) {
        const float inverse = 1 / length;
        r = {v[0] * inverse, v[1] * inverse, v[2] * inverse};
    }
    return length;
}

void vec3_cross(vec3& r, const vec3& a, const vec3& b) {
    // Built whole before it is stored, so r may be a or b.
    r = vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

void vec3_diff(vec3& r, const vec3& a, const vec3& b) { r = vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

}  // namespace qv
