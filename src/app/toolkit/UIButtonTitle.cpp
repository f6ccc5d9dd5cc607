/*
 * Writes one text to three states, so no older title shows when the state changes.
 */
#include "app/toolkit/UIButtonTitle.h"

#include "platform/ui/Button.h"

namespace qv {

void commonTitle(Button& button, const std::string& title) {
    button.setTitle(title, ControlStateNormal);
    button.setTitle(title, ControlStateSelected);
    button.setTitle(title, ControlStateDisabled);
}

}  // namespace qv
