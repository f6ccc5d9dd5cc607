#pragma once
// The core service object: one instance, made first at start-up. Making it
// starts the services everything else takes for granted (reachability
// monitoring, the QQ and WeChat share kits, the local database, FFmpeg's
// registries). It records network changes and carries out the local account
// clean-up after a logout or a rejected token (called by the interface root).
#include <memory>

#include "platform/base/ObserverToken.h"

namespace qv {

struct Notification;

class CoreEngine : public std::enable_shared_from_this<CoreEngine> {
public:
    // The host name whose reachability is watched.
    static constexpr const char* kReachabilityHostName = "www.example.com";

    // Plain initialisation, then defaultInit.
    static std::shared_ptr<CoreEngine> init();

    CoreEngine() = default;
    CoreEngine(const CoreEngine&) = delete;
    CoreEngine& operator=(const CoreEngine&) = delete;

    // The service start-up, in order: reachability monitoring, the QQ share
    // kit, the WeChat share kit, the local database's tables, FFmpeg.
    void defaultInit();
    // Observes reachability changes from any monitor, then starts a monitor
    // of kReachabilityHostName that lives for the rest of the run.
    void netReach();
    // Stores the reported status; status 0 shows the "NetLinkInterrupt"
    // network-error toast.
    void reachabilityChanged(const Notification& notification);
    // Forgets the signed-in account locally: ids, profile, name, tokens, the
    // running uploads, the own-video list, unread counts (announced when
    // there were any) and the search history. The login kind stays.
    void logoutClearData();

private:
    ObserverToken reachabilityObserver_;
};

}  // namespace qv
