#pragma once
// A keyframed transform of an animated object: a rotation, a scaling or a
// movement along a Bézier curve, over a window of time.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/engine/VectorMath.h"

namespace qv {

enum : int32_t {
    kMatrixActionRotate = 0,     // vector 0 to vector 1: axis x, y, z and angle w (radians)
    kMatrixActionScale = 1,      // vector 0 to vector 1: factors x, y, z
    kMatrixActionTranslate = 2,  // along the Bézier curve through all vectors' x, y, z
};

struct matrix_action {
    float param = 0;
    int32_t curve = 0;           // kCurveLinear or kCurveBezier
    int64_t start = 0, end = 0;  // active while start <= time < end (1/600 s)
    int32_t type = 0;
    std::vector<vec4> vectors;  // K of them, at least 2 once the reader accepts it
};

// An action with `vectorCount` zeroed vectors (none for a negative count).
std::unique_ptr<matrix_action> matrix_action_alloc(int32_t vectorCount);
// Fills type, curve, window and param; false (and the action untouched) when
// param lies outside its curve's range, or the curve or type is unknown.
bool matrix_action_init(matrix_action& action, int32_t type, int32_t curve, int64_t start, int64_t end, float param);
void matrix_action_free(std::unique_ptr<matrix_action> action);

// Multiplies T by the action's transform at progress p (0 to 1).
void matrix_action_apply(const matrix_action& action, float p, mat4& T);

}  // namespace qv
