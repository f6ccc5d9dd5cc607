/*
 * Picks the reply parser by request state, then stamps the common fields on the object it made.
 * For the token states it may also write the token file before the caller sees the object, so a
 * call here can change what is stored.
 */
#include "app/messenger/ModelFactory.h"

#include "app/messenger/ProtoEngine.h"
#include "app/messenger/SocialReplies.h"
#include "app/messenger/TokenData.h"
#include "app/messenger/UserInfoData.h"
#include "app/messenger/UserPortrait.h"

namespace qv {

std::shared_ptr<QLBaseResp> ModelFactory::CreateParserObjectWithObject(std::string_view text, int64_t state) {
    std::shared_ptr<QLBaseResp> response;
    switch (state) {
        case R_SSOLOGOUT:
        case R_GETTOKEN:
        case R_REFRESHTOKEN: {
            auto token = TokenData::initWithJsonString(text);
            // Must come before the move below, which leaves token empty.
            if (state == R_SSOLOGOUT || !token->accessToken.empty()) token->writeTokenFile();
            response = std::move(token);
            break;
        }
        case R_USERINFO: response = UserInfoData::initWithXmlString(text); break;
        case R_GETPORTRAIT: response = UserPortrait::initWithXmlString(text); break;
        case R_GETFRIENDS: response = Friendship::initWithXmlString(text); break;
        case R_GETFRIENDPORTRAIT: response = FriendsPortrait::initWithXmlString(text); break;
        case R_VERIFY:
        case R_VERIFYTOKEN:
        // The text is ignored for these states; a plain BaseParser only reports that the reply
        // came.
        case R_INTERFACELOG: response = std::make_shared<BaseParser>(); break;
        case R_GETGAMESFRIENDS: response = GamesFriends::initWithXmlString(text); break;
        case R_GETFRIENDSBYGAMES: response = FriendsByGames::initWithXmlString(text); break;
        case R_UPLOADBILL: response = UploadBill::initWithXmlString(text); break;
        case R_SENDFAEMESSGAE: response = SendFaeMessage::initWithXmlString(text); break;
        case R_SHAREMEMONTS: response = ShareMemonts::initWithXmlString(text); break;
        // Returning here skips the stamping below, which would dereference a null response.
        default: return nullptr;
    }
    // Set after parsing, so these values replace whatever a parser left in the two fields.
    response->errCode = 200;
    response->type = static_cast<int32_t>(state);
    return response;
}

}  // namespace qv
