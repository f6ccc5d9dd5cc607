/*
 * Evaluates Bézier curves by repeated blending of neighbouring points, always on a working copy
 * because the reduction overwrites its input.
 */
#include "app/engine/BezierPath.h"

#include <algorithm>

namespace qv {

namespace {

// Reduces points[0..count) in place to the curve's point at t.
vec4 reduce(vec4* points, size_t count, float t) {
    // Each round leaves one point fewer. Going up through i is safe because points[i + 1] still
    // holds the previous round's value. For components 0, 1, 0 at t = 0.5, the rounds give 0.5,
    // 0.5 and then 0.5.
    const float u = 1 - t;
    for (size_t n = count; n > 1; --n) {
        for (size_t i = 0; i + 1 < n; ++i) {
            for (int c = 0; c < 4; ++c) points[i][c] = u * points[i][c] + t * points[i + 1][c];
        }
    }
    return points[0];
}

}  // namespace

std::unique_ptr<bezier_path> bezier_path_alloc(int degree, std::span<const vec4> points) {
    // Points beyond degree + 1 are ignored.
    if (degree < 1 || points.size() < static_cast<size_t>(degree) + 1) return nullptr;
    auto path = std::make_unique<bezier_path>();
    path->degree = degree;
    path->points.assign(points.begin(), points.begin() + degree + 1);
    return path;
}

vec4 bezier_path_interpolate(const bezier_path& path, float t) { return bezier_point(path.points, t); }

void bezier_path_free(std::unique_ptr<bezier_path> path) { path.reset(); }

vec4 bezier_point(std::span<const vec4> points, float t) {
    if (points.empty()) return {0, 0, 0, 0};
    constexpr size_t kInPlace = 16;
    // Up to 16 points are reduced on the stack, with no heap allocation.
    if (points.size() <= kInPlace) {
        std::array<vec4, kInPlace> work;
        std::copy(points.begin(), points.end(), work.begin());
        return reduce(work.data(), points.size(), t);
    }
    std::vector<vec4> work(points.begin(), points.end());
    return reduce(work.data(), work.size(), t);
}

}  // namespace qv
