#pragma once
// The portrait reply (state 6): "/config/data" with the Base64 text
// "portraitStream" and the "portraitType".
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/messenger/QLBaseResp.h"

namespace qv {

class UserPortrait : public BaseParser {
public:
    std::vector<std::uint8_t> portraitData;
    std::string portraitType;

    static std::shared_ptr<UserPortrait> initWithXmlString(std::string_view text);

    // Base64 with the standard alphabet, skipping every other character but
    // "="; the first "=" ends the decoding (one byte after two characters of
    // a group, two after three, none at the start of a group).
    static std::vector<std::uint8_t> base64DataFromString(std::string_view text);
};

}  // namespace qv
