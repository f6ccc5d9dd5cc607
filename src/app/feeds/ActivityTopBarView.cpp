/*
 * Draws a bar of up to two tabs with a divider and an underline that slides to the selected tab.
 * Titles come from the data source once, while the bar is built. A tap goes to the delegate and
 * then to setSelectIndex, which marks the button and moves the underline; animated_ blocks further
 * selection until the slide ends.
 */
#include "app/feeds/ActivityTopBarView.h"

#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace qv {

std::shared_ptr<ActivityTopBarView> ActivityTopBarView::create(const Rect& frame,
                                                               std::weak_ptr<ActivityTopBarViewDelegate> delegate,
                                                               std::weak_ptr<ActivityTopBarViewDataSource> dataSource) {
    auto bar = View::make<ActivityTopBarView>(frame);
    bar->delegate_ = std::move(delegate);
    // Must be set before drawMainUI, which asks the source for the titles right away and otherwise
    // would draw no buttons.
    bar->dataSource_ = std::move(dataSource);
    bar->drawMainUI();
    return bar;
}

ActivityTopBarView::ActivityTopBarView(const Rect& frame) : View(frame) {}

void ActivityTopBarView::drawMainUI() {
    std::vector<std::string> titles;
    titles.reserve(6);
    if (auto source = dataSource_.lock()) source->topBarView(*this, titles);
    const double width = bounds().width();
    const double height = bounds().height();
    // The empty case avoids a division by zero and gives the underline the full width. Two titles
    // on a 320-point bar give a = 160 and button centres at 80 and 240.
    const double a = titles.empty() ? width : width / static_cast<double>(titles.size());
    auto self = std::static_pointer_cast<ActivityTopBarView>(shared_from_this());
    for (size_t i = 0; i < titles.size() && i < 2; ++i) {
        auto button = View::make<Button>(Rect{0, 0, a, height});
        button->setCenter({a / 2 + a * static_cast<double>(i), height / 2});
        button->titleLabel()->setFont(Font::systemFont(14));
        button->setTitle(titles[i], ControlStateNormal);
        button->setTitleColor(Color::rgb255(178, 178, 178), ControlStateNormal);
        button->setTitleColor(Color::whiteColor(), ControlStateSelected);
        // The tag carries the tab's index; setSelectIndex and buttonClick rely on this offset to
        // match buttons and indexes.
        button->setTag(kButtonTagBase + static_cast<int>(i));
        button->addTarget(self, &ActivityTopBarView::buttonClick, ControlEventTouchUpInside);
        addSubview(button);
        (i == 0 ? leftBtn_ : rightBtn_) = button;
    }
    auto divider = View::make<View>(Rect{width / 2, height - 32, 1, 32});
    divider->setBackgroundColor(Color::rgb255(155, 155, 155));
    addSubview(divider);
    viewLine_ = View::make<View>(Rect{0, height - 3, a, 3});
    viewLine_->setBackgroundColor(Color::rgb255(251, 91, 166));
    addSubview(viewLine_);
    // Comes last because it needs the buttons and viewLine_ to exist; without the line it would
    // return before placing it.
    setSelectIndex(0);
}

void ActivityTopBarView::setButtonTitleColor() {
    for (auto* button : {&leftBtn_, &rightBtn_}) {
        if (!*button) continue;
        (*button)->setTitleColor(Color::rgb255(23, 23, 23), ControlStateSelected);
        (*button)->setTitleColor(Color::rgb255(180, 180, 180), ControlStateNormal);
    }
}

void ActivityTopBarView::setSelectIndex(int index) {
    if (animated_) return;
    selectIndex_ = index;
    bool already = false;
    for (auto* button : {&leftBtn_, &rightBtn_}) {
        if (!*button) continue;
        if ((*button)->tag() == kButtonTagBase + index) {
            // Read before the button is marked, so that choosing the tab already selected starts
            // no slide.
            already = (*button)->isSelected();
            (*button)->setSelected(true);
        } else {
            (*button)->setSelected(false);
        }
    }
    if (already || !viewLine_) return;
    animated_ = true;
    const double w = viewLine_->frame().width();
    std::weak_ptr<View> weak = weak_from_this();
    View::animate(
        kUnderlineDuration,
        [this, w, index] {
            // The extra point per index carries the underline past the divider: with w = 160,
            // index 1 centres it at 161 + 80 = 241.
            viewLine_->setCenter({(w + 1) * index + w / 2, viewLine_->center().y});
        },
        [weak](bool) {
            // The flag is cleared only when the slide completes; the weak reference lets the bar
            // be destroyed before then.
            if (auto self = std::static_pointer_cast<ActivityTopBarView>(weak.lock())) self->animated_ = false;
        });
}

void ActivityTopBarView::buttonClick(Control& sender) {
    const int index = sender.tag() - kButtonTagBase;
    // Drops a second tap on the tab the underline is already moving to, so the delegate isn't told
    // twice during one slide.
    if (animated_ && index == selectIndex_) return;
    // The delegate is told before selectIndex_ and the button states change.
    if (auto d = delegate_.lock()) d->topBarViewDidSelectIndex(*this, index);
    setSelectIndex(index);
}

}  // namespace qv
