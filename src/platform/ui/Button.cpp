#include "platform/ui/Button.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace qv {

Button::Button(const Rect& frame, ButtonType type) : Control(frame), type_(type) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::systemFont(15));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ContentMode::Center);
    addSubview(imageView_);
    addSubview(titleLabel_);
    refresh();
}

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) { return std::make_shared<Button>(Rect{}, type); }

void Button::setTitle(std::optional<std::string> title, unsigned state) {
    if (title) titles_[state] = *title;
    else titles_.erase(state);
    refresh();
}

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
    if (color) titleColors_[state] = *color;
    else titleColors_.erase(state);
    refresh();
}

void Button::setImage(std::shared_ptr<const Image> image, unsigned state) {
    if (image) images_[state] = std::move(image);
    else images_.erase(state);
    refresh();
}

void Button::setBackgroundImage(std::shared_ptr<const Image> image, unsigned state) {
    if (image) backgrounds_[state] = std::move(image);
    else backgrounds_.erase(state);
    refresh();
}

std::optional<std::string> Button::titleForState(unsigned state) const {
    auto it = titles_.find(state);
    return it == titles_.end() ? std::nullopt : std::optional<std::string>(it->second);
}
std::optional<Color> Button::titleColorForState(unsigned state) const {
    auto it = titleColors_.find(state);
    return it == titleColors_.end() ? std::nullopt : std::optional<Color>(it->second);
}
std::shared_ptr<const Image> Button::imageForState(unsigned state) const {
    auto it = images_.find(state);
    return it == images_.end() ? nullptr : it->second;
}
std::shared_ptr<const Image> Button::backgroundImageForState(unsigned state) const {
    auto it = backgrounds_.find(state);
    return it == backgrounds_.end() ? nullptr : it->second;
}

std::optional<std::string> Button::currentTitle() const {
    const std::string* t = lookup(titles_, state());
    return t ? std::optional<std::string>(*t) : std::nullopt;
}

std::optional<AttributedString> Button::currentAttributedTitle() const {
    const AttributedString* t = lookup(attributedTitles_, state());
    return t ? std::optional<AttributedString>(*t) : std::nullopt;
}

std::optional<std::string> Button::shownTitle() const {
    if (const AttributedString* t = lookup(attributedTitles_, state())) return t->string();
    return currentTitle();
}

Color Button::currentTitleColor() const {
    if (const Color* c = lookup(titleColors_, state())) {
        // A disabled button without a colour of its own for that state
        // shows the borrowed colour dimmed.
        if (!isEnabled() && titleColors_.count(state()) == 0) return c->withAlpha(c->alpha * 0.5);
        return *c;
    }
    if (type_ == ButtonType::System) {
        Color tint = tintColor();
        if (!isEnabled()) return Color::withWhite(0.56, 1);
        return isHighlighted() ? tint.withAlpha(0.2) : tint;
    }
    return isEnabled() ? Color::whiteColor() : Color::whiteColor().withAlpha(0.5);
}

std::shared_ptr<const Image> Button::currentImage() const {
    const auto* i = lookup(images_, state());
    return i ? *i : nullptr;
}

std::shared_ptr<const Image> Button::currentBackgroundImage() const {
    const auto* i = lookup(backgrounds_, state());
    return i ? *i : nullptr;
}

void Button::setContentEdgeInsets(const EdgeInsets& e) {
    contentInsets_ = e;
    setNeedsLayout();
}
void Button::setTitleEdgeInsets(const EdgeInsets& e) {
    titleInsets_ = e;
    setNeedsLayout();
}
void Button::setImageEdgeInsets(const EdgeInsets& e) {
    imageInsets_ = e;
    setNeedsLayout();
}
void Button::setContentHorizontalAlignment(ContentHorizontalAlignment a) {
    hAlign_ = a;
    setNeedsLayout();
}
void Button::setContentVerticalAlignment(ContentVerticalAlignment a) {
    vAlign_ = a;
    setNeedsLayout();
}

void Button::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    refresh();
}
void Button::setSelected(bool selected) {
    Control::setSelected(selected);
    refresh();
}
void Button::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    refresh();
}

void Button::setAttributedTitle(std::optional<AttributedString> title, unsigned state) {
    if (title) attributedTitles_[state] = std::move(*title);
    else attributedTitles_.erase(state);
    refresh();
}

std::optional<AttributedString> Button::attributedTitleForState(unsigned state) const {
    auto it = attributedTitles_.find(state);
    if (it == attributedTitles_.end()) return std::nullopt;
    return it->second;
}

void Button::refresh() {
    setNeedsDisplay();  // the background image follows the state
    auto title = currentTitle();
    titleLabel_->setAttributedText(std::nullopt);
    titleLabel_->setText(title.value_or(""));
    titleLabel_->setTextColor(currentTitleColor());
    titleLabel_->setHidden(!title || title->empty());
    if (const AttributedString* styled = lookup(attributedTitles_, state())) {
        titleLabel_->setAttributedText(*styled);
        titleLabel_->setHidden(false);
    }
    auto image = currentImage();
    imageView_->setImage(image);
    imageView_->setHidden(!image);
    // Without an image of its own for the state, the normal image shows
    // darkened while pressed and faded while disabled.
    bool own = imageForState(state()) != nullptr;
    double alpha = 1;
    if (!own && isHighlighted() && adjustsImage_) alpha = 0.7;
    if (!own && !isEnabled() && adjustsImageDisabled_) alpha = 0.5;
    imageView_->setAlpha(alpha);
    setNeedsLayout();
    setNeedsDisplay();
}

Rect Button::imageRectForContentRect(const Rect& content) const {
    auto image = currentImage();
    if (!image) return {};
    Size is = image->size();
    auto title = shownTitle();
    Size ts = title && !title->empty() ? titleLabel_->sizeThatFits({0, 0}) : Size{0, 0};
    double total = is.width + ts.width;
    double x = content.x() + (content.width() - total) / 2;
    if (hAlign_ == ContentHorizontalAlignment::Left) x = content.x();
    if (hAlign_ == ContentHorizontalAlignment::Right) x = content.maxX() - total;
    double y = content.y() + (content.height() - is.height) / 2;
    if (vAlign_ == ContentVerticalAlignment::Top) y = content.y();
    if (vAlign_ == ContentVerticalAlignment::Bottom) y = content.maxY() - is.height;
    return Rect(x, y, is.width, is.height).insetBy(imageInsets_);
}

Rect Button::titleRectForContentRect(const Rect& bounds) const {
    auto title = shownTitle();
    if (!title || title->empty()) return {};
    // The title's insets narrow the area it is fitted into, so a title with
    // room to spare moves rather than losing characters.
    const Rect content = bounds.insetBy(titleInsets_);
    auto image = currentImage();
    double iw = image ? image->size().width : 0;
    Size ts = titleLabel_->sizeThatFits({0, 0});
    double w = std::min(ts.width, std::max(0.0, content.width() - iw));
    double total = iw + w;
    double x = content.x() + (content.width() - total) / 2 + iw;
    if (hAlign_ == ContentHorizontalAlignment::Left) x = content.x() + iw;
    if (hAlign_ == ContentHorizontalAlignment::Right) x = content.maxX() - w;
    if (hAlign_ == ContentHorizontalAlignment::Fill) {
        x = content.x() + iw;
        w = content.width() - iw;
    }
    double h = std::min(ts.height, content.height());
    double y = content.y() + (content.height() - h) / 2;
    if (vAlign_ == ContentVerticalAlignment::Top) y = content.y();
    if (vAlign_ == ContentVerticalAlignment::Bottom) y = content.maxY() - h;
    return Rect(x, y, w, h);
}

void Button::layoutSubviews() {
    Rect content = bounds().insetBy(contentInsets_);
    imageView_->setFrame(imageRectForContentRect(content));
    titleLabel_->setFrame(titleRectForContentRect(content));
}

Size Button::sizeThatFits(Size) const {
    auto image = currentImage();
    Size is = image ? image->size() : Size{0, 0};
    auto title = shownTitle();
    Size ts = title && !title->empty() ? titleLabel_->sizeThatFits({0, 0}) : Size{0, 0};
    double w = is.width + ts.width + contentInsets_.left + contentInsets_.right;
    double h = std::max(is.height, ts.height) + contentInsets_.top + contentInsets_.bottom;
    if (auto bg = currentBackgroundImage()) {
        w = std::max(w, bg->size().width);
        h = std::max(h, bg->size().height);
    }
    return {w, h};
}

void Button::drawRect(GraphicsContext& context, const Rect&) {
    if (auto bg = currentBackgroundImage()) context.drawImage(*bg, bounds());
}

}  // namespace qv
