/*
 * Shows the last navigation item of a stack as a bar with a left view, a title and a right view.
 * Changing the items or title attributes runs rebuild, which replaces the three views and asks for
 * layout; layoutSubviews then places them from the sizes they already have. Drawing reaches
 * outside the bounds, above for the status bar and below for a shadow, and drawingExtent reports
 * that larger area.
 */
#include "platform/ui/NavigationBar.h"

#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"

namespace qv {

NavigationBar::Appearance& NavigationBar::appearance() {
    static auto* shared = new Appearance();  // never destroyed: lives until the process ends
    return *shared;
}

NavigationBar::NavigationBar() : View(Rect(0, kStatusBarHeight, 320, kHeight)), shadow_(appearance().shadowImage) {
    setAutoresizingMask(AutoresizingFlexibleWidth);
}

void NavigationBar::setTitleTextAttributes(TitleTextAttributes a) {
    titleAttributes_ = std::move(a);
    rebuild();
}

// The bar holds plain pointers and reads them again on later rebuilds, so the items must stay
// alive until they are replaced here.
void NavigationBar::setItems(std::vector<NavigationItem*> items) {
    items_ = std::move(items);
    rebuild();
}

namespace {

// A custom view is used as it is, without the title, colour or font set here. Otherwise title,
// tint, font and enabled state are read once for the new button, while the action is looked up at
// each tap.
std::shared_ptr<View> viewForItem(const std::shared_ptr<BarButtonItem>& item, const Color& tint) {
    if (!item) return nullptr;
    if (item->customView()) return item->customView();
    auto b = std::make_shared<Button>(Rect{}, ButtonType::System);
    b->setTitle(item->title(), ControlStateNormal);
    b->setTitleColor(item->tintColor().value_or(tint), ControlStateNormal);
    b->titleLabel()->setFont(item->style() == BarButtonItemStyle::Done ? Font::boldSystemFont(17)
                                                                       : Font::systemFont(17));
    b->setEnabled(item->isEnabled());
    // The button does not keep the item alive; a tap after the item is gone does nothing.
    std::weak_ptr<BarButtonItem> weak = item;
    b->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto i = weak.lock(); i && i->action()) i->action()();
    });
    // layoutSubviews takes its sizes from the frames, so the button must have its size before it
    // is added.
    b->sizeToFit();
    return b;
}

}  // namespace

void NavigationBar::rebuild() {
    // Old views must leave the bar before their pointers are cleared, or they would stay on screen
    // beside the new ones.
    for (auto* v : {&left_, &right_, &title_})
        if (*v) {
            (*v)->removeFromSuperview();
            v->reset();
        }
    if (items_.empty()) return;
    NavigationItem* top = items_.back();
    Color tint = tintColor();
    left_ = viewForItem(top->leftBarButtonItem(), tint);
    // The item's own left button takes precedence; a back button needs an item below to go back
    // to.
    if (!left_ && items_.size() > 1 && !top->hidesBackButton()) {
        NavigationItem* below = items_[items_.size() - 2];
        auto back = below->backBarButtonItem();
        // The back item's title comes first, then the title of the item below. Above an item
        // titled "Inbox" with no back item, the button reads "‹ Inbox".
        std::string text = back ? back->title() : below->title();
        if (text.empty()) text = "Back";
        auto b = std::make_shared<Button>(Rect{}, ButtonType::System);
        b->setTitle("‹ " + text, ControlStateNormal);
        b->setTitleColor(tint, ControlStateNormal);
        b->titleLabel()->setFont(Font::systemFont(17));
        // A tap only calls onBack; the handler itself leaves items_ unchanged.
        b->addAction(ControlEventTouchUpInside, [this](Control&) {
            if (onBack) onBack();
        });
        b->sizeToFit();
        left_ = b;
    }
    right_ = viewForItem(top->rightBarButtonItem(), tint);
    if (top->titleView()) {
        title_ = top->titleView();
    } else if (!top->title().empty()) {
        auto l = std::make_shared<Label>();
        l->setText(top->title());
        l->setFont(titleAttributes_.font.value_or(Font::boldSystemFont(17)));
        l->setTextColor(
            titleAttributes_.textColor.value_or(style_ == BarStyle::Black ? Color::whiteColor() : Color::blackColor()));
        l->setTextAlignment(TextAlignment::Center);
        l->sizeToFit();
        title_ = l;
    }
    for (auto* v : {&left_, &right_, &title_})
        if (*v) addSubview(*v);
    setNeedsLayout();
}

// The title is centred on the whole bar and pushed aside only when it would touch a side view. In
// a 320 wide bar with a left view of 60 and a right view of 40, the edges are 76 and 264: a title
// of 150 sits centred at 85, but one of 180 would start at 70 and moves to 76.
void NavigationBar::layoutSubviews() {
    Rect b = bounds();
    double leftEdge = 8, rightEdge = b.width() - 8;
    if (left_) {
        Size s = left_->frame().size;
        left_->setFrame({8, (b.height() - s.height) / 2, s.width, s.height});
        leftEdge = 8 + s.width + 8;
    }
    if (right_) {
        Size s = right_->frame().size;
        right_->setFrame({b.width() - 8 - s.width, (b.height() - s.height) / 2, s.width, s.height});
        rightEdge = b.width() - 8 - s.width - 8;
    }
    if (title_) {
        Size s = title_->frame().size;
        // Wide side views can leave no space at all; the floor of 0 keeps the title's width from
        // going negative.
        double room = std::max(0.0, rightEdge - leftEdge);
        double w = std::min(s.width, room);
        double x = (b.width() - w) / 2;
        if (x < leftEdge) x = leftEdge;
        if (x + w > rightEdge) x = rightEdge - w;
        title_->setFrame({x, (b.height() - s.height) / 2 + titleAdjust_, w, s.height});
    }
}

// Must cover what drawRect paints, so a change to the area or shadow there needs the same change
// here.
Rect NavigationBar::drawingExtent() const {
    const double below = shadow_ ? shadow_->size().height : 0;
    return {bounds().x(), bounds().y() - kStatusBarHeight, bounds().width(),
            bounds().height() + kStatusBarHeight + below};
}

void NavigationBar::drawRect(GraphicsContext& context, const Rect&) {
    // The bar's background also lies under the status bar above it.
    Rect area(0, -kStatusBarHeight, bounds().width(), bounds().height() + kStatusBarHeight);
    if (background_) {
        context.drawImage(*background_, area);
    } else {
        Color c = barTint_.value_or(style_ == BarStyle::Black ? Color::withWhite(0.1, 1) : Color::withWhite(0.97, 1));
        // Scales the colour's own alpha, so a tint that is already half clear ends at 0.45. A
        // background image is not affected.
        if (translucent_) c = c.withAlpha(c.alpha * 0.9);
        context.setFillColor(c);
        context.fillRect(area);
        // The thin line marks the bottom edge only when neither a background image nor a shadow is
        // set.
        if (!shadow_) {
            context.setFillColor(Color::withWhite(0, 0.3));
            context.fillRect({0, bounds().height() - 0.5, bounds().width(), 0.5});
        }
    }
    if (shadow_) context.drawImage(*shadow_, {0, bounds().height(), bounds().width(), shadow_->size().height});
}

}  // namespace qv
