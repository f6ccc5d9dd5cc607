#pragma once
// The messenger's encrypted items on the general pasteboard: the keyed
// archive of {"content": payload}, enciphered with QlEncryption under the
// shared key, stored under one of the messenger's types. Writing a type
// leaves the data of the other types in place.
#include <optional>
#include <string>

#include "platform/base/KeyedArchive.h"

namespace qv {

class QDGeneralPasterboard {
public:
    // The types by index: 0 card messages to the messenger, 1 the login
    // result from the messenger, 2 go-to-pages requests.
    static constexpr const char* kTypes[] = {"com.shareBoard.quelmo", "com.sendBoard.quelmo", "com.gotoBoard.quelmo"};
    // The untyped pair of operations uses this one.
    static constexpr const char* kGeneralType = "com.generalPasterBoard.quelmo";
    // The key both applications share.
    static constexpr const char* kKey = "Tq#4vR!k2Z";

    static QDGeneralPasterboard& sharedInstance();

    // Writes under the type of the index; another index writes nothing.
    void copyToPasterboardWithDictionary(const KeyedValue::Dictionary& dictionary, int pasteboardType);
    void copyToPasterboardWithDictionary(const KeyedValue::Dictionary& dictionary, const std::string& pasteboardType);
    void copyToPasterboardWithDictionary(const KeyedValue::Dictionary& dictionary);

    // The payload read from the type; nothing when the type holds no data,
    // the data does not decipher, or the plaintext is not an archive of a
    // dictionary with a dictionary under "content".
    std::optional<KeyedValue::Dictionary> getPasterboardDataWithType(int pasteboardType) const;
    std::optional<KeyedValue::Dictionary> getPasterboardDataWithPasteboardType(const std::string& pasteboardType) const;
    std::optional<KeyedValue::Dictionary> getPasterboardData() const;

    // The type name of an index; nothing for another index.
    static const char* typeForIndex(int index);
};

}  // namespace qv
