#pragma once
// One HTTP request: method, address, header fields, body and time-out.
// The factory functions build the usual kinds of request with their
// encoding and Content-Type.
#include <string>

#include "platform/base/JsonFwd.h"
#include "platform/net/HttpHeaders.h"
#include "platform/net/UrlEncoding.h"

namespace qv {

class MultipartFormData;

// How a request may use locally cached replies (the HTTP client keeps no
// cache of its own; caches above it, such as the image cache, read this).
enum class UrlCachePolicy {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
    ReloadIgnoringLocalAndRemoteCacheData = 4,
};

struct HttpRequest {
    // A request that moves no byte for this long has failed: long enough for
    // a slow network that still moves, short enough that a stalled one is
    // said within half a minute instead of leaving a screen loading.
    static constexpr double DefaultTimeoutInterval = 30.0;
    // A request that has not ended this long after it began has failed,
    // however it still moves: a reply trickling a byte at a time ends too.
    // Long enough for the largest body the application sends or fetches
    // over a slow network.
    static constexpr double DefaultDeadlineInterval = 300.0;

    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    // Seconds without any byte sent or received after which the request
    // fails with NetErrorCode::TimedOut.
    double timeoutInterval = DefaultTimeoutInterval;
    // Seconds from the start of the transfer (each try of it: a resumed
    // download counts again) after which the request fails with
    // NetErrorCode::TimedOut; 0 or less: no bound beyond the idle one.
    double deadlineInterval = DefaultDeadlineInterval;
    UrlCachePolicy cachePolicy = UrlCachePolicy::UseProtocolCachePolicy;
    // Whether redirect replies are followed by the client; when false the
    // redirect reply itself (status and Location) is the result.
    bool followRedirects = true;

    // GET (or HEAD, DELETE) with the parameters percent-encoded into the query.
    static HttpRequest get(std::string url, const HttpParams& params = {}, std::string method = "GET");
    // POST with an application/x-www-form-urlencoded body.
    static HttpRequest form(std::string url, const HttpParams& params, std::string method = "POST");
    // POST with the value as a JSON body (application/json).
    static HttpRequest json(std::string url, const Json& value, std::string method = "POST");
    // POST with a multipart/form-data body: the parameters as text fields
    // first, then the parts of the form.
    static HttpRequest multipart(std::string url, const HttpParams& params, const MultipartFormData& form);
    // Any method with the given bytes as body; an empty content type sets none.
    static HttpRequest raw(std::string method, std::string url, std::string body, std::string contentType);
};

}  // namespace qv
