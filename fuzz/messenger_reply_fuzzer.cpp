// Feeds arbitrary bytes to the messenger SDK's reply parsers: the token
// JSON, the user-information and portrait documents and the social and game
// replies. The first byte picks the parser; none may crash, and every
// container's list must hold real entries.
#include "app/messenger/SocialReplies.h"
#include "app/messenger/TokenData.h"
#include "app/messenger/UserInfoData.h"
#include "app/messenger/UserPortrait.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

template <typename Reply>
void checkEntries(const Reply& reply) {
    for (const auto& entry : reply->array) {
        if (!entry) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 11) {
        case 0: {
            auto token = qv::TokenData::initWithJsonString(text);
            (void)token;
            break;
        }
        case 1: qv::UserInfoData::initWithXmlString(text); break;
        case 2: {
            auto portrait = qv::UserPortrait::initWithXmlString(text);
            if (portrait->portraitData.size() > text.size()) std::abort();
            break;
        }
        case 3: {
            // Decoded Base64 is never longer than three quarters of the text, plus a group.
            auto bytes = qv::UserPortrait::base64DataFromString(text);
            if (bytes.size() > text.size() / 4 * 3 + 3) std::abort();
            break;
        }
        case 4: checkEntries(qv::Friendship::initWithXmlString(text)); break;
        case 5: checkEntries(qv::FriendsPortrait::initWithXmlString(text)); break;
        case 6: checkEntries(qv::GamesFriends::initWithXmlString(text)); break;
        case 7: checkEntries(qv::FriendsByGames::initWithXmlString(text)); break;
        case 8: qv::UploadBill::initWithXmlString(text); break;
        case 9: qv::SendFaeMessage::initWithXmlString(text); break;
        case 10: qv::ShareMemonts::initWithXmlString(text); break;
    }
    return 0;
}
