#include "app/accounts/QuelmoUserInfo.h"

#include "platform/base/PlistValue.h"

namespace qv {

PlistValue QuelmoUserInfo::encodeWithCoder() const {
    PlistValue::Dictionary d;
    d["name"] = name;
    d["quelmoID"] = quelmoID;
    d["fid"] = fid;
    d["mobileNO"] = mobileNO;
    if (dataPhoto) d["dataPhoto"] = PlistValue::Data(dataPhoto->begin(), dataPhoto->end());
    d["isUserInfoSucceed"] = isUserInfoSucceed;
    d["isImagePhotoSucceed"] = isImagePhotoSucceed;
    return PlistValue(std::move(d));
}

std::shared_ptr<QuelmoUserInfo> QuelmoUserInfo::initWithCoder(const PlistValue& coder) {
    if (!coder.isDictionary()) return nullptr;
    auto info = std::make_shared<QuelmoUserInfo>();
    auto text = [&](const char* key) {
        const PlistValue* v = coder.find(key);
        return v && v->string() ? *v->string() : std::string();
    };
    auto flag = [&](const char* key) {
        const PlistValue* v = coder.find(key);
        return v && v->boolean().value_or(false);
    };
    info->name = text("name");
    info->quelmoID = text("quelmoID");
    info->fid = text("fid");
    info->mobileNO = text("mobileNO");
    if (const PlistValue* photo = coder.find("dataPhoto"); photo && photo->data()) {
        info->dataPhoto = std::string(photo->data()->begin(), photo->data()->end());
    }
    info->isUserInfoSucceed = flag("isUserInfoSucceed");
    info->isImagePhotoSucceed = flag("isImagePhotoSucceed");
    return info;
}

}  // namespace qv
