#include "app/data/APIFriend.h"

#include "app/data/API.h"
#include "app/data/APIResultNotiModel.h"
#include "app/data/FriendModel.h"
#include "app/data/ReplyFields.h"
#include "platform/base/Bundle.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/ProgressHUD.h"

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

void APIFriend::dataFollowReceived(ServerConnection& request, const Json*) { received(true, request); }

void APIFriend::dataUnfollowReceived(ServerConnection& request, const Json*) { received(false, request); }

void APIFriend::received(bool follow, ServerConnection& request) {
    // An entry that has gone away meanwhile (the list was left or reloaded)
    // has nobody to hear its outcome.
    auto entry = friendModel.lock();
    if (!entry) return;
    entry->isOperating = 0;
    Outcome failedOutcome = follow ? FollowFailed : UnfollowFailed;
    Outcome outcome = failedOutcome;
    int64_t code = request.statusCode();
    if (request.hasError()) {
        outcome = failedOutcome;
    } else if (code == 200 || code == 213) {
        entry->followStatus = ReplyFields::intValue(request.dict(), "status");
        if (code == 213) ProgressHUD::showText(follow ? "已经关注过了" : "已经取消关注");
        outcome = follow ? Followed : Unfollowed;
    } else {
        ProgressHUD::showText(Bundle::main().localizedString(code == 207 ? "DataHasDeleted" : "ActionFailed"));
    }
    postNoti(outcome);
}

void APIFriend::postNoti(int64_t outcome) {
    NotificationCenter::defaultCenter().post(NotificationFriendVCFollowAndUnfollowApiResult, outcome, {});
}

}  // namespace qv
