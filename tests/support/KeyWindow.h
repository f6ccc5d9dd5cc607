#pragma once
// A fresh key window, made visible, for the fixtures of code without views
// of its own (requests, logins, uploads) whose toasts and alerts need one:
// made here so that those fixtures need not include Window.h, and with it
// the view tree. In qv_test_ui, which links the view layer.
#include <memory>

namespace qv {

class Window;

namespace test {

std::shared_ptr<Window> makeKeyWindow();

}  // namespace test
}  // namespace qv
