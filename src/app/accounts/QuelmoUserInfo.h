#pragma once
// The messenger identity as the messenger open platform describes it: the
// nickname, the messenger user id, the account number, the mobile number,
// the portrait and two arrival flags. Archived whole in the settings store.
#include <memory>
#include <optional>
#include <string>

namespace qv {

class PlistValue;

class QuelmoUserInfo {
public:
    static constexpr const char* kDefaultName = "Quelmo用户";

    std::string name;
    std::string quelmoID;
    std::string fid;
    std::string mobileNO;
    std::optional<std::string> dataPhoto;  // portrait bytes
    bool isUserInfoSucceed = false;
    bool isImagePhotoSucceed = false;

    PlistValue encodeWithCoder() const;
    // A value that is no archived record gives none.
    static std::shared_ptr<QuelmoUserInfo> initWithCoder(const PlistValue& coder);
};

}  // namespace qv
