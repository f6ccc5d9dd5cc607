#pragma once
// A button: per-state title, title colour, image and background image. A
// state without its own value shows the normal state's.
#include <map>
#include <memory>
#include <optional>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Control.h"

namespace qv {

class Image;
class ImageView;
class Label;

enum class ButtonType { Custom, System };
enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class Button : public Control {
public:
    explicit Button(const Rect& frame = {}, ButtonType type = ButtonType::Custom);
    static std::shared_ptr<Button> buttonWithType(ButtonType type);
    std::string className() const override { return "Button"; }
    ButtonType buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, unsigned state);
    void setTitleColor(std::optional<Color> color, unsigned state);
    void setImage(std::shared_ptr<const Image> image, unsigned state);
    void setBackgroundImage(std::shared_ptr<const Image> image, unsigned state);
    // A styled title for the state; it shows instead of the plain title
    // while set (nullopt removes it).
    void setAttributedTitle(std::optional<AttributedString> title, unsigned state);
    std::optional<AttributedString> attributedTitleForState(unsigned state) const;
    // The value set for exactly this state, if any.
    std::optional<std::string> titleForState(unsigned state) const;
    std::optional<Color> titleColorForState(unsigned state) const;
    std::shared_ptr<const Image> imageForState(unsigned state) const;
    std::shared_ptr<const Image> backgroundImageForState(unsigned state) const;
    // The values shown now (falling back to the normal state).
    std::optional<std::string> currentTitle() const;
    std::optional<AttributedString> currentAttributedTitle() const;
    Color currentTitleColor() const;
    std::shared_ptr<const Image> currentImage() const;
    std::shared_ptr<const Image> currentBackgroundImage() const;

    std::shared_ptr<Label> titleLabel() const { return titleLabel_; }
    std::shared_ptr<ImageView> imageView() const { return imageView_; }

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(const EdgeInsets& e);
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(const EdgeInsets& e);
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(const EdgeInsets& e);
    ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a);
    ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(ContentVerticalAlignment a);
    bool adjustsImageWhenHighlighted() const { return adjustsImage_; }
    void setAdjustsImageWhenHighlighted(bool on) {
        adjustsImage_ = on;
        setNeedsDisplay();
    }
    bool adjustsImageWhenDisabled() const { return adjustsImageDisabled_; }
    void setAdjustsImageWhenDisabled(bool on) {
        adjustsImageDisabled_ = on;
        setNeedsDisplay();
    }

    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    // An attributed title's text where one shows.
    std::optional<std::string> displayedText() const override { return shownTitle(); }

    Rect titleRectForContentRect(const Rect& content) const;
    Rect imageRectForContentRect(const Rect& content) const;

private:
    // The text drawn now: the attributed title's, else the plain title.
    std::optional<std::string> shownTitle() const;
    void refresh();
    template <class T>
    static const T* lookup(const std::map<unsigned, T>& table, unsigned state) {
        auto it = table.find(state);
        if (it == table.end()) it = table.find(ControlStateNormal);
        return it == table.end() ? nullptr : &it->second;
    }

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, AttributedString> attributedTitles_;
    std::map<unsigned, std::shared_ptr<const Image>> images_;
    std::map<unsigned, std::shared_ptr<const Image>> backgrounds_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    EdgeInsets contentInsets_, titleInsets_, imageInsets_;
    ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::Center;
    bool adjustsImage_ = true;
    bool adjustsImageDisabled_ = true;
};

}  // namespace qv
