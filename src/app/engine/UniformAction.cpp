/*
 * Fills an interpolation record once its curve parameter has passed the check; the time window and
 * the end values are stored as given, without a check.
 */
#include "app/engine/UniformAction.h"

#include "app/engine/ProgressCurve.h"

namespace qv {

bool uniform_action_init(uniform_action& action, int32_t uniformIndex, int32_t curve, int64_t start, int64_t end,
                         float param, float from, float to) {
    if (!percentage_param_is_valid(curve, param)) return false;
    action.uniform_index = uniformIndex;
    action.curve = curve;
    action.start = start;
    action.end = end;
    action.param = param;
    action.from = from;
    action.to = to;
    return true;
}

}  // namespace qv
