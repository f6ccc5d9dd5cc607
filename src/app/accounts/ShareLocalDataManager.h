#pragma once
// The video hand-back to the messenger: the messenger opens our hand-back URL
// to ask for a recorded clip; its query names the scheme to call back and
// its fragment the entry flag.
#include <memory>
#include <string>

namespace qv {

class ShareLocalDataManager {
public:
    static std::shared_ptr<ShareLocalDataManager> sharedShareLocalDataManager();

    // Keeps the URL's query as appCallBackScheme and its fragment as
    // enteryFlag (each empty when the URL has none) and marks the hand-back
    // as pending.
    void handleShareLocalDataRequestURL(const std::string& url);

    std::string appCallBackScheme;
    std::string enteryFlag;
    bool isShareLocalData = false;
};

}  // namespace qv
