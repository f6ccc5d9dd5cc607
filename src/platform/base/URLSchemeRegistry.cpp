/*
 * Maps lower-cased URL schemes to handlers and passes each opened URL to the matching one through
 * the main run loop. Registering, looking up and opening share one parser, so their keys agree. A
 * mutex guards the map and the list of system-opened URLs, and handlers run later, outside it.
 */
#include "platform/base/URLSchemeRegistry.h"

#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"

#include <cctype>

namespace qv {
namespace {

bool isSystemScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https" || scheme == URLSchemeRegistry::kStoreScheme;
}

}  // namespace

URLSchemeRegistry& URLSchemeRegistry::shared() {
    static URLSchemeRegistry* registry = new URLSchemeRegistry();  // lives until the process ends
    return *registry;
}

std::string URLSchemeRegistry::schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme;
    // Letters may stand anywhere, digits and + - . only after the first character: "Git+SSH:x"
    // gives "git+ssh", while "9p:x" and "/a:b" give nothing.
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        const bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) return {};
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

void URLSchemeRegistry::registerScheme(const std::string& scheme, const std::string& applicationId, Handler handler) {
    const std::string key = schemeOf(scheme + ":");
    if (key.empty() || !handler) return;
    std::lock_guard<std::mutex> lock(mutex_);
    schemes_[key] = Entry{applicationId, std::move(handler)};
}

void URLSchemeRegistry::unregisterScheme(const std::string& scheme) {
    std::lock_guard<std::mutex> lock(mutex_);
    schemes_.erase(schemeOf(scheme + ":"));
}

void URLSchemeRegistry::clear() {
    // Declared before the lock, so it is destroyed after it: the old handlers are released with
    // the mutex free.
    std::map<std::string, Entry> old;
    std::lock_guard<std::mutex> lock(mutex_);
    old.swap(schemes_);
    systemOpened_.clear();
}

std::vector<std::string> URLSchemeRegistry::systemOpenedURLs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return systemOpened_;
}

bool URLSchemeRegistry::canOpenURL(const std::string& url) const {
    const std::string scheme = schemeOf(url);
    std::lock_guard<std::mutex> lock(mutex_);
    return !scheme.empty() && (schemes_.count(scheme) > 0 || isSystemScheme(scheme));
}

bool URLSchemeRegistry::openURL(const std::string& url, const std::string& sourceApplication) {
    const std::string scheme = schemeOf(url);
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = schemes_.find(scheme);
        // A registered handler wins over the system, even for http.
        if (!scheme.empty() && it == schemes_.end() && isSystemScheme(scheme)) {
            systemOpened_.push_back(url);
            logMessage(LogLevel::Info, "the system opens " + url);
            return true;
        }
        if (scheme.empty() || it == schemes_.end()) return false;
        handler = it->second.handler;
    }
    // The queued call owns its copy of the handler, so unregistering the scheme meanwhile does not
    // cancel it. The handler's own result is dropped; true means only that the URL was queued.
    RunLoop::main().post([handler = std::move(handler), url, sourceApplication] { handler(url, sourceApplication); });
    return true;
}

}  // namespace qv
