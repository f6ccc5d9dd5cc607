#pragma once
// Installs the concrete screen behind every opener of ScreenOpeners: the
// application delegate does it at start-up, and a test that follows a screen
// into another subsystem does it too, so both open the same screens.
namespace qv {

void installScreenOpeners();

}  // namespace qv
