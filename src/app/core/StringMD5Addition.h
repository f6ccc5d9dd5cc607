#pragma once
// MD5 digest of a text as it is used for the device identifier.
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// MD5 of the text's UTF-8 bytes as 32 lower-case hexadecimal digits; nothing
// for the empty text.
std::optional<std::string> stringFromMD5(std::string_view text);

}  // namespace qv
