// The outside hosts beside the video service that the stand-in answers on the
// same listener: the application store's version lookup and the statistics
// collector. The messenger open platform and the WeChat and Weibo web
// interfaces get an install function of their own here when their clients
// are built, on the prefixes the configuration of outside hosts expects
// under the stand-in's root: /messenger, /wechat and /weibo.
#pragma once

#include "ServiceServer.h"

#include <filesystem>

namespace qv::service {

// GET /lookup?id=...: {"resultCount": 0, "results": []} unless a test scripts
// another reply for "/lookup".
void installStoreLookup(ServiceServer& server);

// POST /dap/recvdata.da with an XML body and the "Credence" header (two
// digits, one separator, four digits): the body is kept as
// <data>/statistics/<n>.xml and the reply is 200. A missing or malformed
// credential or an empty body gets 403 or 400.
void installStatisticsCollector(ServiceServer& server, const std::filesystem::path& dataDir);

// Token revocation at the Weibo login: GET /weibo/oauth2/revokeoauth2
// answers {"result":"true"}. Tests script other replies (or none) on the
// same path. (The messenger revokes through its open platform's token
// endpoint.)
void installTokenRevocation(ServiceServer& server);

}  // namespace qv::service
