#pragma once
// Keeps the installed openers and hooks of ScreenOpeners and puts them back
// when the scope ends, so a test that installs its own leaves the next test
// what it found.
#include "app/core/ScreenOpeners.h"

namespace qv::test {

class ScopedScreenOpeners {
public:
    ScopedScreenOpeners() : saved_(ScreenOpeners::shared()) {}
    ~ScopedScreenOpeners() { ScreenOpeners::shared() = saved_; }
    ScopedScreenOpeners(const ScopedScreenOpeners&) = delete;
    ScopedScreenOpeners& operator=(const ScopedScreenOpeners&) = delete;

private:
    ScreenOpeners saved_;
};

}  // namespace qv::test
