#include "platform/kits/StandInApplications.h"

#include <mutex>

#include "platform/base/GccFalsePositive.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Pasteboard.h"
#include "platform/base/URLSchemeRegistry.h"
#include "platform/kits/OutsideApplications.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ServiceHosts.h"

namespace qv {
namespace {

struct Records {
    std::mutex mutex;
    std::vector<StandInApplications::Received> received;
    std::vector<std::string> requests;
};

Records& records() {
    static auto* r = new Records();  // lives until the process ends
    return *r;
}

// Never destroyed, so a reply still pending at exit cannot lose its client.
HttpClient& client() {
    static auto* c = new HttpClient();  // lives until the process ends
    return *c;
}

// Gives strings and integers as text, so a number 7200 becomes "7200". A missing key or another
// kind of value gives an empty string, which fetch treats as not supplied.
std::string text(const Json& body, const char* key) {
    if (!body.is_object()) return {};
    auto it = body.find(key);
    if (it == body.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    return {};
}

// Read afresh at each request, so a changed answer applies from the next one on.
bool approves() { return OutsideApplications::answer() == OutsideApplications::Answer::Approve; }

void answer(const std::string& url, const std::string& application) {
    // Nobody waits for this result, so a URL that cannot be opened leaves just a log line.
    if (!URLSchemeRegistry::shared().openURL(url, application)) {
        logMessage(LogLevel::Warning, "the " + application + " stand-in cannot open " + url);
    }
}

// Asks the service at url for the fields named; calls done with them, or
// with nothing when the service did not give them all.
void fetch(const std::string& url, const HttpParams& params, std::vector<std::string> keys,
           std::function<void(const kits::URLFields*)> done) {
    // The keys and done move into the callback because fetch may return before the reply comes.
    client().GET(url, params, [keys = std::move(keys), done = std::move(done)](const HttpResult& result) {
        if (!result.succeeded()) {
            done(nullptr);
            return;
        }
        const Json body = parseJson(result.response.body);
        kits::URLFields fields;
        for (const auto& key : keys) {
            fields[key] = text(body, key.c_str());
            // One empty field fails the whole fetch, so callers never see a partial set. Each path
            // calls done once.
            if (fields[key].empty()) {
                done(nullptr);
                return;
            }
        }
        // Points at a local, valid during the call only; a callback that needs the fields longer
        // must copy them.
        done(&fields);
    });
}

// The message a kit put on the application's pasteboard, taken off it.
StandInApplications::Received takeMessage(const char* pasteboard, const std::string& application,
                                          const std::string& target) {
    StandInApplications::Received message;
    message.application = application;
    message.target = target;
    auto& board = Pasteboard::named(pasteboard);
    if (auto fields = board.dataForType(StandInApplications::kFieldsType)) {
        // The pasteboard holds bare "a=1&b=2" text; the "?" in front makes fieldsOf read it as a
        // URL's fields.
        message.fields = kits::fieldsOf("?" + std::string(fields->begin(), fields->end()));
    }
    if (auto thumb = board.dataForType(StandInApplications::kThumbType)) message.thumb = std::move(*thumb);
    if (auto file = board.dataForType(StandInApplications::kFileType)) message.file = std::move(*file);
    // Cleared after all three parts are read, so the next share cannot pick up a leftover picture
    // or file.
    board.clear();
    // Taken after the pasteboard work, so the lock covers just the append.
    std::lock_guard<std::mutex> lock(records().mutex);
    records().received.push_back(message);
    return message;
}

bool weChat(const std::string& url) {
    // weixin://app/APPID/auth/?... or weixin://app/APPID/sendreq/?...
    const std::string prefix = "weixin://app/";
    if (url.compare(0, prefix.size(), prefix) != 0) return false;
    const auto slash = url.find('/', prefix.size());
    if (slash == std::string::npos) return false;
    const std::string appId = url.substr(prefix.size(), slash - prefix.size());
    const std::string action = url.substr(slash + 1, url.find('/', slash + 1) - slash - 1);
    const auto fields = kits::fieldsOf(url);
    // Ends in "&" because the fields follow "platformId=wechat" directly; with no "?" in the URL,
    // fieldsOf reads from after "://".
    const std::string back = appId + "://platformId=wechat&";
    auto get = [&](const char* key) {
        auto it = fields.find(key);
        return it == fields.end() ? std::string() : it->second;
    };
    if (appId.empty()) return false;
    if (action == "auth") {
        // Sent back unchanged in every login answer, so the application can match it to its
        // request.
        const std::string state = get("state");
        if (!approves()) {
            answer(kits::withFields(back, {{"resp", "auth"}, {"errCode", "-4"}, {"state", state}}), "wechat");
            return true;
        }
        fetch(ServiceHosts::current().wechatApiBase() + "/test/code", {{"appid", appId}, {"scope", get("scope")}},
              {"code"}, [back, state](const kits::URLFields* got) {
                  kits::URLFields reply{{"resp", "auth"}, {"state", state}};
                  // "-1" reports that the service gave no code, and then no "code" field is added;
                  // a refusal by the user is "-4".
                  reply["errCode"] = got ? "0" : "-1";
                  if (got) reply["code"] = got->at("code");
                  answer(kits::withFields(back, reply), "wechat");
              });
        return true;
    }
    if (action == "sendreq") {
        // Scene "1" is the timeline, and any other or missing scene is a session. The message is
        // taken and recorded even when the answer is a refusal.
        takeMessage(StandInApplications::kWeChatPasteboard, "wechat", get("scene") == "1" ? "timeline" : "session");
        answer(kits::withFields(back, {{"resp", "message"}, {"errCode", approves() ? "0" : "-2"}}), "wechat");
        return true;
    }
    return false;
}

bool qq(const std::string& url, const std::string& source) {
    const auto fields = kits::fieldsOf(url);
    auto it = fields.find("appid");
    // Without an id there is no scheme to answer to, so the request is refused before anything is
    // taken or fetched.
    if (it == fields.end() || it->second.empty()) return false;
    const std::string appId = it->second;
    const std::string scheme = "tencent" + appId + "://";
    if (url.rfind("mqqapi://qzapp/mqzone/", 0) == 0) {
        // The "qzapp" part is what QQOAuth::HandleOpenURL looks for to tell a login answer from a
        // share answer.
        const std::string back = scheme + "qzapp/mqzone/0?";
        if (!approves()) {
            // QQOAuth::receiveLogin reads "1" as a cancel.
            answer(kits::withFields(back, {{"error", "1"}}), source);
            return true;
        }
        auto scope = fields.find("scope");
        fetch(ServiceHosts::current().qqApiBase() + "/test/token",
              {{"appid", appId}, {"scope", scope == fields.end() ? std::string() : scope->second}},
              {"access_token", "openid", "expires_in"}, [back, source](const kits::URLFields* got) {
                  // Copies the fetched fields into the answer; after a failed fetch it starts
                  // empty and carries just the error "2", which the kit reports as a network
                  // failure.
                  kits::URLFields reply = got ? *got : kits::URLFields{};
                  QV_GCC_FALSE_POSITIVE("-Wrestrict")  // std::string's inlined copy, GCC bug 105329
                  reply["error"] = got ? "0" : "2";
                  QV_GCC_FALSE_POSITIVE_END
                  answer(kits::withFields(back, reply), source);
              });
        return true;
    }
    for (const char* target : {"to_fri", "to_qzone"}) {
        // The same target words are built into the URL by the QQ kit's send, so a new target needs
        // a change in both places.
        if (url.rfind(std::string("mqqapi://share/") + target, 0) != 0) continue;
        takeMessage(StandInApplications::kQQPasteboard, "qq", std::string(target) == "to_fri" ? "qq" : "qzone");
        const bool ok = approves();
        answer(kits::withFields(scheme + "response_from_qq?", {{"source", "qq"},
                                                               {"error", ok ? "0" : "-4"},
                                                               {"error_description", ok ? "" : "the user cancelled"}}),
               source);
        return true;
    }
    return false;
}

bool weibo(const std::string& url, const std::string& source) {
    if (url.rfind("sinaweibo://request", 0) != 0) return false;
    const auto fields = kits::fieldsOf(url);
    auto get = [&](const char* key) {
        auto it = fields.find(key);
        return it == fields.end() ? std::string() : it->second;
    };
    const std::string key = get("client_id");
    if (key.empty()) return false;
    const std::string back = "wb" + key + "://response?";
    if (get("type") == "auth") {
        if (!approves()) {
            answer(kits::withFields(back, {{"type", "auth"}, {"statusCode", "-1"}}), source);
            return true;
        }
        fetch(ServiceHosts::current().weiboApiBase() + "/test/token",
              {{"client_id", key}, {"redirect_uri", get("redirect_uri")}, {"scope", get("scope")}},
              {"access_token", "uid", "expires_in"}, [back, source](const kits::URLFields* got) {
                  kits::URLFields reply = got ? *got : kits::URLFields{};
                  reply["type"] = "auth";
                  // "-3" marks a failed fetch, apart from the "-1" of a user who refuses.
                  reply["statusCode"] = got ? "0" : "-3";
                  answer(kits::withFields(back, reply), source);
              });
        return true;
    }
    if (get("type") == "message") {
        takeMessage(StandInApplications::kWeiboPasteboard, "weibo", "weibo");
        answer(kits::withFields(back, {{"type", "message"}, {"statusCode", approves() ? "0" : "-1"}}), source);
        return true;
    }
    return false;
}

}  // namespace

void StandInApplications::install() {
    struct App {
        const char* name;
        const char* scheme;
    };
    auto& registry = URLSchemeRegistry::shared();
    for (const App& app : {App{OutsideApplications::kWeChat, kWeChatScheme}, App{OutsideApplications::kQQ, kQQScheme},
                           App{OutsideApplications::kWeibo, kWeiboScheme}}) {
        bool present = OutsideApplications::isPresent(app.name);
        // Both QQ versions answer to one scheme, so it stays registered while either is present.
        // Whether QQ can sign in is checked in the kit, not here.
        if (std::string(app.name) == OutsideApplications::kQQ) {
            present = present || OutsideApplications::isPresent(OutsideApplications::kQQOld);
        }
        if (!present) {
            // Drops a scheme left from an earlier install when its application is no longer
            // present.
            registry.unregisterScheme(app.scheme);
            continue;
        }
        // The handler owns a copy of the name and passes it as the source, under which QQ and
        // Weibo answers are opened. A web login calls handleRequest directly with "browser"
        // instead.
        registry.registerScheme(app.scheme, app.name,
                                [name = std::string(app.name)](const std::string& url, const std::string&) {
                                    return handleRequest(url, name);
                                });
    }
}

bool StandInApplications::handleRequest(const std::string& url, const std::string& source) {
    {
        // The lock must end before the dispatch below, because takeMessage locks the same mutex.
        std::lock_guard<std::mutex> lock(records().mutex);
        records().requests.push_back(url);
    }
    const std::string scheme = kits::schemeOf(url);
    bool handled = false;
    if (scheme == kWeChatScheme) handled = weChat(url);
    if (scheme == kQQScheme) handled = qq(url, source);
    if (scheme == kWeiboScheme) handled = weibo(url, source);
    // Refused URLs are logged but stay in requests(), since they were recorded on arrival.
    if (!handled) logMessage(LogLevel::Warning, "a stand-in application does not understand " + url);
    return handled;
}

std::vector<StandInApplications::Received> StandInApplications::received() {
    std::lock_guard<std::mutex> lock(records().mutex);
    return records().received;
}

void StandInApplications::clearReceived() {
    // Empties the request list as well as the messages.
    std::lock_guard<std::mutex> lock(records().mutex);
    records().received.clear();
    records().requests.clear();
}

std::vector<std::string> StandInApplications::requests() {
    std::lock_guard<std::mutex> lock(records().mutex);
    return records().requests;
}

}  // namespace qv
