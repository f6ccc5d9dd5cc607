/*
 * Answers the WeChat, Weibo and QQ calls that sign a user in and, for Weibo, post a status. Each
 * service has a single fixed user; a test route hands out a code or token, and the later calls
 * check it against the sets in one shared State. Tokens are also written to the database and read
 * back at installation, while codes and posted texts last only as long as the process. Other code
 * asks outsideUserOfToken, which reads the database and not State.
 */
#include "OutsideSharing.h"

#include "ServiceDatabase.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <vector>

namespace qv::service {

// Declared outside the unnamed namespace on purpose: inside it, this would name a different
// function, local to this file and without a definition.
bool runDemoProgram(const std::vector<std::string>& args, std::string& error);

namespace {

// The one user of each outside service.
constexpr const char* kWeChatOpenId = "o9000000wechat0001";
// This, and not the openid, is the identity that outsideUserOfToken reports for WeChat.
constexpr const char* kWeChatUnionId = "u9000000wechat0001";
constexpr const char* kWeChatNickname = "微信用户小王";
constexpr const char* kWeiboUid = "5900000001";
constexpr const char* kWeiboName = "微博用户小李";
constexpr const char* kQQOpenId = "9A0000000000000000000000000000Q1";
constexpr const char* kQQNickname = "QQ用户小张";

// Shared by the route handlers through a shared_ptr, so it lives as long as any of them. The mutex
// guards the sets and the status id.
struct State {
    std::mutex mutex;
    std::set<std::string> wechatCodes;   // issued, not yet used
    std::set<std::string> wechatTokens;  // live access tokens (all of the one user)
    std::set<std::string> weiboTokens;
    std::set<std::string> qqTokens;
    std::set<std::string> weiboTexts;  // statuses posted so far
    // Incremented before use, so the first status gets 4000000000000001. The value starts over
    // with the process.
    int64_t weiboStatusId = 4000000000000000;
    // Not owned. It is set before the routes are registered, and the database must outlive the
    // handlers.
    ServiceDatabase* db = nullptr;  // keeps the tokens across starts

    // A new live token of the service ("wechat", "weibo", "qq"), kept in the
    // data folder so that an application that holds it stays signed in
    // when the stand-in starts again. Called with the mutex held.
    void issued(std::set<std::string>& tokens, const char* service, const std::string& token) {
        // The set serves the checks during this run, the table serves the next start and
        // outsideUserOfToken. Both must be written, or the two views of a token would differ.
        tokens.insert(token);
        db->run("INSERT OR IGNORE INTO outside_tokens(service, token) VALUES (?, ?)", {service, token});
    }
};

// Builds the prefix, 16 random hex digits and 4 digits of a counter, so the first token of a run
// with prefix "QQ" has 22 characters and ends in 0001. Each thread has its own generator, so no
// lock is needed for it; the counter is shared and atomic.
std::string newToken(const char* prefix) {
    static std::atomic<uint64_t> counter{0};
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%016llx%04llx", prefix, static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(++counter & 0xffff));
    return buffer;
}

Reply sharingJson(const Json& body, int status = 200) {
    return Reply{status, "application/sharingJson; charset=utf-8", body.dump()};
}

// WeChat reports errors in the body while the HTTP status stays 200, so a client has to look at
// errcode. QQ works the same way with ret; weiboError below answers with status 400.
Reply wechatError(int code, const std::string& message) {
    return sharingJson({{"errcode", code}, {"errmsg", message}});
}

// The path is echoed in "request" without the local /weibo or /weibo-upload prefix, so callers
// pass the service's own path.
Reply weiboError(const std::string& path, int code, const std::string& message) {
    return sharingJson({{"error", message}, {"error_code", code}, {"request", path}}, 400);
}

Reply qqError(int code, const std::string& message) { return sharingJson({{"ret", code}, {"msg", message}}); }

// The number of characters of a UTF-8 text.
size_t characters(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx, and leaving them out counts one byte
        // per character. "北京" is 6 bytes, 4 of them continuations, so the result is 2.
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

// Keeps one generated JPEG per user in a folder and makes it when it is first asked for. An
// existing file is served as it is, whatever colour is passed.
class Avatars {
public:
    explicit Avatars(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // The JPEG of one of the known users; empty for any other name.
    std::string bytes(const std::string& name, const std::set<std::string>& known, const char* colour) {
        // Only names of our own users come here, so the file name is one safe component.
        if (known.count(name) == 0) return {};
        // Held while ffmpeg runs, so a second request for the same picture waits for the finished
        // file and does not read a partial one.
        std::lock_guard<std::mutex> lock(mutex_);
        auto path = folder_ / (name + ".jpg");
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            std::filesystem::create_directories(folder_, ec);
            std::string error;
            if (!runDemoProgram({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                 std::string("color=c=") + colour + ":s=100x100", "-frames:v", "1", path.string()},
                                error)) {
                // The empty result becomes a 404 in the avatar route, and the next request tries
                // again.
                return {};
            }
        }
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::mutex mutex_;
    std::filesystem::path folder_;
};

// The sign-in runs through three routes: the test route issues a code, access_token trades it for
// a token, and userinfo accepts that token together with the openid.
void installWeChat(ServiceServer& server, const std::shared_ptr<State>& state, const std::string& origin) {
    server.route("GET", "/wechat/test/code", [state](const Call& call) {
        if (call.paramOr("appid") != kWeChatAppId) return wechatError(40013, "invalid appid");
        std::lock_guard<std::mutex> lock(state->mutex);
        std::string code = newToken("wxcode");
        state->wechatCodes.insert(code);
        return sharingJson({{"code", code}});
    });
    server.route("GET", "/wechat/sns/oauth2/access_token", [state](const Call& call) {
        // These checks come before the code is touched, so a request with a wrong appid, secret or
        // grant_type leaves the code usable.
        if (call.paramOr("appid") != kWeChatAppId) return wechatError(40013, "invalid appid");
        if (call.paramOr("secret") != kWeChatAppSecret) return wechatError(40125, "invalid appsecret");
        if (call.paramOr("grant_type") != "authorization_code") return wechatError(40002, "invalid grant_type");
        std::lock_guard<std::mutex> lock(state->mutex);
        // A code serves once.
        if (state->wechatCodes.erase(call.paramOr("code")) == 0) return wechatError(40029, "invalid code");
        std::string token = newToken("wxtoken");
        // Needs the mutex taken above, since it changes the shared set.
        state->issued(state->wechatTokens, "wechat", token);
        return sharingJson({{"access_token", token},
                            {"expires_in", 7200},
                            {"refresh_token", newToken("wxrefresh")},
                            {"openid", kWeChatOpenId},
                            {"scope", "snsapi_userinfo"},
                            {"unionid", kWeChatUnionId}});
    });
    server.route("GET", "/wechat/sns/userinfo", [state, origin](const Call& call) {
        {
            // The lock covers only the lookup; the profile below is built from constants.
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->wechatTokens.count(call.paramOr("access_token")) == 0) {
                return wechatError(40001, "invalid credential, access_token is invalid or not latest");
            }
        }
        if (call.paramOr("openid") != kWeChatOpenId) return wechatError(40003, "invalid openid");
        return sharingJson({{"openid", kWeChatOpenId},
                            {"nickname", kWeChatNickname},
                            {"sex", 1},
                            {"province", "Guangdong"},
                            {"city", "Shenzhen"},
                            {"country", "CN"},
                            {"headimgurl", origin + "/wechat/avatar/" + kWeChatOpenId + ".jpg"},
                            {"privilege", Json::array()},
                            {"unionid", kWeChatUnionId}});
    });
}

// Weibo has no code step here: the test route gives out a token directly. Both posting routes run
// through one shared function, so they apply the same rules.
void installWeibo(ServiceServer& server, const std::shared_ptr<State>& state, const std::string& origin) {
    server.route("GET", "/weibo/test/token", [state](const Call& call) {
        if (call.paramOr("client_id") != kWeiboAppKey) return weiboError("/test/token", 21324, "invalid_client");
        std::lock_guard<std::mutex> lock(state->mutex);
        std::string token = newToken("2.00");
        state->issued(state->weiboTokens, "weibo", token);
        return sharingJson({{"access_token", token}, {"uid", kWeiboUid}, {"expires_in", "157679999"}});
    });
    server.route("GET", "/weibo/2/users/show.json", [state, origin](const Call& call) {
        const char* path = "/2/users/show.json";
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->weiboTokens.count(call.paramOr("access_token")) == 0) {
                return weiboError(path, 21332, "invalid_access_token");
            }
        }
        if (call.paramOr("uid") != kWeiboUid) return weiboError(path, 20003, "User does not exists!");
        // The id is sent both as a number and as text. 5900000001 does not fit in 32 bits, hence
        // stoll.
        return sharingJson({{"id", std::stoll(kWeiboUid)},
                            {"idstr", kWeiboUid},
                            {"screen_name", kWeiboName},
                            {"name", kWeiboName},
                            {"location", "北京"},
                            {"profile_image_url", origin + "/weibo/avatar/" + kWeiboUid + ".jpg"},
                            {"gender", "f"}});
    });
    // The picture is only required to be present; its content is not looked at or stored. The path
    // is used for error replies alone.
    auto status = [state](const Call& call, const std::string& path, bool withPicture) {
        if (call.paramOr("access_token").empty() || call.paramOr("status").empty() ||
            (withPicture && call.files.empty())) {
            return weiboError(path, 10016, "miss required parameter");
        }
        // Held to the end, so the repeat check, the insertion and the new id form one step and two
        // equal posts at the same time cannot both succeed.
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->weiboTokens.count(call.paramOr("access_token")) == 0) {
            return weiboError(path, 21332, "invalid_access_token");
        }
        if (call.paramOr("source") != kWeiboAppKey) return weiboError(path, 21301, "auth faild!");
        const std::string text = call.paramOr("status");
        // Exactly 140 characters are accepted. The limit counts characters and not bytes, so 140
        // Chinese characters pass although they take 420 bytes.
        if (characters(text) > 140) {
            return weiboError(path, 20012, "Text too long, please input text less than 140 characters!");
        }
        // insert() reports false when the text is already there. This check comes last because it
        // records the text: a post refused earlier can be corrected and sent again. The set is
        // shared by both routes, so a text posted without a picture is also refused with one.
        if (!state->weiboTexts.insert(text).second) return weiboError(path, 20019, "Repeated weibo text!");
        const int64_t id = ++state->weiboStatusId;
        return sharingJson({{"created_at", "Sat Dec 12 08:00:00 +0800 2026"},
                            {"id", id},
                            {"idstr", std::to_string(id)},
                            {"text", text},
                            {"source", "QVideo"},
                            {"user", {{"idstr", kWeiboUid}, {"name", kWeiboName}}}});
    };
    server.route("POST", "/weibo/2/statuses/update.json",
                 [status](const Call& call) { return status(call, "/2/statuses/update.json", false); });
    server.route("POST", "/weibo-upload/2/statuses/upload.json",
                 [status](const Call& call) { return status(call, "/2/statuses/upload.json", true); });
}

// As with Weibo, the test route issues the token directly. The profile call then wants the app id,
// a live token and the matching openid, and reports the first that fails.
void installQQ(ServiceServer& server, const std::shared_ptr<State>& state, const std::string& origin) {
    server.route("GET", "/qq/test/token", [state](const Call& call) {
        if (call.paramOr("appid") != kQQAppId) return qqError(100008, "client id is illegal");
        std::lock_guard<std::mutex> lock(state->mutex);
        std::string token = newToken("QQ");
        state->issued(state->qqTokens, "qq", token);
        return sharingJson({{"access_token", token}, {"openid", kQQOpenId}, {"expires_in", "7776000"}});
    });
    server.route("GET", "/qq/user/get_user_info", [state, origin](const Call& call) {
        if (call.paramOr("oauth_consumer_key") != kQQAppId) return qqError(100008, "client id is illegal");
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->qqTokens.count(call.paramOr("access_token")) == 0) {
                return qqError(100016, "access token check failed");
            }
        }
        if (call.paramOr("openid") != kQQOpenId) return qqError(100048, "openid is illegal");
        // One picture serves both size fields of the reply.
        const std::string avatar = origin + "/qq/avatar/" + kQQOpenId + ".jpg";
        return sharingJson({{"ret", 0},
                            {"msg", ""},
                            {"nickname", kQQNickname},
                            {"gender", "男"},
                            {"figureurl_qq_1", avatar},
                            {"figureurl_qq_2", avatar}});
    });
}

}  // namespace

// Prepares the table and loads the kept tokens before any route is registered, so the first
// request already sees the tokens of earlier runs. The database must outlive the server's
// handlers.
void installOutsideSharing(ServiceServer& server, ServiceDatabase& db, const std::filesystem::path& dataDir) {
    auto state = std::make_shared<State>();
    state->db = &db;
    db.exec(
        "CREATE TABLE IF NOT EXISTS outside_tokens(service TEXT NOT NULL, token TEXT NOT NULL, "
        "PRIMARY KEY(service, token))");
    for (const auto& row : db.query("SELECT service, token FROM outside_tokens")) {
        const std::string service = row["service"].get<std::string>();
        // Anything that is not "wechat" or "weibo" lands in the QQ set, so a further service needs
        // a branch of its own here.
        auto& tokens = service == "wechat"  ? state->wechatTokens
                       : service == "weibo" ? state->weiboTokens
                                            : state->qqTokens;
        tokens.insert(row["token"].get<std::string>());
    }
    const std::string origin = server.origin();
    installWeChat(server, state, origin);
    installWeibo(server, state, origin);
    installQQ(server, state, origin);
    // One object serves the three avatar routes, so its lock covers all picture making.
    auto avatars = std::make_shared<Avatars>(dataDir / "outside-avatars");
    struct Service {
        const char* prefix;
        const char* user;
        const char* colour;
    };
    for (const Service& s :
         {Service{"/wechat/avatar/", kWeChatOpenId, "0x2aae67"}, Service{"/weibo/avatar/", kWeiboUid, "0xe6162d"},
          Service{"/qq/avatar/", kQQOpenId, "0x12b7f5"}}) {
        // s is copied because the loop variable is gone by the time a request arrives; its members
        // point to string constants, which stay valid.
        server.routePrefix("GET", s.prefix, [avatars, s](const Call& call) {
            std::string name = call.path.substr(std::string(s.prefix).size());
            // Drops the extension, so "5900000001.jpg" becomes the user name "5900000001". A bare
            // ".jpg" is left alone and then fails as an unknown name.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0) name.resize(name.size() - 4);
            // The set of known names holds just this service's user, so one service's prefix does
            // not serve another's avatar.
            std::string jpeg = avatars->bytes(name, {s.user}, s.colour);
            if (jpeg.empty()) return Reply{404, "text/plain", "no such avatar"};
            return Reply{200, "image/jpeg", jpeg};
        });
    }
}

// Gives the fixed user of the service when the token is in outside_tokens, and an empty string for
// an unknown service, an empty token or one that was not issued for that service. The table must
// exist, so call it after installOutsideSharing.
std::string outsideUserOfToken(ServiceDatabase& db, const std::string& service, const std::string& token) {
    const char* user = service == "wechat"  ? kWeChatUnionId
                       : service == "qq"    ? kQQOpenId
                       : service == "weibo" ? kWeiboUid
                                            : nullptr;
    if (!user || token.empty() ||
        db.scalar("SELECT COUNT(*) FROM outside_tokens WHERE service = ? AND token = ?", {service, token}) == 0) {
        return {};
    }
    return user;
}

}  // namespace qv::service
