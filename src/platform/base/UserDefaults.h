#pragma once
// The persistent settings store: a dictionary of property-list values kept in
// one XML property-list file in the sandbox (Library/Preferences). What is
// set is read back at once from memory; the file is written on the store's
// own writer thread, never on the caller's: a burst of sets (removals
// included) becomes one write, a moment after the first of them, always
// atomically (a temporary file renamed over the old one), so no end of the
// process leaves half a file. A write is forced to the disk (fsync, and the
// folder's too) only when it carries a change to a durable key (see
// setDurableKeys) or when flush asks for it: the rest may go back to an
// earlier value after a power cut, never after a clean exit, which writes
// what is pending. Safe to use from any thread.
//
// Another store made over the same file in this process (a restart in a
// test) first has what this one holds pending written, so it reads it.
//
// A damaged file, or one larger than kMaxFileBytes (far more than the
// application's settings ever take, so it is never parsed for long), is set
// aside (renamed with a ".damaged-<time>" suffix) and reported through the
// log and loadProblem(); the store then starts empty.
// Archived records are kept as keyed dictionaries.
#include "platform/base/PlistValue.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <thread>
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

    // Writes what is pending before it goes.
    ~UserDefaults();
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

    // Writes: held in memory at once and written to the file behind the
    // caller's back. False when the value cannot be stored, or when the
    // store's last write failed (the value is kept in memory all the same
    // and goes with the next write). A key set to the value it holds is not
    // written again (unless a write failed since). Setting a none value
    // removes the key.
    bool setObject(const std::string& key, PlistValue value);
    bool setString(const std::string& key, const std::string& value);
    bool setInteger(const std::string& key, std::int64_t value);
    bool setDouble(const std::string& key, double value);
    bool setBool(const std::string& key, bool value);
    bool setData(const std::string& key, PlistValue::Data value);
    bool setStringArray(const std::string& key, const std::vector<std::string>& value);
    bool removeObjectForKey(const std::string& key);
    // Writes the whole store now and returns once it is in the file (no end
    // of the process loses it after this); false when the write failed.
    // It waits for the disk: not for the main thread.
    bool synchronize();
    // Has what is set now written and forced to the disk, so that it outlives
    // a power cut, on the writer thread, then runs done with the outcome on
    // the main queue. For what must not be shown as kept before it is.
    void flush(std::function<void(bool written)> done);
    // Keys whose changes must outlive a power cut (the signed-in account):
    // a write carrying a change to one of them is forced to the disk.
    void setDurableKeys(std::set<std::string> keys);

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
    // A change made: the writer is asked for a write (under mutex_).
    void changed(const std::string& key) const;
    // Writes what is held now; `force` with fsync. Holds fileMutex_ while
    // it takes what to write and writes it, so that writes land in order.
    bool writeNow(bool force) const;
    void writerLoop() const;
    // Writes what is pending on the calling thread (exit, a sandbox change,
    // another store opening the file).
    void writePending() const;
    // Whether something set is not in the file yet (under mutex_).
    bool pending() const { return version_ != writtenVersion_ || unwritten_; }

    mutable std::mutex fileMutex_;  // taken before mutex_, never after
    mutable std::mutex mutex_;
    const bool standard_ = false;
    mutable std::string path_;
    mutable std::uint64_t generation_ = 0;
    mutable bool loaded_ = false;
    mutable PlistValue::Dictionary values_;
    mutable std::optional<std::string> loadProblem_;
    // The last write failed: the file may lack what values_ hold.
    mutable bool unwritten_ = false;

    // The writer: changes are counted; a write takes the count it wrote.
    mutable std::uint64_t version_ = 0;
    mutable std::uint64_t writtenVersion_ = 0;
    mutable std::uint64_t attemptedVersion_ = 0;
    mutable std::uint64_t loads_ = 0;  // a load starts the counts afresh
    mutable bool durableChange_ = false;
    std::set<std::string> durableKeys_;  // under mutex_
    mutable std::vector<std::function<void(bool)>> flushes_;
    mutable bool stopping_ = false;
    mutable std::condition_variable wake_;
    mutable std::unique_ptr<std::thread> writer_;
    mutable int writerProcess_ = 0;  // the process that started writer_
};

}  // namespace qv
