// The values of archived object graphs. Writing archives is in
// KeyedArchiver.cpp, reading them in KeyedUnarchiver.cpp.
#include "platform/base/KeyedArchive.h"

namespace qv {

// ---------------------------------------------------------------- values

KeyedValue KeyedValue::dateSince1970(double seconds) { return KeyedValue(Date{seconds - kSecondsFrom1970To2001}); }

std::optional<std::int64_t> KeyedValue::integer() const {
    if (auto* v = std::get_if<std::int64_t>(&value_)) return *v;
    return std::nullopt;
}

// Widens a float or an integer to double; integers beyond 2^53 may be rounded. A boolean is not
// taken for a number.
std::optional<double> KeyedValue::real() const {
    if (auto* v = std::get_if<double>(&value_)) return *v;
    if (auto* v = std::get_if<float>(&value_)) return static_cast<double>(*v);
    if (auto* v = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*v);
    return std::nullopt;
}

std::optional<float> KeyedValue::float32() const {
    if (auto* v = std::get_if<float>(&value_)) return *v;
    return std::nullopt;
}

std::optional<bool> KeyedValue::boolean() const {
    if (auto* v = std::get_if<bool>(&value_)) return *v;
    return std::nullopt;
}

std::optional<double> KeyedValue::dateSince1970() const {
    // Undoes the shift made by the static dateSince1970(double): a stored 0 gives 978307200.
    if (auto* v = std::get_if<Date>(&value_)) return v->secondsSince2001 + kSecondsFrom1970To2001;
    return std::nullopt;
}

// Scans the entries in order, so the cost grows with their number. The pointer leads into this
// value and must not outlive it. A value that is no dictionary gives nullptr, just like a missing
// key.
const KeyedValue* KeyedValue::find(const std::string& key) const {
    const Dictionary* dict = dictionary();
    if (!dict) return nullptr;
    for (const auto& [k, v] : *dict) {
        if (k == key) return &v;
    }
    return nullptr;
}

}  // namespace qv
