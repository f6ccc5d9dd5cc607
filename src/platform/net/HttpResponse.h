#pragma once
// The reply to an HTTP request: status, header fields and body.
#include <cstdint>
#include <string>

#include "platform/net/HttpHeaders.h"

namespace qv {

struct HttpResponse {
    int statusCode = 0;  // 0 when no reply arrived
    // The final reply's status line as sent ("HTTP/1.1 401 Unauthorized"),
    // without its line end; empty when no reply arrived.
    std::string statusLine;
    std::string url;  // the address that answered, after redirects
    HttpHeaders headers;
    // The body; empty for a download, whose body went to its file (an error
    // reply's body is kept here instead).
    std::string body;
    // Content-Length of the reply, -1 when unknown.
    int64_t expectedContentLength = -1;

    // The Content-Type without its parameters, in lower case ("" when absent).
    std::string mimeType() const;
};

}  // namespace qv
