/*
 * Keeps an ordered key/value record of the device and posts it as form text to the registry. The
 * constructor fills the record, the setters change it in place, and uploadSysInfoData joins the
 * pairs at the moment of sending. A push token therefore has to be stored before the upload that
 * should carry it.
 */
#include "app/data/SysInfoUploader.h"

#include <sys/utsname.h>

#include <cstdio>

#include "app/core/AppSetting.h"
#include "platform/base/DeviceProfile.h"
#include "platform/net/HttpOperation.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponseSerializer.h"
#include "platform/net/ServiceHosts.h"

namespace qv {

std::string DeviceInfoURL() { return ServiceHosts::current().root() + "/mobileuser.ashx"; }

SysInfoUploader& SysInfoUploader::shareInstance() {
    static auto* instance = new SysInfoUploader();  // never destroyed: lives until the process ends
    return *instance;
}

SysInfoUploader::SysInfoUploader() {
    DeviceProfile device = DeviceProfile::current();
    struct utsname system {};
    // A failed uname leaves the system name empty, and the key is still sent.
    std::string systemName = uname(&system) == 0 ? system.sysname : "";
    char screen[64];
    std::snprintf(screen, sizeof screen, "%dx%d", static_cast<int>(device.screenWidth),
                  static_cast<int>(device.screenHeight));
    record_ = {
        {"ClientVersion", AppSetting::getAppVersionCurrent()},
        {"OperatingSystem", systemName},
        {"FirmwareVersion", device.systemVersion},
        {"Screen", screen},
        {"Model", device.machine},
        {"UserId", "0"},
        {"DeviceToken", "0"},
    };
}

void SysInfoUploader::setValue(const std::string& key, const std::string& value) {
    // A known key keeps its position and a new one goes to the end, so the form's field order
    // stays stable.
    for (auto& [k, v] : record_) {
        if (k == key) {
            v = value;
            return;
        }
    }
    record_.emplace_back(key, value);
}

std::string SysInfoUploader::value(const std::string& key) const {
    for (const auto& [k, v] : record_)
        if (k == key) return v;
    return {};
}

void SysInfoUploader::setDeviceToken(const std::vector<unsigned char>& token) {
    std::string hex;
    // Two hex digits and the terminating null. The zero padding keeps every byte two characters
    // wide: 0x0a gives "0a", not "a".
    char digits[3];
    for (unsigned char byte : token) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    setValue("DeviceToken", hex);
}

std::string SysInfoUploader::parse4BodyData() const {
    std::string body;
    for (size_t i = 0; i < record_.size(); ++i) {
        body += record_[i].first + "=" + record_[i].second;
        if (i + 1 < record_.size()) body += "&";
    }
    return body;
}

void SysInfoUploader::uploadSysInfoData() {
    std::string user = AppSetting::getUserID().value_or(std::string());
    // Without a user id the record keeps the value it had, "0" at first.
    if (!user.empty()) setValue("UserId", user);
    HttpRequest request = HttpRequest::raw("POST", DeviceInfoURL(), parse4BodyData(), "");
    request.timeoutInterval = 120;
    // The member holds the operation after this call returns; the next upload replaces it.
    connection_ = HttpOperation::create(std::move(request));
    connection_->setResponseSerializer(HttpResponseSerializer::bounded());
    connection_->setCompletion([](const HttpResult&) {});
    connection_->start();
}

}  // namespace qv
