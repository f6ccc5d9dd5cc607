#pragma once
// Opening URLs between the applications of the process. An application
// (ours, or a stand-in of another maker's application) registers the URL
// schemes it answers; openURL hands a URL to the application of its scheme on
// the next pass of the main loop, as an application switch would.
// Schemes compare without regard to case.
//
// Web addresses (http, https) and the store's own scheme belong to the
// system: unless an application registered the scheme, the system's browser
// and store stand-ins take them, logging each and keeping it in
// systemOpenedURLs, as the phone would show the page.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qv {

class URLSchemeRegistry {
public:
    // Receives the URL and the identifier of the application that opened it.
    using Handler = std::function<bool(const std::string& url, const std::string& sourceApplication)>;

    static URLSchemeRegistry& shared();

    // Registers (or replaces) the handler of scheme, for the application
    // applicationId.
    void registerScheme(const std::string& scheme, const std::string& applicationId, Handler handler);
    void unregisterScheme(const std::string& scheme);
    // Unregisters every scheme and forgets the system's URLs (for tests).
    void clear();

    // The scheme of the store application's pages.
    static constexpr const char* kStoreScheme = "appstore";
    // The URLs that the system's browser and store took, oldest first.
    std::vector<std::string> systemOpenedURLs() const;

    // True when some application answers the URL's scheme.
    bool canOpenURL(const std::string& url) const;
    // Queues the URL for its application on the main loop; false (nothing
    // queued) for a URL without a registered scheme.
    bool openURL(const std::string& url, const std::string& sourceApplication = "");

    // The scheme of a URL ("weixin" of "weixin://x"), lower-cased; empty when
    // the text has none.
    static std::string schemeOf(const std::string& url);

private:
    struct Entry {
        std::string applicationId;
        Handler handler;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry> schemes_;
    std::vector<std::string> systemOpened_;
};

}  // namespace qv
