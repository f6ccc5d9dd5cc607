/*
 * Builds configured buttons and hands each one to the caller, keeping nothing here. The image and
 * title factories leave the tap action to the caller, while the back button gets its action on
 * creation. Frames start at (0, 0) except for the back button's x, so the caller has to place the
 * others.
 */
#include "app/toolkit/CustomNaviBtn.h"

#include "app/core/UIViewFrame.h"
#include "app/toolkit/SystemVersion.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

namespace qv {

std::shared_ptr<Button> CustomNaviBtn::customNaviBtnWithImage(std::shared_ptr<const Image> normal,
                                                              std::shared_ptr<const Image> highlighted) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setExclusiveTouch(true);
    button->setFrame({0, 0, 23, 23});
    // Has to follow setFrame, which would put the width back to 23.
    if (systemVersionNumber() < 7.0f) setWidth(*button, 40);
    button->setImage(std::move(normal), ControlStateNormal);
    if (highlighted) button->setImage(std::move(highlighted), ControlStateHighlighted);
    return button;
}

std::shared_ptr<Button> CustomNaviBtn::customNaviBtnNONRectWithTitle(const std::string& title) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setExclusiveTouch(true);
    button->setTitle(title, ControlStateNormal);
    button->titleLabel()->setFont(Font::boldSystemFont(18));
    // Measured with the label's own font, so the font has to be set first. The width is fixed here
    // and does not follow a later change of title.
    const double w = TextLayout::sizeOfLine(title, button->titleLabel()->font()).width;
    button->setFrame({0, 0, w, 31});
    button->setTitleColor(Color::rgb255(251, 91, 166), ControlStateNormal);
    button->setTitleColor(Color::rgb255(204, 204, 204), ControlStateSelected);
    button->setTitleColor(Color::grayColor(), ControlStateDisabled);
    button->setTitleColor(Color::lightGrayColor(), ControlStateHighlighted);
    return button;
}

std::shared_ptr<Button> CustomNaviBtn::customNaviBtnWithTitle(const std::string& title) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setExclusiveTouch(true);
    button->setFrame({0, 0, 60, 31});
    button->setTitle(title, ControlStateNormal);
    button->setTitleColor(Color::rgb255(239, 103, 62), ControlStateNormal);
    button->setTitleColor(Color::grayColor(), ControlStateDisabled);
    button->setTitleColor(Color::lightGrayColor(), ControlStateHighlighted);
    button->titleLabel()->setFont(Font::systemFont(17));
    return button;
}

std::shared_ptr<Button> CustomNaviBtn::topBarBackBtn(std::function<void()> action, double x) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame({x, 0, 40, 44});
    button->setImage(Image::named("navi_backbtn_normal.png"), ControlStateNormal);
    button->setImage(Image::named("navi_backbtn_down.png"), ControlStateHighlighted);
    button->setExclusiveTouch(true);
    button->setAccessibilityLabel(kBackLabel);
    // The closure keeps the action, and whatever it captured, alive for as long as the button
    // holds it. An empty action is skipped, because calling an empty std::function throws.
    button->addAction(ControlEventTouchUpInside, [action = std::move(action)](Control&) {
        if (action) action();
    });
    return button;
}

}  // namespace qv
