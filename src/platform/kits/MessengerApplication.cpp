/*
 * Plays the messenger's side of a login or a shared card: handle receives a "quelmo" URL, and a
 * login goes on to login, which settles the answer, may ask the platform service for a code, and
 * ends in handBack. handBack puts the login item on the pasteboard and then opens the asking
 * application's URL. All of them share one State behind one mutex, held to copy or change fields
 * and released before callbacks, requests and URL openings. install has to supply the item
 * functions first, because without them login items are not written and cards are not read.
 */
#include "platform/kits/MessengerApplication.h"

#include <memory>
#include <mutex>

#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Pasteboard.h"
#include "platform/base/URLSchemeRegistry.h"
#include "platform/kits/OutsideApplications.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ServiceHosts.h"

namespace qv {
namespace {

constexpr const char* kScheme = "quelmo";
constexpr const char* kOpen = "quelmo://open";
constexpr const char* kShare = "quelmo://share";

struct State {
    std::mutex mutex;
    MessengerApplication::Items items;
    MessengerApplication::Answer answer = MessengerApplication::Answer::FromOptions;
    std::string user = MessengerApplication::kDefaultUser;
    std::vector<KeyedValue::Dictionary> packages;
    std::vector<std::string> opened;
    std::unique_ptr<HttpClient> client;
};

State& state() {
    static auto* s = new State();  // lives until the process ends
    return *s;
}

bool beginsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The application id after "quelmo://open" or "quelmo://share" and the
// client-type word.
std::string applicationOf(const std::string& url, const std::string& head) {
    std::string rest = url.substr(head.size());
    for (const char* word : {"app", "gms"}) {
        if (beginsWith(rest, word)) return rest.substr(3);
    }
    // An unknown word gives the same empty id as a missing one, and handle refuses a login for
    // either.
    return {};
}

void handBack(const std::string& appid, const std::string& code, const std::string& uid, bool unreadable) {
    MessengerApplication::Items items;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        items = state().items;
    }
    if (unreadable) {
        // The spoiled bytes bypass items.write, so this case works even with no writer installed.
        Pasteboard::general().setData({0x51, 0x56, 0x00, 0x01, 0x02}, MessengerApplication::kLoginItemType);
    } else if (items.write) {
        // A cancelled or failed login writes the same item with an empty code in the middle place.
        KeyedValue::Dictionary content{{"code", KeyedValue(KeyedValue::Array{"tokenType", code, uid})}};
        items.write(content, 1);
    }
    // The item must be on the pasteboard before this call, since the opened application looks for
    // it in response.
    URLSchemeRegistry::shared().openURL(appid + "://", "messenger");
}

void login(const std::string& appid) {
    MessengerApplication::Answer answer;
    std::string uid;
    {
        // Answer and user are copied together, so a later setUser does not change a login already
        // under way.
        std::lock_guard<std::mutex> lock(state().mutex);
        answer = state().answer;
        uid = state().user;
    }
    if (answer == MessengerApplication::Answer::FromOptions) {
        answer = OutsideApplications::answer() == OutsideApplications::Answer::Approve
                     ? MessengerApplication::Answer::Approve
                     : MessengerApplication::Answer::Cancel;
    }
    // Cancel and Unreadable need no code, so they answer at once without a request.
    if (answer != MessengerApplication::Answer::Approve) {
        handBack(appid, "", uid, answer == MessengerApplication::Answer::Unreadable);
        return;
    }
    HttpClient* client;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // Made at the first approved login, which is also when the certificate file is read.
        // uninstall keeps the client, so the pointer taken here stays valid after the lock is
        // released.
        if (!state().client) {
            state().client = std::make_unique<HttpClient>();
            const std::string caFile = ServiceHosts::current().certificateAuthorityFile();
            if (!caFile.empty()) state().client->setCertificateAuthorityFile(caFile);
        }
        client = state().client.get();
    }
    const std::string url = ServiceHosts::current().messengerPlatformBase() + "/test/code";
    // The id and user are captured by value because the reply can arrive after login has returned.
    client->GET(url, {{"uid", uid}}, [appid, uid](const HttpResult& result) {
        std::string code;
        if (result.succeeded()) {
            Json reply = parseJson(result.response.body);
            if (reply.is_object() && reply.contains("code") && reply["code"].is_string()) {
                code = reply["code"].get<std::string>();
            }
        }
        if (code.empty()) logMessage(LogLevel::Warning, "messenger stand-in: no code for " + uid);
        // Runs for a failed request too, with an empty code, so the asking application still gets
        // its answer.
        handBack(appid, code, uid, false);
    });
}

}  // namespace

void MessengerApplication::install(Items items) {
    {
        // The items are stored even when the messenger is absent, and before the scheme is
        // registered, so the first URL finds them.
        std::lock_guard<std::mutex> lock(state().mutex);
        state().items = std::move(items);
    }
    if (!OutsideApplications::isPresent(OutsideApplications::kMessenger)) {
        URLSchemeRegistry::shared().unregisterScheme(kScheme);
        return;
    }
    URLSchemeRegistry::shared().registerScheme(kScheme, "messenger",
                                               [](const std::string& url, const std::string&) { return handle(url); });
}

void MessengerApplication::uninstall() {
    // The scheme goes first, so new URLs stop arriving before the state is cleared.
    URLSchemeRegistry::shared().unregisterScheme(kScheme);
    std::lock_guard<std::mutex> lock(state().mutex);
    state().items = {};
    state().answer = Answer::FromOptions;
    state().user = kDefaultUser;
    state().packages.clear();
    state().opened.clear();
}

void MessengerApplication::setTestAnswer(Answer answer) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().answer = answer;
}

void MessengerApplication::setUser(std::string uid) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().user = std::move(uid);
}

std::vector<KeyedValue::Dictionary> MessengerApplication::receivedPackages() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().packages;
}

std::vector<std::string> MessengerApplication::openedURLs() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().opened;
}

void MessengerApplication::clearReceived() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().packages.clear();
    state().opened.clear();
}

bool MessengerApplication::handle(const std::string& url) {
    Items items;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // Recorded before the URL is judged, so openedURLs also lists refused ones.
        state().opened.push_back(url);
        items = state().items;
    }
    if (beginsWith(url, kOpen)) {
        const std::string appid = applicationOf(url, kOpen);
        if (appid.empty()) return false;
        login(appid);
        return true;
    }
    if (beginsWith(url, kShare)) {
        // The reader runs before the mutex is taken, so it may call back into this class without a
        // deadlock.
        auto package = items.read ? items.read(0) : std::nullopt;
        std::lock_guard<std::mutex> lock(state().mutex);
        // A missing package is simply not kept; the URL still counts as handled.
        if (package) state().packages.push_back(*package);
        return true;
    }
    return true;
}

}  // namespace qv
