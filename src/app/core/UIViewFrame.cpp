/*
 * Reads and writes single parts of a view's geometry. The edge, origin and size setters share one
 * helper that reads the frame, changes one part and writes the whole back, while the centre
 * setters go through the view's centre. No value is kept here, so each call starts from the view's
 * present state.
 */
#include "app/core/UIViewFrame.h"

#include "platform/ui/View.h"

namespace qv {

namespace {
// The callable changes a local copy, and a single setFrame hands it back; without that last step
// the view would stay as it was.
template <class F>
void editFrame(View& view, F&& change) {
    Rect frame = view.frame();
    change(frame);
    view.setFrame(frame);
}
}  // namespace

double left(const View& view) { return view.frame().origin.x; }
void setLeft(View& view, double x) {
    editFrame(view, [&](Rect& f) { f.origin.x = x; });
}
double right(const View& view) { return view.frame().origin.x + view.frame().size.width; }
// With a width of 40, r = 100 gives x = 60. The width is taken as it is now, so set it first when
// both change: setWidth keeps x and would move the right edge again.
void setRight(View& view, double r) {
    editFrame(view, [&](Rect& f) { f.origin.x = r - f.size.width; });
}
double top(const View& view) { return view.frame().origin.y; }
void setTop(View& view, double y) {
    editFrame(view, [&](Rect& f) { f.origin.y = y; });
}
double bottom(const View& view) { return view.frame().origin.y + view.frame().size.height; }
void setBottom(View& view, double b) {
    editFrame(view, [&](Rect& f) { f.origin.y = b - f.size.height; });
}
double width(const View& view) { return view.frame().size.width; }
void setWidth(View& view, double w) {
    editFrame(view, [&](Rect& f) { f.size.width = w; });
}
double height(const View& view) { return view.frame().size.height; }
void setHeight(View& view, double h) {
    editFrame(view, [&](Rect& f) { f.size.height = h; });
}
double centerX(const View& view) { return view.center().x; }
void setCenterX(View& view, double x) { view.setCenter({x, view.center().y}); }
double centerY(const View& view) { return view.center().y; }
void setCenterY(View& view, double y) { view.setCenter({view.center().x, y}); }
Point origin(const View& view) { return view.frame().origin; }
void setOrigin(View& view, Point o) {
    editFrame(view, [&](Rect& f) { f.origin = o; });
}
Size size(const View& view) { return view.frame().size; }
void setSize(View& view, Size s) {
    editFrame(view, [&](Rect& f) { f.size = s; });
}

}  // namespace qv
