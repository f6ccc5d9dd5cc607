#pragma once
// The application's drawn tab bar, laid over the system tab bar (which
// stays below, transparent, and takes the taps): three tabs, each an image
// and a title, the selected one highlighted. The middle tab shows only its
// larger image, which rises to the top of the bar.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace qv {

class ImageView;
class Label;

class QVTabBar : public View {
public:
    static constexpr int kImageTagBase = 100;

    // The title colours.
    static Color selectedTitleColor() { return Color::rgb255(222, 52, 135); }
    static Color normalTitleColor() { return Color::grayColor(); }

    // Builds the titles, the background and the images; takes no touches,
    // so they go through to the system tab bar below.
    explicit QVTabBar(const Rect& frame);
    std::string className() const override { return "QVTabBar"; }

    int64_t selectIndex() const { return selectIndex_; }
    void setSelectIndex(int64_t index) {
        selectIndex_ = index;
        setNeedsDisplay();
    }
    const std::shared_ptr<ImageView>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<ImageView> view) { backgroundView_ = std::move(view); }

    const std::vector<std::string>& imageNormal() const { return imageNormal_; }
    const std::vector<std::string>& imageSelect() const { return imageSelect_; }
    const std::vector<std::string>& tabTitle() const { return tabTitle_; }
    const std::vector<std::shared_ptr<Label>>& labArr() const { return labArr_; }
    // The image view of tab i (tag 100 + i).
    std::shared_ptr<ImageView> tabImageView(int64_t index);

    // Restyles the titles and images for selectIndex; draws nothing itself.
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }

private:
    std::vector<std::string> imageNormal_;
    std::vector<std::string> imageSelect_;
    std::vector<std::string> tabTitle_;
    std::vector<std::shared_ptr<Label>> labArr_;
    std::shared_ptr<ImageView> backgroundView_;
    int64_t selectIndex_ = 0;
};

}  // namespace qv
