#pragma once
// Puts the toolkit's indicators into the progress overlay: the bar for the
// bar mode, the liquid-fill circle for the circle mode. Called once at
// start-up.
namespace qv {

void installProgressIndicators();

}  // namespace qv
