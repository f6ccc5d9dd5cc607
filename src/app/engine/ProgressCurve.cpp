/*
 * Evaluates two quadratic curves that start at 0 for x = 0 and reach 1 at x = 1; x and param are
 * used unclamped.
 */
#include "app/engine/ProgressCurve.h"

namespace qv {

float percentage_interpolate(int32_t curve, float param, float x) {
    switch (curve) {
        // With param 2, x = 0.5 gives 0.25.
        case kCurveLinear: return (1 - param / 2) * x + (param / 2) * x * x;
        case kCurveBezier: return x * x + 2 * x * (1 - x) * param;
        default: return 0;
    }
}

bool percentage_param_is_valid(int32_t curve, float param) {
    switch (curve) {
        case kCurveLinear: return param >= -2 && param <= 2;
        case kCurveBezier: return param >= 0 && param <= 1;
        default: return false;
    }
}

}  // namespace qv
