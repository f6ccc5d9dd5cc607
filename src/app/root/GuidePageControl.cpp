/*
 * Lays out and redraws a row of page dots. Every change of count, page or images, and each layout
 * pass, ends in updateCurrentPageDisplay, which sets the image and frame of all dots through
 * dotCenter. Only a finished touch sends the value-changed event; setting the page from code is
 * silent, so an owner can mirror a scroll position without being called back.
 */
#include "app/root/GuidePageControl.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Touch.h"

namespace qv {

GuidePageControl::GuidePageControl(const Rect& frame) : Control(frame) {}

void GuidePageControl::setNumberOfPages(int pages) {
    numberOfPages_ = std::max(0, pages);
    // Fewer pages pull the current one back: page 4 of 5 becomes 2 when the count drops to 3. With
    // no pages it rests at 0.
    currentPage_ = std::clamp(currentPage_, 0, std::max(0, numberOfPages_ - 1));
    rebuild();
}

void GuidePageControl::setCurrentPage(int page) {
    currentPage_ = std::clamp(page, 0, std::max(0, numberOfPages_ - 1));
    updateCurrentPageDisplay();
}

void GuidePageControl::setDotImages(std::string normal, std::string selected) {
    normalImage_ = std::move(normal);
    selectedImage_ = std::move(selected);
    updateCurrentPageDisplay();
}

void GuidePageControl::rebuild() {
    for (auto& dot : dots_) dot->removeFromSuperview();
    dots_.clear();
    for (int i = 0; i < numberOfPages_; ++i) {
        auto dot = std::make_shared<ImageView>();
        dot->setUserInteractionEnabled(false);
        addSubview(dot);
        dots_.push_back(dot);
    }
    updateCurrentPageDisplay();
    setNeedsLayout();
}

void GuidePageControl::updateCurrentPageDisplay() {
    for (int i = 0; i < static_cast<int>(dots_.size()); ++i) {
        auto image = Image::named(i == currentPage_ ? selectedImage_ : normalImage_);
        dots_[i]->setImage(image);
        Size size = image ? image->size() : Size{7, 7};
        Point c = dotCenter(i);
        dots_[i]->setFrame({c.x - size.width / 2, c.y - size.height / 2, size.width, size.height});
    }
}

Point GuidePageControl::dotCenter(int page) const {
    // Five dots span 64; in a width of 320 their centres run from 128 to 192.
    const double rowWidth = (numberOfPages_ - 1) * kDotSpacing;
    return {(bounds().width() - rowWidth) / 2 + page * kDotSpacing, bounds().height() / 2};
}

void GuidePageControl::layoutSubviews() { updateCurrentPageDisplay(); }

void GuidePageControl::endTracking(const Touch* touch, const Event& event) {
    Control::endTracking(touch, event);
    if (!touch || numberOfPages_ == 0) return;
    Point p = touch->locationInView(this);
    if (!bounds().contains(p)) return;
    // The nearest dot.
    const double first = dotCenter(0).x;
    // With the first dot at 128, a touch at 150 gives 1.375 and so page 1; one at 300 gives 11,
    // which the clamp turns into the last page.
    int page = static_cast<int>(std::lround((p.x - first) / kDotSpacing));
    page = std::clamp(page, 0, numberOfPages_ - 1);
    if (page == currentPage_) return;
    setCurrentPage(page);
    sendActionsForControlEvents(ControlEventValueChanged);
}

}  // namespace qv
