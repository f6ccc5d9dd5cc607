/*
 * Builds the dictionary form of the messenger messages and creates message objects by kind. Each
 * getPackageData starts from an empty dictionary and calls packageHead first; when that refuses
 * the indexes, the result is nothing. Text properties then go through putIfSet in a fixed order,
 * while dates and picture lists are added directly. createMessage pairs a class with the msgType
 * that packageHead later turns into the type word.
 */
#include "app/messenger/QDMessage.h"

#include <iterator>

namespace qv {

namespace {

// An empty string adds no key at all, so the receiver sees an unset property and an empty one
// alike.
void putIfSet(KeyedValue::Dictionary& package, const char* key, const std::string& value) {
    if (!value.empty()) package.emplace_back(key, KeyedValue(value));
}

}  // namespace

// Both indexes are checked before either key is written, so a refusal leaves the package as it
// was. With the present tables msgType may be 0 to 4 and sendType 0 to 8; a msgType of 5 is
// refused.
bool QDMessage::packageHead(KeyedValue::Dictionary& package) const {
    if (msgType < 0 || msgType >= static_cast<int32_t>(std::size(msgtypeList))) return false;
    if (sendType < 0 || sendType >= static_cast<int32_t>(std::size(sendtypeList))) return false;
    package.emplace_back("type", KeyedValue(msgtypeList[msgType]));
    package.emplace_back("sendtype", KeyedValue(sendtypeList[sendType]));
    return true;
}

std::optional<KeyedValue::Dictionary> QLOutCardMessage::getPackageData() const {
    KeyedValue::Dictionary package;
    if (!packageHead(package)) return std::nullopt;
    putIfSet(package, "uid", uid);
    putIfSet(package, "friendid", fid);
    putIfSet(package, "name", name);
    putIfSet(package, "desc", desc);
    putIfSet(package, "thumb", thumb);
    putIfSet(package, "source", source);
    putIfSet(package, "url", url);
    putIfSet(package, "author", author);
    return package;
}

std::optional<KeyedValue::Dictionary> QLSmsMessage::getPackageData() const {
    KeyedValue::Dictionary package;
    if (!packageHead(package)) return std::nullopt;
    putIfSet(package, "uid", uid);
    putIfSet(package, "username", userName);
    putIfSet(package, "appname", appName);
    // The test is on presence, not on value: an expiry of 0 is still packed, as the first second
    // of 1970.
    if (expirestime) package.emplace_back("expiresTime", KeyedValue::dateSince1970(*expirestime));
    putIfSet(package, "desc", desc);
    putIfSet(package, "url", url);
    return package;
}

std::optional<KeyedValue::Dictionary> QDPicMessage::getPackageData() const {
    KeyedValue::Dictionary package;
    if (!packageHead(package)) return std::nullopt;
    putIfSet(package, "uid", uid);
    putIfSet(package, "name", name);
    putIfSet(package, "filesize", filesize);
    putIfSet(package, "url", url);
    putIfSet(package, "source", source);
    return package;
}

std::optional<KeyedValue::Dictionary> QDMultiplepicMessage::getPackageData() const {
    KeyedValue::Dictionary package;
    if (!packageHead(package)) return std::nullopt;
    putIfSet(package, "uid", uid);
    // The array is packed under "IMGS" even when picMsgs is empty. The msgtypeList lookup in the
    // loop stays in range because packageHead has already accepted msgType.
    KeyedValue::Array pictures;
    for (const auto& picture : picMsgs) {
        KeyedValue::Dictionary element;
        // The multi-picture message's own kind, not the element's.
        if (msgType != 0) element.emplace_back("type", KeyedValue(msgtypeList[msgType]));
        // A null picture still yields an element, holding at most the type, so element positions
        // match those in picMsgs: three entries with a null second give three elements.
        if (picture) {
            putIfSet(element, "name", picture->name);
            putIfSet(element, "filesize", picture->filesize);
            putIfSet(element, "thumb", picture->thumb);
            putIfSet(element, "url", picture->url);
            putIfSet(element, "source", picture->source);
        }
        pictures.emplace_back(std::move(element));
    }
    package.emplace_back("IMGS", KeyedValue(std::move(pictures)));
    putIfSet(package, "source", source);
    return package;
}

std::optional<KeyedValue::Dictionary> QLGoToPagesMessage::getPackageData() const {
    KeyedValue::Dictionary package;
    if (!packageHead(package)) return std::nullopt;
    putIfSet(package, "uid", uid);
    putIfSet(package, "friendid", fid);
    return package;
}

std::shared_ptr<QDMessage> createMessage(int kind) {
    std::shared_ptr<QDMessage> message;
    switch (kind) {
        case 0: message = std::make_shared<QLOutCardMessage>(); break;
        case 1: message = std::make_shared<QDPicMessage>(); break;
        case 2: message = std::make_shared<QDMultiplepicMessage>(); break;
        case 3: message = std::make_shared<QLSmsMessage>(); break;
        case 4: message = std::make_shared<QLGoToPagesMessage>(); break;
        default: return nullptr;
    }
    // Without this, msgType would stay 0 and every new message would be packed as "OUT_CARD".
    // sendType keeps its default 0, "friends", until the caller sets it.
    message->msgType = kind;
    return message;
}

}  // namespace qv
