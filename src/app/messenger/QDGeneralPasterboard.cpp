/*
 * Keeps dictionaries on the general pasteboard as encrypted archives and reads them back. A write
 * wraps the dictionary under "content", archives it, encrypts the archive with kKey and stores the
 * bytes under one pasteboard type. A read undoes those steps in reverse, so the key and the
 * wrapper must stay the same on both sides. The overloads that take an index or no type pick a
 * type name and end in the string versions.
 */
#include "app/messenger/QDGeneralPasterboard.h"

#include "app/messenger/QlEncryption.h"
#include "platform/base/Pasteboard.h"

namespace qv {

namespace {

// Replaces the data of one type, keeping the other types' data.
void setTypeData(Pasteboard& pasteboard, const std::string& type, const Pasteboard::Bytes& bytes) {
    auto items = pasteboard.items();
    // The type is erased from every item, so it occurs just once after the write.
    for (auto& item : items) item.erase(type);
    // For type A, items {A} and {A, B} become {} and {B}; the empty one is dropped and the new
    // bytes join B.
    std::erase_if(items, [](const Pasteboard::Item& item) { return item.empty(); });
    // front() below needs at least one item.
    if (items.empty()) items.emplace_back();
    items.front()[type] = bytes;
    pasteboard.setItems(std::move(items));
}

}  // namespace

QDGeneralPasterboard& QDGeneralPasterboard::sharedInstance() {
    static auto* instance = new QDGeneralPasterboard();  // never destroyed: lives until the process ends
    return *instance;
}

const char* QDGeneralPasterboard::typeForIndex(int index) { return index >= 0 && index <= 2 ? kTypes[index] : nullptr; }

void QDGeneralPasterboard::copyToPasterboardWithDictionary(const KeyedValue::Dictionary& dictionary,
                                                           int pasteboardType) {
    // An index outside 0 to 2 leaves the pasteboard untouched.
    if (const char* type = typeForIndex(pasteboardType)) copyToPasterboardWithDictionary(dictionary, std::string(type));
}

void QDGeneralPasterboard::copyToPasterboardWithDictionary(const KeyedValue::Dictionary& dictionary,
                                                           const std::string& pasteboardType) {
    Pasteboard& pasteboard = Pasteboard::general();
    pasteboard.setPersistent(true);
    KeyedValue::Dictionary wrapped{{"content", KeyedValue(dictionary)}};
    QlEncryption encryption;
    encryption.data = KeyedArchiver::archivedDataWithRootObject(KeyedValue(std::move(wrapped)));
    auto ciphertext = encryption.AES256EncryptWithKey(kKey);
    if (!ciphertext) {
        // Drops the previous data too, so a later read finds nothing rather than an outdated
        // dictionary.
        pasteboard.removeType(pasteboardType);
        return;
    }
    setTypeData(pasteboard, pasteboardType, *ciphertext);
}

void QDGeneralPasterboard::copyToPasterboardWithDictionary(const KeyedValue::Dictionary& dictionary) {
    copyToPasterboardWithDictionary(dictionary, std::string(kGeneralType));
}

std::optional<KeyedValue::Dictionary> QDGeneralPasterboard::getPasterboardDataWithType(int pasteboardType) const {
    const char* type = typeForIndex(pasteboardType);
    if (!type) return std::nullopt;
    return getPasterboardDataWithPasteboardType(type);
}

std::optional<KeyedValue::Dictionary> QDGeneralPasterboard::getPasterboardDataWithPasteboardType(
    const std::string& pasteboardType) const {
    auto bytes = Pasteboard::general().dataForType(pasteboardType);
    if (!bytes) return std::nullopt;
    QlEncryption encryption;
    encryption.data = std::move(*bytes);
    auto plaintext = encryption.AES256DecryptWithKey(kKey);
    if (!plaintext) return std::nullopt;
    auto root = KeyedUnarchiver::unarchiveObjectWithData(*plaintext);
    if (!root) return std::nullopt;
    const KeyedValue* content = root->find("content");
    // Data that decrypts and unarchives must still hold a dictionary under "content".
    if (!content || !content->dictionary()) return std::nullopt;
    return *content->dictionary();
}

std::optional<KeyedValue::Dictionary> QDGeneralPasterboard::getPasterboardData() const {
    return getPasterboardDataWithPasteboardType(kGeneralType);
}

}  // namespace qv
