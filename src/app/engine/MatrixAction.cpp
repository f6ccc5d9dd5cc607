/*
 * Builds keyframed transforms and applies them to a matrix; applying reads neither the time window
 * nor the curve kind, so the caller must turn time into progress first.
 */
#include "app/engine/MatrixAction.h"

#include "app/engine/BezierPath.h"
#include "app/engine/ProgressCurve.h"

namespace qv {

std::unique_ptr<matrix_action> matrix_action_alloc(int32_t vectorCount) {
    auto action = std::make_unique<matrix_action>();
    if (vectorCount > 0) action->vectors.assign(static_cast<size_t>(vectorCount), vec4{0, 0, 0, 0});
    return action;
}

bool matrix_action_init(matrix_action& action, int32_t type, int32_t curve, int64_t start, int64_t end, float param) {
    // Both checks precede the first assignment, so a refusal leaves no half-set action.
    if (!percentage_param_is_valid(curve, param)) return false;
    if (type != kMatrixActionRotate && type != kMatrixActionScale && type != kMatrixActionTranslate) return false;
    action.type = type;
    action.curve = curve;
    action.start = start;
    action.end = end;
    action.param = param;
    return true;
}

void matrix_action_free(std::unique_ptr<matrix_action> action) { action.reset(); }

void matrix_action_apply(const matrix_action& action, float p, mat4& T) {
    const std::vector<vec4>& v = action.vectors;
    // The scale and rotate cases index vectors 0 and 1; with fewer, T stays unchanged.
    if (v.size() < 2) return;
    const float u = 1 - p;
    switch (action.type) {
        case kMatrixActionTranslate: {
            const vec4 point = bezier_point(v, p);
            translate(T, T, {point[0], point[1], point[2], 1});
            break;
        }
        case kMatrixActionScale:
            // A factor going from 1 to 3 is 0.75 * 1 + 0.25 * 3 = 1.5 at p = 0.25.
            scale(T, T, {u * v[0][0] + p * v[1][0], u * v[0][1] + p * v[1][1], u * v[0][2] + p * v[1][2], 1});
            break;
        case kMatrixActionRotate:
            // Axis and angle blend component by component, so opposite axes cancel to zero at p =
            // 0.5.
            rotate(T, T,
                   {u * v[0][0] + p * v[1][0], u * v[0][1] + p * v[1][1], u * v[0][2] + p * v[1][2],
                    u * v[0][3] + p * v[1][3]});
            break;
    }
}

}  // namespace qv
