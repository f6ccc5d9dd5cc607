#pragma once
// Validation and decoding of replies. The HTTP client hands every reply to
// its operation's serializer on the network thread; what the serializer
// returns reaches the completion as HttpResult::responseObject.
#include <any>
#include <optional>
#include <set>
#include <string>

#include "platform/net/HttpResponse.h"
#include "platform/net/NetError.h"

namespace qv {

class HttpResponseSerializer {
public:
    HttpResponseSerializer() = default;
    virtual ~HttpResponseSerializer() = default;

    // Statuses that count as success, first to last inclusive (200 to 299 by default).
    void setAcceptableStatusCodes(int first, int last) {
        firstAcceptableStatus_ = first;
        lastAcceptableStatus_ = last;
    }
    bool acceptsStatusCode(int status) const {
        return status >= firstAcceptableStatus_ && status <= lastAcceptableStatus_;
    }
    // MIME types a non-empty body may have; none set accepts every type.
    void setAcceptableContentTypes(std::optional<std::set<std::string>> types) {
        acceptableContentTypes_ = std::move(types);
    }
    const std::optional<std::set<std::string>>& acceptableContentTypes() const {
        return acceptableContentTypes_;
    }

    // A refused status gives NetErrorCode::BadServerResponse, an unacceptable
    // content type NetErrorCode::CannotDecodeContentData.
    bool validateResponse(const HttpResponse& response, NetError& error) const;

    // Decodes the reply; sets error when the reply is refused or cannot be
    // decoded. The plain serializer only validates and returns nothing (the
    // bytes are in HttpResponse::body). Must be safe to call from any thread.
    virtual std::any responseObject(const HttpResponse& response, NetError& error) const;

private:
    int firstAcceptableStatus_ = 200;
    int lastAcceptableStatus_ = 299;
    std::optional<std::set<std::string>> acceptableContentTypes_;
};

// Validates like the plain serializer with the JSON content types
// ("application/json", "text/json", "text/javascript") and parses the body
// into a nlohmann::json of any kind (object, array, text, number...). An
// empty body gives no object and no error; a body that is not JSON gives
// NetErrorCode::CannotParseResponse.
class JsonResponseSerializer : public HttpResponseSerializer {
public:
    JsonResponseSerializer();
    std::any responseObject(const HttpResponse& response, NetError& error) const override;
};

}  // namespace qv
