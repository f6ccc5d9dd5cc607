/*
 * Sends the open platform's requests and hands their replies to the callbacks registered for the
 * request state. A request call first records target, state and actions through initWithTarget,
 * then builds an address and perhaps an XML body, and send passes the request to the HTTP client
 * tagged with the record's serial. The reply comes back through takeRecord, which drops it if the
 * record was removed or replaced meanwhile, and then goes to the finished or failed action. So one
 * request per state can be answered at a time, and the same state number selects the parser in
 * ModelFactory.
 */
#include "app/messenger/ProtoEngine.h"

#include "app/core/StringMD5Addition.h"
#include "app/core/Utf16Text.h"
#include "app/messenger/MessengerXml.h"
#include "app/messenger/ModelFactory.h"
#include "app/messenger/TokenData.h"
#include "platform/base/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpResponseSerializer.h"
#include "platform/net/ServiceHosts.h"
#include "platform/net/UrlEncoding.h"

namespace qv {

namespace {

using messenger_xml::Element;

constexpr double kFormTimeout = 60.0;
constexpr double kXmlTimeout = 60.0;
// A GET gives up after a sixth of the time a POST is allowed.
constexpr double kGetTimeout = 10.0;
constexpr const char* kFormType = "application/x-www-form-urlencoded";
constexpr const char* kFormTypeUtf8 = "application/x-www-form-urlencoded; charset=utf-8";

// The comma is written before every item but the first, so "12" and "15" become "12,15", a single
// item stands alone and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ",";
        out += items[i];
    }
    return out;
}

// The XML requests below place this element first in their document, except
// interfaceLogToServerWithType, which sends no access token.
Element userElement(const std::string& accessToken) {
    return Element::node("user", {Element::leaf("accessToken", accessToken)});
}

}  // namespace

// The table is indexed by the state number itself, so its order must follow the numeric values of
// the states: slot 0 is a filler and slot 16 the last entry. A new state needs both a name here
// and a wider range check below.
const char* reqStateName(int64_t state) {
    static constexpr const char* names[] = {"",
                                            "R_SSOLOGIN",
                                            "R_SSOLOGOUT",
                                            "R_GETTOKEN",
                                            "R_REFRESHTOKEN",
                                            "R_USERINFO",
                                            "R_GETPORTRAIT",
                                            "R_GETFRIENDS",
                                            "R_GETFRIENDPORTRAIT",
                                            "R_VERIFY",
                                            "R_VERIFYTOKEN",
                                            "R_GETGAMESFRIENDS",
                                            "R_GETFRIENDSBYGAMES",
                                            "R_UPLOADBILL",
                                            "R_SENDFAEMESSGAE",
                                            "R_SHAREMEMONTS",
                                            "R_INTERFACELOG"};
    // A state outside 1 to 16 gives an empty string instead of an index past the table. The result
    // is never null, so didFailed can append it to a string directly.
    return state >= 1 && state <= 16 ? names[state] : "";
}

// Empty input gives an empty string, not the digest of an empty message, so hashing nothing ends
// as no hex digits at all.
std::string MD5Digest(std::string_view data) { return data.empty() ? std::string() : md5Bytes(data); }

// Writes two uppercase digits per byte, so a 16-byte MD5 digest becomes 32 characters.
std::string binToHexWithData(std::string_view data) { return hexDigits(data, HexCase::Upper); }

namespace {
std::unique_ptr<ProtoEngine>& sharedEngine() {
    // The holder is allocated once and not freed, so destructors run at exit cannot take the
    // engine away from other statics. The unique_ptr inside it can still be emptied and filled
    // again.
    static auto* engine = new std::unique_ptr<ProtoEngine>();  // lives until the process ends
    return *engine;
}
}  // namespace

// The engine is made on first use from the hosts in force at that moment, and a later change of
// host has no effect on it until resetSharedInstance drops it. The returned reference dies with
// that reset, so fetch it anew instead of keeping it.
ProtoEngine& ProtoEngine::sharedInstance() {
    auto& engine = sharedEngine();
    if (!engine) {
        ServiceHosts hosts = ServiceHosts::current();
        engine = std::make_unique<ProtoEngine>(hosts.messengerPlatformBase(), hosts.certificateAuthorityFile());
    }
    return *engine;
}

// Dropping the engine also drops its records and invalidates its handles, so requests still in
// flight end without a callback. The next sharedInstance call builds a new engine.
void ProtoEngine::resetSharedInstance() { sharedEngine().reset(); }

// Trailing slashes are stripped because urlFor puts its own slash between base and path: a base
// ending in "/api//" is kept as "/api", and one made only of slashes becomes empty.
ProtoEngine::ProtoEngine(std::string baseUrl, std::string caFile)
    : baseUrl_(std::move(baseUrl)), client_(std::make_unique<HttpClient>()) {
    while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
    client_->setResponseSerializer(HttpResponseSerializer::bounded());
    // With no file given, the client keeps its own certificate settings.
    if (!caFile.empty()) client_->setCertificateAuthorityFile(std::move(caFile));
}

// The body runs before the members are destroyed, so a completion fired while client_ is being
// torn down already finds a null handle.
ProtoEngine::~ProtoEngine() {
    // Replies still on their way find nothing once this begins to go.
    handles_.invalidateHandles();
}

// Hashes the key directly followed by the state, with no separator: key "K1" and state "s7" hash
// "K1s7", giving 32 uppercase hex digits. The order matters, and the request must carry the same
// state that was hashed. If both are empty the secret is empty too.
std::string ProtoEngine::clientSecret(std::string_view appKey, std::string_view state) {
    std::string text(appKey);
    text += state;
    return binToHexWithData(MD5Digest(text));
}

// Registers the callbacks of a request under its state and makes it the current one. A second call
// with the same state replaces the first record, so only the newer request can still be answered.
void ProtoEngine::initWithTarget(std::shared_ptr<void> target, int64_t reqState, ResponseAction finishedAction,
                                 ResponseAction failedAction) {
    ReqInfoData record;
    record.delegate = target;
    record.reqState = reqState;
    record.finishedAction = finishedAction;
    record.failedAction = failedAction;
    // The serial tells apart two requests of one state. If the first got 7 and the second 8, the
    // reply carrying 7 finds 8 in the record and is dropped by takeRecord.
    record.serial = ++nextSerial_;
    mDictRequest_[std::to_string(reqState)] = std::move(record);
    // The record took copies above, so the arguments can be moved from only here; moving them
    // earlier would leave the record without target or actions.
    delegate_ = std::move(target);
    reqState_ = reqState;
    finishedAction_ = std::move(finishedAction);
    failedAction_ = std::move(failedAction);
}

// Makes the recorded request of this state the current one without consuming its record. When
// there is none it returns false and the current fields keep their old values.
bool ProtoEngine::getCurRequstDataWithState(int64_t reqState) {
    auto it = mDictRequest_.find(std::to_string(reqState));
    if (it == mDictRequest_.end()) return false;
    delegate_ = it->second.delegate;
    reqState_ = it->second.reqState;
    finishedAction_ = it->second.finishedAction;
    failedAction_ = it->second.failedAction;
    return true;
}

// Resets only the current-request fields; the records in mDictRequest_ stay and can still be
// answered.
void ProtoEngine::clearCurrent() {
    delegate_.reset();
    reqState_ = 0;
    finishedAction_ = nullptr;
    failedAction_ = nullptr;
}

// Forgets the request instead of stopping the transfer: its reply may still arrive, but takeRecord
// then finds no record and neither action runs. The current fields are cleared only if they belong
// to this state.
void ProtoEngine::removeReqWithState(int64_t reqState) {
    mDictRequest_.erase(std::to_string(reqState));
    if (reqState == reqState_) clearCurrent();
}

// As with removeReqWithState, replies to requests already sent are ignored when they come, and no
// failed action is called to announce the cancel.
void ProtoEngine::cancelAllRequest() {
    mDictRequest_.clear();
    clearCurrent();
}

// The value comes first and the key second. Headers pile up in call order, and a repeated key is
// queued again instead of replacing the earlier entry.
void ProtoEngine::addHeadValue(const std::string& value, const std::string& key) {
    headerList_.push_back(HeadInfo{key, value});
}

// Moves the queue onto one request and empties it, so a queued header goes out once. Only postForm
// and postWithUrl call this; a GET leaves the queue for the next POST.
void ProtoEngine::takeQueuedHeaders(HttpRequest& request) {
    for (const auto& header : headerList_) request.headers.add(header.key, header.value);
    headerList_.clear();
}

// Joins base, path and query. It adds no "?" itself, so a path used with a query must end in one,
// as those below do. Pairs keep their order: ("a", "1") and ("b", "2") after "token?" give
// "token?a=1&b=2". An empty query leaves just the address.
std::string ProtoEngine::urlFor(const std::string& path, const Query& query) const {
    std::string url = baseUrl_ + "/" + path;
    for (size_t i = 0; i < query.size(); ++i) {
        if (i) url += "&";
        url += query[i].first;
        url += "=";
        // Only the value is encoded, which keeps an "&" or "=" inside it from being read as a
        // separator. Keys are written as they stand, so they must be plain names.
        url += percentEncode(query[i].second);
    }
    return url;
}

// The body is empty although the content type names a form: the parameters already sit in the
// query of the address that urlFor built.
void ProtoEngine::postForm(const std::string& url, const std::string& contentType, int64_t reqState) {
    HttpRequest request = HttpRequest::raw("POST", url, std::string(), contentType);
    request.timeoutInterval = kFormTimeout;
    takeQueuedHeaders(request);
    logMessage(LogLevel::Debug, "messenger POST " + url + " (" + contentType + ")");
    send(std::move(request), reqState);
}

// The body must be the finished XML text, as requestBody returns it; it is sent unchanged.
void ProtoEngine::postWithUrl(const std::string& url, const std::string& body, int64_t reqState) {
    HttpRequest request = HttpRequest::raw("POST", url, body, "text/xml");
    request.timeoutInterval = kXmlTimeout;
    takeQueuedHeaders(request);
    logMessage(LogLevel::Debug, "messenger POST " + url + " body=" + body);
    send(std::move(request), reqState);
}

// The address must already be encoded, as urlFor leaves it. Headers queued with addHeadValue are
// not added here.
void ProtoEngine::getWithUrl(const std::string& url, int64_t reqState) {
    HttpRequest request = HttpRequest::get(url);
    request.timeoutInterval = kGetTimeout;
    logMessage(LogLevel::Debug, "messenger GET " + url);
    send(std::move(request), reqState);
}

// Differs from getWithUrl only in writing no log line for the address.
void ProtoEngine::getWithUrlEncode(const std::string& url, int64_t reqState) {
    HttpRequest request = HttpRequest::get(url);
    request.timeoutInterval = kGetTimeout;
    send(std::move(request), reqState);
}

// Expects the request to be registered first, because the serial is read from the record now and
// compared again when the reply comes. Without a record it is 0, a value no registration is given
// as the counter is raised before use.
void ProtoEngine::send(HttpRequest request, int64_t reqState) {
    auto it = mDictRequest_.find(std::to_string(reqState));
    uint64_t serial = it == mDictRequest_.end() ? 0 : it->second.serial;
    // The reply comes back on the main thread (the client's completions).
    client_->enqueue(std::move(request), [handle = handles_.handle(), serial, reqState](const HttpResult& result) {
        ProtoEngine* self = handle.get();
        if (!self) return;
        // A status the serializer refused is still a reply; anything else
        // that failed (no reply, or one cut short) is a transport failure.
        if (result.response.statusCode != 0 &&
            (!result.error || result.error.code == NetErrorCode::BadServerResponse)) {
            // A 404 that the serializer refused goes this way and becomes an error with code 404
            // in didFinished. A timeout with status 0 goes to didFailed, and so does a reply that
            // began with status 200 but broke off.
            self->didFinished(serial, reqState, result);
        } else {
            self->didFailed(serial, reqState, result);
        }
    });
}

// Copies the record out and makes it current, but leaves it in the map; the caller erases it
// before running an action. On false, neither the output record nor the current fields have
// changed.
bool ProtoEngine::takeRecord(uint64_t serial, int64_t reqState, ReqInfoData& record) {
    auto it = mDictRequest_.find(std::to_string(reqState));
    // No record means the request was cancelled or already answered; another serial means a newer
    // request of the same state has taken its place.
    if (it == mDictRequest_.end() || it->second.serial != serial) return false;
    record = it->second;
    delegate_ = record.delegate;
    reqState_ = record.reqState;
    finishedAction_ = record.finishedAction;
    failedAction_ = record.failedAction;
    return true;
}

void ProtoEngine::didFinished(uint64_t serial, int64_t reqState, const HttpResult& result) {
    // A local copy keeps the action alive while it runs, since the map entry that held it is
    // erased first.
    ReqInfoData record;
    if (!takeRecord(serial, reqState, record)) return;
    const std::string& body = result.response.body;
    // A body that is not valid UTF-8 is treated as empty text instead of ending the request, so a
    // 200 still goes through the factory. The view points into the result's body and is valid only
    // during this call.
    std::string_view text = isValidUtf8(body) ? std::string_view(body) : std::string_view();
    logMessage(LogLevel::Debug, std::to_string(result.response.statusCode) + ", responseStr=" + std::string(text));
    // Forgotten before the action runs, so the action may send a new
    // request of the same state.
    mDictRequest_.erase(std::to_string(reqState));
    // Only exactly 200 counts as success; a 201 or 204 ends in the failed action below.
    if (result.response.statusCode == 200) {
        // For the token states this call may write the token file, so the stored token is already
        // up to date when the action runs.
        auto response = ModelFactory::CreateParserObjectWithObject(text, reqState);
        if (reqState == R_GETTOKEN || reqState == R_REFRESHTOKEN) {
            // The cast also copes with a null response, giving a null token that the next test
            // catches.
            auto token = std::dynamic_pointer_cast<TokenData>(response);
            if (!token || token->accessToken.empty()) {
                auto error = std::make_shared<BaseParser>();
                // The HTTP exchange itself succeeded, so the code stays 200 and the text tells
                // what was missing. A failed action must therefore not take 200 to mean success.
                error->errCode = 200;
                error->errStr = "the token reply holds no access_token";
                error->type = static_cast<int32_t>(reqState);
                if (record.failedAction) record.failedAction(error);
                return;
            }
        }
        // The response is null for a state the factory has no object for, such as 1 or 0, so a
        // finished action used with those must accept null.
        if (record.finishedAction) record.finishedAction(response);
        return;
    }
    // For other statuses the body is not parsed; the caller gets the status code and status line
    // only.
    auto error = std::make_shared<BaseParser>();
    error->errCode = result.response.statusCode;
    error->errStr = result.response.statusLine;
    error->type = static_cast<int32_t>(reqState);
    if (record.failedAction) record.failedAction(error);
}

void ProtoEngine::didFailed(uint64_t serial, int64_t reqState, const HttpResult& result) {
    // State 0 stands for no request, as clearCurrent sets it, so such a failure is dropped without
    // a callback.
    if (reqState == 0) return;
    ReqInfoData record;
    if (!takeRecord(serial, reqState, record)) return;
    logMessage(LogLevel::Debug,
               std::string("messenger request ") + reqStateName(reqState) + " failed: " + result.error.message);
    if (!record.failedAction) return;
    // Erased before the action runs, as in didFinished; erasing afterwards would delete the record
    // of a retry that the action had just registered under the same state.
    mDictRequest_.erase(std::to_string(reqState));
    auto error = std::make_shared<BaseParser>();
    // The code is 0 when no reply came at all, but a reply cut short keeps the status it began
    // with, which may be 200.
    error->errCode = result.response.statusCode;
    error->errStr = result.response.statusLine;
    error->type = static_cast<int32_t>(reqState);
    record.failedAction(error);
}

// Form requests.

void ProtoEngine::verifyTokenWithToken(const std::string& accesstoken, int64_t reqState, std::shared_ptr<void> target,
                                       ResponseAction finishedAction, ResponseAction failedAction) {
    // Registration comes before sending in this and the following calls. The other way round, send
    // would tag the request with no serial or an older one, and takeRecord would drop its reply.
    initWithTarget(std::move(target), reqState, std::move(finishedAction), std::move(failedAction));
    // The caller's reqState, not the address, decides how the reply is parsed, so it must fit the
    // call being made.
    postForm(urlFor("oms-oauth2/auth/oauth2/verifytoken?", {{"accesstoken", accesstoken}}), kFormType, reqState);
}

void ProtoEngine::verifyGameWithAppid(const std::string& appid, const std::string& scret, int64_t reqState,
                                      std::shared_ptr<void> target, ResponseAction finishedAction,
                                      ResponseAction failedAction) {
    initWithTarget(std::move(target), reqState, std::move(finishedAction), std::move(failedAction));
    // Keys go out exactly as written in these lists, "scret" here included, so respelling one
    // changes the request itself.
    postForm(urlFor("oms-oauth2/auth/oauth2/verifygame?", {{"client_id", appid}, {"scret", scret}}), kFormType,
             reqState);
}

void ProtoEngine::loginBySSOWithAppid(const std::string& appid, const std::string& redirectUri,
                                      const std::string& credential, const std::string& userid,
                                      const std::string& stateValue, int64_t reqState, std::shared_ptr<void> target,
                                      ResponseAction finishedAction, ResponseAction failedAction) {
    initWithTarget(std::move(target), reqState, std::move(finishedAction), std::move(failedAction));
    // This path starts at "auth/", without the "oms-oauth2/" prefix of the calls above. If
    // reqState is R_SSOLOGIN, a 200 reply reaches the finished action with a null response, as the
    // factory has no object for that state.
    postForm(urlFor("auth/oauth2/singlesignon?", {{"client_id", appid},
                                                  {"redirect_uri", redirectUri},
                                                  {"credential", credential},
                                                  {"userid", userid},
                                                  {"state", stateValue}}),
             kFormType, reqState);
}

void ProtoEngine::loginWithAppid(const std::string& appid, const std::string& redirectUri,
                                 const std::string& responseType, const std::string& stateValue, int64_t reqState,
                                 std::shared_ptr<void> target, ResponseAction finishedAction,
                                 ResponseAction failedAction) {
    initWithTarget(std::move(target), reqState, std::move(finishedAction), std::move(failedAction));
    // A GET, so the shorter time limit applies and queued headers wait for a later POST. The
    // redirect address contains characters such as ":" and "/", which is why its value has to pass
    // through the encoding in urlFor.
    getWithUrl(urlFor("auth/oauth2/authz?", {{"client_id", appid},
                                             {"redirect_uri", redirectUri},
                                             {"response_type", responseType},
                                             {"state", stateValue}}),
               reqState);
}

void ProtoEngine::getTokenWithAppid(const std::string& appid, const std::string& appKey, const std::string& grantType,
                                    const std::string& code, const std::string& state, const std::string& redirectUri,
                                    int64_t reqState, std::shared_ptr<void> target, ResponseAction finishedAction,
                                    ResponseAction failedAction) {
    initWithTarget(std::move(target), reqState, std::move(finishedAction), std::move(failedAction));
    // The state goes out in clear and inside client_secret, so both must come from the same
    // argument; the application key itself is sent only in hashed form. With reqState R_GETTOKEN,
    // a 200 reply without an access token ends in the failed action.
    postForm(urlFor("oms-oauth2/auth/oauth2/token?", {{"client_id", appid},
                                                      {"redirect_uri", redirectUri},
                                                      {"grant_type", grantType},
                                                      {"state", state},
                                                      {"client_secret", clientSecret(appKey, state)},
                                                      {"code", code}}),
             kFormType, reqState);
}

void ProtoEngine::refreshTokenWithAppid(const std::string& appid, const std::string& appKey,
                                        const std::string& refreshToken, const std::string& state,
                                        const std::string& grantType, int64_t reqState, std::shared_ptr<void> target,
                                        ResponseAction finishedAction, ResponseAction failedAction) {
    initWithTarget(std::move(target), reqState, std::move(finishedAction), std::move(failedAction));
    // The secret is made as in getTokenWithAppid, but the path ends in "token.json" and the
    // content type names UTF-8. With R_REFRESHTOKEN, a reply without an access token fails and
    // leaves the stored token file alone.
    postForm(urlFor("oms-oauth2/auth/oauth2/token.json?", {{"refresh_token", refreshToken},
                                                           {"client_id", appid},
                                                           {"client_secret", clientSecret(appKey, state)},
                                                           {"state", state},
                                                           {"grant_type", grantType}}),
             kFormTypeUtf8, reqState);
}

void ProtoEngine::logOutWithToken(const std::string& token, const std::string& appid, const std::string& grantType,
                                  int64_t reqState, std::shared_ptr<void> target, ResponseAction finishedAction,
                                  ResponseAction failedAction) {
    initWithTarget(std::move(target), reqState, std::move(finishedAction), std::move(failedAction));
    // Uses the same path as getTokenWithAppid; the grant type and "invalid_token" set the two
    // apart, and no client secret is sent. With R_SSOLOGOUT the token file is rewritten from the
    // reply even when that holds no access token.
    postForm(urlFor("oms-oauth2/auth/oauth2/token?",
                    {{"grant_type", grantType}, {"invalid_token", token}, {"client_id", appid}}),
             kFormTypeUtf8, reqState);
}

// GET.

void ProtoEngine::getUserInfoWithToken(const std::string& accessToken, int64_t reqState, std::shared_ptr<void> target,
                                       ResponseAction finishedAction, ResponseAction failedAction) {
    initWithTarget(std::move(target), reqState, std::move(finishedAction), std::move(failedAction));
    // The access token travels in the query here, not in a user element as in the XML requests
    // below.
    getWithUrl(urlFor("gms_interface/v1/usermodule/getUserInfo.xml?", {{"access_token", accessToken}}), reqState);
}

// XML requests.

void ProtoEngine::getUserPortraitWithaccessToken(const std::string& accessToken, const std::string& portraitType,
                                                 const std::string& size, int64_t reqState,
                                                 std::shared_ptr<void> target, ResponseAction finishedAction,
                                                 ResponseAction failedAction) {
    initWithTarget(std::move(target), reqState, std::move(finishedAction), std::move(failedAction));
    // The document is config with two children, user and data. Nesting node and leaf calls fixes
    // the order of the elements, since addElement writes children in list order.
    Element document = Element::node(
        "config", {userElement(accessToken),
                   Element::node("data", {Element::leaf("portraitType", portraitType), Element::leaf("size", size)})});
    postWithUrl(urlFor("gms_interface/v1/usermodule/getportrait.xml"), messenger_xml::requestBody(document), reqState);
}

void ProtoEngine::interfaceLogToServerWithType(const std::string& type, const std::string& reqType,
                                               const std::string& appid, const std::string& sn, const std::string& sign,
                                               int64_t reqState, std::shared_ptr<void> target,
                                               ResponseAction finishedAction, ResponseAction failedAction) {
    initWithTarget(std::move(target), reqState, std::move(finishedAction), std::move(failedAction));
    // No user element is written, and the sign is the caller's finished value; nothing is hashed
    // here, unlike in reportIntegralWithaccessToken.
    Element document = Element::node(
        "config",
        {Element::node("data", {Element::leaf("type", type), Element::leaf("reqType", reqType),
                                Element::leaf("appid", appid), Element::leaf("sn", sn), Element::leaf("sign", sign)})});
    postWithUrl(urlFor("gms_interface/usermodule/interfacelog.xml"), messenger_xml::requestBody(document), reqState);
}

void ProtoEngine::reportIntegralWithaccessToken(const std::string& accessToken, const std::string& appid,
                                                const std::string& appKey, int32_t score, const std::string& timeStamp,
                                                const std::string& type, const std::string& osversion,
                                                const std::string& version, const std::string& oemtag,
                                                const std::string& area, int64_t reqState, std::shared_ptr<void> target,
                                                ResponseAction finishedAction, ResponseAction failedAction) {
    initWithTarget(std::move(target), reqState, std::move(finishedAction), std::move(failedAction));
    // The score is turned into text once, so the hashed digits and the sent digits cannot differ.
    std::string scoreText = std::to_string(score);
    // The five parts are hashed in this order with nothing between them: token "T", appid "A", key
    // "K", score 50 and time "9" hash "TAK509". The key enters only the hash and is not written to
    // the document, while the other four are sent beside it.
    std::string sign = binToHexWithData(MD5Digest(accessToken + appid + appKey + scoreText + timeStamp));
    // The braces fill name, text, attributes and children in that order. Text stays empty because
    // addElement ignores the text of an element that has attributes.
    Element client{"client",
                   {},
                   {{"type", type}, {"osversion", osversion}, {"version", version}, {"oemtag", oemtag}, {"area", area}},
                   {}};
    // The signature is sent as the attribute "value", not as the text of the element.
    Element signElement{"sign", {}, {{"value", sign}}, {}};
    Element document = Element::node(
        "config", {userElement(accessToken),
                   Element::node("scoreItems", {Element::node("item", {Element::leaf("appId", appid),
                                                                       Element::leaf("score", scoreText),
                                                                       Element::leaf("timestamp", timeStamp)})}),
                   client, signElement});
    postWithUrl(urlFor("v1/game/reportIntegral.xml"), messenger_xml::requestBody(document), reqState);
}

void ProtoEngine::getRanklistWithaccessToken(const std::string& accessToken, const std::string& appid,
                                             const std::string& type, const std::string& osversion,
                                             const std::string& version, const std::string& oemtag,
                                             const std::string& area, const std::string& curlistpage,
                                             const std::string& pagesize, int64_t reqState,
                                             std::shared_ptr<void> target, ResponseAction finishedAction,
                                             ResponseAction failedAction) {
    initWithTarget(std::move(target), reqState, std::move(finishedAction), std::move(failedAction));
    // The paging values travel as attributes of client beside the version details, not inside
    // data. Both are strings and are passed on without a range check.
    Element client{"client",
                   {},
                   {{"type", type},
                    {"osversion", osversion},
                    {"version", version},
                    {"oemtag", oemtag},
                    {"area", area},
                    {"curlistpage", curlistpage},
                    {"pagesize", pagesize}},
                   {}};
    // XML names are case-sensitive: the element is "appId" here and in
    // reportIntegralWithaccessToken, but "appid" in uploadBillWithaccessToken.
    Element document = Element::node(
        "config", {userElement(accessToken), Element::node("data", {Element::leaf("appId", appid)}), client});
    postWithUrl(urlFor("v1/game/getranklist.xml"), messenger_xml::requestBody(document), reqState);
}

void ProtoEngine::getPlaygamersWithaccessToken(const std::string& accessToken, const std::string& appid,
                                               const std::string& playerNum, int64_t reqState,
                                               std::shared_ptr<void> target, ResponseAction finishedAction,
                                               ResponseAction failedAction) {
    initWithTarget(std::move(target), reqState, std::move(finishedAction), std::move(failedAction));
    // Both values sit directly under config, with no data element around them, and the appid
    // argument goes out under the plural name "appIds".
    Element document = Element::node("config", {userElement(accessToken), Element::leaf("appIds", appid),
                                                Element::leaf("play_gamers_num", playerNum)});
    postWithUrl(urlFor("v1/usermodule/getplaygamers.xml"), messenger_xml::requestBody(document), reqState);
}

void ProtoEngine::getfriendsWithaccessToken(const std::string& accessToken, int64_t reqState,
                                            std::shared_ptr<void> target, ResponseAction finishedAction,
                                            ResponseAction failedAction) {
    initWithTarget(std::move(target), reqState, std::move(finishedAction), std::move(failedAction));
    // The document holds only the user element, so the access token alone says whose friends are
    // asked for.
    postWithUrl(urlFor("gms_interface/v1/usermodule/getFriends.xml"),
                messenger_xml::requestBody(Element::node("config", {userElement(accessToken)})), reqState);
}

void ProtoEngine::getFriendPortraitWithaccessToken(const std::string& accessToken, const std::string& portraitType,
                                                   const std::string& size, const std::vector<std::string>& friendsUid,
                                                   int64_t reqState, std::shared_ptr<void> target,
                                                   ResponseAction finishedAction, ResponseAction failedAction) {
    initWithTarget(std::move(target), reqState, std::move(finishedAction), std::move(failedAction));
    // The ids share one element as a comma-separated list: "12" and "15" give "12,15". An empty
    // list still writes friendsUid, with no text.
    Element document = Element::node(
        "config", {userElement(accessToken),
                   Element::node("data", {Element::leaf("portraitType", portraitType), Element::leaf("size", size),
                                          Element::leaf("friendsUid", joined(friendsUid))})});
    postWithUrl(urlFor("gms_interface/v1/usermodule/getfriendsportrait.xml"), messenger_xml::requestBody(document),
                reqState);
}

void ProtoEngine::getGamesFriendsWithaccessToken(const std::string& accessToken, int64_t reqState,
                                                 std::shared_ptr<void> target, ResponseAction finishedAction,
                                                 ResponseAction failedAction) {
    initWithTarget(std::move(target), reqState, std::move(finishedAction), std::move(failedAction));
    // The body equals that of getfriendsWithaccessToken; the address differs, and the parser
    // follows from reqState, where R_GETGAMESFRIENDS selects GamesFriends.
    postWithUrl(urlFor("v1/usermodule/getGamesFriends.xml"),
                messenger_xml::requestBody(Element::node("config", {userElement(accessToken)})), reqState);
}

void ProtoEngine::getFriendsByGamesWithaccessToken(const std::string& accessToken, int64_t reqState,
                                                   std::shared_ptr<void> target, ResponseAction finishedAction,
                                                   ResponseAction failedAction) {
    initWithTarget(std::move(target), reqState, std::move(finishedAction), std::move(failedAction));
    // Again the document with just the user element; R_GETFRIENDSBYGAMES is the state that makes
    // the factory build FriendsByGames from the reply.
    postWithUrl(urlFor("v1/usermodule/getFriendsByGames.xml"),
                messenger_xml::requestBody(Element::node("config", {userElement(accessToken)})), reqState);
}

void ProtoEngine::uploadBillWithaccessToken(const std::string& accessToken, const std::string& appid,
                                            const std::string& sn, const std::string& startTime,
                                            const std::string& endTime, const std::string& masterid,
                                            const std::vector<std::string>& playerIds, const std::string& state,
                                            const std::vector<std::map<std::string, std::string>>& results,
                                            int64_t reqState, std::shared_ptr<void> target,
                                            ResponseAction finishedAction, ResponseAction failedAction) {
    initWithTarget(std::move(target), reqState, std::move(finishedAction), std::move(failedAction));
    std::vector<Element> resultElements;
    for (const auto& result : results) {
        // A key missing from the map becomes an empty element, so each result has its three
        // children in the same order. Keys other than these three are not sent.
        auto entry = [&](const char* key) {
            auto it = result.find(key);
            return Element::leaf(key, it == result.end() ? std::string() : it->second);
        };
        resultElements.push_back(Element::node("result", {entry("creditor"), entry("debtor"), entry("amount")}));
    }
    // With no results the results element is still written, but empty, because addElement makes an
    // element for a node without children too. The list is moved in, so resultElements must not be
    // used afterwards.
    Element document = Element::node(
        "config",
        {userElement(accessToken),
         Element::node("data", {Element::leaf("sn", sn), Element::leaf("appid", appid),
                                Element::leaf("starttime", startTime), Element::leaf("endtime", endTime),
                                Element::leaf("masterid", masterid), Element::leaf("playerid", joined(playerIds)),
                                Element::leaf("state", state), Element::node("results", std::move(resultElements))})});
    postWithUrl(urlFor("v1/usermodule/uploadBill.xml"), messenger_xml::requestBody(document), reqState);
}

void ProtoEngine::sendFaeMessageWithaccessToken(const std::string& accessToken, const std::string& toUserid,
                                                const std::string& url, const std::string& name,
                                                const std::string& thumb, const std::string& source,
                                                const std::string& desc, const std::string& text,
                                                const std::string& sendMsgTime, const std::string& supportList,
                                                int64_t reqState, std::shared_ptr<void> target,
                                                ResponseAction finishedAction, ResponseAction failedAction) {
    initWithTarget(std::move(target), reqState, std::move(finishedAction), std::move(failedAction));
    // The root is "message" here, while the other XML requests use "config". Values left empty by
    // the caller still produce their elements.
    Element document = Element::node(
        "message", {userElement(accessToken),
                    Element::node("data", {Element::leaf("toUserid", toUserid), Element::leaf("url", url),
                                           Element::leaf("name", name), Element::leaf("thumb", thumb),
                                           Element::leaf("source", source), Element::leaf("desc", desc),
                                           Element::leaf("text", text), Element::leaf("sendMsgTime", sendMsgTime),
                                           Element::leaf("supportList", supportList)})});
    postWithUrl(urlFor("gms_interface/v1/usermodule/sendFaeMessage.xml"), messenger_xml::requestBody(document),
                reqState);
}

void ProtoEngine::shareMemontsWithaccessToken(
    const std::string& accessToken, const std::string& categroy, const std::string& type, const std::string& range,
    const std::string& author, const std::string& title, const std::string& content, const std::string& source,
    const std::string& thumburi, const std::string& uri, const std::string& clienttype, const std::string& version,
    const std::string& broadcastcontent, const std::string& sharetype, int64_t reqState, std::shared_ptr<void> target,
    ResponseAction finishedAction, ResponseAction failedAction) {
    initWithTarget(std::move(target), reqState, std::move(finishedAction), std::move(failedAction));
    // Element names are part of the request, so "categroy" must stay spelled as it is here even if
    // the parameter is renamed. The sending version and client type are plain elements of data,
    // not attributes of a client element as in the ranking calls.
    Element document = Element::node(
        "config",
        {userElement(accessToken),
         Element::node(
             "data", {Element::leaf("categroy", categroy), Element::leaf("type", type), Element::leaf("range", range),
                      Element::leaf("author", author), Element::leaf("title", title), Element::leaf("content", content),
                      Element::leaf("source", source), Element::leaf("thumburi", thumburi), Element::leaf("uri", uri),
                      Element::leaf("clienttype", clienttype), Element::leaf("version", version),
                      Element::leaf("broadcastcontent", broadcastcontent), Element::leaf("sharetype", sharetype)})});
    postWithUrl(urlFor("gms_interface/usermodule/shareMoments.xml"), messenger_xml::requestBody(document), reqState);
}

}  // namespace qv
