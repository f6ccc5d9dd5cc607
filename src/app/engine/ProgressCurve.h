#pragma once
// Progress curves of interpolations and matrix actions: how far an animation
// has got (0 to 1) for the elapsed fraction of its window.
#include <cstdint>

namespace qv {

enum : int32_t {
    kCurveLinear = 0,  // param -2 to 2: 0 uniform, 2 slow start, -2 slow end
    kCurveBezier = 1,  // param 0 to 1: middle control value of a quadratic Bézier
};

// Progress for the elapsed fraction x; an unknown curve gives 0.
float percentage_interpolate(int32_t curve, float param, float x);

// Whether param lies inside the range its curve allows (a NaN never does).
bool percentage_param_is_valid(int32_t curve, float param);

}  // namespace qv
