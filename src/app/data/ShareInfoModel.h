#pragma once
// The share payload of one clip: title, text, thumbnail, page address and
// local file, filled by the screens before a share sheet opens and read by
// the share managers. It sits in the data layer because the app-wide state
// (GlobalData) keeps one long-lived record of it from the moment it is made;
// the accounts and sharing layer fills and reads it.
#include <string>

namespace qv {

class ShareInfoModel {
public:
    std::string projectID;
    std::string userID;
    std::string defaultPlaceHold;
    std::string name;
    std::string desc;
    std::string thumb;
    std::string source;
    std::string urlWithOutWebSource;
    std::string author;
    std::string filePath;
};

}  // namespace qv
