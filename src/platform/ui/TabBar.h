#pragma once
// The bar of a tab bar controller: one button per item, the selected one
// highlighted, with badges.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace qv {

class Button;
class TabBarItem;

class TabBar : public View {
public:
    static constexpr double kHeight = 49;

    // Defaults that every bar made afterwards starts with; a bar's own
    // setting replaces them.
    struct Appearance {
        std::shared_ptr<const class Image> shadowImage;
    };
    static Appearance& appearance();

    TabBar();
    std::string className() const override { return "TabBar"; }

    void setItems(std::vector<TabBarItem*> items);
    void setSelectedIndex(size_t index);
    // Called with the index of the tapped item.
    std::function<void(size_t)> onSelect;
    std::optional<Color> barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<Color> c) {
        barTint_ = std::move(c);
        setNeedsDisplay();
    }
    std::shared_ptr<const class Image> backgroundImage() const { return background_; }
    void setBackgroundImage(std::shared_ptr<const class Image> i) {
        background_ = std::move(i);
        setNeedsDisplay();
    }
    // Drawn just above the bar in place of the hairline (nullptr: the hairline).
    std::shared_ptr<const class Image> shadowImage() const { return shadow_; }
    void setShadowImage(std::shared_ptr<const class Image> i) {
        shadow_ = std::move(i);
        setNeedsDisplay();
    }
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }
    void refresh();

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }

private:
    std::vector<TabBarItem*> items_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::vector<std::shared_ptr<View>> badges_;
    size_t selected_ = 0;
    std::optional<Color> barTint_;
    std::shared_ptr<const class Image> background_;
    std::shared_ptr<const class Image> shadow_;
};

}  // namespace qv
