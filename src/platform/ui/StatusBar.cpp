#include "platform/ui/StatusBar.h"

namespace qv {

namespace {

struct State {
    StatusBarStyle style = StatusBarStyleDefault;
    bool hidden = false;
};

State& state() {
    static auto* s = new State();  // never destroyed: lives until the process ends
    return *s;
}

}  // namespace

StatusBarStyle StatusBar::style() { return state().style; }
void StatusBar::setStyle(StatusBarStyle style) { state().style = style; }
bool StatusBar::isHidden() { return state().hidden; }
void StatusBar::setHidden(bool hidden) { state().hidden = hidden; }
void StatusBar::reset() { state() = State{}; }

}  // namespace qv
