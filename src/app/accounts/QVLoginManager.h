#pragma once
// The login queue: every account request starts on it, on a fresh login
// object, and the call returns at once. No concurrency limit is set.
#include <memory>
#include <string>

#include "platform/base/OperationQueue.h"

namespace qv {

class LoginModel;
class QuelmoUserInfo;
class VideoModel;

class QVLoginManager : public OperationQueue {
public:
    static QVLoginManager& shareInstance();

    void Register(const std::shared_ptr<QuelmoUserInfo>& info);
    void RegisterWithInfo(const std::shared_ptr<LoginModel>& model);
    void loginWithToken(const std::string& token);
    void ShareRecord(const VideoModel& video);
    // Stores the profile of the user just signed in (the name and portrait
    // of the user's own comments), whatever way the login took.
    void loadUserInfo(const std::string& userID);
};

}  // namespace qv
