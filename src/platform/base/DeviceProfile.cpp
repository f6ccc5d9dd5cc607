/*
 * Guards one process-wide profile with a mutex and hands it out by value, so a caller's copy stays
 * the same when another thread sets a new one.
 */
#include "platform/base/DeviceProfile.h"

#include <mutex>

namespace qv {
namespace {

struct State {
    std::mutex mutex;
    DeviceProfile profile;
};

State& state() {
    static State* s = new State();  // lives until the process ends
    return *s;
}

}  // namespace

DeviceProfile DeviceProfile::current() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.profile;
}

void DeviceProfile::setCurrent(const DeviceProfile& profile) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.profile = profile;
}

// The member defaults are also the starting profile, so this restores every field.
void DeviceProfile::reset() { setCurrent(DeviceProfile{}); }

}  // namespace qv
