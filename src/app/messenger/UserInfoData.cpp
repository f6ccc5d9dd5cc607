/*
 * Reads the user-information XML into one flat object, merging the selected records instead of
 * listing them.
 */
#include "app/messenger/UserInfoData.h"

#include "app/messenger/MessengerXml.h"

namespace qv {

std::shared_ptr<UserInfoData> UserInfoData::initWithXmlString(std::string_view text) {
    auto info = std::make_shared<UserInfoData>();
    auto records = messenger_xml::selectRecords(
        text, "/config/data", {"userid", "nickname", "usertype", "quelmoid", "localname", "sex", "mobileno"});
    for (const auto& record : records) {
        // Assigns only fields the record has, so a later record replaces what it repeats and keeps
        // the rest: nickname "A" followed by a record with only sex leaves "A" in place.
        auto take = [&](const char* field, std::string& into) {
            if (auto it = record.find(field); it != record.end()) into = it->second;
        };
        take("userid", info->uid);
        take("nickname", info->nickname);
        take("usertype", info->usertype);
        take("quelmoid", info->quelmoid);
        take("localname", info->localname);
        take("sex", info->sex);
        take("mobileno", info->mobileno);
    }
    return info;
}

}  // namespace qv
