/*
 * Reads the platform's JSON token reply into a TokenData and keeps the token file in the documents
 * folder. Parsing is lenient: a key that is missing or of an unusable type gives an empty string
 * or 0, so callers always get an object and must look at accessToken themselves. Writing takes the
 * token values from the object but the uid from the QuelmoApi singleton, which therefore has to
 * hold the right account beforehand.
 */
#include "app/messenger/TokenData.h"

#include <filesystem>
#include <system_error>

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include "app/messenger/QuelmoApi.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"

namespace qv {

namespace {

// The type is tested first because reading a number or null as a string would throw.
std::string textOf(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// The integer value of a number or of a decimal text ("3600", " 3600.9");
// 0 when there is none. Values past the 64-bit range are clamped.
int64_t integerOf(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return 0;
    if (it->is_number_integer()) {
        if (it->is_number_unsigned()) {
            // A large unsigned value read as signed would turn negative, so it is compared with
            // the signed maximum before the cast.
            auto value = it->get<uint64_t>();
            return value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                       ? std::numeric_limits<int64_t>::max()
                       : static_cast<int64_t>(value);
        }
        return it->get<int64_t>();
    }
    double value = 0;
    if (it->is_number_float()) {
        value = it->get<double>();
    } else if (it->is_string()) {
        const std::string& text = it->get_ref<const std::string&>();
        // from_chars does not skip leading blanks, so they are passed over here. It stops at the
        // first character that does not fit, so "3600s" still gives 3600.
        size_t start = text.find_first_not_of(" \t\r\n");
        if (start == std::string::npos) return 0;
        auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
        (void)end;
        if (error == std::errc::result_out_of_range) {
            // value is not set in this case, so the sign comes from the text: "-1e999" gives the
            // minimum, "1e999" the maximum.
            return text[start] == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        }
        if (error != std::errc()) return 0;
    } else {
        return 0;
    }
    if (std::isnan(value)) return 0;
    // Casting a double outside the integer's range is undefined, so the bounds sit a little inside
    // 2^63, about 9.22e18. Within them the cast drops the fraction: 3600.9 becomes 3600.
    if (value >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (value <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

}  // namespace

std::shared_ptr<TokenData> TokenData::initWithJsonString(std::string_view text) {
    auto data = std::make_shared<TokenData>();
    Json reply = parseJson(text);
    if (!reply.is_discarded() && reply.is_object()) {
        data->accessToken = textOf(reply, "access_token");
        data->refreshToken = textOf(reply, "refresh_token");
        data->expiresTime = integerOf(reply, "expires_in");
    }
    return data;
}

std::string TokenData::tokenFilePath() { return Sandbox::documentsPath() + "/" + kTokenFileName; }

void TokenData::removeTokenFile() {
    std::error_code ec;
    // A file that does not exist sets no error, so signing out twice logs nothing.
    std::filesystem::remove(tokenFilePath(), ec);
    if (ec) logMessage(LogLevel::Error, "Token.plist not removed: " + ec.message());
}

void TokenData::writeTokenFile() const {
    PlistValue::Dictionary file;
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    file["lastTime"] = PlistValue(static_cast<std::int64_t>(now.count()));
    if (!accessToken.empty()) file["accessToken"] = PlistValue(accessToken);
    file["expires_in"] = PlistValue(static_cast<std::int64_t>(expiresTime));
    const std::string& uid = QuelmoApi::sharedInstance().uid();
    if (!uid.empty()) file["uid"] = PlistValue(uid);
    std::string error;
    if (!PropertyList::writeFile(tokenFilePath(), PlistValue(std::move(file)), &error)) {
        logMessage(LogLevel::Warning, "Token.plist not written: " + error);
    }
}

}  // namespace qv
