#pragma once
// The video hand-back to the messenger: the messenger opens our hand-back URL
// to ask for a recorded clip; its query names the scheme to call back and
// its fragment the entry flag.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class ShareLocalDataManager {
public:
    static std::shared_ptr<ShareLocalDataManager> sharedShareLocalDataManager();

    // Keeps the URL's query as appCallBackScheme and its fragment as
    // enteryFlag (each empty when the URL has none) and marks the hand-back
    // as pending.
    void handleShareLocalDataRequestURL(const std::string& url);

    // The pasteboard and type that carry a handed-back clip.
    static constexpr const char* kPasteboardName = "ShareLocalData";
    static constexpr const char* kPasteboardType = "ShareLocalData.videoData";

    // Hands a clip back when a hand-back is pending: its duration ("times")
    // and, when it could be read, its bytes ("videoData") go onto the
    // hand-back pasteboard as a property list, then the messenger's callback
    // address is opened; when it cannot be, the pasteboard is cleared. The
    // hand-back is no longer pending either way. Nothing when none is pending.
    void sendDataToApplication(double times, const std::optional<std::vector<std::uint8_t>>& videoData);

    std::string appCallBackScheme;
    std::string enteryFlag;
    bool isShareLocalData = false;
};

}  // namespace qv
