/*
 * Draws a centred row of dots and turns a tap into a step of one page. Changes to the count or the
 * page clamp the page, renew the spoken label and ask for a redraw. Drawing and tap handling both
 * take their positions from dotsRect, so they agree on where the current dot lies.
 */
#include "platform/ui/PageControl.h"

#include <algorithm>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Touch.h"

namespace qv {

PageControl::PageControl(const Rect& frame) : Control(frame) { setBackgroundColor(Color::clearColor()); }

namespace {

// What a screen reader says for the dots: the page shown of how many.
std::string pageName(int current, int pages) {
    // Pages count from 0 in the code and from 1 in speech: page 2 of 5 is read as the third of
    // five.
    return "第" + std::to_string(current + 1) + "页，共" + std::to_string(pages) + "页";
}

}  // namespace

void PageControl::setNumberOfPages(int pages) {
    pages_ = std::max(0, pages);
    // The inner max keeps the upper bound at 0 when there are no pages, as std::clamp needs bounds
    // in order. Going from 5 pages to 3 while on page 4 leaves page 2.
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
    setAccessibilityLabel(pageName(current_, pages_));
    updateHidden();
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int page) {
    current_ = std::clamp(page, 0, std::max(0, pages_ - 1));
    setAccessibilityLabel(pageName(current_, pages_));
    setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool hides) {
    hidesForSinglePage_ = hides;
    updateHidden();
}

void PageControl::updateHidden() {
    // Only the rule's own hiding is undone: a control its owner hid stays hidden.
    bool hide = hidesForSinglePage_ && pages_ <= 1;
    if (hide && !isHidden()) {
        setHidden(true);
        hiddenByRule_ = true;
    } else if (!hide && hiddenByRule_) {
        setHidden(false);
        hiddenByRule_ = false;
    }
}

void PageControl::setPageIndicatorTintColor(std::optional<Color> color) {
    dotTint_ = std::move(color);
    setNeedsDisplay();
}

void PageControl::setCurrentPageIndicatorTintColor(std::optional<Color> color) {
    currentTint_ = std::move(color);
    setNeedsDisplay();
}

Size PageControl::sizeForNumberOfPages(int pages) {
    pages = std::max(0, pages);
    // Five dots need 4 * 16 + 7 = 71 points, plus a gap of 9 on both sides, so 89. Without pages
    // the width is 0 but the height stays 37.
    return {pages == 0 ? 0 : (pages - 1) * kDotPitch + kDotDiameter + 2 * (kDotPitch - kDotDiameter), 37};
}

Rect PageControl::dotsRect() const {
    Rect b = bounds();
    // Three dots make a row of 39 points, which starts at 30.5 in a control 100 wide.
    double w = pages_ == 0 ? 0 : (pages_ - 1) * kDotPitch + kDotDiameter;
    return {b.midX() - w / 2, b.midY() - kDotDiameter / 2, w, kDotDiameter};
}

void PageControl::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect row = dotsRect();
    for (int i = 0; i < pages_; ++i) {
        bool current = i == current_;
        ctx.setFillColor(current ? currentTint_.value_or(Color::whiteColor())
                                 : dotTint_.value_or(Color::withWhite(1, 0.2)));
        ctx.fillEllipse({row.x() + i * kDotPitch, row.y(), kDotDiameter, kDotDiameter});
    }
}

void PageControl::endTracking(const Touch* touch, const Event&) {
    // A touch lifted outside the control changes nothing.
    if (!touch || !isTouchInside() || pages_ <= 1) return;
    Point p = touch->locationInView(this);
    Rect row = dotsRect();
    double currentMid = row.x() + current_ * kDotPitch + kDotDiameter / 2;
    // Only the side of the current dot's centre counts, not which dot was hit: a tap on the last
    // of five dots while on page 0 goes to page 1.
    int page = p.x < currentMid ? current_ - 1 : current_ + 1;
    page = std::clamp(page, 0, pages_ - 1);
    // At either end the clamp gives back the same page, and no event is sent.
    if (page == current_) return;
    current_ = page;
    setAccessibilityLabel(pageName(current_, pages_));
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEventValueChanged);
}

}  // namespace qv
