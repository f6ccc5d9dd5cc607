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
    d["type"] = static_cast<std::int64_t>(type);
    return PlistValue(std::move(d));
}

std::shared_ptr<LoginModel> LoginModel::initWithCoder(const PlistValue& coder) {
    if (!coder.isDictionary()) return nullptr;
    auto model = std::make_shared<LoginModel>();
    auto text = [&](const char* key) {
        const PlistValue* v = coder.find(key);
        return v && v->string() ? *v->string() : std::string();
    };
    model->token = text("token");
    model->ID = text("ID");
    model->name = text("name");
    model->urlPhoto = text("urlPhoto");
    const PlistValue* kind = coder.find("type");
    model->type = kind ? static_cast<std::int32_t>(kind->integer().value_or(0)) : 0;
    return model;
}

}  // namespace qv
