#pragma once
// An interpolated uniform value of a filter: from `from` at the window's
// start to `to` at its end, along a progress curve.
#include <cstdint>

namespace qv {

struct uniform_action {
    int32_t uniform_index = 0;   // the uniform slot it writes
    float param = 0;             // curve parameter
    int32_t curve = 0;           // kCurveLinear or kCurveBezier
    int64_t start = 0, end = 0;  // active while start <= time < end (1/600 s)
    float from = 0, to = 0;
};

// Fills the action; false (and the action untouched) when param lies outside
// its curve's range or the curve is unknown.
bool uniform_action_init(uniform_action& action, int32_t uniformIndex, int32_t curve, int64_t start, int64_t end,
                         float param, float from, float to);

}  // namespace qv
