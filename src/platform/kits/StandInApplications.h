#pragma once
// Stand-ins of the WeChat, QQ and Weibo applications. An application that is
// present on the device (OutsideApplications) answers its URL scheme; a kit
// switches to it by opening a request URL there, with the message itself on
// the application's named pasteboard. The stand-in asks the local service
// for a code or a token (as the real application asks its maker's servers),
// or keeps the message it was handed, and switches back by opening our
// application's answer URL; whether it approves or cancels follows
// OutsideApplications::answer(). The kits' web logins (Weibo without its
// application, QQ without one that can sign in) run the same steps as the
// maker's web page.
//
// Requests (kit -> application), every value percent-encoded:
//   weixin://app/APPID/auth/?scope=S&state=T
//   weixin://app/APPID/sendreq/?scene=0|1                 (message on the pasteboard)
//   mqqapi://qzapp/mqzone/0?appid=A&scope=P1,P2,...
//   mqqapi://share/to_fri?appid=A   mqqapi://share/to_qzone?appid=A
//   sinaweibo://request?type=auth&client_id=K&redirect_uri=R&scope=S
//   sinaweibo://request?type=message&client_id=K
// Answers (application -> us):
//   APPID://platformId=wechat&resp=auth&errCode=0&code=C&state=T   (errCode -4: refused, -1: failed)
//   APPID://platformId=wechat&resp=message&errCode=0               (errCode -2: cancelled)
//   tencentA://qzapp/mqzone/0?error=0&access_token=..&openid=..&expires_in=..  (error 1: cancelled, 2: failed)
//   tencentA://response_from_qq?source=qq&error_description=..&error=0|-4
//   wbK://response?type=auth&statusCode=0&access_token=..&uid=..&expires_in=..  (statusCode -1: cancelled, -3: failed)
//   wbK://response?type=message&statusCode=0|-1
// The service paths asked: WECHAT/test/code?appid&scope, QQ/test/token?appid&scope,
// WEIBO/test/token?client_id&redirect_uri&scope (bases from ServiceHosts).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kits/KitURL.h"

namespace qv {

class StandInApplications {
public:
    static constexpr const char* kWeChatScheme = "weixin";
    static constexpr const char* kQQScheme = "mqqapi";
    static constexpr const char* kWeiboScheme = "sinaweibo";
    // Where a kit puts the message it hands over; one item of the types below.
    static constexpr const char* kWeChatPasteboard = "content.wechat.message";
    static constexpr const char* kQQPasteboard = "content.qq.message";
    static constexpr const char* kWeiboPasteboard = "content.weibo.message";
    static constexpr const char* kFieldsType = "fields";  // the message's texts, as URL fields
    static constexpr const char* kThumbType = "thumb";    // thumbnail bytes
    static constexpr const char* kFileType = "file";      // a file's bytes

    // Registers the scheme of every present application with the URL
    // registry and withdraws those of the absent ones.
    static void install();
    // What the application (or its web page, source "browser") does with a
    // request URL; false for a URL it does not understand.
    static bool handleRequest(const std::string& url, const std::string& source);

    // A message that reached an application.
    struct Received {
        std::string application;  // "wechat", "qq" or "weibo"
        std::string target;       // "session", "timeline", "qq", "qzone", "weibo"
        kits::URLFields fields;
        std::vector<std::uint8_t> thumb;
        std::vector<std::uint8_t> file;
    };
    // Every message received so far, oldest first; and forgetting them (tests).
    static std::vector<Received> received();
    static void clearReceived();
    // Every request URL the applications (and web pages) were opened with.
    static std::vector<std::string> requests();
};

}  // namespace qv
