#pragma once
// One delete of a clip from a list: holds its clip strongly and reports
// through the caller's success and failure blocks on the main thread.
#include <functional>
#include <memory>

#include "app/data/ServerConnection.h"
#include "platform/base/JsonFwd.h"

namespace qv {

class API;
class APIResultNotiModel;
class VideoModel;

class APIDelete : public ServerConnectionDelegate, public std::enable_shared_from_this<APIDelete> {
public:
    using Success = std::function<void()>;
    using Failure = std::function<void(const std::shared_ptr<APIResultNotiModel>&)>;

    std::shared_ptr<VideoModel> videoModel;
    Success sucess;
    Failure failed;

    // Sends the delete request for the clip (on the action queue).
    void deleteVideo(const std::shared_ptr<VideoModel>& video);
    void dataDeleteReceived(ServerConnection& request, const Json* reply);

private:
    std::shared_ptr<API> deleteAPI_;
};

}  // namespace qv
