#pragma once
// The messenger's OAuth token, archived in the settings store.
#include <cstdint>
#include <memory>
#include <string>

namespace qv {

class PlistValue;

class QuelmoTokenModel {
public:
    std::string accessToken;
    std::string refreshToken;
    int64_t expiresTime = 0;      // lifetime in seconds from its issue
    int64_t expiresBaseTime = 0;  // time of issue, whole seconds since 1970

    PlistValue encodeWithCoder() const;
    static std::shared_ptr<QuelmoTokenModel> initWithCoder(const PlistValue& coder);
};

}  // namespace qv
