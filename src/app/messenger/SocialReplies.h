#pragma once
// Replies of the open platform's social and game calls (states 7, 8 and 11
// to 15), read from XML like the user information: each selected element
// in document order, each field the string value of its first match.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/messenger/QLBaseResp.h"

namespace qv {

// Friend list (state 7): the people are the entries of array.
class Friendship : public BaseParser {
public:
    std::string userid, nickname, localname;
    std::vector<std::shared_ptr<Friendship>> array;

    static std::shared_ptr<Friendship> initWithXmlString(std::string_view text);
};

// Friends' portraits (state 8): the people are the entries of array.
class FriendsPortrait : public BaseParser {
public:
    std::string uid;
    std::vector<std::uint8_t> portraitData;
    std::string portraitType;
    std::vector<std::shared_ptr<FriendsPortrait>> array;

    static std::shared_ptr<FriendsPortrait> initWithXmlString(std::string_view text);
    static std::vector<std::uint8_t> base64DataFromString(std::string_view text);
};

struct GamesFriend {
    std::string userid, nickname, localname, quelmoid, mobileno;
};

// Friends who play games (state 11).
class GamesFriends : public BaseParser {
public:
    std::vector<std::shared_ptr<GamesFriend>> array;

    static std::shared_ptr<GamesFriends> initWithXmlString(std::string_view text);
};

struct FriendsByGame {
    std::string userid, nickname, localname, quelmoid, mobileno, play;
};

// Friends by game (state 12).
class FriendsByGames : public BaseParser {
public:
    std::vector<std::shared_ptr<FriendsByGame>> array;

    static std::shared_ptr<FriendsByGames> initWithXmlString(std::string_view text);
};

// Game bill upload (state 13); code is the reply's "errcode".
class UploadBill : public BaseParser {
public:
    std::string code, errdesc, sn;

    static std::shared_ptr<UploadBill> initWithXmlString(std::string_view text);
};

// Card message to a friend (state 14), read from the root "message".
class SendFaeMessage : public BaseParser {
public:
    std::string errcode, errdesc;

    static std::shared_ptr<SendFaeMessage> initWithXmlString(std::string_view text);
};

// Share to moments (state 15), read from the root "message".
class ShareMemonts : public BaseParser {
public:
    std::string errcode, errdesc;

    static std::shared_ptr<ShareMemonts> initWithXmlString(std::string_view text);
};

}  // namespace qv
