/*
 * Answers the messenger's HTTP interface from three SQL tables: users, one-time codes and token
 * pairs. A code issued for a uid is traded in token() for an access and refresh pair, refresh()
 * replaces that pair, and the user calls resolve the access token back to a uid before they
 * answer. OAuth replies are JSON, user module replies are XML documents assembled from escaped
 * fields, and refusals are JSON with an HTTP status. State lives in the database and in the
 * portrait files under the data folder, so the tables must exist before a handler runs.
 */
#include "MessengerPlatform.h"

#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>

// Handed to posix_spawnp in runProgram, so that the child gets this process's environment.
extern char** environ;

namespace qv::service {

namespace {

const char* kXmlType = "text/xml; charset=utf-8";
const char* kJsonType = "application/json; charset=utf-8";

// Whole seconds since the epoch on the wall clock. Code and token times are stored and compared in
// this unit, and the stored times stay meaningful across a restart because the clock is not tied
// to the process.
int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Returns two lower-case digits per byte asked for, so 8 gives a 16-character code and 16 gives a
// 32-character token.
std::string randomHex(size_t bytes) {
    static std::mutex mutex;
    static std::mt19937_64 engine{std::random_device{}()};
    // The engine is shared by the threads that call this, and drawing a number changes its state,
    // so the draws are serialised.
    std::lock_guard<std::mutex> lock(mutex);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        auto b = static_cast<unsigned>(engine() & 0xFF);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// An MD5 digest is 16 bytes, so the result has 32 characters; a byte 0xAF becomes "AF". Callers
// compare the result as plain text, so a client_secret in lower case does not match.
std::string md5Upper(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 15]);
    }
    return out;
}

std::string base64(const std::string& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The cast to uint8_t comes first because char may be signed: a byte such as 0xFF would
        // otherwise widen to a value with all upper bits set and spoil the group. With it g stays
        // below 2^24, so g >> 18 is at most 63 and needs no mask.
        uint32_t g =
            (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
        out += {alphabet[g >> 18], alphabet[(g >> 12) & 63], alphabet[(g >> 6) & 63], alphabet[g & 63]};
    }
    // One or two bytes may remain after the full groups of three. A single "M" (0x4D) gives g =
    // 0x4D0000, indexes 19 and 16, and so "TQ=="; two bytes give three letters and one "=". Empty
    // input gives an empty string.
    if (bytes.size() - i == 1) {
        uint32_t g = uint32_t(uint8_t(bytes[i])) << 16;
        out += {alphabet[g >> 18], alphabet[(g >> 12) & 63], '=', '='};
    } else if (bytes.size() - i == 2) {
        uint32_t g = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8);
        out += {alphabet[g >> 18], alphabet[(g >> 12) & 63], alphabet[(g >> 6) & 63], '='};
    }
    return out;
}

// Makes text fit for element content and double-quoted attributes. The apostrophe passes
// unchanged, so do not put the result in a single-quoted attribute.
std::string xmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// Decodes the five named entities in one pass, so text is never decoded twice: "&amp;lt;" becomes
// "&lt;" and not "<". Anything else that starts with "&", such as a numeric reference, is copied
// as it stands.
std::string xmlUnescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            static const std::pair<const char*, char> entities[] = {
                {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
            bool matched = false;
            for (const auto& [name, c] : entities) {
                if (text.compare(i, std::strlen(name), name) == 0) {
                    out.push_back(c);
                    // Stops on the entity's last character, because the loop's own ++i then steps
                    // past it.
                    i += std::strlen(name) - 1;
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// The text of the first element of that name in a request document.
std::string elementText(const std::string& document, const std::string& name) {
    // The tag is matched literally, so an element written with attributes is not found. A missing
    // element, a missing end tag and an empty element all give an empty string, which callers
    // treat as absent.
    const std::string open = "<" + name + ">";
    auto start = document.find(open);
    if (start == std::string::npos) return {};
    start += open.size();
    auto end = document.find("</" + name + ">", start);
    if (end == std::string::npos) return {};
    return xmlUnescape(document.substr(start, end - start));
}

// Escapes the value but not the name, so names must be literals from the code.
std::string field(const char* name, const std::string& value) {
    return std::string("<") + name + ">" + xmlEscape(value) + "</" + name + ">";
}

// The inner text goes in unescaped, so it must already be markup, with its values passed through
// field().
Reply xml(const std::string& inner) {
    Reply r;
    r.contentType = kXmlType;
    r.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + inner + "\n";
    return r;
}

Reply json(const Json& value) {
    Reply r;
    r.contentType = kJsonType;
    // The default error handler of dump() throws on invalid UTF-8. Replies can echo request text,
    // such as the state in singleSignOn, so bad bytes are replaced instead.
    r.body = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return r;
}

Reply refusal(int status, const std::string& message) {
    Reply r = json(Json{{"error", message}});
    r.status = status;
    return r;
}

// Runs a program found on PATH, without a shell, and blocks until it ends. The list must hold at
// least the program name. True means a normal exit with status 0; a failed start, a signal or
// another exit status gives false.
bool runProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // argv needs writable character pointers, which the const argument cannot give. The copy must
    // stay alive and unchanged while argv points into it.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // Waiting also reaps the child, which would otherwise remain as a zombie process.
    if (waitpid(pid, &status, 0) < 0) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One seeded row of messenger_users. The initialisers of kUsers rely on the order of these fields.
struct MessengerUser {
    const char* uid;
    const char* nickname;
    const char* quelmoid;
    const char* mobileno;
    const char* sex;
    const char* localname;
    // Written as 0xRRGGBB and passed unchanged to ffmpeg as the fill colour of the portrait.
    const char* colour;
};

const MessengerUser kUsers[] = {
    {"600000001", "林小影", "880001", "13800000001", "1", "北京", "0x3b7dd8"},
    {"600000002", "Quinn", "880002", "13800000002", "2", "上海", "0xd85a3b"},
};

}  // namespace

// Creates the tables and seeds the users, so the object can serve as soon as it is built.
MessengerPlatform::MessengerPlatform(ServiceDatabase& db, std::filesystem::path dataDir)
    : db_(db), keys_(db), dataDir_(std::move(dataDir)) {
    db_.exec(
        "CREATE TABLE IF NOT EXISTS messenger_users (uid TEXT PRIMARY KEY, nickname TEXT, quelmoid TEXT, "
        "mobileno TEXT, sex TEXT, localname TEXT, usertype TEXT, colour TEXT);"
        "CREATE TABLE IF NOT EXISTS messenger_codes (code TEXT PRIMARY KEY, uid TEXT, issued INTEGER, used INTEGER);"
        "CREATE TABLE IF NOT EXISTS messenger_tokens (access TEXT PRIMARY KEY, refresh TEXT, uid TEXT, client TEXT, "
        "issued INTEGER, expires INTEGER, revoked INTEGER DEFAULT 0);");
    for (const auto& u : kUsers) {
        // OR IGNORE keeps a row that an earlier run left under the same uid, so changing kUsers
        // does not update an existing database.
        db_.run(
            "INSERT OR IGNORE INTO messenger_users (uid, nickname, quelmoid, mobileno, sex, localname, usertype, "
            "colour) VALUES (?, ?, ?, ?, ?, ?, '1', ?)",
            {u.uid, u.nickname, u.quelmoid, u.mobileno, u.sex, u.localname, u.colour});
    }
}

// The handlers hold a bare this pointer, so the object must outlive the server's use of them.
// Several paths share one method and differ only in the arguments fixed here.
void MessengerPlatform::install(ServiceServer& server) {
    const std::string base = "/messenger/";
    // Captures base and server by reference, which is fine because it is called only while
    // install() runs; the handlers themselves do not refer to either.
    auto post = [&](const std::string& path, Handler h) { server.route("POST", base + path, std::move(h)); };
    post("oms-oauth2/auth/oauth2/token", [this](const Call& c) { return token(c); });
    post("oms-oauth2/auth/oauth2/token.json", [this](const Call& c) { return refresh(c); });
    post("oms-oauth2/auth/oauth2/verifytoken", [this](const Call& c) { return verifyToken(c); });
    post("oms-oauth2/auth/oauth2/verifygame", [this](const Call& c) { return verifyGame(c); });
    post("auth/oauth2/singlesignon", [this](const Call& c) { return singleSignOn(c); });
    server.route("GET", base + "auth/oauth2/authz", [this](const Call& c) { return authorizationPage(c); });
    server.route("GET", base + "gms_interface/v1/usermodule/getUserInfo.xml",
                 [this](const Call& c) { return userInfo(c); });
    post("gms_interface/v1/usermodule/getportrait.xml", [this](const Call& c) { return portrait(c); });
    // The two flags choose the extra fields: the first adds quelmoid and mobileno, the second adds
    // play. The three friends routes below differ in nothing else.
    post("gms_interface/v1/usermodule/getFriends.xml", [this](const Call& c) { return friends(c, false, false); });
    post("gms_interface/v1/usermodule/getfriendsportrait.xml", [this](const Call& c) { return friendsPortrait(c); });
    post("v1/usermodule/getGamesFriends.xml", [this](const Call& c) { return friends(c, true, false); });
    post("v1/usermodule/getFriendsByGames.xml", [this](const Call& c) { return friends(c, true, true); });
    post("v1/usermodule/uploadBill.xml", [this](const Call& c) { return result(c, "config", "uploadBill"); });
    // A message to a friend and a moment are sent once per Idempotency-Key
    // of the sending user.
    auto sendOnce = [this](const Call& c) {
        // The user is resolved before once() is reached, because the uid is part of the scope
        // under which the key is remembered. The same key from two users therefore does not
        // collide.
        const std::string user = userOfToken(elementText(c.body, "accessToken"));
        if (user.empty()) return refusal(401, "the token is not live");
        return keys_.once(c, "messenger:" + user, [&] { return result(c, "message", ""); });
    };
    post("gms_interface/v1/usermodule/sendFaeMessage.xml", sendOnce);
    post("gms_interface/usermodule/shareMoments.xml", sendOnce);
    // Acknowledged without looking at the document, so a log is accepted even without a live
    // token.
    post("gms_interface/usermodule/interfacelog.xml",
         [](const Call&) { return xml("<config><errcode>0</errcode></config>"); });
    post("v1/game/reportIntegral.xml", [this](const Call& c) { return result(c, "config", ""); });
    post("v1/game/getranklist.xml", [this](const Call& c) { return result(c, "config", ""); });
    post("v1/usermodule/getplaygamers.xml", [this](const Call& c) { return result(c, "config", ""); });
    server.route("GET", base + "test/code", [this](const Call& c) { return testCode(c); });
    installOAuthPages(server);
    server.route("GET", "/download/d/download.jsp", [this](const Call& c) { return downloadPage(c); });
}

// Stores a fresh code as unused with its time of issue. The caller must have checked that the uid
// exists, since nothing is checked here.
std::string MessengerPlatform::issueCode(const std::string& uid) {
    std::string code = randomHex(8);
    db_.run("INSERT INTO messenger_codes (code, uid, issued, used) VALUES (?, ?, ?, 0)", {code, uid, nowSeconds()});
    return code;
}

// Writes the pair as one row, so revoking that row ends both the access and the refresh token. The
// expiry is stored as an absolute time: a pair issued at 1000 gets expires = 8200.
Json MessengerPlatform::issueTokens(const std::string& uid, const std::string& clientId) {
    std::string access = randomHex(16);
    std::string refresh = randomHex(16);
    int64_t now = nowSeconds();
    db_.run("INSERT INTO messenger_tokens (access, refresh, uid, client, issued, expires) VALUES (?, ?, ?, ?, ?, ?)",
            {access, refresh, uid, clientId, now, now + kTokenLifetimeSeconds});
    return Json{
        {"access_token", access}, {"refresh_token", refresh}, {"expires_in", kTokenLifetimeSeconds}, {"uid", uid}};
}

std::string MessengerPlatform::userOfToken(const std::string& accessToken) {
    return messengerUserOfToken(db_, accessToken);
}

std::string messengerUserOfToken(ServiceDatabase& db, const std::string& accessToken) {
    // An empty string is how callers see a missing parameter or element, so it is answered without
    // a query.
    if (accessToken.empty()) return {};
    // The comparison is strict, so a token with expires = 8200 is live at 8199 and dead at 8200.
    // Unknown, revoked and expired tokens all give the same empty result.
    auto row = db.one("SELECT uid FROM messenger_tokens WHERE access = ? AND revoked = 0 AND expires > ?",
                      {accessToken, nowSeconds()});
    return row ? (*row)["uid"].get<std::string>() : std::string();
}

std::string messengerMobileOf(ServiceDatabase& db, const std::string& uid) {
    auto row = db.one("SELECT mobileno FROM messenger_users WHERE uid = ?", {uid});
    // A NULL column is not a string in the row's JSON, so it is answered like an unknown user.
    return row && (*row)["mobileno"].is_string() ? (*row)["mobileno"].get<std::string>() : std::string();
}

// Serves two grants on one path. The client is checked first for both; revocation then returns
// early, and what follows belongs to the code exchange alone.
Reply MessengerPlatform::token(const Call& call) {
    const std::string grant = call.paramOr("grant_type");
    const std::string client = call.paramOr("client_id");
    if (client != kClientId) return refusal(401, "unknown client_id");
    if (grant == "invalid_token") {
        const std::string token = call.paramOr("invalid_token");
        if (token.empty()) return refusal(400, "invalid_token is missing");
        // Only a live token can be revoked, so a second revocation of the same token gets 401.
        if (userOfToken(token).empty()) return refusal(401, "no such live token");
        db_.run("UPDATE messenger_tokens SET revoked = 1 WHERE access = ?", {token});
        return json(Json{{"result", "revoked"}});
    }
    if (grant != "authorization_code") return refusal(400, "grant_type must be authorization_code or invalid_token");
    const std::string state = call.paramOr("state");
    const std::string code = call.paramOr("code");
    if (state.empty() || code.empty()) return refusal(400, "state and code are needed");
    // The client proves that it knows the key without sending it. The digest covers the state, so
    // a secret computed for one state does not fit another.
    if (call.paramOr("client_secret") != md5Upper(std::string(kClientKey) + state)) {
        return refusal(401, "client_secret does not match");
    }
    auto row = db_.one("SELECT uid, issued, used FROM messenger_codes WHERE code = ?", {code});
    // The order matters: the row is read only once it is known to exist. A code issued at 1000 is
    // still accepted at 1600 and refused from 1601.
    if (!row || (*row)["used"].get<int64_t>() != 0 ||
        (*row)["issued"].get<int64_t>() + kCodeLifetimeSeconds < nowSeconds()) {
        return refusal(401, "the code is unknown, used or expired");
    }
    // The code is spent before the tokens are made, so a failure in issueTokens cannot leave it
    // usable again. The refusals above return earlier and leave the code unspent.
    db_.run("UPDATE messenger_codes SET used = 1 WHERE code = ?", {code});
    return json(issueTokens((*row)["uid"].get<std::string>(), client));
}

// Trades a refresh token for a new pair, with the same client and secret checks as the code
// exchange.
Reply MessengerPlatform::refresh(const Call& call) {
    if (call.paramOr("grant_type") != "refresh_token") return refusal(400, "grant_type must be refresh_token");
    const std::string client = call.paramOr("client_id");
    if (client != kClientId) return refusal(401, "unknown client_id");
    const std::string state = call.paramOr("state");
    const std::string refreshToken = call.paramOr("refresh_token");
    if (state.empty() || refreshToken.empty()) return refusal(400, "state and refresh_token are needed");
    if (call.paramOr("client_secret") != md5Upper(std::string(kClientKey) + state)) {
        return refusal(401, "client_secret does not match");
    }
    // The expiry is deliberately not part of this condition: a refresh token still works after its
    // access token has run out, until the row is revoked.
    auto row = db_.one("SELECT access, uid FROM messenger_tokens WHERE refresh = ? AND revoked = 0", {refreshToken});
    if (!row) return refusal(401, "no such refresh token");
    // Revoking the row by its access token also retires the refresh token just presented, so each
    // refresh token serves once and the client must keep the new one.
    db_.run("UPDATE messenger_tokens SET revoked = 1 WHERE access = ?", {(*row)["access"]});
    return json(issueTokens((*row)["uid"].get<std::string>(), client));
}

Reply MessengerPlatform::verifyToken(const Call& call) {
    if (userOfToken(call.paramOr("accesstoken")).empty()) return refusal(401, "the token is not live");
    return json(Json{{"result", "ok"}});
}

Reply MessengerPlatform::verifyGame(const Call& call) {
    if (call.paramOr("client_id") != kClientId) return refusal(401, "unknown client_id");
    return json(Json{{"result", "ok"}});
}

// Issues a code for a user named by uid, to be exchanged in token(). The state is handed back
// unchanged so that the client can match the answer to its request.
Reply MessengerPlatform::singleSignOn(const Call& call) {
    if (call.paramOr("client_id") != kClientId) return refusal(401, "unknown client_id");
    const std::string uid = call.paramOr("userid");
    if (!db_.one("SELECT uid FROM messenger_users WHERE uid = ?", {uid})) return refusal(404, "no such user");
    return json(Json{{"code", issueCode(uid)}, {"state", call.paramOr("state")}});
}

Reply MessengerPlatform::authorizationPage(const Call& call) {
    if (call.paramOr("client_id") != kClientId) return refusal(401, "unknown client_id");
    Reply r;
    r.contentType = "text/html; charset=utf-8";
    r.body =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Authorise</title></head><body>"
        "<h1>Authorise " +
        xmlEscape(call.paramOr("client_id")) + "</h1></body></html>\n";
    return r;
}

// Unlike the POSTed calls, this one takes the token from the access_token parameter and not from
// an XML document.
Reply MessengerPlatform::userInfo(const Call& call) {
    std::string uid = userOfToken(call.paramOr("access_token"));
    if (uid.empty()) return refusal(401, "the token is not live");
    auto u = db_.one("SELECT * FROM messenger_users WHERE uid = ?", {uid});
    if (!u) return refusal(404, "no such user");
    // A NULL column becomes an empty string, so the element is still present in the reply and the
    // document keeps its shape.
    auto text = [&](const char* key) { return (*u)[key].is_string() ? (*u)[key].get<std::string>() : std::string(); };
    return xml("<config><data>" + field("userid", uid) + field("nickname", text("nickname")) +
               field("usertype", text("usertype")) + field("quelmoid", text("quelmoid")) +
               field("localname", text("localname")) + field("sex", text("sex")) + field("mobileno", text("mobileno")) +
               "</data></config>");
}

// The file is the cache: once it exists it is served as it is, so a changed colour shows only
// after the file is removed. An unknown uid, a failed ffmpeg run and an unreadable file all give
// an empty string.
std::string MessengerPlatform::portraitBytes(const std::string& uid) {
    auto row = db_.one("SELECT colour FROM messenger_users WHERE uid = ?", {uid});
    // This must stay ahead of the path below. Ids from friendsPortrait come straight from the
    // request, and only one that matches a stored uid may become part of a file name.
    if (!row) return {};
    // uid comes from our own table (digits), so it is one safe name.
    auto path = dataDir_ / "messenger" / ("portrait-" + uid + ".jpg");
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        // Errors are not examined here: without the folder ffmpeg cannot write its output, and the
        // call below reports the failure.
        std::filesystem::create_directories(path.parent_path(), ec);
        std::string colour = (*row)["colour"].is_string() ? (*row)["colour"].get<std::string>() : "0x808080";
        // The lavfi colour source has no natural end, so the limit of one frame is what makes
        // ffmpeg stop.
        if (!runProgram({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                         "color=c=" + colour + ":s=64x64", "-frames:v", "1", path.string()})) {
            return {};
        }
    }
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The JPEG travels as base64 text, because raw bytes cannot stand in an XML document.
Reply MessengerPlatform::portrait(const Call& call) {
    std::string uid = userOfToken(elementText(call.body, "accessToken"));
    if (uid.empty()) return refusal(401, "the token is not live");
    std::string jpeg = portraitBytes(uid);
    if (jpeg.empty()) return refusal(500, "the portrait could not be made");
    return xml("<config><data>" + field("portraitStream", base64(jpeg)) + field("portraitType", "image/jpeg") +
               "</data></config>");
}

// Every other user in the table counts as a friend. With just the two seeded users, 600000001 gets
// one data element, for 600000002, and the reverse.
Reply MessengerPlatform::friends(const Call& call, bool games, bool play) {
    std::string uid = userOfToken(elementText(call.body, "accessToken"));
    if (uid.empty()) return refusal(401, "the token is not live");
    std::string inner;
    for (auto& u : db_.query("SELECT * FROM messenger_users WHERE uid <> ? ORDER BY uid", {uid})) {
        inner += "<data>" + field("userid", u["uid"].get<std::string>()) +
                 field("nickname", u["nickname"].get<std::string>()) +
                 field("localname", u["localname"].get<std::string>());
        if (games) {
            inner += field("quelmoid", u["quelmoid"].get<std::string>()) +
                     field("mobileno", u["mobileno"].get<std::string>());
        }
        if (play) inner += field("play", "1");
        inner += "</data>";
    }
    return xml("<config><friends>" + inner + "</friends></config>");
}

// Takes a comma-separated list of ids and answers with one data element per portrait, in the order
// asked.
Reply MessengerPlatform::friendsPortrait(const Call& call) {
    std::string uid = userOfToken(elementText(call.body, "accessToken"));
    if (uid.empty()) return refusal(401, "the token is not live");
    std::string inner;
    std::stringstream ids(elementText(call.body, "friendsUid"));
    std::string id;
    while (std::getline(ids, id, ',')) {
        std::string jpeg = portraitBytes(id);
        // An id without a portrait is left out and does not fail the whole request. From
        // "600000002,,7" with only the seeded users, just the first is answered; spaces are not
        // trimmed, so " 600000002" would be skipped too.
        if (jpeg.empty()) continue;
        inner += "<data>" + field("uid", id) + field("portraitStream", base64(jpeg)) +
                 field("portraitType", "image/jpeg") + "</data>";
    }
    return xml("<config><datas>" + inner + "</datas></config>");
}

// The common success reply for calls whose content is not kept. An empty wrapper puts the fields
// directly under the root, as in <message><errcode>0</errcode><errdesc>ok</errdesc></message>; a
// wrapper adds its own element and a data element around them.
Reply MessengerPlatform::result(const Call& call, const std::string& root, const std::string& wrapper) {
    if (userOfToken(elementText(call.body, "accessToken")).empty()) return refusal(401, "the token is not live");
    std::string fields = field("errcode", "0") + field("errdesc", "ok");
    // The bill's sn is echoed so that the sender can tell which bill was accepted.
    if (wrapper == "uploadBill") fields += field("sn", elementText(call.body, "sn"));
    std::string inner = wrapper.empty() ? fields : "<" + wrapper + "><data>" + fields + "</data></" + wrapper + ">";
    return xml("<" + root + ">" + inner + "</" + root + ">");
}

// Gives a test a code without any login. The uid is checked here because issueCode would store any
// value.
Reply MessengerPlatform::testCode(const Call& call) {
    const std::string uid = call.paramOr("uid");
    if (uid.empty()) return refusal(400, "uid is needed");
    if (!db_.one("SELECT uid FROM messenger_users WHERE uid = ?", {uid})) return refusal(404, "no such messenger user");
    return json(Json{{"code", issueCode(uid)}, {"uid", uid}});
}

Reply MessengerPlatform::downloadPage(const Call&) {
    Reply r;
    r.contentType = "text/html; charset=utf-8";
    r.body =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Messenger</title></head>"
        "<body><h1>Messenger</h1><p>Install the messenger application to sign in and share.</p></body></html>\n";
    return r;
}

void installMessengerPlatform(ServiceServer& server, ServiceDatabase& db, const std::filesystem::path& dataDir) {
    // Lives as long as the process, like the server that calls into it.
    static std::unique_ptr<MessengerPlatform> platform;
    // Call this once per process. The handlers keep the object's address, and assigning a new
    // object here destroys the earlier one.
    platform = std::make_unique<MessengerPlatform>(db, dataDir);
    platform->install(server);
}

}  // namespace qv::service
