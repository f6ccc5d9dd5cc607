#pragma once
// Small vector and matrix math of the animation model and its drawing.
// Matrices are 16 floats in column-major order (element at row r, column c
// sits at 4c + r), handed to GL as they are. Every function writes through its
// first argument and reads all of its inputs first, so the result may be one
// of the inputs.
#include <array>

namespace qv {

using vec3 = std::array<float, 3>;
using vec4 = std::array<float, 4>;
using mat4 = std::array<float, 16>;

void matrix_make_identity(mat4& m);
// r = a * b
void matrix_multiply(mat4& r, const mat4& a, const mat4& b);
// r = m * diag(v.x, v.y, v.z, v.w)
void scale(mat4& r, const mat4& m, const vec4& v);
// r = m * (identity whose last column is v); callers pass v.w = 1.
void translate(mat4& r, const mat4& m, const vec4& v);
// r = m * rotation about the axis (v.x, v.y, v.z) by v.w radians,
// counter-clockwise looking from the axis' tip to the origin. With an angle
// of exactly 0 or an axis of length 0, r is left untouched.
void rotate(mat4& r, const mat4& m, const vec4& v);
// m = m * perspective(field of view in radians, aspect, near, far)
void matrix_perspective(mat4& m, float fieldOfView, float aspect, float nearZ, float farZ);
// m = m * view from eye towards centre with the given up direction
void matrix_look_at(mat4& m, const vec3& eye, const vec3& centre, const vec3& up);

// Exact comparisons: 0 equals -0, a NaN equals nothing.
bool mat4_is_equal(const mat4& a, const mat4& b);
bool vec4_is_equal(const vec4& a, const vec4& b);

// Returns the length of v; when it is not 0, r = v / length (else r is untouched).
float vec3_normalize(vec3& r, const vec3& v);
void vec3_cross(vec3& r, const vec3& a, const vec3& b);
void vec3_diff(vec3& r, const vec3& a, const vec3& b);

}  // namespace qv
