#pragma once
// The cipher of the messenger's pasteboard items: AES-128 in electronic-
// codebook mode with PKCS#7 padding, the key being the first 16 bytes of
// the key text's UTF-8 bytes padded with zero bytes. Also the Base64 and
// hexadecimal conversions that go with it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class QlEncryption {
public:
    using Bytes = std::vector<std::uint8_t>;

    // The input of the cipher operations.
    Bytes data;

    // The ciphertext of data; nothing when the cipher reports an error.
    std::optional<Bytes> AES256EncryptWithKey(std::string_view key) const;
    // The plaintext of data; nothing when the cipher reports an error (a
    // length that is not a multiple of 16, bad padding).
    std::optional<Bytes> AES256DecryptWithKey(std::string_view key) const;
    // Base64 of data without "=" padding.
    std::string newStringInBase64FromData() const;

    // Base64 of the text's UTF-8 bytes with "=" padding.
    static std::string base64encode(std::string_view text);
    // Bytes of a hexadecimal text (spaces removed, case folded); nothing for
    // an odd length or a character that is not a hexadecimal digit.
    static std::optional<Bytes> stringToByte(std::string_view hex);
    // Lower-case hexadecimal, two digits a byte.
    static std::string byteToString(const Bytes& bytes);
};

}  // namespace qv
