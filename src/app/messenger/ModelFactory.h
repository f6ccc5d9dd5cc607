#pragma once
// Turns the text of a 200 reply into the response object of its request state.
#include <cstdint>
#include <memory>
#include <string_view>

#include "app/messenger/QLBaseResp.h"

namespace qv {

class ModelFactory {
public:
    // The response of the state (errCode 200, type = state), or nothing for
    // a state without one (1, 0, negative, above 16). For the token states
    // the token file is written: always for a logout (state 2), for states
    // 3 and 4 only when the reply holds an access token, so a reply without
    // one never wipes a stored token.
    static std::shared_ptr<QLBaseResp> CreateParserObjectWithObject(std::string_view text, int64_t state);
};

}  // namespace qv
