// The outside services of the sharing and the logins, answered by the
// stand-in under its root: the WeChat web interface (/wechat), the Weibo web
// and upload interfaces (/weibo, /weibo-upload) and QQ's web interface
// (/qq), with one user each, their avatars, and the codes and tokens that the
// stand-ins of the WeChat, QQ and Weibo applications ask for.
//
// WeChat (errors are HTTP 200 with {"errcode", "errmsg"}):
//   GET /wechat/test/code?appid&scope              -> {"code"}
//   GET /wechat/sns/oauth2/access_token?appid&secret&code&grant_type=authorization_code
//       -> {"access_token","expires_in","refresh_token","openid","scope","unionid"}
//       40013 unknown appid, 40125 wrong secret, 40029 unknown or used code
//   GET /wechat/sns/userinfo?access_token&openid
//       -> {"openid","nickname","sex","province","city","country","headimgurl","privilege","unionid"}
//       40001 token not live, 40003 openid not the token's
// Weibo (errors are HTTP 400 with {"error", "error_code", "request"}):
//   GET  /weibo/test/token?client_id&redirect_uri&scope -> {"access_token","uid","expires_in"}
//   GET  /weibo/2/users/show.json?access_token&uid      -> the user ({"id","idstr","name","screen_name","profile_image_url",...})
//   POST /weibo/2/statuses/update.json  source, status, access_token       -> the status
//   POST /weibo-upload/2/statuses/upload.json  the same and a file part "pic"
//       21332 token not live, 21301 source not the application's key,
//       10016 a required parameter missing, 20012 more than 140 characters,
//       20019 the same text posted again by the same user
// QQ:
//   GET /qq/test/token?appid&scope                      -> {"access_token","openid","expires_in"}
//   GET /qq/user/get_user_info?access_token&oauth_consumer_key&openid
//       -> {"ret":0,"msg":"","nickname","figureurl_qq_1","figureurl_qq_2",...}
//       {"ret":100016,...} token not live, {"ret":100008,...} unknown application
// Avatars: GET /wechat/avatar/ID.jpg, /weibo/avatar/ID.jpg, /qq/avatar/ID.jpg
// (JPEG files made once in the data folder). The access tokens handed out
// are kept in the database (outside_tokens) and stay live across starts.
//
// Every request is in the log like any other; tests script other replies on
// the same paths (ServiceServer's /__control/script with a leading "/").
#pragma once

#include "ServiceDatabase.h"
#include "ServiceServer.h"

#include <filesystem>
#include <string>

namespace qv::service {

// The applications the outside services know (the video application's).
inline constexpr const char* kWeChatAppId = "wx9000000010a1b2c3";
inline constexpr const char* kWeChatAppSecret = "3f1a9c2e7b5d4086a1c3e5f7092b4d6e";
inline constexpr const char* kWeiboAppKey = "2900000001";
inline constexpr const char* kQQAppId = "1009000001";

void installOutsideSharing(ServiceServer& server, ServiceDatabase& db, const std::filesystem::path& dataDir);

// The user whom a live access token of an outside service ("wechat", "qq",
// "weibo") belongs to, by the id the application registers that user with
// (WeChat's union id, QQ's open id, Weibo's uid); empty when the token is
// not one the service handed out. Asked by the video service, which trusts
// an outside identity only with its token, after installOutsideSharing.
std::string outsideUserOfToken(ServiceDatabase& db, const std::string& service, const std::string& token);

}  // namespace qv::service
