/*
 * Draws a bar of up to two title buttons with a sliding underline and reports taps to its
 * delegate. The titles come from the data source once, while the bar is built. A tap goes to the
 * delegate first and then to setSelectIndex, which marks the button and moves the underline. Just
 * one move runs at a time: animated_ marks it, and a selection made meanwhile is kept in
 * selectIndex_ for a further move when it ends.
 */
#include "app/projects/FindListTopBarView.h"

#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace qv {

// Use this and not the constructor alone: drawMainUI needs the data source in place and a shared
// owner for shared_from_this.
std::shared_ptr<FindListTopBarView> FindListTopBarView::create(const Rect& frame,
                                                               std::weak_ptr<FindListTopBarViewDelegate> delegate,
                                                               std::weak_ptr<FindListTopBarViewDataSource> dataSource) {
    auto bar = View::make<FindListTopBarView>(frame);
    bar->delegate_ = std::move(delegate);
    bar->dataSource_ = std::move(dataSource);
    bar->drawMainUI();
    return bar;
}

FindListTopBarView::FindListTopBarView(const Rect& frame) : View(frame) {}

// Without a data source or titles the bar stays empty. The width is divided by the number of
// titles, though two buttons at most are made: 280 points and two titles give segments of 140 and
// an underline of 100.
void FindListTopBarView::drawMainUI() {
    std::vector<std::string> titles;
    titles.reserve(6);
    if (auto source = dataSource_.lock()) source->topBarView(*this, titles);
    if (titles.empty()) return;
    const double B = bounds().width();
    const double h = bounds().height();
    const double segment = B / static_cast<double>(titles.size());
    auto self = std::static_pointer_cast<FindListTopBarView>(shared_from_this());
    for (size_t i = 0; i < titles.size() && i < 2; ++i) {
        auto button = View::make<Button>(Rect{segment * static_cast<double>(i), 0, segment, h});
        button->titleLabel()->setFont(Font::systemFont(16));
        button->setTitle(titles[i], ControlStateNormal);
        button->setTag(kButtonTagBase + static_cast<int>(i));
        button->addTarget(self, &FindListTopBarView::buttonClick, ControlEventTouchUpInside);
        button->setCenter({segment * (static_cast<double>(i) + 0.5), h / 2});
        addSubview(button);
        (i == 0 ? leftBtn_ : rightBtn_) = button;
    }
    setButtonTitleColor();
    auto divider = View::make<View>(Rect{B / 2, (h - 25) / 2, 1, 25});
    divider->setBackgroundColor(Color::rgb255(155, 155, 155));
    addSubview(divider);
    underline_ = View::make<View>(Rect{0, h - 3, segment - 40, 3});
    underline_->setBackgroundColor(Color::rgb255(251, 91, 166));
    addSubview(underline_);
    setSelectIndex(0);
}

void FindListTopBarView::setButtonTitleColor() {
    for (auto* button : {&leftBtn_, &rightBtn_}) {
        if (!*button) continue;
        (*button)->setTitleColor(Color::rgb255(23, 23, 23), ControlStateSelected);
        (*button)->setTitleColor(Color::rgb255(118, 118, 118), ControlStateNormal);
    }
}

// The delegate is told before selectIndex_ changes, so it can compare the new index with the old
// one; FindListViewController relies on this order. Without a delegate a tap does nothing.
void FindListTopBarView::buttonClick(Control& sender) {
    const int index = sender.tag() - kButtonTagBase;
    if (animated_ && index == selectIndex_) return;
    auto d = delegate_.lock();
    if (!d) return;
    d->topBarViewDidSelectIndex(*this, index);
    setSelectIndex(index);
}

void FindListTopBarView::setSelectIndex(int index) {
    if (animated_) {
        // The list already follows this index: the bar shows it at once, and
        // the underline goes there once its current move ends.
        selectIndex_ = index;
        // Sets the buttons directly, because buttonSelected would start a second move on top of
        // the running one.
        for (auto* button : {&leftBtn_, &rightBtn_}) {
            if (*button) (*button)->setSelected((*button)->tag() == kButtonTagBase + index);
        }
        moveAgain_ = true;
        return;
    }
    selectIndex_ = index;
    buttonSelected(index);
}

void FindListTopBarView::buttonSelected(int index) {
    bool already = false;
    bool found = false;
    for (auto* button : {&leftBtn_, &rightBtn_}) {
        if (!*button) continue;
        if ((*button)->tag() == kButtonTagBase + index) {
            found = true;
            already = (*button)->isSelected();
            (*button)->setSelected(true);
        } else {
            (*button)->setSelected(false);
        }
    }
    // A button that was already selected has its underline in place, and an index without a button
    // has nowhere to send it.
    if (already || !found || !underline_) return;
    moveUnderline(index);
}

void FindListTopBarView::moveUnderline(int index) {
    const double w = underline_->frame().width();
    animated_ = true;
    std::weak_ptr<View> weak = weak_from_this();
    View::animate(
        static_cast<float>(kUnderlineDuration),
        [this, w, index] {
            // With an underline of 100 the centre goes to 70 for index 0 and to 211 for index 1.
            underline_->setCenter({(w + 41) * index + w / 2 + 20, underline_->center().y});
        },
        [weak](bool) {
            auto self = std::static_pointer_cast<FindListTopBarView>(weak.lock());
            if (!self) return;
            // Cleared before the next move, which sets it again. That move reads selectIndex_ now,
            // so several taps during one animation lead to a single further move, to the last
            // choice.
            self->animated_ = false;
            if (self->moveAgain_) {
                self->moveAgain_ = false;
                self->moveUnderline(self->selectIndex_);
            }
        });
}

}  // namespace qv
