/*
 * Turns the token into a property-list dictionary and back. Both directions use the same four
 * keys, so a key renamed in one must be renamed in the other, and tokens archived under the old
 * key would lose that field.
 */
#include "app/data/QuelmoTokenModel.h"

#include "platform/base/PlistValue.h"

namespace qv {

PlistValue QuelmoTokenModel::encodeWithCoder() const {
    PlistValue::Dictionary d;
    d["accessToken"] = accessToken;
    d["refreshToken"] = refreshToken;
    d["expiresTime"] = expiresTime;
    d["expiresBaseTime"] = expiresBaseTime;
    return PlistValue(std::move(d));
}

std::shared_ptr<QuelmoTokenModel> QuelmoTokenModel::initWithCoder(const PlistValue& coder) {
    if (!coder.isDictionary()) return nullptr;
    auto token = std::make_shared<QuelmoTokenModel>();
    token->accessToken = coder.textAt("accessToken");
    token->refreshToken = coder.textAt("refreshToken");
    token->expiresTime = coder.integerAt("expiresTime");
    token->expiresBaseTime = coder.integerAt("expiresBaseTime");
    return token;
}

}  // namespace qv
