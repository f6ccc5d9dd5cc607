/*
 * Keeps the process-wide matrix stacks and sets the GL state that goes with them. Setup refills
 * both stacks and leaves the mode at modelview, so later pushes and pops act on that stack until
 * the mode changes.
 */
#include "app/engine/DrawingContext.h"

#include <GLES3/gl3.h>

#include <cmath>

namespace qv {

drawing_context& current_drawing_context() {
    static drawing_context context = [] {
        drawing_context c;
        matrix_make_identity(c.modelview_matrix[0]);
        matrix_make_identity(c.projection_matrix[0]);
        return c;
    }();
    return context;
}

void animation_init_context(bool ortho, bool blend, bool depth) {
    drawing_context& c = current_drawing_context();
    c.mode = 1;
    c.projection_matrix_index = 0;
    // Clears every level, so no matrix of the previous setup remains above the base.
    c.projection_matrix.fill(mat4{});
    matrix_make_identity(c.projection_matrix[0]);
    auto resetModelview = [&c] {
        c.mode = 0;
        c.modelview_matrix_index = 0;
        c.modelview_matrix.fill(mat4{});
        matrix_make_identity(c.modelview_matrix[0]);
    };
    if (ortho) {
        resetModelview();
    } else {
        // The field of view is 30 degrees and the eye distance is tan 75°, about 3.73. Half the
        // view at z = 0 is then 3.73 × tan 15° = 1.
        matrix_perspective(c.projection_matrix[0], 0.5235988f, 1.0f, -1.0f, 1.0f);
        resetModelview();
        // Must follow resetModelview, which would replace the view with identity.
        matrix_look_at(c.modelview_matrix[0], {0, 0, std::tan(1.3089969f)}, {0, 0, 0}, {0, 1, 0});
    }
    glLineWidth(1.5f);
    glClearColor(0, 0, 0, 1);
    glClearDepthf(-1.0f);  // clamped to 0: the smallest depth
    // These factors expect colours already multiplied by their alpha.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    if (blend) glEnable(GL_BLEND);
    else glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    // Larger depths win here, which is why the clear value is the smallest.
    glDepthFunc(GL_GEQUAL);
    if (depth) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
}

void push_matrix() {
    drawing_context& c = current_drawing_context();
    if (c.mode == 0) {
        // The index stops at 15, the last of 16 levels.
        if (c.modelview_matrix_index >= MAX_MATRIX_DEPTH - 1) return;
        c.modelview_matrix[c.modelview_matrix_index + 1] = c.modelview_matrix[c.modelview_matrix_index];
        ++c.modelview_matrix_index;
    } else {
        if (c.projection_matrix_index >= MAX_MATRIX_DEPTH - 1) return;
        c.projection_matrix[c.projection_matrix_index + 1] = c.projection_matrix[c.projection_matrix_index];
        ++c.projection_matrix_index;
    }
}

void pop_matrix() {
    drawing_context& c = current_drawing_context();
    if (c.mode == 0) {
        if (c.modelview_matrix_index > 0) --c.modelview_matrix_index;
    } else {
        if (c.projection_matrix_index > 0) --c.projection_matrix_index;
    }
}

}  // namespace qv
