#pragma once
// Stand-in of the Weibo share kit: the application registers its Weibo
// application key; the Weibo application comes back by opening a URL of the
// scheme "wb" followed by that key, which the kit's URL handler answers.
#include <memory>
#include <string>

namespace qv {

class WeiboKitDelegate {
public:
    virtual ~WeiboKitDelegate() = default;
    // The Weibo application came back with this URL.
    virtual void didReceiveWeiboResponse(const std::string& /*url*/) {}
};

class WeiboKit {
public:
    // Keeps the key; false (nothing kept) for an empty one.
    static bool registerApp(const std::string& appKey);
    static std::string registeredAppKey();
    // True when the URL's scheme is "wb" + the registered key; the delegate
    // (when given) then hears of it.
    static bool handleOpenURL(const std::string& url, const std::shared_ptr<WeiboKitDelegate>& delegate);
    // Forgets the registration (tests).
    static void reset();
};

}  // namespace qv
