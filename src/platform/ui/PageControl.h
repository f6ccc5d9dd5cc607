#pragma once
// A row of dots, one per page, the current one marked. A tap to the left of
// the current dot goes one page back, to the right one page on, and sends
// ControlEventValueChanged; setting the page from code sends nothing.
#include <optional>

#include "platform/ui/Control.h"

namespace qv {

class PageControl : public Control {
public:
    static constexpr double kDotDiameter = 7;
    // From one dot's centre to the next.
    static constexpr double kDotPitch = 16;

    explicit PageControl(const Rect& frame = {});
    std::string className() const override { return "PageControl"; }

    int numberOfPages() const { return pages_; }
    // Negative counts as zero; the current page is kept within the pages.
    void setNumberOfPages(int pages);
    int currentPage() const { return current_; }
    // Clamped to 0 .. numberOfPages - 1.
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool hides);

    std::optional<Color> pageIndicatorTintColor() const { return dotTint_; }
    void setPageIndicatorTintColor(std::optional<Color> color);
    std::optional<Color> currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(std::optional<Color> color);

    // The smallest size that shows that many dots.
    static Size sizeForNumberOfPages(int pages);
    Size sizeThatFits(Size) const override { return sizeForNumberOfPages(pages_); }
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    void endTracking(const Touch* touch, const Event& event) override;

private:
    // The dots' row, centred in the bounds.
    Rect dotsRect() const;
    void updateHidden();

    int pages_ = 0;
    int current_ = 0;
    bool hidesForSinglePage_ = false;
    bool hiddenByRule_ = false;
    std::optional<Color> dotTint_, currentTint_;
};

}  // namespace qv
