#pragma once
// The bar at the top of a navigation controller: background (colour or
// image), the top item's title (or title view) and bar buttons, and a back
// button when the item below has one to offer.
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace qv {

class Image;
class NavigationItem;
class Label;

enum class BarStyle { Default, Black };

// Title text attributes of a bar.
struct TitleTextAttributes {
    std::optional<Font> font;
    std::optional<Color> textColor;
    std::optional<Color> shadowColor;
    std::optional<Size> shadowOffset;
};

class NavigationBar : public View {
public:
    static constexpr double kHeight = 44;
    static constexpr double kStatusBarHeight = 20;

    // Defaults that every bar made afterwards starts with; a bar's own
    // setting replaces them.
    struct Appearance {
        std::shared_ptr<const Image> shadowImage;
    };
    static Appearance& appearance();

    NavigationBar();
    std::string className() const override { return "NavigationBar"; }

    BarStyle barStyle() const { return style_; }
    void setBarStyle(BarStyle s) {
        style_ = s;
        setNeedsDisplay();
    }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t) {
        translucent_ = t;
        setNeedsDisplay();
    }
    std::optional<Color> barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<Color> c) {
        barTint_ = std::move(c);
        setNeedsDisplay();
    }
    // The background image for the default bar metrics (nullptr: none).
    std::shared_ptr<const Image> backgroundImage() const { return background_; }
    void setBackgroundImage(std::shared_ptr<const Image> image) {
        background_ = std::move(image);
        setNeedsDisplay();
    }
    // Drawn just below the bar in place of the hairline (nullptr: the hairline).
    std::shared_ptr<const Image> shadowImage() const { return shadow_; }
    void setShadowImage(std::shared_ptr<const Image> image) {
        shadow_ = std::move(image);
        setNeedsDisplay();
    }
    const TitleTextAttributes& titleTextAttributes() const { return titleAttributes_; }
    void setTitleTextAttributes(TitleTextAttributes a);
    double titleVerticalPositionAdjustment() const { return titleAdjust_; }
    void setTitleVerticalPositionAdjustment(double d) {
        titleAdjust_ = d;
        setNeedsDisplay();
    }

    // The items shown: the last is on top; the one below gives the back button.
    void setItems(std::vector<NavigationItem*> items);
    // Shows the items' current titles, title views and buttons again after
    // one of them changed.
    void reloadItems() { rebuild(); }
    // Called when the back button is tapped.
    std::function<void()> onBack;

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    // The background reaches under the status bar, the shadow image below.
    Rect drawingExtent() const override;

private:
    void rebuild();
    BarStyle style_ = BarStyle::Default;
    bool translucent_ = true;
    std::optional<Color> barTint_;
    std::shared_ptr<const Image> background_;
    std::shared_ptr<const Image> shadow_;
    TitleTextAttributes titleAttributes_;
    double titleAdjust_ = 0;
    std::vector<NavigationItem*> items_;
    std::shared_ptr<View> left_, right_, title_;
};

}  // namespace qv
