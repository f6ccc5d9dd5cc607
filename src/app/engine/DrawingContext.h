#pragma once
// The engine's drawing context: one per process, shared by every scene. The
// matrix mode picks the stack that push_matrix and pop_matrix act on; the
// effect file read last sets it up (projection, view and fixed GL state).
// Runs on the thread that holds the engine's GL context.
#include <array>
#include <cstdint>

#include "app/engine/VectorMath.h"

namespace qv {

constexpr int MAX_MATRIX_DEPTH = 16;

struct drawing_context {
    int32_t mode = 0;  // 0 modelview, 1 projection
    std::array<mat4, MAX_MATRIX_DEPTH> modelview_matrix{};
    int32_t modelview_matrix_index = 0;
    std::array<mat4, MAX_MATRIX_DEPTH> projection_matrix{};
    int32_t projection_matrix_index = 0;

    mat4& modelviewTop() { return modelview_matrix[modelview_matrix_index]; }
    mat4& projectionTop() { return projection_matrix[projection_matrix_index]; }
};

drawing_context& current_drawing_context();

// Sets up the context and the fixed GL state for a file's root switches:
// identity projection and view with ortho, else the perspective view in
// which the plane z = 0 spans -1 to 1; blending, depth test and their
// functions. Needs the GL context current.
void animation_init_context(bool ortho, bool blend, bool depth);
// Pushes a copy of the current mode's top (refused once the stack is full),
// or drops the top (refused at the base).
void push_matrix();
void pop_matrix();

}  // namespace qv
