#pragma once
// Whether the signed-in user follows another, as the service holds it. A
// follow or an unfollow whose answer was lost may have been done there:
// the screen asks this before it offers the same action again, instead of
// showing the state from before the tap.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/data/ServerConnection.h"

namespace qv {

class API;

class FollowState : public ServerConnectionDelegate, public std::enable_shared_from_this<FollowState> {
public:
    // Whether a follow's or an unfollow's failure left its outcome unknown:
    // no answer came back (the connection broke, the reply was lost), while
    // the request may have reached the service.
    static bool outcomeUnknown(const ServerConnection& request, const Json* reply);

    // Asks the service about `userId`; `done` gets true (followed), false
    // (not followed) or nothing (no sure answer), on the main thread.
    static void ask(const std::string& userId, std::function<void(std::optional<bool> follows)> done);

    void received(ServerConnection& request, const Json* reply);

private:
    std::shared_ptr<API> api_;
    std::function<void(std::optional<bool>)> done_;
};

}  // namespace qv
