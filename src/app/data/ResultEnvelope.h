#pragma once
// The JSON object of every video-service reply: "resultcode" and "data".
#include <cstdint>

#include "platform/base/JsonFwd.h"

namespace qv {

class ResultEnvelope {
public:
    static constexpr int64_t kSuccess = 200;
    static constexpr int64_t kTokenInvalid = 201;
    static constexpr int64_t kInvalidParameter = 203;
    static constexpr int64_t kSensitiveWords = 208;
    static constexpr int64_t kServerErrorFirst = 500;
    static constexpr int64_t kServerErrorLast = 504;

    // The integer value of "resultcode" (a numeric text is read by its
    // value); 0 when the reply is not an object or the key is missing or
    // neither a number nor a numeric text.
    static int64_t resultCode(const Json& reply);
    // The reply's "data"; null when the reply is not an object or has none.
    static const Json& data(const Json& reply);
};

}  // namespace qv
