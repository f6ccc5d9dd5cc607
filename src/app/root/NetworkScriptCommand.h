#pragma once
// The headless script's network switch, "network wifi|mobile|none" (see
// app/root/ScriptCommands.h): the network the application sees from then on.
namespace qv {

// Adds the command to every script runner.
void registerNetworkScriptCommand();

}  // namespace qv
