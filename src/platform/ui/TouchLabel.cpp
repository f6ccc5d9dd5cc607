/*
 * Forwards touch callbacks to the delegate, locating the first touch of the set by hit testing the
 * laid-out characters; without a live delegate the callbacks do nothing.
 */
#include "platform/ui/TouchLabel.h"

#include "platform/ui/Touch.h"

namespace qv {

TouchLabel::TouchLabel(const Rect& frame) : Label(frame) { setUserInteractionEnabled(true); }

size_t TouchLabel::indexAtPoint(Point point) const { return characterIndexAtPoint(point).value_or(kNotFound); }

// Only the first touch counts, so further fingers are ignored. An empty set or null first entry
// gives kNotFound, which keeps front() from being used on nothing.
size_t TouchLabel::indexOf(const TouchSet& touches) const {
    if (touches.empty() || !touches.front()) return kNotFound;
    return indexAtPoint(touches.front()->locationInView(this));
}

void TouchLabel::touchesBegan(const TouchSet& touches, const Event&) {
    if (auto d = delegate()) d->touchLabelBeganAtIndex(*this, indexOf(touches));
}

void TouchLabel::touchesMoved(const TouchSet& touches, const Event&) {
    if (auto d = delegate()) d->touchLabelMovedAtIndex(*this, indexOf(touches));
}

void TouchLabel::touchesEnded(const TouchSet& touches, const Event&) {
    if (auto d = delegate()) d->touchLabelEndedAtIndex(*this, indexOf(touches));
}

void TouchLabel::touchesCancelled(const TouchSet&, const Event&) {
    if (auto d = delegate()) d->touchLabelCancelled(*this);
}

}  // namespace qv
