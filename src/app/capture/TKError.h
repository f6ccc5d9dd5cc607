#pragma once
// A failure of a capture class: the class name as its domain, a fixed code
// ("TKRecorder" and "TKRecordSession" 200) and the message the user may see.
// Failures of the platform's writer and exporter keep their own domain.
#include <string>

#include "platform/base/PlistValue.h"

namespace qv {

struct TKError {
    std::string domain;
    int code = 0;
    std::string localizedDescription;
    // What else the failure tells, under its own keys.
    PlistValue::Dictionary userInfo = {};
    bool operator==(const TKError&) const = default;
};

// A failure reported by a platform part (writer, exporter, file manager)
// under its own domain.
inline TKError platformError(const std::string& domain, const std::string& message) {
    return TKError{domain, -1, message.empty() ? "the operation could not be completed" : message};
}

}  // namespace qv
