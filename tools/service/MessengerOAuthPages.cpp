// The messenger open platform's web login pages, for an application on a
// device without the messenger application.
#include "MessengerPlatform.h"

#include <cstdio>

namespace qv::service {
namespace {

constexpr const char* kBase = "/messenger/oms-oauth2/auth/oauth2/";

// Each character is replaced once in a single pass, so the & of an inserted entity is not escaped
// again. Both kinds of quote are covered, which lets the result stand inside an attribute.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::string percentEncode(const std::string& text) {
    std::string out;
    // isalnum is undefined for negative values other than EOF, so the bytes are taken as unsigned.
    // Text beyond ASCII is encoded byte by byte: é in UTF-8 becomes %C3%A9.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            // Room for the percent sign, two hex digits and the terminating zero.
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        }
    }
    return out;
}

// The title is escaped here but the body goes in as it is, so callers must escape any request text
// they put into it.
Reply page(int status, const std::string& title, const std::string& body) {
    Reply r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + escape(title) + "</title></head><body>" +
             body + "</body></html>\n";
    return r;
}

// Only the value is escaped; the name must be plain text such as the literals that fields passes.
std::string hidden(const char* name, const std::string& value) {
    return std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" + escape(value) + "\">";
}

// Why the request is refused; empty when its client and redirect are the registered ones.
std::string refusalOf(const Call& call) {
    // Each of the three handlers calls this first, because the values come back from the browser
    // with every form and could differ from those of the step before.
    if (call.paramOr("client_id") != MessengerPlatform::kClientId) return "unknown client_id";
    if (call.paramOr("redirect_uri") != MessengerPlatform::kRedirectUri)
        return "redirect_uri is not the registered one";
    return {};
}

// These hidden inputs carry the request from one page to the next, so the handlers need no session
// between the steps.
std::string fields(const Call& call) {
    return hidden("client_id", call.paramOr("client_id")) + hidden("redirect_uri", call.paramOr("redirect_uri")) +
           hidden("state", call.paramOr("state"));
}

}  // namespace

void MessengerPlatform::installOAuthPages(ServiceServer& server) {
    const std::string base = kBase;
    // The handlers capture this, so the object must live as long as the server may call its
    // routes.
    server.route("GET", base + "wap", [this](const Call& c) { return webLoginPage(c); });
    server.route("POST", base + "wap_authz", [this](const Call& c) { return webConfirmationPage(c); });
    server.route("POST", base + "wap_authz/confirm", [this](const Call& c) { return webConfirm(c); });
}

Reply MessengerPlatform::webLoginPage(const Call& call) {
    if (auto why = refusalOf(call); !why.empty()) return page(400, "Quelmo", "<p>" + escape(why) + "</p>");
    // The form's relative action replaces the last part of the page's path, so "wap" leads to
    // "wap_authz" beside it.
    return page(200, "Quelmo",
                "<h1>Quelmo 帐号登录</h1><p>帐号 " + std::string(kWebLoginUser) +
                    " 将登录 QVideo。</p><form method=\"post\" action=\"wap_authz\">" + fields(call) +
                    "<button type=\"submit\">登录</button></form><a href=\"" + escape(kRedirectUri) +
                    "/?flag=cancel_login\">取消</a>");
}

Reply MessengerPlatform::webConfirmationPage(const Call& call) {
    if (auto why = refusalOf(call); !why.empty()) return page(400, "Quelmo", "<p>" + escape(why) + "</p>");
    // This page sits at "wap_authz", so its action has to repeat that part to reach
    // "wap_authz/confirm".
    return page(200, "关联确认",
                "<h1>关联确认</h1><p>QVideo 将读取你的昵称和头像。</p>"
                "<form method=\"post\" action=\"wap_authz/confirm\">" +
                    fields(call) + "<button type=\"submit\">确认关联</button></form><a href=\"" + escape(kRedirectUri) +
                    "/?flag=cancel\">取消</a>");
}

Reply MessengerPlatform::webConfirm(const Call& call) {
    if (auto why = refusalOf(call); !why.empty()) return page(400, "Quelmo", "<p>" + escape(why) + "</p>");
    // The code is issued only at this last step, after the check above. Encoding keeps the state
    // one parameter: "a b&c" becomes "a%20b%26c".
    const std::string target = std::string(kRedirectUri) + "/?code=" + percentEncode(issueCode(kWebLoginUser)) +
                               "&state=" + percentEncode(call.paramOr("state"));
    Reply r = page(302, "Quelmo", "<a href=\"" + escape(target) + "\">continue</a>");
    // The header takes the plain address, while the link in the body needs its & escaped for HTML.
    r.headers["Location"] = target;
    return r;
}

}  // namespace qv::service
