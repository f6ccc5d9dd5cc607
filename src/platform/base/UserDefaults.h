#pragma once
// The persistent settings store: a dictionary of property-list values kept in
// one XML property-list file in the sandbox (Library/Preferences). Every
// write, removals included, goes to disk at once and atomically (temporary
// file renamed over the old one), so a sudden end of the process never brings
// back an old value nor leaves half a file. Safe to use from any thread.
//
// A damaged file, or one larger than kMaxFileBytes (far more than the
// application's settings ever take, so it is never parsed for long), is set
// aside (renamed with a ".damaged-<time>" suffix) and reported through the
// log and loadProblem(); the store then starts empty.
// Archived records are kept as keyed dictionaries.
#include "platform/base/PlistValue.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class UserDefaults {
public:
    // The application's store in the current sandbox; follows the sandbox
    // when its root changes.
    static UserDefaults& standard();
    // A store over the given file (read now when it exists).
    explicit UserDefaults(std::string path);

    // The largest settings file read.
    static constexpr std::uint64_t kMaxFileBytes = 1024 * 1024;

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Reads: an absent key (or one of another kind) gives no value, 0 or false.
    // Integers and booleans also read from numbers and numeric texts.
    std::optional<PlistValue> objectForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    std::optional<PlistValue::Data> dataForKey(const std::string& key) const;
    std::optional<std::vector<std::string>> stringArrayForKey(const std::string& key) const;
    std::optional<PlistValue::Dictionary> dictionaryForKey(const std::string& key) const;
    bool hasKey(const std::string& key) const;

    // Writes, each written through to disk; false when the disk write failed
    // (the value is kept in memory all the same) or the value cannot be stored.
    // A key set to the value it holds is not written again (unless a write
    // failed since). Setting a none value removes the key.
    bool setObject(const std::string& key, PlistValue value);
    bool setString(const std::string& key, const std::string& value);
    bool setInteger(const std::string& key, std::int64_t value);
    bool setDouble(const std::string& key, double value);
    bool setBool(const std::string& key, bool value);
    bool setData(const std::string& key, PlistValue::Data value);
    bool setStringArray(const std::string& key, const std::vector<std::string>& value);
    bool removeObjectForKey(const std::string& key);
    // Writes the whole store now.
    bool synchronize();

    // Everything stored, as one dictionary.
    PlistValue::Dictionary dictionaryRepresentation() const;
    std::string path() const;
    // What went wrong when the file was read (a damaged file set aside).
    std::optional<std::string> loadProblem() const;

private:
    struct StandardTag {};
    explicit UserDefaults(StandardTag);
    void followSandbox() const;  // under mutex_
    void load() const;           // under mutex_
    bool writeLocked() const;    // under mutex_

    mutable std::mutex mutex_;
    const bool standard_ = false;
    mutable std::string path_;
    mutable std::uint64_t generation_ = 0;
    mutable bool loaded_ = false;
    mutable PlistValue::Dictionary values_;
    mutable std::optional<std::string> loadProblem_;
    // The last write failed: the file may lack what values_ hold.
    mutable bool unwritten_ = false;
};

}  // namespace qv
