#include "platform/ui/TextCaret.h"

#include "platform/base/Timer.h"
#include "platform/ui/View.h"

namespace qv {

TextCaret::TextCaret(View& host) : bar_(View::make(Rect{})) {
    bar_->setUserInteractionEnabled(false);
    bar_->setHidden(true);
    host.addSubview(bar_);
}

TextCaret::~TextCaret() {
    if (timer_) timer_->invalidate();
}

void TextCaret::show(const Rect& insertionPoint, const Color& color) {
    if (timer_ && insertionPoint == at_ && color == color_) return;
    at_ = insertionPoint;
    color_ = color;
    bar_->setFrame({insertionPoint.x() - kWidth / 2, insertionPoint.y(), kWidth, insertionPoint.height()});
    bar_->setBackgroundColor(color);
    bar_->setHidden(false);
    if (timer_) timer_->invalidate();
    std::weak_ptr<View> weak = bar_;
    timer_ = Timer::scheduled(kBlinkInterval, true, [weak](Timer&) {
        if (auto bar = weak.lock()) bar->setHidden(!bar->isHidden());
    });
}

void TextCaret::hide() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    bar_->setHidden(true);
}

}  // namespace qv
