#pragma once
// The headless script's network switch (see platform/ui/ScriptRunner.h):
//
//   network wifi|mobile|none   the network the application sees from then on;
//                              the reachability monitors tell of the change
//                              before the next command runs
namespace qv {

// Adds the command to every script runner.
void registerNetworkScriptCommand();

}  // namespace qv
