/*
 * Rounds a view through its layer, clipping the content to the corners, and finds a direct subview
 * by a linear scan.
 */
#include "app/toolkit/UIViewAddition.h"

#include "platform/ui/View.h"

namespace qv {

void setRadius(View& view, double r) {
    view.layer()->setCornerRadius(r);
    view.setClipsToBounds(true);
}

double radius(const View& view) { return view.layer()->cornerRadius(); }

std::shared_ptr<View> subViewWithTag(const View& view, int tag) {
    for (const auto& sub : view.subviews())
        if (sub->tag() == tag) return sub;
    return nullptr;
}

}  // namespace qv
