#include "app/data/FollowState.h"

#include "app/data/API.h"
#include "app/data/ReplyFields.h"
#include "platform/base/Json.h"

namespace qv {

bool FollowState::outcomeUnknown(const ServerConnection& request, const Json* reply) {
    // No status (nothing came back) or a success cut short: the service may
    // have done it. A refusal with a status did nothing.
    const int status = request.httpStatusCode();
    return request.hasError() && !reply && (status == 0 || (status >= 200 && status < 300));
}

void FollowState::ask(const std::string& userId, std::function<void(std::optional<bool>)> done) {
    auto query = std::make_shared<FollowState>();
    query->done_ = std::move(done);
    query->api_ = API::initWithDelegate(query, &FollowState::received);
    // Nobody asked for this: its failure is the action's, already told.
    query->api_->setShowNetErrToast(false);
    query->api_->api_GetUserInfoWithId(userId);
}

void FollowState::received(ServerConnection& request, const Json*) {
    // The request held this query alive until now; it lets go of it here.
    auto keep = shared_from_this();
    auto api = std::move(api_);
    auto done = std::move(done_);
    std::optional<bool> follows;
    if (!request.hasError() && request.statusCode() == 200 && request.dict().contains("isconcerned")) {
        // 1 followed, 0 not, -1 the user's own page.
        follows = ReplyFields::int64Value(request.dict(), "isconcerned") == 1;
    }
    if (done) done(follows);
}

}  // namespace qv
