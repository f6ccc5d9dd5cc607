#pragma once
// Opening URLs between the applications of the process. An application
// (ours, or a stand-in of another maker's application) registers the URL
// schemes it answers; openURL hands a URL to the application of its scheme on
// the next pass of the main loop, as an application switch would.
// Schemes compare without regard to case.
#include <functional>
#include <map>
#include <mutex>
#include <string>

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
    // Unregisters every scheme (for tests).
    void clear();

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
};

}  // namespace qv
