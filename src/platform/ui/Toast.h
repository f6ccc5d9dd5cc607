#pragma once
// What code without views (the data layer, the request path, logins,
// sharing, uploads) asks of the toast and progress overlay (ProgressHUD.h),
// without the view tree: the toasts, the blocking progress overlay, whether
// one is shown, its text, closing it. Main thread only, as the overlay.
#include <optional>
#include <string>

namespace qv::toast {

void showText(const std::string& text);
void showNetworkError(const std::string& text);
// The success and error toasts: their icon with the text.
void showSuccess(const std::string& text);
void showError(const std::string& text);
// The blocking progress overlay (a spinner), until the next toast or dismiss().
void showProgress(const std::string& text = "");
bool isVisible();
void dismiss();
// The text of the toast or overlay shown; nothing when none is.
std::optional<std::string> shownText();

}  // namespace qv::toast
