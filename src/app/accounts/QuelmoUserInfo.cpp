/*
 * Converts the messenger identity to a property-list dictionary and back. Both directions spell
 * the same keys, so a key renamed in one must be renamed in the other, and records already saved
 * would lose that field.
 */
#include "app/accounts/QuelmoUserInfo.h"

#include "platform/base/PlistValue.h"

namespace qv {

PlistValue QuelmoUserInfo::encodeWithCoder() const {
    PlistValue::Dictionary d;
    d["name"] = name;
    d["quelmoID"] = quelmoID;
    d["fid"] = fid;
    d["mobileNO"] = mobileNO;
    // No portrait writes no key, which initWithCoder reads back as no portrait, distinct from one
    // with zero bytes.
    if (dataPhoto) d["dataPhoto"] = PlistValue::Data(dataPhoto->begin(), dataPhoto->end());
    d["isUserInfoSucceed"] = isUserInfoSucceed;
    d["isImagePhotoSucceed"] = isImagePhotoSucceed;
    return PlistValue(std::move(d));
}

std::shared_ptr<QuelmoUserInfo> QuelmoUserInfo::initWithCoder(const PlistValue& coder) {
    if (!coder.isDictionary()) return nullptr;
    auto info = std::make_shared<QuelmoUserInfo>();
    info->name = coder.textAt("name");
    info->quelmoID = coder.textAt("quelmoID");
    info->fid = coder.textAt("fid");
    info->mobileNO = coder.textAt("mobileNO");
    if (const PlistValue* photo = coder.find("dataPhoto"); photo && photo->data()) {
        info->dataPhoto = std::string(photo->data()->begin(), photo->data()->end());
    }
    info->isUserInfoSucceed = coder.flagAt("isUserInfoSucceed");
    info->isImagePhotoSucceed = coder.flagAt("isImagePhotoSucceed");
    return info;
}

}  // namespace qv
