#pragma once
// A small record of the phone and the application (client version, system,
// screen, model, user id, push token) that can be sent as a form to the
// device registry. Main thread only.
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv {

class HttpOperation;

// The device registry's address (path "/mobileuser.ashx" on the root of the
// configured outside hosts).
std::string DeviceInfoURL();

class SysInfoUploader {
public:
    // The record in its key order.
    using Record = std::vector<std::pair<std::string, std::string>>;

    static SysInfoUploader& shareInstance();
    // A new record of this device: "UserId" and "DeviceToken" read "0".
    SysInfoUploader();

    const Record& allSysInfoDict() const { return record_; }
    void setAllSysInfoDict(Record record) { record_ = std::move(record); }
    // Sets (or adds) one key of the record.
    void setValue(const std::string& key, const std::string& value);
    std::string value(const std::string& key) const;
    // Stores a push token reported by the system as hexadecimal text.
    void setDeviceToken(const std::vector<unsigned char>& token);

    // Sends the record as a form; the reply and any error are ignored.
    void uploadSysInfoData();
    // "key=value" pairs joined by "&", in the record's order.
    std::string parse4BodyData() const;

private:
    Record record_;
    std::shared_ptr<HttpOperation> connection_;
};

}  // namespace qv
