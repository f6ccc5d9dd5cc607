/*
 * Sends a follow or unfollow for one entry of the friends list and writes the outcome back into
 * it. Both replies run through received, which takes the new status from an answered request and
 * asks FollowState when the outcome is unknown. On either path isOperating is cleared before the
 * outcome is posted, so observers find the entry already updated.
 */
#include "app/data/APIFriend.h"

#include "app/data/API.h"
#include "app/data/APIResultNotiModel.h"
#include "app/data/FollowState.h"
#include "app/data/FriendModel.h"
#include "app/data/ReplyFields.h"
#include "platform/base/Bundle.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Toast.h"

namespace qv {

void APIFriend::followUser() {
    auto entry = friendModel.lock();
    if (!entry) return;
    followAPI_ = API::initWithDelegate(shared_from_this(), &APIFriend::dataFollowReceived);
    followAPI_->api_Attention(entry->userID);
}

void APIFriend::unfollowUser() {
    auto entry = friendModel.lock();
    if (!entry) return;
    unfollowAPI_ = API::initWithDelegate(shared_from_this(), &APIFriend::dataUnfollowReceived);
    unfollowAPI_->api_AttentionCancel(entry->userID);
}

void APIFriend::dataFollowReceived(ServerConnection& request, const Json* reply) { received(true, request, reply); }

void APIFriend::dataUnfollowReceived(ServerConnection& request, const Json* reply) { received(false, request, reply); }

void APIFriend::received(bool follow, ServerConnection& request, const Json* reply) {
    // An entry that has gone away meanwhile (the list was left or reloaded)
    // has nobody to hear its outcome.
    auto entry = friendModel.lock();
    if (!entry) return;
    // Tested before isOperating is cleared, so the entry stays marked as operating until
    // FollowState answers.
    if (FollowState::outcomeUnknown(request, reply)) {
        // The service may have done it: the entry offers what it holds.
        std::weak_ptr<FriendModel> weak = entry;
        // Captures neither the entry strongly nor this object: the question keeps neither alive,
        // and postNoti is static.
        FollowState::ask(entry->userID, [weak, follow](std::optional<bool> follows) {
            auto entry = weak.lock();
            if (!entry) return;
            entry->isOperating = 0;
            // An empty answer leaves followStatus alone. A positive one only lifts 0 to 1, so a
            // status of 2 stays 2.
            if (follows && !*follows) entry->followStatus = 0;
            if (follows && *follows && entry->followStatus == 0) entry->followStatus = 1;
            // An unfollow answered with false matches follow == false and posts Unfollowed; an
            // empty answer never matches and posts the failure.
            const bool done = follows && *follows == follow;
            postNoti(done ? (follow ? Followed : Unfollowed) : (follow ? FollowFailed : UnfollowFailed));
        });
        return;
    }
    entry->isOperating = 0;
    Outcome failedOutcome = follow ? FollowFailed : UnfollowFailed;
    Outcome outcome = failedOutcome;
    int64_t code = request.statusCode();
    if (request.hasError()) {
        outcome = failedOutcome;
    } else if (code == 200 || code == 213) {
        // The status comes from the reply for both codes and is not derived from the direction of
        // the request.
        entry->followStatus = ReplyFields::intValue(request.dict(), "status");
        if (code == 213) toast::showText(follow ? "已经关注过了" : "已经取消关注");
        outcome = follow ? Followed : Unfollowed;
    } else {
        // outcome still holds the failure set above. A request error posts the same number but
        // shows no toast here.
        toast::showText(Bundle::main().localizedString(code == 207 ? "DataHasDeleted" : "ActionFailed"));
    }
    postNoti(outcome);
}

void APIFriend::postNoti(int64_t outcome) {
    NotificationCenter::defaultCenter().post(NotificationFriendVCFollowAndUnfollowApiResult, outcome, {});
}

}  // namespace qv
