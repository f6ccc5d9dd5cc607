#include "app/accounts/ShareLocalDataManager.h"

namespace qv {

std::shared_ptr<ShareLocalDataManager> ShareLocalDataManager::sharedShareLocalDataManager() {
    static const auto instance = std::make_shared<ShareLocalDataManager>();
    return instance;
}

void ShareLocalDataManager::handleShareLocalDataRequestURL(const std::string& url) {
    const auto hash = url.find('#');
    const std::string beforeFragment = url.substr(0, hash);
    const auto question = beforeFragment.find('?');
    appCallBackScheme = question == std::string::npos ? std::string() : beforeFragment.substr(question + 1);
    enteryFlag = hash == std::string::npos ? std::string() : url.substr(hash + 1);
    isShareLocalData = true;
}

}  // namespace qv
