#pragma once
// A failure of a capture class: the class name as its domain, a fixed code
// ("TKRecorder" and "TKRecordSession" 200) and the message the user may see.
// Failures of the platform's writer and exporter keep their own domain.
#include <string>

namespace qv {

struct TKError {
    std::string domain;
    int code = 0;
    std::string localizedDescription;
    bool operator==(const TKError&) const = default;
};

}  // namespace qv
