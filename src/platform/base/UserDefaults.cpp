#include "platform/base/UserDefaults.h"

#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace qv {
namespace {

constexpr const char* kStoreFile = "Preferences/qvideo.plist";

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
    static UserDefaults* defaults = new UserDefaults(StandardTag{});  // lives until the process ends
    return *defaults;
}

UserDefaults::UserDefaults(StandardTag) : standard_(true) {}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
    std::lock_guard<std::mutex> lock(mutex_);
    load();
}

void UserDefaults::followSandbox() const {
    if (!standard_) return;
    const std::uint64_t generation = Sandbox::generation();
    if (loaded_ && generation == generation_) return;
    generation_ = generation;
    path_ = Sandbox::libraryPath() + "/" + kStoreFile;
    load();
}

void UserDefaults::load() const {
    loaded_ = true;
    unwritten_ = false;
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

bool UserDefaults::writeLocked() const {
    std::filesystem::path file(path_);
    if (file.has_parent_path()) FileManager::createDirectory(file.parent_path().string());
    std::string error;
    unwritten_ = !PropertyList::writeFile(path_, PlistValue(values_), &error);
    if (unwritten_) logMessage(LogLevel::Error, "settings store: write failed: " + error);
    return !unwritten_;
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
    return writeLocked();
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
    // Written through like a save: otherwise a sudden end of the process
    // would bring the removed value (a token, say) back on the next start.
    return writeLocked();
}

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(mutex_);
    followSandbox();
    return writeLocked();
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
