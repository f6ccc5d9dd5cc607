#pragma once
// One follow or unfollow of the friends list, run on that list's own queue;
// the outcome is posted as NotificationFriendVCFollowAndUnfollowApiResult
// with a number: 0 followed, 1 unfollowed, 2 follow failed, 3 unfollow failed.
// The entry is held weakly: when it has gone before the reply, the reply is
// dropped without a toast or an outcome.
#include <memory>

#include "app/data/ServerConnection.h"
#include "platform/base/JsonFwd.h"

namespace qv {

class API;
class FriendModel;

class APIFriend : public ServerConnectionDelegate, public std::enable_shared_from_this<APIFriend> {
public:
    enum Outcome : int64_t { Followed = 0, Unfollowed = 1, FollowFailed = 2, UnfollowFailed = 3 };

    void setFriendModel(const std::shared_ptr<FriendModel>& entry) { friendModel = entry; }
    std::weak_ptr<FriendModel> friendModel;

    void followUser();
    void unfollowUser();
    void dataFollowReceived(ServerConnection& request, const Json* reply);
    void dataUnfollowReceived(ServerConnection& request, const Json* reply);
    static void postNoti(int64_t outcome);

private:
    void received(bool follow, ServerConnection& request, const Json* reply);

    std::shared_ptr<API> followAPI_, unfollowAPI_;
};

}  // namespace qv
