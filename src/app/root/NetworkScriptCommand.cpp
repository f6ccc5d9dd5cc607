#include "app/root/NetworkScriptCommand.h"

#include <string>

#include "platform/base/RunLoop.h"
#include "platform/net/Reachability.h"
#include "platform/ui/ScriptRunner.h"

namespace qv {

namespace {

bool networkCommand(const std::string& args, HeadlessHost&, std::string* reason) {
    NetworkStatus status;
    if (args == "wifi") status = NetworkStatus::ReachableViaWiFi;
    else if (args == "mobile") status = NetworkStatus::ReachableViaWWAN;
    else if (args == "none") status = NetworkStatus::NotReachable;
    else {
        if (reason) *reason = "network takes wifi, mobile or none";
        return false;
    }
    Reachability::setNetworkStatus(status);
    // The monitors post on the main loop: let them land before the next line.
    RunLoop::main().drain();
    return true;
}

}  // namespace

void registerNetworkScriptCommand() { ScriptRunner::registerCommand("network", networkCommand); }

}  // namespace qv
