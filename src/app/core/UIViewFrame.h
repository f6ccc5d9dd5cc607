#pragma once
// Frame accessors of views: each getter reads the current frame or centre,
// each setter writes it with every other value kept.
#include "platform/ui/Geometry.h"

namespace qv {

class View;

double left(const View& view);
void setLeft(View& view, double x);
// x + width; setting it moves the view so that x = value - width.
double right(const View& view);
void setRight(View& view, double right);
double top(const View& view);
void setTop(View& view, double y);
// y + height; setting it moves the view so that y = value - height.
double bottom(const View& view);
void setBottom(View& view, double bottom);
double width(const View& view);
void setWidth(View& view, double width);
double height(const View& view);
void setHeight(View& view, double height);
double centerX(const View& view);
void setCenterX(View& view, double x);
double centerY(const View& view);
void setCenterY(View& view, double y);
Point origin(const View& view);
void setOrigin(View& view, Point origin);
Size size(const View& view);
void setSize(View& view, Size size);

}  // namespace qv
