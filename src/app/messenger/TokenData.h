#pragma once
// The token reply of the open platform (states 2, 3 and 4, JSON), and the
// SDK's token file "Token.plist" in the documents folder that it writes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/messenger/QLBaseResp.h"

namespace qv {

class TokenData : public BaseParser {
public:
    std::string accessToken;   // reply key "access_token"
    std::string refreshToken;  // reply key "refresh_token"
    int64_t expiresTime = 0;   // reply key "expires_in", seconds

    // Reads the reply; text that is not a JSON object leaves every field empty.
    static std::shared_ptr<TokenData> initWithJsonString(std::string_view text);

    // Writes the token file whole and atomically: "lastTime" (now, whole
    // seconds since 1970), "accessToken" (left out when empty),
    // "expires_in" and "uid" (the facade's, left out when it holds none).
    // A file that cannot be written is not reported; the earlier one stays.
    void writeTokenFile() const;
    // Removes the token file: the account that wrote it has signed out.
    static void removeTokenFile();

    static std::string tokenFilePath();
    static constexpr const char* kTokenFileName = "Token.plist";
    // The largest token file read: a few short values take far less.
    static constexpr std::uint64_t kMaxTokenFileBytes = 64 * 1024;
};

}  // namespace qv
