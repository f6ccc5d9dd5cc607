/*
 * Enciphers and deciphers a byte buffer through OpenSSL and converts bytes to and from text. Both
 * cipher methods hand the object's data to runCipher, which differs between them only in its
 * direction flag and returns a new buffer, leaving data unchanged. Both Base64 methods share one
 * encoder and differ in whether it pads. The hexadecimal pair are inverses for byte values, and
 * stringToByte also accepts spaces and either letter case.
 */
#include "app/messenger/QlEncryption.h"

#include "app/core/StringMD5Addition.h"

#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <cstring>
#include <limits>
#include <memory>

namespace qv {

namespace {

// Lets unique_ptr free the context on every return path of runCipher, including the early error
// returns.
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

std::optional<QlEncryption::Bytes> runCipher(const QlEncryption::Bytes& input, std::string_view keyText, bool encrypt) {
    // OpenSSL takes the length as an int; the margin of 32 keeps the cast below and the padded
    // output length within its range.
    if (input.size() > static_cast<size_t>(std::numeric_limits<int>::max() - 32)) return std::nullopt;
    // The key text in a zero-filled buffer; its first 16 bytes are the key.
    std::array<unsigned char, 33> key{};
    // The copy stops at 32 bytes, so a longer key text cannot overrun the buffer. AES-128 reads 16
    // of them: a 10-character ASCII key is followed by six zero bytes, and characters past the
    // sixteenth change nothing.
    std::memcpy(key.data(), keyText.data(), std::min<size_t>(keyText.size(), 32));
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
    if (!context) return std::nullopt;
    if (EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    EVP_CIPHER_CTX_set_padding(context.get(), 1);
    // Padding adds 1 to 16 bytes, so one extra block is enough: 5 bytes of input become 16, and 16
    // become 32.
    QlEncryption::Bytes output(input.size() + 16);
    int written = 0;
    if (EVP_CipherUpdate(context.get(), output.data(), &written, input.data(), static_cast<int>(input.size())) != 1) {
        return std::nullopt;
    }
    int last = 0;
    // The final call writes behind what the update produced. When deciphering, it is also the step
    // that checks the padding, so a wrong key usually shows up here as a failure.
    if (EVP_CipherFinal_ex(context.get(), output.data() + written, &last) != 1) return std::nullopt;
    // The buffer was sized for the largest result; cut it to the bytes really written, or the
    // plaintext would end in stray zeros.
    output.resize(static_cast<size_t>(written + last));
    return output;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every three bytes become four characters of 6 bits each. One or two bytes left over are shifted
// up as if zero bytes followed, and give two or three characters. The single byte 0x4D gives
// indexes 19 and 16, so "TQ==" with padding and "TQ" without.
std::string base64(const unsigned char* bytes, size_t length, bool pad) {
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(kAlphabet[group >> 18]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(kAlphabet[(group >> 6) & 63]);
        out.push_back(kAlphabet[group & 63]);
    }
    size_t rest = length - i;
    if (rest == 1) {
        uint32_t group = uint32_t{bytes[i]} << 16;
        out.push_back(kAlphabet[group >> 18]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        if (pad) out += "==";
    } else if (rest == 2) {
        uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
        out.push_back(kAlphabet[group >> 18]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(kAlphabet[(group >> 6) & 63]);
        if (pad) out += "=";
    }
    return out;
}

}  // namespace

std::optional<QlEncryption::Bytes> QlEncryption::AES256EncryptWithKey(std::string_view key) const {
    return runCipher(data, key, true);
}

std::optional<QlEncryption::Bytes> QlEncryption::AES256DecryptWithKey(std::string_view key) const {
    return runCipher(data, key, false);
}

std::string QlEncryption::newStringInBase64FromData() const { return base64(data.data(), data.size(), false); }

std::string QlEncryption::base64encode(std::string_view text) {
    return base64(reinterpret_cast<const unsigned char*>(text.data()), text.size(), true);
}

std::optional<QlEncryption::Bytes> QlEncryption::stringToByte(std::string_view hex) {
    std::string digits;
    for (char c : hex) {
        // The cast to unsigned char is needed because toupper is undefined for negative values.
        // Only the space is dropped; a tab or line break stays and makes the conversion fail
        // below.
        if (c != ' ') digits.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    // The length is judged after the spaces are gone, so "4f 2A" counts as four digits and gives
    // 0x4F and 0x2A. An empty text passes and gives an empty vector, not a failure.
    if (digits.size() % 2 != 0) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Bytes bytes;
    bytes.reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2) {
        int high = value(digits[i]);
        int low = value(digits[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

std::string QlEncryption::byteToString(const Bytes& bytes) {
    return hexDigits(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace qv
