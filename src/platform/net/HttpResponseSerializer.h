#pragma once
// Validation and decoding of replies. The HTTP client hands every reply to
// its operation's serializer on the network thread; what the serializer
// returns reaches the completion as HttpResult::responseObject.
#include <any>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/net/HttpResponse.h"
#include "platform/net/NetError.h"

namespace qv {

// Largest reply body that a JSON or XML request keeps in memory. The
// largest real reply (a full feed page) is a few hundred kilobytes; a body
// beyond this bound fails the request as a transport error
// (NetErrorCode::DataLengthExceedsMaximum) as soon as it passes it.
// Downloads into files are not bound by it.
inline constexpr size_t kMaxReplyBodyLength = size_t{4} << 20;

class HttpResponseSerializer {
public:
    HttpResponseSerializer() = default;
    virtual ~HttpResponseSerializer() = default;

    // A plain serializer bound by kMaxReplyBodyLength: for the XML requests
    // and the JSON requests whose caller reads the body itself.
    static std::shared_ptr<HttpResponseSerializer> bounded();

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
    const std::optional<std::set<std::string>>& acceptableContentTypes() const { return acceptableContentTypes_; }

    // The longest body kept in memory; none (the default of this plain
    // serializer) keeps any length. Replies of JSON and XML requests use
    // kMaxReplyBodyLength. An error reply of a download is bound anyway.
    void setMaximumBodyLength(std::optional<size_t> length) { maximumBodyLength_ = length; }
    const std::optional<size_t>& maximumBodyLength() const { return maximumBodyLength_; }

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
    std::optional<size_t> maximumBodyLength_;
};

// Validates like the plain serializer with the JSON content types
// ("application/json", "text/json", "text/javascript") and parses the body
// into a nlohmann::json of any kind (object, array, text, number...). An
// empty body gives no object and no error; a body that is not JSON gives
// NetErrorCode::CannotParseResponse, as does one nesting deeper than
// kJsonMaxDepth. Bodies are bound by kMaxReplyBodyLength.
class JsonResponseSerializer : public HttpResponseSerializer {
public:
    JsonResponseSerializer();
    std::any responseObject(const HttpResponse& response, NetError& error) const override;
};

}  // namespace qv
