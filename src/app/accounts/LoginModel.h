#pragma once
// The result of a Weibo, QQ or WeChat login, handed to the registration
// with the video service: the outside service's token, the user's id and
// nickname there, the avatar address and the login kind (3, 4 or 5).
#include <cstdint>
#include <memory>
#include <string>

namespace qv {

class PlistValue;

class LoginModel {
public:
    std::string token;
    std::string ID;
    std::string name;
    std::string urlPhoto;
    std::int32_t type = 0;

    // The four texts to nothing and the kind to 0.
    void defaultStatus();

    PlistValue encodeWithCoder() const;
    static std::shared_ptr<LoginModel> initWithCoder(const PlistValue& coder);
};

}  // namespace qv
