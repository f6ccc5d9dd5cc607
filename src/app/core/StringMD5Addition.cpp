/*
 * Computes MD5 through OpenSSL's one-shot digest call and writes bytes as hexadecimal. A failed
 * digest travels as an empty text from md5Bytes through md5Hex, and stringFromMD5 turns it into
 * nullopt.
 */
#include "app/core/StringMD5Addition.h"

#include <openssl/evp.h>

namespace qv {

std::string hexDigits(std::string_view bytes, HexCase letters) {
    const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        // Where char is signed, a byte such as 0xAB would be negative and index outside the
        // digits; as unsigned it gives 'a', then 'b'.
        const auto c = static_cast<unsigned char>(ch);
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0F]);
    }
    return out;
}

std::string md5Bytes(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string md5Hex(std::string_view bytes, HexCase letters) { return hexDigits(md5Bytes(bytes), letters); }

std::optional<std::string> stringFromMD5(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string digest = md5Hex(text);
    if (digest.empty()) return std::nullopt;
    return digest;
}

}  // namespace qv
