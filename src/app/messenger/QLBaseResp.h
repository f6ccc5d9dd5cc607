#pragma once
// The base of every messenger SDK response, the parser base, and the
// request base (which nothing uses).
#include <cstdint>
#include <string>

namespace qv {

class QLBaseResp {
public:
    virtual ~QLBaseResp() = default;

    // 200 in every response built from a 200 reply, else the HTTP status of
    // the failed request (0 when no reply came).
    int32_t errCode = 0;
    // Empty in successful responses; the reply's status line in failures.
    std::string errStr;
    // The request state (ReqState) the response answers.
    int32_t type = 0;
};

struct QLBaseReq {
    int32_t type = 0;
};

// The base of the reply parsers. A plain one is the response of the states
// whose reply is not read, and the error object of every failure.
class BaseParser : public QLBaseResp {};

}  // namespace qv
