/*
 * Reads a property-list value by type. The getters test which alternative the variant holds and
 * give no value on a mismatch; find adds the dictionary lookup, and textAt, integerAt and flagAt
 * build on both to turn any miss into a default.
 */
#include "platform/base/PlistValue.h"

namespace qv {

PlistValue PlistValue::stringArray(const std::vector<std::string>& texts) {
    Array array;
    array.reserve(texts.size());
    for (const auto& text : texts) array.emplace_back(text);
    return PlistValue(std::move(array));
}

std::optional<std::int64_t> PlistValue::integer() const {
    if (auto* v = std::get_if<std::int64_t>(&value_)) return *v;
    return std::nullopt;
}

// The widening goes one way: an integer 3 reads as 3.0, but integer() gives nothing for a real
// 3.0.
std::optional<double> PlistValue::real() const {
    if (auto* v = std::get_if<double>(&value_)) return *v;
    if (auto* v = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*v);
    return std::nullopt;
}

std::optional<bool> PlistValue::boolean() const {
    if (auto* v = std::get_if<bool>(&value_)) return *v;
    return std::nullopt;
}

std::optional<double> PlistValue::dateValue() const {
    if (auto* v = std::get_if<Date>(&value_)) return v->secondsSince1970;
    return std::nullopt;
}

// One element that is not a string voids the whole result; an empty array gives an empty list, not
// a missing one.
std::optional<std::vector<std::string>> PlistValue::stringArrayValue() const {
    const Array* items = array();
    if (!items) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(items->size());
    for (const auto& item : *items) {
        const std::string* text = item.string();
        if (!text) return std::nullopt;
        texts.push_back(*text);
    }
    return texts;
}

// The pointer leads into this value's own dictionary, so it is valid only while that entry exists.
const PlistValue* PlistValue::find(const std::string& key) const {
    const Dictionary* dict = dictionary();
    if (!dict) return nullptr;
    auto it = dict->find(key);
    return it == dict->end() ? nullptr : &it->second;
}

std::string PlistValue::textAt(const std::string& key) const {
    const PlistValue* v = find(key);
    return v && v->string() ? *v->string() : std::string();
}

// A stored 0 and a missing key look the same here; use find() to tell them apart.
std::int64_t PlistValue::integerAt(const std::string& key) const {
    const PlistValue* v = find(key);
    return v ? v->integer().value_or(0) : 0;
}

bool PlistValue::flagAt(const std::string& key) const {
    const PlistValue* v = find(key);
    return v && v->boolean().value_or(false);
}

}  // namespace qv
