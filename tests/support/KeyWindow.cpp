/*
 * Creates a window and makes it key and visible before returning it.
 */
#include "support/KeyWindow.h"

#include "platform/ui/Window.h"

namespace qv::test {

std::shared_ptr<Window> makeKeyWindow() {
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    return window;
}

}  // namespace qv::test
