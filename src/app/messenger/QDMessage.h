#pragma once
// What the application hands to the messenger application: a card pointing
// to a web page, a text-message invitation, one or several pictures, or a
// request to open one of the messenger's pages. Each turns itself into a
// package dictionary, which goes onto the encrypted pasteboard.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/KeyedArchive.h"

namespace qv {

// Message kinds (the package's "type") and ways of sending ("sendtype").
inline constexpr const char* msgtypeList[] = {"OUT_CARD", "IMG", "IMGS", "sms", "goToPages"};
inline constexpr const char* sendtypeList[] = {"friends", "beside",      "invite_msg",   "invite_sms", "given",
                                               "wanna",   "messagePage", "gamebillPage", "besidePage"};

class QDMessage {
public:
    virtual ~QDMessage() = default;

    std::string uid;       // the sender's messenger user id
    std::string fid;       // the receiving friend's id
    int32_t msgType = 0;   // index into msgtypeList
    int32_t sendType = 0;  // index into sendtypeList

    // The package: "type" and "sendtype" first, then the keys of the
    // properties that hold a value. Nothing for the base class, and nothing
    // when msgType or sendType lies outside its table.
    virtual std::optional<KeyedValue::Dictionary> getPackageData() const { return std::nullopt; }

protected:
    // "type" and "sendtype"; false when either index is outside its table.
    bool packageHead(KeyedValue::Dictionary& package) const;
};

class QLOutCardMessage : public QDMessage {
public:
    std::string name, desc, thumb, source, url, author;
    std::optional<KeyedValue::Dictionary> getPackageData() const override;
};

class QLSmsMessage : public QDMessage {
public:
    std::string userName, appName;
    std::optional<double> expirestime;  // a date, seconds since 1970
    std::string desc, url;
    std::optional<KeyedValue::Dictionary> getPackageData() const override;
};

class QDPicMessage : public QDMessage {
public:
    std::string name, filesize, thumb, url, source;
    // The single picture's thumb is not packed.
    std::optional<KeyedValue::Dictionary> getPackageData() const override;
};

class QDMultiplepicMessage : public QDMessage {
public:
    std::vector<std::shared_ptr<QDPicMessage>> picMsgs;
    std::string source;
    std::optional<KeyedValue::Dictionary> getPackageData() const override;
};

class QLGoToPagesMessage : public QDMessage {
public:
    std::optional<KeyedValue::Dictionary> getPackageData() const override;
};

// A new message of the class of the kind (0 to 4) with msgType set to it;
// nothing for another kind.
std::shared_ptr<QDMessage> createMessage(int kind);

}  // namespace qv
