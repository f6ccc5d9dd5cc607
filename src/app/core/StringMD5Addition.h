#pragma once
// MD5 digests of texts and the hexadecimal writing of bytes: the one place
// that makes the device identifier, the names of cached files and the
// signatures of the messenger requests.
#include <optional>
#include <string>
#include <string_view>

namespace qv {

enum class HexCase { Lower, Upper };

// Two hexadecimal digits a byte, in the given case; the empty text for none.
std::string hexDigits(std::string_view bytes, HexCase letters = HexCase::Lower);
// The 16 bytes of the MD5 digest of the bytes (of zero bytes too); the empty
// text when no digest can be made.
std::string md5Bytes(std::string_view bytes);
// The MD5 digest of the bytes as 32 hexadecimal digits; the empty text when
// no digest can be made.
std::string md5Hex(std::string_view bytes, HexCase letters = HexCase::Lower);

// MD5 of the text's UTF-8 bytes as 32 lower-case hexadecimal digits; nothing
// for the empty text.
std::optional<std::string> stringFromMD5(std::string_view text);

}  // namespace qv
