#pragma once
// Draws a view and everything in it, as the tree holds it now, into an
// image at the screen's scale (640 x 1136 pixels for the default screen's
// window), or straight into a PNG file.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace qv {

class Image;
class View;
class GraphicsContext;

class Renderer {
public:
    // Lays the tree out first, then draws it; a hidden view draws nothing.
    static std::shared_ptr<Image> render(View& view, double scale = 0 /* 0: the main screen's */);
    // Writes the drawing as PNG; false (and the reason) when it cannot.
    static bool writePng(View& view, const std::string& path, std::string* error = nullptr, double scale = 0);
    // Draws the view into a context in the view's bounds coordinates.
    static void drawView(View& view, GraphicsContext& context);
    // Redraws parts of a picture of the view made earlier in `canvas` (a
    // context of the view's size at its scale): `rects` (view coordinates,
    // points) become whole pixels, grow to take in every shadowed layer
    // they touch (a shadow's blur reads beyond any one part), every shape,
    // rounded corner and turned layer they touch (a clip's side across a
    // curved or slanted edge changes how its pixels are covered), merge
    // where they overlap, and are cleared and drawn again, each on its own;
    // subtrees that cannot reach them are skipped.
    // Afterwards `rects` holds the pixel rectangles redrawn. The pixels
    // there are those a full render gives. The caller lays the tree out.
    static void redraw(View& view, GraphicsContext& canvas, std::vector<Rect>& rects);
};

}  // namespace qv
