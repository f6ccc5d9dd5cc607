/*
 * Builds request values without sending anything. The builders with a body all end in raw, where
 * Content-Type is set, while get puts its parameters into the address and leaves body and headers
 * empty.
 */
#include "platform/net/HttpRequest.h"

#include "platform/base/Json.h"

#include "platform/net/MultipartFormData.h"

namespace qv {

HttpRequest HttpRequest::get(std::string url, const HttpParams& params, std::string method) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = urlWithQuery(url, params);
    return request;
}

HttpRequest HttpRequest::form(std::string url, const HttpParams& params, std::string method) {
    return raw(std::move(method), std::move(url), queryString(params),
               "application/x-www-form-urlencoded; charset=utf-8");
}

// The -1 indent gives compact JSON on one line, and false leaves non-ASCII characters as UTF-8
// instead of escaping them.
HttpRequest HttpRequest::json(std::string url, const Json& value, std::string method) {
    // Invalid UTF-8 in a text becomes U+FFFD instead of failing the request.
    return raw(std::move(method), std::move(url), value.dump(-1, ' ', false, Json::error_handler_t::replace),
               "application/json");
}

HttpRequest HttpRequest::multipart(std::string url, const HttpParams& params, const MultipartFormData& form) {
    // Body and content type must come from the same encode call, since each call draws a new
    // boundary and the header has to name the one in the body.
    auto encoded = form.encode(params);
    return raw("POST", std::move(url), std::move(encoded.body), std::move(encoded.contentType));
}

HttpRequest HttpRequest::raw(std::string method, std::string url, std::string body, std::string contentType) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.body = std::move(body);
    if (!contentType.empty()) request.headers.set("Content-Type", contentType);
    return request;
}

}  // namespace qv
