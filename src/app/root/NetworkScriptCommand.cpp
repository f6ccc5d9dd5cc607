/*
 * Adds the script command that switches the reported network: the parser admits one of three words
 * and stores it, and the handler turns that word into a Reachability status and drains the main
 * loop.
 */
#include "app/root/NetworkScriptCommand.h"

#include <string>

#include "platform/base/RunLoop.h"
#include "platform/net/Reachability.h"
#include "platform/ui/ScriptRunner.h"

namespace qv {

namespace {

bool parseNetwork(const std::string& rest, ScriptArguments* args, std::string* reason) {
    // The whole remainder must match, so "wifi now" or an empty remainder is refused here, before
    // the command runs.
    if (rest != "wifi" && rest != "mobile" && rest != "none") {
        *reason = "network takes wifi, mobile or none";
        return false;
    }
    args->text = rest;
    return true;
}

bool networkCommand(const ScriptArguments& args, HeadlessHost&, std::string*) {
    // Stays NotReachable for "none", the one accepted word the tests below do not name.
    NetworkStatus status = NetworkStatus::NotReachable;
    if (args.text == "wifi") status = NetworkStatus::ReachableViaWiFi;
    else if (args.text == "mobile") status = NetworkStatus::ReachableViaWWAN;
    Reachability::setNetworkStatus(status);
    // The monitors post on the main loop: let them land before the next line.
    RunLoop::main().drain();
    return true;
}

}  // namespace

void registerNetworkScriptCommand() {
    ScriptRunner::registerCommand({"network",
                                   {{"wifi|mobile|none",
                                     "the network the application sees from then on; the reachability monitors "
                                     "tell of the change before the next command runs"}},
                                   parseNetwork,
                                   networkCommand});
}

}  // namespace qv
