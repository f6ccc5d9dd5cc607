/*
 * Reads the leading number of the version string: "7.1.2" gives 7.1, and text without a number
 * gives 0.
 */
#include "app/toolkit/SystemVersion.h"

#include <cstdlib>

#include "platform/base/DeviceProfile.h"

namespace qv {

float systemVersionNumber() { return std::strtof(DeviceProfile::current().systemVersion.c_str(), nullptr); }

}  // namespace qv
