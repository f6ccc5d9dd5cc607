#include "platform/base/UserDefaults.h"

#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/MainQueue.h"
#include "platform/base/Sandbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace qv {
namespace {

constexpr const char* kStoreFile = "Preferences/qvideo.plist";
// How long the writer waits after a change for the rest of its burst.
constexpr auto kBurst = std::chrono::milliseconds(30);

// The stores alive in this process: a store opened over a file that another
// one writes has that one's pending changes written first.
std::mutex& liveStoresMutex() {
    static auto* m = new std::mutex();  // used until the process ends
    return *m;
}
std::vector<const UserDefaults*>& liveStores() {
    static auto* stores = new std::vector<const UserDefaults*>();  // used until the process ends
    return *stores;
}

// Forces a folder's entries (a rename done in it) to the disk.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Writes the store's file whole; `sync` forces it to the disk.
bool writeStoreFile(const std::string& path, const PlistValue& values, bool sync) {
    std::filesystem::path file(path);
    // Only the store's own folder is made: a container removed meanwhile (a
    // test's, before the exit writes) is not made again, nor written to.
    if (file.has_parent_path() && !FileManager::createDirectory(file.parent_path().string(), false) &&
        !FileManager::isDirectory(file.parent_path().parent_path().string()))
        return false;
    std::string error;
    const auto xml = PropertyList::toXml(values, &error);
    bool ok = xml.has_value();
    if (ok) {
        ok = sync ? FileManager::writeFileAtomically(path, *xml) : FileManager::writeFileAtomicallyUnsynced(path, *xml);
        if (!ok) error = "cannot write " + path;
        if (ok && sync && file.has_parent_path()) syncFolder(file.parent_path().string());
    }
    if (!ok) logMessage(LogLevel::Error, "settings store: write failed: " + error);
    return ok;
}

std::optional<std::int64_t> parseInteger(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(d)) return std::nullopt;
    if (d >= 9.2e18 || d <= -9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults* defaults = [] {
        auto* made = new UserDefaults(StandardTag{});  // lives until the process ends
        // A clean exit writes what is pending.
        std::atexit([] { standard().writePending(); });
        return made;
    }();
    return *defaults;
}

UserDefaults::UserDefaults(StandardTag) : standard_(true) {
    std::lock_guard<std::mutex> live(liveStoresMutex());
    liveStores().push_back(this);
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
    std::lock_guard<std::mutex> live(liveStoresMutex());
    for (const UserDefaults* other : liveStores()) {
        bool same = false;
        {
            std::lock_guard<std::mutex> lock(other->mutex_);
            other->followSandbox();
            same = other->path_ == path_;
        }
        if (same) other->writePending();
    }
    liveStores().push_back(this);
    std::lock_guard<std::mutex> lock(mutex_);
    load();
}

UserDefaults::~UserDefaults() {
    {
        std::lock_guard<std::mutex> live(liveStoresMutex());
        auto& stores = liveStores();
        stores.erase(std::remove(stores.begin(), stores.end(), this), stores.end());
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The writer writes what is pending before it ends; a process forked
    // since has no writer of its own and writes it here.
    if (writer_ && writerProcess_ == ::getpid()) {
        writer_->join();
    } else {
        if (writer_) (void)writer_.release();  // the thread is the parent's
        writePending();
    }
}

void UserDefaults::followSandbox() const {
    if (!standard_) return;
    const std::uint64_t generation = Sandbox::generation();
    if (loaded_ && generation == generation_) return;
    // What the last container was given goes to its file, while it is there.
    if (loaded_ && pending() && FileManager::isDirectory(std::filesystem::path(path_).parent_path().parent_path()))
        writeStoreFile(path_, PlistValue(values_), durableChange_);
    generation_ = generation;
    path_ = Sandbox::libraryPath() + "/" + kStoreFile;
    load();
}

void UserDefaults::load() const {
    loaded_ = true;
    unwritten_ = false;
    ++loads_;
    version_ = writtenVersion_ = attemptedVersion_ = 0;
    durableChange_ = false;
    values_.clear();
    loadProblem_.reset();
    std::string problem;
    if (auto values = PropertyList::readOwnDictionary(path_, kMaxFileBytes, "settings store", &problem)) {
        values_ = std::move(*values);
    } else if (!problem.empty()) {
        loadProblem_ = problem + "; the store starts empty";
        logMessage(LogLevel::Error,
                   "settings store starts empty: every setting, the signed-in account among them, is as on a new "
                   "device until set again");
    }
}

void UserDefaults::changed(const std::string& key) const {
    ++version_;
    if (durableKeys_.count(key)) durableChange_ = true;
    // A process forked since has no writer thread: it starts one of its own
    // (the parent's thread object is the parent's to end).
    if (writer_ && writerProcess_ != ::getpid()) (void)writer_.release();
    if (!writer_) {
        writerProcess_ = ::getpid();
        writer_ = std::make_unique<std::thread>([this] { writerLoop(); });
    }
    wake_.notify_all();
}

void UserDefaults::writerLoop() const {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || version_ != attemptedVersion_ || !flushes_.empty(); });
        if (version_ == attemptedVersion_ && flushes_.empty()) return;  // ending, nothing to write
        // The rest of a burst joins this write, unless someone waits for it.
        if (!stopping_ && flushes_.empty()) {
            wake_.wait_for(lock, kBurst, [&] { return stopping_ || !flushes_.empty(); });
            if (version_ == attemptedVersion_ && flushes_.empty()) continue;  // written meanwhile
        }
        lock.unlock();
        writeNow(false);
        lock.lock();
    }
}

bool UserDefaults::writeNow(bool force) const {
    std::lock_guard<std::mutex> file(fileMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    followSandbox();
    std::vector<std::function<void(bool)>> flushes = std::move(flushes_);
    flushes_.clear();
    const bool sync = force || durableChange_ || !flushes.empty();
    durableChange_ = false;
    const std::uint64_t version = version_;
    const std::uint64_t loads = loads_;
    const std::string path = path_;
    const PlistValue values(values_);
    attemptedVersion_ = version;
    lock.unlock();
    const bool ok = writeStoreFile(path, values, sync);
    lock.lock();
    if (loads == loads_) {
        unwritten_ = !ok;
        if (ok) writtenVersion_ = version;
        if (!ok && sync) durableChange_ = true;  // the next write tries again to keep it
    }
    lock.unlock();
    for (auto& done : flushes) {
        if (done) dispatchMainAsync([done = std::move(done), ok] { done(ok); });
    }
    return ok;
}

void UserDefaults::writePending() const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A forked copy's writer thread, and the locks it held, are the parent's.
        if (writer_ && writerProcess_ != ::getpid()) return;
        if (!pending() && flushes_.empty()) return;
    }
    writeNow(false);
}

std::optional<PlistValue> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    followSandbox();
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool UserDefaults::hasKey(const std::string& key) const { return objectForKey(key).has_value(); }

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) return std::nullopt;
    if (const std::string* text = value->string()) return *text;
    if (auto n = value->integer()) return std::to_string(*n);
    return std::nullopt;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) return 0;
    if (auto n = value->integer()) return *n;
    if (auto d = value->real()) return std::isfinite(*d) && std::fabs(*d) < 9.2e18 ? static_cast<std::int64_t>(*d) : 0;
    if (auto b = value->boolean()) return *b ? 1 : 0;
    if (const std::string* text = value->string()) return parseInteger(*text).value_or(0);
    return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) return 0.0;
    if (auto d = value->real()) return *d;
    if (auto b = value->boolean()) return *b ? 1.0 : 0.0;
    if (const std::string* text = value->string()) return std::strtod(text->c_str(), nullptr);
    return 0.0;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) return false;
    if (auto b = value->boolean()) return *b;
    if (auto n = value->integer()) return *n != 0;
    if (auto d = value->real()) return *d != 0.0;
    if (const std::string* text = value->string()) {
        if (*text == "YES" || *text == "yes" || *text == "true" || *text == "TRUE") return true;
        return parseInteger(*text).value_or(0) != 0;
    }
    return false;
}

std::optional<PlistValue::Data> UserDefaults::dataForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value || !value->data()) return std::nullopt;
    return *value->data();
}

std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) return std::nullopt;
    return value->stringArrayValue();
}

std::optional<PlistValue::Dictionary> UserDefaults::dictionaryForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value || !value->dictionary()) return std::nullopt;
    return *value->dictionary();
}

bool UserDefaults::setObject(const std::string& key, PlistValue value) {
    if (value.isNone()) return removeObjectForKey(key);
    // A value the file cannot carry is refused before it reaches the store.
    std::string error;
    if (!PropertyList::toXml(value, &error)) {
        logMessage(LogLevel::Error, "settings store: value for '" + key + "' refused: " + error);
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    followSandbox();
    // A poll that finds what it found before changes nothing on disk: no
    // write, and no wait for the disk on the caller's thread.
    auto held = values_.find(key);
    if (held != values_.end() && held->second == value && !unwritten_) return true;
    values_[key] = std::move(value);
    changed(key);
    return true;
}

bool UserDefaults::setString(const std::string& key, const std::string& value) {
    return setObject(key, PlistValue(value));
}
bool UserDefaults::setInteger(const std::string& key, std::int64_t value) { return setObject(key, PlistValue(value)); }
bool UserDefaults::setDouble(const std::string& key, double value) { return setObject(key, PlistValue(value)); }
bool UserDefaults::setBool(const std::string& key, bool value) { return setObject(key, PlistValue(value)); }
bool UserDefaults::setData(const std::string& key, PlistValue::Data value) {
    return setObject(key, PlistValue(std::move(value)));
}
bool UserDefaults::setStringArray(const std::string& key, const std::vector<std::string>& value) {
    return setObject(key, PlistValue::stringArray(value));
}

bool UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    followSandbox();
    if (values_.erase(key) == 0) return true;
    // Written like a save: otherwise the removed value (a token, say) would
    // come back on the next start.
    changed(key);
    return true;
}

bool UserDefaults::synchronize() { return writeNow(false); }

void UserDefaults::flush(std::function<void(bool written)> done) {
    std::lock_guard<std::mutex> lock(mutex_);
    followSandbox();
    flushes_.push_back(std::move(done));
    changed(std::string());
}

void UserDefaults::setDurableKeys(std::set<std::string> keys) {
    std::lock_guard<std::mutex> lock(mutex_);
    durableKeys_ = std::move(keys);
}

PlistValue::Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    followSandbox();
    return values_;
}

std::string UserDefaults::path() const {
    std::lock_guard<std::mutex> lock(mutex_);
    followSandbox();
    return path_;
}

std::optional<std::string> UserDefaults::loadProblem() const {
    std::lock_guard<std::mutex> lock(mutex_);
    followSandbox();
    return loadProblem_;
}

}  // namespace qv
