#pragma once
// The secure credential store: password items, each found by its service
// name and account name. Items live in one property-list file in the
// sandbox's Library/Keychains folder, readable by the user only; every save
// and removal is written through atomically. A damaged file is set aside and
// reported; its items are then gone, nothing crashes.
#include <optional>
#include <string>

namespace qv {

class Keychain {
public:
    // Stores the password, replacing an item of the same service and account.
    static bool setPassword(const std::string& service, const std::string& account, const std::string& password,
                            std::string* error = nullptr);
    // The password of the item; nothing when there is no such item.
    static std::optional<std::string> password(const std::string& service, const std::string& account);
    // Removes the item; true also when there was none.
    static bool removePassword(const std::string& service, const std::string& account, std::string* error = nullptr);

    // The file that holds the items of the current sandbox.
    static std::string path();
};

}  // namespace qv
