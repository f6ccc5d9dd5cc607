#pragma once
// The video hand-back to the messenger: the messenger opens our hand-back URL
// to ask for a recorded clip; its query names the scheme to call back and
// its fragment the entry flag. The answer is a keyed archive on the general
// pasteboard (a dictionary of "videoData" and "times", or nothing when the
// user gave up) and the messenger's callback URL.
#include <memory>
#include <string>

#include "platform/base/KeyedArchive.h"

namespace qv {

class ShareLocalDataManager {
public:
    static constexpr const char* kPasteboardTypeSuffix = ".shareLocalData";

    static std::shared_ptr<ShareLocalDataManager> sharedShareLocalDataManager();

    // Keeps the URL's query as appCallBackScheme and its fragment as
    // enteryFlag (each empty when the URL has none) and marks the hand-back
    // as pending.
    void handleShareLocalDataRequestURL(const std::string& url);

    // Only while a hand-back is pending: puts the archive of the root object
    // (nil for nothing) on the general pasteboard, marked persistent, and
    // opens the callback URL; when nothing answers that URL the item is
    // withdrawn and the pasteboard no longer persistent. Either way the
    // hand-back is no longer pending.
    void sendDataToApplication(const KeyedValue& root = KeyedValue());
    // The callback URL: "<scheme>://?<entry flag>#<pasteboard name>".
    std::string sendPasteboardDataURLForpasteboardName(const std::string& pasteboardName) const;
    // The bundle identifier followed by ".shareLocalData".
    static std::string pasteboardType();

    std::string appCallBackScheme;
    std::string enteryFlag;
    bool isShareLocalData = false;
};

}  // namespace qv
