/*
 * Runs the messenger login, the token requests and the hand-over of cards. A login either verifies
 * the stored token or opens the messenger, whose hand-back arrives in handleOpenURL; the web login
 * instead ends in getCode. Both hand-backs lead to requestToken. Requests go out through
 * ProtoEngine with a state number, and their replies come back to finished or failed, which choose
 * the next step by that number. The application id, client type and web state are kept in members
 * because these later steps need them.
 */
#include "app/messenger/QuelmoApi.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <random>

#include "app/messenger/LoginViewController.h"
#include "app/messenger/ProtoEngine.h"
#include "app/messenger/QDGeneralPasterboard.h"
#include "app/messenger/QDMessage.h"
#include "app/messenger/QLBaseResp.h"
#include "app/messenger/TokenData.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Pasteboard.h"
#include "platform/base/PropertyList.h"
#include "platform/base/URLSchemeRegistry.h"
#include "platform/net/ServiceHosts.h"
#include "platform/net/UrlEncoding.h"
#include "platform/ui/Alert.h"

namespace qv {
namespace {

// Used only for the general question whether the messenger is there; login and sharing probe the
// full URL they are about to open.
constexpr const char* kInstalledProbe = "Quelmo://";

// Removes the messenger's login result, so that a later hand-back cannot read the same item again.
void emptyLoginItem() { Pasteboard::general().removeType(QDGeneralPasterboard::kTypes[1]); }

}  // namespace

// The instance is never deleted, so the callbacks below may capture this without any lifetime
// check.
QuelmoApi& QuelmoApi::sharedInstance() {
    static QuelmoApi* instance = new QuelmoApi();
    return *instance;
}

// Clears only what the object holds; the token file and the pasteboard items stay.
void QuelmoApi::reset() {
    delegate_.reset();
    appid_.clear();
    key_.clear();
    code_.clear();
    uid_.clear();
    appid2_.clear();
    webLoginState_.clear();
    clientType_ = 0;
    isTokenAvailable_ = false;
    timeSource_ = nullptr;
    getItemObserver_.reset();
}

// Serves both for the age of the stored token and for the time sent with token requests, so a test
// source steers both.
int64_t QuelmoApi::now() const {
    if (timeSource_) return timeSource_();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The engine keeps its target alive until the reply is dispatched; the
// facade lives for the whole run, so the target owns nothing.
std::shared_ptr<void> QuelmoApi::target() {
    return std::shared_ptr<void>(this, [](void*) {});
}

bool QuelmoApi::isQuelmoAppInstalled() { return URLSchemeRegistry::shared().canOpenURL(kInstalledProbe); }

std::string QuelmoApi::installUrl() { return ServiceHosts::current().messengerDownloadBase() + "/d/download.jsp"; }

void QuelmoApi::getQuelmoAppInstallUrl() { URLSchemeRegistry::shared().openURL(installUrl()); }

std::string QuelmoApi::clientTypeWord(int32_t clientType) {
    return clientType == 1 ? clientTypeList[1] : clientTypeList[0];
}

std::optional<PlistValue::Dictionary> QuelmoApi::getDocumentfile() const {
    // A damaged or overgrown file is set aside and logged: the token counts
    // as absent, so the messenger is asked for a new one.
    return PropertyList::readOwnDictionary(TokenData::tokenFilePath(), TokenData::kMaxTokenFileBytes,
                                           "messenger token file");
}

std::string QuelmoApi::getQuelmoUid() const {
    auto file = getDocumentfile();
    if (!file) return {};
    auto it = file->find("uid");
    if (it == file->end() || !it->second.string()) return {};
    return *it->second.string();
}

void QuelmoApi::openLoginURL(const std::string& appid, int32_t clientType) {
    const std::string url = "quelmo://open" + clientTypeWord(clientType) + appid;
    if (URLSchemeRegistry::shared().canOpenURL(url)) URLSchemeRegistry::shared().openURL(url);
}

// Remembers the id and client type for the replies: finished and failed start the login again from
// these members. openToQuelmoAppWithappid uses its arguments without storing them, so callers
// starting a login should come through here.
void QuelmoApi::openQuelmoAppWithappid(const std::string& appid, int32_t clientType) {
    appid2_ = appid;
    clientType_ = clientType;
    openToQuelmoAppWithappid(appid, clientType);
}

void QuelmoApi::openToQuelmoAppWithappid(const std::string& appid, int32_t clientType) {
    const int64_t current = now();
    // A missing file or a missing time leaves 0, which is far more than a week ago, so the token
    // counts as expired. An age of exactly 604800 seconds is still fresh; one second more is not.
    int64_t last = 0;
    std::string token;
    if (auto file = getDocumentfile()) {
        if (auto it = file->find("lastTime"); it != file->end() && it->second.integer()) last = *it->second.integer();
        if (auto it = file->find("accessToken"); it != file->end() && it->second.string()) token = *it->second.string();
    }
    // A time before 1970 or after now comes from a damaged file or a clock
    // set back: such a token counts as expired. The age is taken only once
    // the time is known to lie between the two, so it cannot overflow.
    const bool fresh = last >= 0 && last <= current && current - last <= kTokenFileLifetime;
    if (fresh && !token.empty()) {
        // Set before the server has answered; failed takes it back when the verification ends with
        // 401.
        isTokenAvailable_ = true;
        ProtoEngine::sharedInstance().verifyTokenWithToken(
            token, R_VERIFYTOKEN, target(), [this](const auto& r) { finished(r); },
            [this](const auto& r) { failed(r); });
        return;
    }
    isTokenAvailable_ = false;
    openLoginURL(appid, clientType);
}

// The values are encoded one by one, so that an "&" or "=" inside an id cannot split the query
// into other parameters.
std::string QuelmoApi::loginPageUrl(const std::string& appid, const std::string& state) const {
    return ProtoEngine::sharedInstance().baseUrl() + "/" + kLoginPagePath + "?client_id=" + percentEncode(appid) +
           "&redirect_uri=" + percentEncode(kRedirectUri) + "&state=" + percentEncode(state) +
           "&data1=" + percentEncode("201412");
}

void QuelmoApi::loginOauthwithAppid(const std::string& appid, const std::string& appKey) {
    // Kept for getCode, which needs both to ask for the token once the redirect arrives.
    appid_ = appid;
    key_ = appKey;
    // The state ties the redirect to this page; it is not to be guessed.
    static std::random_device device;
    webLoginState_.clear();
    while (webLoginState_.size() < 18) webLoginState_ += std::to_string(device() % 1000000000u);
    // Each piece has one to nine digits, as to_string writes no leading zeros, so the loop may
    // overshoot. Pieces of 9, 4 and 9 digits make 22, which are cut to 18. Starting another web
    // login replaces the state, and a redirect from the earlier page is then refused.
    webLoginState_.resize(18);
    const std::string page = loginPageUrl(appid, webLoginState_);
    // Observed once, however many web logins ran before.
    getItemObserver_ =
        NotificationCenter::defaultCenter().addObserver(kGetItemNotification, [this](const Notification& n) {
            // The pointer form of any_cast gives null for an object of another type, so such a
            // notification is ignored instead of throwing.
            if (auto query = std::any_cast<std::map<std::string, std::string>>(&n.object)) getCode(*query);
        });
    auto screen = std::make_shared<LoginViewController>();
    screen->setContent(page);
    screen->setIsShowToolbar(false);
    // Without a delegate nobody presents the screen, though the state is already set and the
    // observer in place.
    if (auto d = delegate()) d->QuelmoApiViewController(screen, true);
}

// The shared last step of both login paths. The outcome reaches the delegate through finished or
// failed under R_GETTOKEN.
void QuelmoApi::requestToken(const std::string& appid, const std::string& appkey, const std::string& code) {
    ProtoEngine::sharedInstance().getTokenWithAppid(
        appid, appkey, "authorization_code", code, std::to_string(now()), kRedirectUri, R_GETTOKEN, target(),
        [this](const auto& r) { finished(r); }, [this](const auto& r) { failed(r); });
}

void QuelmoApi::getCode(const std::map<std::string, std::string>& query) {
    const auto state = query.find("state");
    // Must be worked out before the state is cleared below. The check for an empty state refuses a
    // redirect when no login is open, even one that carries an empty state itself; a second
    // delivery of the same redirect fails for the same reason.
    const bool ours = !webLoginState_.empty() && state != query.end() && state->second == webLoginState_;
    // One page, one redirect.
    webLoginState_.clear();
    if (!ours) {
        logMessage(LogLevel::Warning, "a web login redirect with a state this login did not send is refused");
        // Built by hand because no request was sent: errCode stays 0, as when no reply came, and
        // the type makes it look like a failed token request to the delegate.
        auto refused = std::make_shared<QLBaseResp>();
        refused->type = R_GETTOKEN;
        failed(refused);
        return;
    }
    auto it = query.find("code");
    // A redirect without a code still sends the request, with an empty code, so the caller gets an
    // answer either way.
    requestToken(appid_, key_, it == query.end() ? std::string() : it->second);
}

bool QuelmoApi::handleOpenURL(const std::string& url, const std::string& appid, const std::string& appkey) {
    if (url != appid + "://") return true;
    // The item's "code" entry is an array: the kind at index 0, the authorisation code at 1, the
    // user id at 2. An unreadable item gives an empty value here and leaves list null.
    auto item = QDGeneralPasterboard::sharedInstance().getPasterboardDataWithType(1);
    const KeyedValue content = item ? KeyedValue(*item) : KeyedValue();
    const KeyedValue::Array* list = nullptr;
    if (const KeyedValue* codeEntry = content.find("code")) list = codeEntry->array();
    // Gives an empty string for a missing list, an index past its end or an element that is not
    // text, so the steps below need no checks of their own.
    auto text = [&](size_t i) -> std::string {
        if (!list || i >= list->size() || !(*list)[i].string()) return {};
        return *(*list)[i].string();
    };
    const std::string kind = text(0);
    // A hand-back that names a chat target is used up now, whatever else it holds.
    if (kind == "shareType") emptyLoginItem();
    if (!list || list->size() < 3 || text(1).empty()) {
        // Unreadable, short or without a code: the user did not authorise.
        if (auto d = delegate()) d->userCancledOauth();
        // A full list with an empty code still replaces the stored code and user id; a shorter or
        // unreadable one leaves the values of the previous hand-back.
        if (list && list->size() >= 3) {
            code_ = text(1);
            uid_ = text(2);
        }
        return true;
    }
    code_ = text(1);
    uid_ = text(2);
    // Only this kind goes on to ask for a token. For other kinds the code and user id are just
    // stored, and the delegate is not called from here.
    if (kind == "tokenType") requestToken(appid, appkey, code_);
    return true;
}

void QuelmoApi::logOutWithToken(const std::string& token, const std::string& appid) {
    ProtoEngine::sharedInstance().logOutWithToken(
        token, appid, "invalid_token", R_SSOLOGOUT, target(), [this](const auto& r) { finished(r); },
        [this](const auto& r) { failed(r); });
    // Runs at once, without waiting for the reply, so the login result is gone even when the
    // server refuses the logout.
    emptyLoginItem();
}

void QuelmoApi::refreshTokenWithappId(const std::string& appid, const std::string& appKey,
                                      const std::string& refreshToken) {
    // The reply is passed to the delegate by finished or failed; the members of this object are
    // not changed by a refresh.
    ProtoEngine::sharedInstance().refreshTokenWithAppid(
        appid, appKey, refreshToken, std::to_string(now()), "refresh_token", R_REFRESHTOKEN, target(),
        [this](const auto& r) { finished(r); }, [this](const auto& r) { failed(r); });
}

void QuelmoApi::getUserInfoWithToken(const std::string& token) {
    ProtoEngine::sharedInstance().getUserInfoWithToken(
        token, R_USERINFO, target(), [this](const auto& r) { finished(r); }, [this](const auto& r) { failed(r); });
}

void QuelmoApi::getUserPortraitWithaccessToken(const std::string& token, const std::string& portraitType,
                                               const std::string& size) {
    ProtoEngine::sharedInstance().getUserPortraitWithaccessToken(
        token, portraitType, size, R_GETPORTRAIT, target(), [this](const auto& r) { finished(r); },
        [this](const auto& r) { failed(r); });
}

void QuelmoApi::sendDataWithAppid(const std::string& appid, int32_t clientType, const QDMessage& message) {
    auto package = message.getPackageData();
    sendDataWithAppid(appid, clientType, package ? *package : KeyedValue::Dictionary{});
}

void QuelmoApi::sendDataWithAppid(const std::string& appid, int32_t clientType, const KeyedValue::Dictionary& package) {
    const std::string url = "quelmo://share" + clientTypeWord(clientType) + appid;
    // Asked before anything is written, so the pasteboard keeps its content when the user is sent
    // to the download page instead.
    if (!URLSchemeRegistry::shared().canOpenURL(url)) {
        getQuelmoAppInstallUrl();
        return;
    }
    // The package has to be in place before the URL is opened, because the messenger may look for
    // it as soon as it starts.
    QDGeneralPasterboard::sharedInstance().copyToPasterboardWithDictionary(package, 0);
    URLSchemeRegistry::shared().openURL(url);
}

std::string QuelmoApi::generateRandom() {
    static std::mt19937_64 longPeriod{std::random_device{}()};
    std::minstd_rand seeded(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
    // Dropping one bit keeps the value within the positive range of int64_t. Its remainder by 12
    // is 0 to 11 and sets the length: 25 leaves 1, so four digits.
    const int64_t r = static_cast<int64_t>(longPeriod() >> 1);
    const int length = 3 + static_cast<int>(std::llabs(r % 12));
    std::string digits;
    for (int i = 0; i < length; ++i) digits.push_back(static_cast<char>('0' + seeded() % 10));
    return digits;
}

// Two states are handled here and do not reach onResponse: a verified token and a passed R_VERIFY.
// A null response counts as state 0 and is passed on as null.
void QuelmoApi::finished(const std::shared_ptr<QLBaseResp>& response) {
    const int32_t state = response ? response->type : 0;
    logMessage(LogLevel::Debug, std::string("messenger reply ") + reqStateName(state));
    if (state == R_VERIFYTOKEN) {
        // The file is read again, since the reply comes later than the check that started the
        // request. If it has become unreadable meanwhile, the delegate gets an empty dictionary.
        auto file = getDocumentfile();
        if (auto d = delegate()) d->availableTokenData(file ? *file : PlistValue::Dictionary{});
        return;
    }
    if (state == R_VERIFY) {
        // Goes on with the id and client type saved by openQuelmoAppWithappid or the setters; they
        // must be set before this reply arrives.
        openToQuelmoAppWithappid(appid2_, clientType_);
        return;
    }
    if (auto d = delegate()) d->onResponse(response);
}

// Reacts to two particular failures first, then reports each failure to the delegate, those two
// included.
void QuelmoApi::failed(const std::shared_ptr<QLBaseResp>& response) {
    const int32_t state = response ? response->type : 0;
    const int32_t status = response ? response->errCode : 0;
    if (state == R_VERIFY && status == 202) {
        alert::showNotice("提示", "游戏不合法，验证失败!", "确定");
    } else if (state == R_VERIFYTOKEN && status == 401) {
        isTokenAvailable_ = false;
        openLoginURL(appid2_, clientType_);
    }
    if (auto d = delegate()) d->onRespErr(response);
}

}  // namespace qv
