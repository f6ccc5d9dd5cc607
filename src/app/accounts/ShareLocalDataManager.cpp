/*
 * Answers a request from another application for a piece of data. handleShareLocalDataRequestURL
 * stores the scheme and flag to reply with and marks the request as pending; sendDataToApplication
 * later puts the archived value on the general pasteboard and opens the reply address. The state
 * sits in one shared instance, so a second request before the reply replaces the first.
 */
#include "app/accounts/ShareLocalDataManager.h"

#include "platform/base/Bundle.h"
#include "platform/base/Pasteboard.h"
#include "platform/base/URLSchemeRegistry.h"

namespace qv {

std::shared_ptr<ShareLocalDataManager> ShareLocalDataManager::sharedShareLocalDataManager() {
    static const auto* instance = new std::shared_ptr<ShareLocalDataManager>(
        std::make_shared<ShareLocalDataManager>());  // never destroyed: lives until the process ends
    return *instance;
}

void ShareLocalDataManager::handleShareLocalDataRequestURL(const std::string& url) {
    const auto hash = url.find('#');
    // The fragment is cut off first so that a '?' inside it is not taken for the query:
    // "a?caller#f?1" gives the scheme "caller" and the flag "f?1".
    const std::string beforeFragment = url.substr(0, hash);
    const auto question = beforeFragment.find('?');
    appCallBackScheme = question == std::string::npos ? std::string() : beforeFragment.substr(question + 1);
    enteryFlag = hash == std::string::npos ? std::string() : url.substr(hash + 1);
    isShareLocalData = true;
}

std::string ShareLocalDataManager::pasteboardType() {
    auto identifier = Bundle::main().objectForInfoDictionaryKey("CFBundleIdentifier");
    const std::string* text = identifier ? identifier->string() : nullptr;
    return (text ? *text : std::string()) + kPasteboardTypeSuffix;
}

std::string ShareLocalDataManager::sendPasteboardDataURLForpasteboardName(const std::string& pasteboardName) const {
    return appCallBackScheme + "://?" + enteryFlag + "#" + pasteboardName;
}

void ShareLocalDataManager::sendDataToApplication(const KeyedValue& root) {
    if (!isShareLocalData) return;
    Pasteboard& board = Pasteboard::general();
    board.setPersistent(true);
    const std::string type = pasteboardType();
    board.setData(KeyedArchiver::archivedDataWithRootObject(root), type);
    const std::string url = sendPasteboardDataURLForpasteboardName(board.name());
    auto& schemes = URLSchemeRegistry::shared();
    if (schemes.canOpenURL(url)) {
        schemes.openURL(url, "self");
    } else {
        // Nobody will collect the data, so both changes to the general pasteboard are undone.
        board.removeType(type);
        board.setPersistent(false);
    }
    isShareLocalData = false;
}

}  // namespace qv
