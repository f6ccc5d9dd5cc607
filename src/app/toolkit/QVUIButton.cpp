/*
 * Keeps a background colour per control state and applies it by hand on touch and enable events.
 * The constructor binds four touch events to the methods that look the colour up, and the
 * destructor unbinds them by the ids kept in actions_. The factory fills in the colours and title
 * of the standard action button.
 */
#include "app/toolkit/QVUIButton.h"

#include "app/core/CinUtil.h"
#include "app/toolkit/QVUIColor.h"
#include "app/toolkit/QVUIFont.h"
#include "platform/ui/Label.h"

namespace qv {

QVUIButton::QVUIButton(const Rect& frame) : Button(frame, ButtonType::Custom) {
    // The actions die with the button, so they may reach it directly.
    actions_[0] = addAction(ControlEventTouchDown, [this](Control&) { touchDown(); });
    actions_[1] = addAction(ControlEventTouchUpInside, [this](Control&) { touchUp(); });
    actions_[2] = addAction(ControlEventTouchUpOutside, [this](Control&) { touchUpOutside(); });
    actions_[3] = addAction(ControlEventTouchCancel, [this](Control&) { touchCancel(); });
}

QVUIButton::~QVUIButton() {
    for (int id : actions_) removeAction(id);
}

// Passing no colour forgets the state's entry. Colours for states other than normal show only at
// the next event that selects them.
void QVUIButton::setBackgroundColor(std::optional<Color> color, unsigned state) {
    if (color) backgroundColors_[state] = *color;
    else backgroundColors_.erase(state);
    if (state == ControlStateNormal) View::setBackgroundColor(color);
}

// Matches the exact state value: a combination of state bits finds only a colour stored under that
// same combination, with no fallback to the normal one.
std::optional<Color> QVUIButton::backgroundColorForState(unsigned state) const {
    auto it = backgroundColors_.find(state);
    if (it == backgroundColors_.end()) return std::nullopt;
    return it->second;
}

// With no highlighted colour stored, a press sets the background to none until the touch ends.
void QVUIButton::touchDown() { View::setBackgroundColor(backgroundColorForState(ControlStateHighlighted)); }
void QVUIButton::touchUp() { View::setBackgroundColor(backgroundColorForState(ControlStateNormal)); }
void QVUIButton::touchUpOutside() { touchUp(); }
void QVUIButton::touchCancel() { touchUp(); }

void QVUIButton::setEnabled(bool enabled) {
    // The colour is chosen from the argument, so it does not depend on the base class having
    // changed state yet.
    View::setBackgroundColor(backgroundColorForState(enabled ? ControlStateNormal : ControlStateDisabled));
    Button::setEnabled(enabled);
}

std::shared_ptr<QVUIButton> QVUIButton::getButton(const Rect& frame, const std::string& title) {
    auto button = std::make_shared<QVUIButton>(frame);
    const Color c6 = QVUIColor::getC6Color();
    button->setBackgroundColor(c6, ControlStateNormal);
    // The pressed colour is made from C6 and black at 0.2 alpha, so it follows C6 if that changes.
    button->setBackgroundColor(CinUtil::colorComposite(c6, Color::blackColor().withAlpha(0.2)),
                               ControlStateHighlighted);
    button->setBackgroundColor(c6.withAlpha(0.6), ControlStateDisabled);
    button->titleLabel()->setFont(QVUIFont::sharedQVUIFont().getF26Font());
    button->titleLabel()->setTextColor(QVUIColor::getC1Color());
    button->setTitleColor(QVUIColor::getC1Color(), ControlStateNormal);
    button->setTitle(title, ControlStateNormal);
    button->setContentEdgeInsets({0, 10, 0, 10});
    button->titleLabel()->setCenter({frame.width() / 2, frame.height() / 2});
    button->layer()->setCornerRadius(3);
    return button;
}

}  // namespace qv
