#pragma once
// What code without views (logins, sharing, publishing) asks of the system
// alert (AlertView.h), without the view tree: a notice with a title, a
// message and one button that closes it. Main thread only, as the alert.
#include <string>

namespace qv::alert {

// The button is the alert's cancel button (index 0).
void showNotice(const std::string& title, const std::string& message, const std::string& button);

}  // namespace qv::alert
