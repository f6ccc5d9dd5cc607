/*
 * Switches to WeChat by opening a URL and decodes the URL that comes back. Both kinds of request
 * end in open(), which puts the registered identifier into the address; a message is first laid on
 * the pasteboard, since its URL carries only the scene. handleOpenURL() recognises an answer by
 * the same identifier, so registerApp() has to come before either direction works. That identifier
 * is the state the static methods share, guarded by a mutex.
 */
#include "platform/kits/WeChatKit.h"

#include <cstdlib>
#include <mutex>

#include "platform/base/Pasteboard.h"
#include "platform/base/URLSchemeRegistry.h"
#include "platform/kits/KitURL.h"
#include "platform/kits/OutsideApplications.h"
#include "platform/kits/StandInApplications.h"

namespace qv {
namespace {

std::mutex& kitMutex() {
    static std::mutex m;
    return m;
}
std::string& appIdRef() {
    static std::string id;
    return id;
}

// Reads a whole decimal number: "-4" gives -4, while a missing or empty field, or one with
// trailing characters such as "-4x", gives the fallback.
int integer(const kits::URLFields& fields, const char* key, int fallback) {
    auto it = fields.find(key);
    if (it == fields.end() || it->second.empty()) return fallback;
    char* end = nullptr;
    const long value = std::strtol(it->second.c_str(), &end, 10);
    return *end == '\0' ? static_cast<int>(value) : fallback;
}

bool open(const std::string& action, const kits::URLFields& fields) {
    const std::string appId = WeChatKit::registeredAppId();
    if (appId.empty() || !WeChatKit::isWXAppInstalled()) return false;
    // Brings the registered schemes in line with the applications present now, before the URL is
    // looked up.
    StandInApplications::install();
    return URLSchemeRegistry::shared().openURL(
        kits::withFields(std::string(StandInApplications::kWeChatScheme) + "://app/" + appId + "/" + action + "/?",
                         fields),
        appId);
}

}  // namespace

bool WeChatKit::registerApp(const std::string& appId) {
    if (appId.empty()) return false;
    std::lock_guard<std::mutex> lock(kitMutex());
    appIdRef() = appId;
    return true;
}

// Returns a copy made under the lock. The mutex is not recursive, so this must not be called while
// kitMutex() is held.
std::string WeChatKit::registeredAppId() {
    std::lock_guard<std::mutex> lock(kitMutex());
    return appIdRef();
}

bool WeChatKit::isWXAppInstalled() { return OutsideApplications::isPresent(OutsideApplications::kWeChat); }

bool WeChatKit::sendReq(const SendAuthReq& request) {
    return open("auth", {{"scope", request.scope}, {"state", request.state}});
}

bool WeChatKit::sendReq(const SendMessageToWXReq& request) {
    // open() checks the same again, but checking here keeps the pasteboard untouched when the
    // switch cannot happen.
    if (registeredAppId().empty() || !isWXAppInstalled()) return false;
    const auto& m = request.message;
    kits::URLFields fields{{"title", m.title}, {"description", m.description}};
    // A plain text replaces the title and description instead of joining them, and goes without
    // thumbnail or file.
    if (request.bText) {
        fields = {{"text", request.text}};
    } else if (m.kind == WXMediaMessage::Kind::Video) {
        fields["videoUrl"] = m.videoUrl;
    } else {
        fields["fileExtension"] = m.fileExtension;
    }
    const std::string encoded = kits::withFields("", fields);
    Pasteboard::Item item{{StandInApplications::kFieldsType, Pasteboard::Bytes(encoded.begin(), encoded.end())}};
    if (!request.bText) item[StandInApplications::kThumbType] = m.thumbData;
    if (!request.bText && m.kind == WXMediaMessage::Kind::File) item[StandInApplications::kFileType] = m.fileData;
    // The message must be in place before the URL opens, because WeChat takes it from there.
    Pasteboard::named(StandInApplications::kWeChatPasteboard).setItems({std::move(item)});
    return open("sendreq", {{"scene", std::to_string(request.scene)}});
}

bool WeChatKit::handleOpenURL(const std::string& url, const std::shared_ptr<WeChatKitDelegate>& delegate) {
    const std::string appId = registeredAppId();
    if (appId.empty() || kits::schemeOf(url) != appId) return false;
    const auto fields = kits::fieldsOf(url);
    WXBaseResp resp;
    auto kind = fields.find("resp");
    const std::string what = kind == fields.end() ? std::string() : kind->second;
    resp.kind = what == "auth"      ? WXBaseResp::Kind::Auth
                : what == "message" ? WXBaseResp::Kind::SendMessage
                                    : WXBaseResp::Kind::Other;
    // A missing or unreadable code counts as failed (-1); the struct's own default of 0 would read
    // as success.
    resp.errCode = integer(fields, "errCode", -1);
    if (auto it = fields.find("code"); it != fields.end()) resp.code = it->second;
    if (auto it = fields.find("state"); it != fields.end()) resp.state = it->second;
    if (delegate) delegate->onResp(resp);
    return true;
}

void WeChatKit::reset() {
    std::lock_guard<std::mutex> lock(kitMutex());
    appIdRef().clear();
}

}  // namespace qv
