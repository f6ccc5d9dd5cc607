#pragma once
// Stand-in of the WeChat share kit. The application registers its WeChat
// application identifier once; requests (an authorisation, a message) switch
// to the WeChat application (StandInApplications) and come back as a URL of
// the scheme of that identifier, which the kit's URL handler decodes into an
// answer for the given delegate.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// A page (the address of a video's page) or a file, as WeChat shows it.
struct WXMediaMessage {
    enum class Kind { Video, File };
    std::string title;
    std::string description;
    std::vector<std::uint8_t> thumbData;  // PNG or JPEG bytes of the thumbnail
    Kind kind = Kind::Video;
    std::string videoUrl;                // Video
    std::vector<std::uint8_t> fileData;  // File
    std::string fileExtension;           // File
};

struct SendAuthReq {
    std::string scope;
    std::string state;
};

struct SendMessageToWXReq {
    bool bText = false;
    std::string text;
    WXMediaMessage message;
    int scene = 0;  // 0 a chat, 1 the timeline
};

// What WeChat answered.
struct WXBaseResp {
    enum class Kind { Auth, SendMessage, Other };
    Kind kind = Kind::Other;
    int errCode = 0;    // 0 success, -2 cancelled, -4 refused, -1 failed
    std::string code;   // Auth
    std::string state;  // Auth
};

class WeChatKitDelegate {
public:
    virtual ~WeChatKitDelegate() = default;
    virtual void onResp(const WXBaseResp& /*resp*/) {}
};

class WeChatKit {
public:
    // Keeps the identifier; false (nothing kept) for an empty one.
    static bool registerApp(const std::string& appId);
    static std::string registeredAppId();
    // Whether the WeChat application is on the device.
    static bool isWXAppInstalled();
    // Switches to WeChat with the request; false when WeChat is absent or
    // no identifier is registered.
    static bool sendReq(const SendAuthReq& request);
    static bool sendReq(const SendMessageToWXReq& request);
    // True when the URL's scheme is the registered identifier; the delegate
    // (when given) then hears the answer the URL carries.
    static bool handleOpenURL(const std::string& url, const std::shared_ptr<WeChatKitDelegate>& delegate);
    // Forgets the registration (tests).
    static void reset();
};

}  // namespace qv
