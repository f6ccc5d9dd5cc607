#include "app/accounts/ShareLocalDataManager.h"

#include "platform/base/Pasteboard.h"
#include "platform/base/PlistValue.h"
#include "platform/base/PropertyList.h"
#include "platform/base/URLSchemeRegistry.h"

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

void ShareLocalDataManager::sendDataToApplication(double times,
                                                 const std::optional<std::vector<std::uint8_t>>& videoData) {
    if (!isShareLocalData) return;
    PlistValue::Dictionary record{{"times", PlistValue(times)}};
    if (videoData) record["videoData"] = PlistValue(PlistValue::Data(*videoData));
    Pasteboard& board = Pasteboard::named(kPasteboardName);
    if (auto xml = PropertyList::toXml(PlistValue(std::move(record)))) {
        board.setData(Pasteboard::Bytes(xml->begin(), xml->end()), kPasteboardType);
    }
    std::string callback = appCallBackScheme.find("://") == std::string::npos ? appCallBackScheme + "://"
                                                                               : appCallBackScheme;
    if (appCallBackScheme.empty() || !URLSchemeRegistry::shared().openURL(callback)) board.clear();
    isShareLocalData = false;
}

}  // namespace qv
