#pragma once
// Wires the messenger application's stand-in (platform/kits) to the SDK's
// pasteboard items, and registers it when the messenger is present.
namespace qv {

void installMessengerApplicationStandIn();

}  // namespace qv
