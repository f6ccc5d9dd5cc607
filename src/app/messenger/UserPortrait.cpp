/*
 * Reads the portrait reply and decodes its Base64 image text into bytes. The decoder is a static
 * method without state, which the friends' portrait reply uses as well.
 */
#include "app/messenger/UserPortrait.h"

#include "app/messenger/MessengerXml.h"

namespace qv {

std::shared_ptr<UserPortrait> UserPortrait::initWithXmlString(std::string_view text) {
    auto portrait = std::make_shared<UserPortrait>();
    for (const auto& record : messenger_xml::selectRecords(text, "/config/data", {"portraitStream", "portraitType"})) {
        if (auto it = record.find("portraitStream"); it != record.end()) {
            // A later record with a stream replaces the whole earlier image; nothing is appended.
            portrait->portraitData = base64DataFromString(it->second);
        }
        if (auto it = record.find("portraitType"); it != record.end()) portrait->portraitType = it->second;
    }
    return portrait;
}

std::vector<std::uint8_t> UserPortrait::base64DataFromString(std::string_view text) {
    std::vector<std::uint8_t> out;
    // An upper bound that avoids regrowth: 10 characters reserve 10 / 4 * 3 + 3 = 9 bytes.
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t group = 0;
    int count = 0;
    for (unsigned char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z') {
            value = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            value = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            value = c - '0' + 52;
        } else if (c == '+') {
            value = 62;
        } else if (c == '/') {
            value = 63;
        } else if (c == '=') {
            if (count == 1) {
                out.push_back(static_cast<std::uint8_t>((group << 2) & 0xFF));
            } else if (count == 2) {
                // Two characters carry 12 bits, of which the top 8 are the byte: "TQ==" gives 19
                // and 16, group 1232, and 1232 >> 4 is 77.
                out.push_back(static_cast<std::uint8_t>((group >> 4) & 0xFF));
            } else if (count == 3) {
                // Three characters carry 18 bits, so the two bytes lie above 2 spare bits: "TWE="
                // gives 77 and 97.
                out.push_back(static_cast<std::uint8_t>((group >> 10) & 0xFF));
                out.push_back(static_cast<std::uint8_t>((group >> 2) & 0xFF));
            }
            return out;
        } else {
            // Line breaks and blanks inside the text are passed over without disturbing the group
            // being collected.
            continue;
        }
        // Each character adds 6 bits at the low end, so four make 24 bits or three bytes: "TWFu"
        // gives 77, 97, 110. Clearing group and count afterwards keeps the next group apart.
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>((group >> 16) & 0xFF));
            out.push_back(static_cast<std::uint8_t>((group >> 8) & 0xFF));
            out.push_back(static_cast<std::uint8_t>(group & 0xFF));
            group = 0;
            count = 0;
        }
    }
    return out;
}

}  // namespace qv
