/*
 * Resets a login result and turns it into a property list dictionary and back, both directions
 * using the same five keys.
 */
#include "app/accounts/LoginModel.h"

#include "platform/base/PlistValue.h"

namespace qv {

void LoginModel::defaultStatus() {
    token.clear();
    ID.clear();
    name.clear();
    urlPhoto.clear();
    type = 0;
}

PlistValue LoginModel::encodeWithCoder() const {
    PlistValue::Dictionary d;
    d["token"] = token;
    d["ID"] = ID;
    d["name"] = name;
    d["urlPhoto"] = urlPhoto;
    // Widened to 64 bits for the list; initWithCoder narrows it back.
    d["type"] = static_cast<std::int64_t>(type);
    return PlistValue(std::move(d));
}

std::shared_ptr<LoginModel> LoginModel::initWithCoder(const PlistValue& coder) {
    // Anything but a dictionary gives null, so callers must check the result.
    if (!coder.isDictionary()) return nullptr;
    auto model = std::make_shared<LoginModel>();
    model->token = coder.textAt("token");
    model->ID = coder.textAt("ID");
    model->name = coder.textAt("name");
    model->urlPhoto = coder.textAt("urlPhoto");
    model->type = static_cast<std::int32_t>(coder.integerAt("type"));
    return model;
}

}  // namespace qv
