#pragma once
// Bézier curves of any degree over 4-component points, evaluated with de
// Casteljau's construction (translate actions move objects along them).
#include <memory>
#include <span>
#include <vector>

#include "app/engine/VectorMath.h"

namespace qv {

struct bezier_path {
    int degree = 0;            // n, at least 1
    std::vector<vec4> points;  // n + 1 control points
};

// A curve of the given degree holding copies of the degree + 1 points; no
// curve (null) for a degree below 1 or too few points.
std::unique_ptr<bezier_path> bezier_path_alloc(int degree, std::span<const vec4> points);
// The point of the curve at t (0 to 1; values outside extend the curve).
vec4 bezier_path_interpolate(const bezier_path& path, float t);
void bezier_path_free(std::unique_ptr<bezier_path> path);

// The same point for control points given in place; none gives 0.
vec4 bezier_point(std::span<const vec4> points, float t);

}  // namespace qv
