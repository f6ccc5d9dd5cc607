#include "platform/ui/Screen.h"

namespace qv {

Screen& Screen::mainScreen() {
    static Screen screen;
    return screen;
}

}  // namespace qv
