#pragma once
// The device model query.
#include <string>

namespace qv {

class PhoneConfig {
public:
    PhoneConfig() = delete;
    // The machine model identifier of the device (a phone's, e.g. "iPhone5,2").
    static std::string getModel();
};

}  // namespace qv
