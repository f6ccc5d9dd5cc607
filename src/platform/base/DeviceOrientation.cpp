/*
 * Keeps the orientation in one process-wide atomic, readable from any thread without a lock, and
 * posts a notification when it changes.
 */
#include "platform/base/DeviceOrientation.h"

#include <atomic>

#include "platform/base/NotificationCenter.h"

namespace qv {
namespace {
std::atomic<int> gOrientation{static_cast<int>(DeviceOrientation::Portrait)};
}

DeviceOrientation currentDeviceOrientation() { return static_cast<DeviceOrientation>(gOrientation.load()); }

void setDeviceOrientation(DeviceOrientation orientation) {
    // exchange() stores and compares in one step, so two threads reporting the same turn post
    // once.
    if (gOrientation.exchange(static_cast<int>(orientation)) == static_cast<int>(orientation)) return;
    NotificationCenter::defaultCenter().post(UIDeviceOrientationDidChangeNotification);
}

}  // namespace qv
