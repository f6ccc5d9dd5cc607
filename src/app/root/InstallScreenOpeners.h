#pragma once
// Installs the concrete screen behind every opener of ScreenOpeners, and
// every rule and action the floors above give the floors below (the rendered
// file's name, the clip row's height, the tab switch, the upload queue, the
// share sheet): the application delegate does it at start-up, and a test
// that needs any of them does it too, so both run the same pieces.
namespace qv {

void installScreenOpeners();

}  // namespace qv
