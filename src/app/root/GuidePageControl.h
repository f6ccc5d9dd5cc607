#pragma once
// The guide's page indicator: one dot per page drawn with the dot images,
// the current page's dot selected. A tap on a dot makes that page current
// and sends the value-changed event.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace qv {

class ImageView;

class GuidePageControl : public Control {
public:
    static constexpr double kDotSpacing = 16;

    explicit GuidePageControl(const Rect& frame = {});
    std::string className() const override { return "GuidePageControl"; }

    int numberOfPages() const { return numberOfPages_; }
    void setNumberOfPages(int pages);
    int currentPage() const { return currentPage_; }
    // Clamped to the pages.
    void setCurrentPage(int page);
    void setDotImages(std::string normal, std::string selected);
    // Shows the current page on the dots.
    void updateCurrentPageDisplay();
    // The centre of the dot of a page, in the control's coordinates.
    Point dotCenter(int page) const;

    void layoutSubviews() override;
    void endTracking(const Touch* touch, const Event& event) override;

private:
    void rebuild();

    int numberOfPages_ = 0;
    int currentPage_ = 0;
    std::string normalImage_;
    std::string selectedImage_;
    std::vector<std::shared_ptr<ImageView>> dots_;
};

}  // namespace qv
