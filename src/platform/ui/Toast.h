#pragma once
// What code without views (the data layer, the request path) asks of the
// toast and progress overlay (ProgressHUD.h), without the view tree: a
// text toast, the network-error toast, whether one is shown, closing it.
// Main thread only, as the overlay.
#include <string>

namespace qv::toast {

void showText(const std::string& text);
void showNetworkError(const std::string& text);
bool isVisible();
void dismiss();

}  // namespace qv::toast
