#pragma once
// Corner rounding and a direct-subview lookup by tag.
#include <memory>

namespace qv {

class View;

// The layer's corner radius; clipping is turned on for any radius, 0 too.
void setRadius(View& view, double radius);
double radius(const View& view);
// The first direct subview with the tag, in subview order; null when none.
std::shared_ptr<View> subViewWithTag(const View& view, int tag);

}  // namespace qv
