/*
 * Answers the model query from the current device profile.
 */
#include "app/core/PhoneConfig.h"

#include "platform/base/DeviceProfile.h"

namespace qv {

std::string PhoneConfig::getModel() { return DeviceProfile::current().machine; }

}  // namespace qv
