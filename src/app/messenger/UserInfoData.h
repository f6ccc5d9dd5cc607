#pragma once
// The user-information reply (state 5): "/config/data" of an XML document.
#include <memory>
#include <string>
#include <string_view>

#include "app/messenger/QLBaseResp.h"

namespace qv {

class UserInfoData : public BaseParser {
public:
    std::string uid;        // element "userid"
    std::string nickname;   // "nickname"
    std::string usertype;   // "usertype"
    std::string quelmoid;   // "quelmoid", the messenger account number
    std::string localname;  // "localname"
    std::string sex;        // "sex"
    std::string mobileno;   // "mobileno"

    // Every "data" element in document order sets the fields it has; an
    // unreadable reply leaves every field empty.
    static std::shared_ptr<UserInfoData> initWithXmlString(std::string_view text);
};

}  // namespace qv
