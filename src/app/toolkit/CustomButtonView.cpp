/*
 * Draws the button and turns touches into state changes and the action. The setters store a value
 * and request a redraw, and drawRect picks the colours and image for the current state from the
 * tables. A single tap sets state 1 when it begins; when it ends, the view returns to its resting
 * state and the action runs. The enabled and selected flags outlive a touch, and the resting state
 * is worked out from them.
 */
#include "app/toolkit/CustomButtonView.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLayout.h"

namespace qv {

CustomButtonView::CustomButtonView(const Rect& frame) : View(frame) {}

void CustomButtonView::setImage(std::shared_ptr<const Image> image, unsigned state) {
    if (image) images_[state] = std::move(image);
    setNeedsDisplay();
}

void CustomButtonView::setBackgroundColor(std::optional<Color> color, unsigned state) {
    if (color) backgroundColors_[state] = *color;
    setNeedsDisplay();
}

void CustomButtonView::setTitleColor(std::optional<Color> color, unsigned state) {
    if (color) titleColors_[state] = *color;
    setNeedsDisplay();
}

void CustomButtonView::setState(unsigned state) {
    state_ = state;
    setNeedsDisplay();
}

// Disabled wins over selected: a view that is both rests in 2 and goes to 4 once it is enabled
// again.
unsigned CustomButtonView::restingState() const {
    if (!enable_) return 2;
    return selected_ ? 4 : 0;
}

void CustomButtonView::setEnable(bool enable) {
    enable_ = enable;
    setState(restingState());
}

void CustomButtonView::setSelected(bool selected) {
    selected_ = selected;
    setState(restingState());
}

void CustomButtonView::setTitle(std::string title) {
    title_ = std::move(title);
    setNeedsDisplay();
}

void CustomButtonView::setTitleFont(std::optional<Font> font) {
    titleFont_ = std::move(font);
    setNeedsDisplay();
}

bool CustomButtonView::isSingleTap(const TouchSet& touches) {
    return touches.size() == 1 && touches.front() && touches.front()->tapCount() == 1;
}

void CustomButtonView::touchesBegan(const TouchSet& touches, const Event& event) {
    // While disabled, the touch is dropped here and not passed on to View.
    if (!enable_) return;
    if (isSingleTap(touches)) {
        setState(1);
        return;
    }
    View::touchesBegan(touches, event);
}

void CustomButtonView::touchesEnded(const TouchSet& touches, const Event& event) {
    if (!enable_) return;
    // Restored before the action runs, so the action sees the resting state and any change it
    // makes is not overwritten afterwards.
    setState(selected_ ? 4 : 0);
    if (!isSingleTap(touches)) {
        View::touchesEnded(touches, event);
        return;
    }
    if (action_) {
        // The action may drop the last outside reference to this view or install another action.
        // The extra reference keeps the view alive, and the copy keeps the running function alive,
        // until the call returns.
        auto keep = shared_from_this();
        auto action = action_;
        action(*this);
    }
}

void CustomButtonView::touchesCancelled(const TouchSet& touches, const Event& event) {
    if (enable_) setState(selected_ ? 4 : 0);
    View::touchesCancelled(touches, event);
}

void CustomButtonView::drawRect(GraphicsContext& context, const Rect& rect) {
    context.clearRect(rect);
    // Selected wins over pressed for background and image, so pressing a selected view changes
    // only its title colour. A state with no table entry draws no background or image; there is no
    // fallback to state 0.
    const unsigned backgroundState = selected_ ? 4 : state_;
    if (auto it = backgroundColors_.find(backgroundState); it != backgroundColors_.end()) {
        context.setFillColor(it->second);
        context.fillRect(rect);
    }
    const unsigned imageState = !enable_ ? 2 : (selected_ ? 4 : state_);
    std::shared_ptr<const Image> image;
    if (auto it = images_.find(imageState); it != images_.end()) image = it->second;
    const Font font = titleFont_.value_or(Font::systemFont(14));
    const Size box = bounds().size;
    const double titleHeight = title_.empty() ? 0 : TextLayout::sizeOfLine(title_, font).height;
    const Size imageSize = image ? image->size() : Size{};
    if (image) {
        // Image and title are centred together as one block. In a box 100 high with a 40-high
        // image and a 20-high title, the image starts at (100 - 40 - 20) / 2 = 20 and the title at
        // (40 + 100 - 20) / 2 = 60, right below it.
        context.drawImage(*image, {(box.width - imageSize.width) / 2, (box.height - imageSize.height - titleHeight) / 2,
                                   imageSize.width, imageSize.height});
    }
    if (!title_.empty()) {
        TextLayoutOptions options;
        options.maxWidth = box.width;
        options.numberOfLines = 1;
        options.lineBreakMode = LineBreakMode::TruncateTail;
        options.alignment = TextAlignment::Center;
        options.font = font;
        auto it = titleColors_.find(state_);
        // The title looks up state_ itself and falls back to white when that state has no colour.
        options.color = it != titleColors_.end() ? it->second : Color::whiteColor();
        TextLayout layout(title_, options);
        layout.draw(context, {0, (imageSize.height + box.height - titleHeight) / 2, box.width, titleHeight});
    }
}

std::optional<std::string> CustomButtonView::displayedText() const {
    if (title_.empty()) return std::nullopt;
    return title_;
}

std::shared_ptr<CustomButtonView> CustomButtonView::makeStandard(const std::string& title,
                                                                 std::shared_ptr<const Image> normal,
                                                                 std::shared_ptr<const Image> highlighted,
                                                                 std::shared_ptr<const Image> disabled) {
    auto view = std::make_shared<CustomButtonView>();
    view->setTitle(title);
    // The qualified call sets the view's own background, which is separate from the per-state
    // table filled next.
    view->View::setBackgroundColor(Color::clearColor());
    // States 1 and 4 get no background entry, so drawRect leaves the cleared area unpainted for
    // them.
    view->setBackgroundColor(Color::clearColor(), 0);
    view->setBackgroundColor(Color::clearColor(), 2);
    view->setTitleColor(Color::whiteColor(), 0);
    view->setTitleColor(Color::whiteColor(), 1);
    view->setTitleColor(Color::whiteColor(), 4);
    view->setTitleColor(Color::whiteColor().withAlpha(0.64), 2);
    view->setImage(normal, 0);
    view->setImage(highlighted, 1);
    // Pressed and selected share one image, so it is passed by copy and not moved.
    view->setImage(highlighted, 4);
    view->setImage(disabled, 2);
    return view;
}

}  // namespace qv
