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
    auto text = [&](const char* key) {
        const PlistValue* v = coder.find(key);
        return v && v->string() ? *v->string() : std::string();
    };
    auto number = [&](const char* key) {
        const PlistValue* v = coder.find(key);
        return v ? v->integer().value_or(0) : 0;
    };
    token->accessToken = text("accessToken");
    token->refreshToken = text("refreshToken");
    token->expiresTime = number("expiresTime");
    token->expiresBaseTime = number("expiresBaseTime");
    return token;
}

}  // namespace qv
