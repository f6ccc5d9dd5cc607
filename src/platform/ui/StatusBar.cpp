/*
 * Keeps the status bar's style and visibility in one object for the whole process, created on
 * first use. The accessors read and write it directly; reset replaces it with default values, and
 * nothing here triggers redrawing.
 */
#include "platform/ui/StatusBar.h"

namespace qv {

namespace {

struct StatusBarState {
    StatusBarStyle style = StatusBarStyleDefault;
    bool hidden = false;
};

StatusBarState& statusBarState() {
    static auto* s = new StatusBarState();  // never destroyed: lives until the process ends
    return *s;
}

}  // namespace

StatusBarStyle StatusBar::style() { return statusBarState().style; }
void StatusBar::setStyle(StatusBarStyle style) { statusBarState().style = style; }
bool StatusBar::isHidden() { return statusBarState().hidden; }
void StatusBar::setHidden(bool hidden) { statusBarState().hidden = hidden; }
void StatusBar::reset() { statusBarState() = StatusBarState{}; }

}  // namespace qv
