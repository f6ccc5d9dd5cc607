/*
 * Draws the plain view first and then lets the delegate draw; the delegate is held weakly, so once
 * it is gone its part is skipped.
 */
#include "app/toolkit/QVPreview.h"

namespace qv {

QVPreview::QVPreview(const Rect& frame) : View(frame) {
    contentView_ = std::make_shared<View>(frame);
    contentView_->setBackgroundColor(Color::blackColor());
    addSubview(contentView_);
}

void QVPreview::drawRect(GraphicsContext& context, const Rect& rect) {
    View::drawRect(context, rect);
    if (auto d = delegate_.lock()) d->drawView(*this);
}

void QVPreview::layoutSubviews() {
    if (auto d = delegate_.lock()) d->didLayoutSubviews(*this);
}

}  // namespace qv
