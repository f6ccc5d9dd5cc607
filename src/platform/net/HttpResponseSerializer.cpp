/*
 * Checks a reply's status and content type and, for JSON, parses its body. Both responseObject
 * versions go through validateResponse first, and the JSON one parses only what passed. Failures
 * show only in the error argument, which success leaves untouched, so it must be clear on entry.
 */
#include "platform/net/HttpResponseSerializer.h"

#include "platform/base/Json.h"

namespace qv {

std::shared_ptr<HttpResponseSerializer> HttpResponseSerializer::bounded() {
    auto serializer = std::make_shared<HttpResponseSerializer>();
    serializer->setMaximumBodyLength(kMaxReplyBodyLength);
    return serializer;
}

bool HttpResponseSerializer::validateResponse(const HttpResponse& response, NetError& error) const {
    // The status comes first, so with the default range a 404 with an HTML page reports the
    // status, not the content type.
    if (!acceptsStatusCode(response.statusCode)) {
        error = {NetErrorCode::BadServerResponse, "request failed with status " + std::to_string(response.statusCode)};
        return false;
    }
    // An empty body needs no acceptable type, so a 204 without Content-Type passes.
    if (acceptableContentTypes_ && !response.body.empty() && !acceptableContentTypes_->count(response.mimeType())) {
        std::string type = response.mimeType();
        error = {NetErrorCode::CannotDecodeContentData,
                 "unacceptable content type \"" + (type.empty() ? std::string("none") : type) + "\""};
        return false;
    }
    return true;
}

std::any HttpResponseSerializer::responseObject(const HttpResponse& response, NetError& error) const {
    validateResponse(response, error);
    return {};
}

JsonResponseSerializer::JsonResponseSerializer() {
    setAcceptableContentTypes(std::set<std::string>{"application/json", "text/json", "text/javascript"});
    setMaximumBodyLength(kMaxReplyBodyLength);
}

std::any JsonResponseSerializer::responseObject(const HttpResponse& response, NetError& error) const {
    if (!validateResponse(response, error)) return {};
    const std::string& body = response.body;
    // A blank body returns an empty any, whereas the text null returns an any that holds a JSON
    // null.
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) return {};
    auto value = parseJson(body);
    if (value.is_discarded()) {
        error = {NetErrorCode::CannotParseResponse, "the reply is not valid JSON"};
        return {};
    }
    return value;
}

}  // namespace qv
