#pragma once
// Stand-in of the WeChat share kit: the application registers its WeChat
// application identifier once; when the WeChat application returns to us it
// opens a URL whose scheme is that identifier, and the kit's URL handler
// answers whether the URL was the kit's, telling the given delegate.
#include <memory>
#include <string>

namespace qv {

class WeChatKitDelegate {
public:
    virtual ~WeChatKitDelegate() = default;
    // The WeChat application came back with this URL.
    virtual void onResp(const std::string& /*url*/) {}
};

class WeChatKit {
public:
    // Keeps the identifier; false (nothing kept) for an empty one.
    static bool registerApp(const std::string& appId);
    static std::string registeredAppId();
    // True when the URL's scheme is the registered identifier; the delegate
    // (when given) then hears of it.
    static bool handleOpenURL(const std::string& url, const std::shared_ptr<WeChatKitDelegate>& delegate);
    // Forgets the registration (tests).
    static void reset();
};

}  // namespace qv
