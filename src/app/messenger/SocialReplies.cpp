/*
 * Turns the XML replies of the social and game calls into objects. Each initWithXmlString has
 * messenger_xml::selectRecords pick the elements at one path, then copies the named fields of each
 * record with take. The list replies add one entry per record to array, in the order the records
 * come. The status replies write the fields into the reply object itself. Callers get an object in
 * either case, with nothing filled in when no record was selected.
 */
#include "app/messenger/SocialReplies.h"

#include "app/messenger/MessengerXml.h"
#include "app/messenger/UserPortrait.h"

namespace qv {

namespace {

// Copies a field only if the record has it, so a missing field leaves the target as it was. In a
// fresh list entry that means empty; in a reply filled from several records it means the earlier
// value stays.
void take(const messenger_xml::Record& record, const char* field, std::string& into) {
    if (auto it = record.find(field); it != record.end()) into = it->second;
}

}  // namespace

// The list and its people share one type: the returned object fills only array, and each entry
// fills only the three strings.
std::shared_ptr<Friendship> Friendship::initWithXmlString(std::string_view text) {
    auto reply = std::make_shared<Friendship>();
    for (const auto& record :
         messenger_xml::selectRecords(text, "/config/friends/data", {"userid", "nickname", "localname"})) {
        auto entry = std::make_shared<Friendship>();
        take(record, "userid", entry->userid);
        take(record, "nickname", entry->nickname);
        take(record, "localname", entry->localname);
        reply->array.push_back(std::move(entry));
    }
    return reply;
}

std::shared_ptr<FriendsPortrait> FriendsPortrait::initWithXmlString(std::string_view text) {
    auto reply = std::make_shared<FriendsPortrait>();
    for (const auto& record :
         messenger_xml::selectRecords(text, "/config/datas/data", {"uid", "portraitStream", "portraitType"})) {
        auto entry = std::make_shared<FriendsPortrait>();
        take(record, "uid", entry->uid);
        // The stream is decoded here, so portraitData holds the image bytes and not the Base64
        // text. Without the field it stays an empty vector.
        if (auto it = record.find("portraitStream"); it != record.end()) {
            entry->portraitData = base64DataFromString(it->second);
        }
        take(record, "portraitType", entry->portraitType);
        reply->array.push_back(std::move(entry));
    }
    return reply;
}

// Forwards to the user's own portrait decoder so that both portrait replies follow the same Base64
// rules.
std::vector<std::uint8_t> FriendsPortrait::base64DataFromString(std::string_view text) {
    return UserPortrait::base64DataFromString(text);
}

std::shared_ptr<GamesFriends> GamesFriends::initWithXmlString(std::string_view text) {
    auto reply = std::make_shared<GamesFriends>();
    for (const auto& record : messenger_xml::selectRecords(
             text, "/config/friends/data", {"userid", "nickname", "localname", "quelmoid", "mobileno"})) {
        auto entry = std::make_shared<GamesFriend>();
        take(record, "userid", entry->userid);
        take(record, "nickname", entry->nickname);
        take(record, "localname", entry->localname);
        take(record, "quelmoid", entry->quelmoid);
        take(record, "mobileno", entry->mobileno);
        reply->array.push_back(std::move(entry));
    }
    return reply;
}

// Reads the same path as GamesFriends, with "play" as an additional field, and so needs its own
// entry type.
std::shared_ptr<FriendsByGames> FriendsByGames::initWithXmlString(std::string_view text) {
    auto reply = std::make_shared<FriendsByGames>();
    for (const auto& record : messenger_xml::selectRecords(
             text, "/config/friends/data", {"userid", "nickname", "localname", "quelmoid", "mobileno", "play"})) {
        auto entry = std::make_shared<FriendsByGame>();
        take(record, "userid", entry->userid);
        take(record, "nickname", entry->nickname);
        take(record, "localname", entry->localname);
        take(record, "quelmoid", entry->quelmoid);
        take(record, "mobileno", entry->mobileno);
        take(record, "play", entry->play);
        reply->array.push_back(std::move(entry));
    }
    return reply;
}

std::shared_ptr<UploadBill> UploadBill::initWithXmlString(std::string_view text) {
    auto reply = std::make_shared<UploadBill>();
    for (const auto& record :
         messenger_xml::selectRecords(text, "/config/uploadBill/data", {"errcode", "errdesc", "sn"})) {
        // There is no list here, so records write over each other field by field. With errcode 5
        // and sn 9 in a first record and only errcode 0 in a second, the result is code 0 and sn
        // 9.
        take(record, "errcode", reply->code);
        take(record, "errdesc", reply->errdesc);
        take(record, "sn", reply->sn);
    }
    return reply;
}

std::shared_ptr<SendFaeMessage> SendFaeMessage::initWithXmlString(std::string_view text) {
    auto reply = std::make_shared<SendFaeMessage>();
    // The path names the root element itself, unlike the "/config" replies above.
    for (const auto& record : messenger_xml::selectRecords(text, "/message", {"errcode", "errdesc"})) {
        take(record, "errcode", reply->errcode);
        take(record, "errdesc", reply->errdesc);
    }
    return reply;
}

std::shared_ptr<ShareMemonts> ShareMemonts::initWithXmlString(std::string_view text) {
    auto reply = std::make_shared<ShareMemonts>();
    for (const auto& record : messenger_xml::selectRecords(text, "/message", {"errcode", "errdesc"})) {
        take(record, "errcode", reply->errcode);
        take(record, "errdesc", reply->errdesc);
    }
    return reply;
}

}  // namespace qv
