/*
 * Keeps passwords in one property-list file and holds no copy in memory: a lookup or a change
 * reads the whole file again. The three item methods take gMutex before loadLocked, and the two
 * that change items hold it until writeLocked is done, so one load, change and write cannot
 * interleave with another in this process. Failures to save travel back through the optional error
 * text.
 */
#include "platform/base/Keychain.h"

#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/PlistValue.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>

namespace qv {
namespace {

std::mutex gMutex;

// The items as service -> account -> password. A file that cannot be read
// as such (or is far larger than a few passwords take) is moved aside, so the
// next write does not hide what happened, and reads as no items.
constexpr std::uint64_t kMaxFileBytes = 256 * 1024;

PlistValue::Dictionary loadLocked(const std::string& file) {
    return PropertyList::readOwnDictionary(file, kMaxFileBytes, "keychain").value_or(PlistValue::Dictionary{});
}

// The caller holds gMutex. Mode 0700 is set just on a folder made here; an existing folder keeps
// its mode. The XML is complete before the file is touched, so a failed conversion leaves the
// stored items as they were.
bool writeLocked(const std::string& file, const PlistValue::Dictionary& items, std::string* error) {
    const std::string folder = std::filesystem::path(file).parent_path().string();
    if (!FileManager::isDirectory(folder)) {
        if (!FileManager::createDirectory(folder)) {
            if (error) *error = "cannot make " + folder;
            return false;
        }
        ::chmod(folder.c_str(), 0700);
    }
    auto xml = PropertyList::toXml(PlistValue(items), error);
    if (!xml) return false;
    if (!FileManager::writeFileAtomically(file, *xml, 0600)) {
        if (error) *error = "cannot write " + file;
        return false;
    }
    return true;
}

}  // namespace

std::string Keychain::path() { return Sandbox::libraryPath() + "/Keychains/keychain.plist"; }

bool Keychain::setPassword(const std::string& service, const std::string& account, const std::string& password,
                           std::string* error) {
    std::lock_guard<std::mutex> lock(gMutex);
    const std::string file = path();
    PlistValue::Dictionary items = loadLocked(file);
    PlistValue& accounts = items[service];
    // A new service, or one whose stored value has another type, needs a dictionary here, or the
    // dereference below would have nothing to point at.
    if (!accounts.isDictionary()) accounts = PlistValue(PlistValue::Dictionary{});
    (*accounts.dictionary())[account] = PlistValue(password);
    return writeLocked(file, items, error);
}

std::optional<std::string> Keychain::password(const std::string& service, const std::string& account) {
    std::lock_guard<std::mutex> lock(gMutex);
    PlistValue::Dictionary items = loadLocked(path());
    auto s = items.find(service);
    if (s == items.end() || !s->second.isDictionary()) return std::nullopt;
    const auto& accounts = *s->second.dictionary();
    auto a = accounts.find(account);
    if (a == accounts.end() || !a->second.string()) return std::nullopt;
    return *a->second.string();
}

bool Keychain::removePassword(const std::string& service, const std::string& account, std::string* error) {
    std::lock_guard<std::mutex> lock(gMutex);
    const std::string file = path();
    PlistValue::Dictionary items = loadLocked(file);
    auto s = items.find(service);
    if (s == items.end() || !s->second.isDictionary()) return true;
    // Nothing was erased, so the file is not rewritten.
    if (s->second.dictionary()->erase(account) == 0) return true;
    // The last account takes its service entry with it.
    if (s->second.dictionary()->empty()) items.erase(s);
    return writeLocked(file, items, error);
}

}  // namespace qv
