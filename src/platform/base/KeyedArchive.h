#pragma once
// Keyed archives: the object-graph form in which applications hand each other
// records (pasteboard items between applications). The bytes are a binary
// property list ("bplist00") holding
//   "$archiver" "NSKeyedArchiver", "$version" 100000, "$top" {"root": UID},
//   "$objects" ["$null", ...]
// with strings, numbers and data stored as plain objects and dictionaries,
// arrays and dates as class instances ("NS.keys"/"NS.objects", "NS.objects",
// "NS.time") whose "$class" points at {"$classname", "$classes"}.
//
// Reading is defensive: whatever the bytes, archivedObject() either gives a
// value or nothing. Malformed property lists, references out of range,
// cycles, unknown classes and graphs nested deeper than a fixed bound all
// read as nothing.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace qv {

// One value of an archived object graph. Dictionaries keep their keys in
// the order they were archived; a 32-bit float stays a 32-bit float.
class KeyedValue {
public:
    enum class Type { Nil, String, Integer, Real, Float, Boolean, Date, Data, Array, Dictionary };

    using Bytes = std::vector<std::uint8_t>;
    using Array = std::vector<KeyedValue>;
    using Entry = std::pair<std::string, KeyedValue>;
    using Dictionary = std::vector<Entry>;
    struct Date {
        double secondsSince2001 = 0.0;  // the reference date of archived dates
        bool operator==(const Date&) const = default;
    };
    // Seconds from 1970 to 2001, the reference date of archived dates.
    static constexpr double kSecondsFrom1970To2001 = 978307200.0;

    KeyedValue() = default;  // nil
    KeyedValue(std::string value) : value_(std::move(value)) {}
    KeyedValue(const char* value) : value_(std::string(value ? value : "")) {}
    KeyedValue(std::int64_t value) : value_(value) {}
    KeyedValue(int value) : value_(static_cast<std::int64_t>(value)) {}
    KeyedValue(double value) : value_(value) {}
    KeyedValue(float value) : value_(value) {}
    KeyedValue(bool value) : value_(value) {}
    KeyedValue(Date value) : value_(value) {}
    KeyedValue(Bytes value) : value_(std::move(value)) {}
    KeyedValue(Array value) : value_(std::move(value)) {}
    KeyedValue(Dictionary value) : value_(std::move(value)) {}

    static KeyedValue dateSince1970(double seconds);

    Type type() const { return static_cast<Type>(value_.index()); }
    bool isNil() const { return type() == Type::Nil; }

    const std::string* string() const { return std::get_if<std::string>(&value_); }
    const Bytes* data() const { return std::get_if<Bytes>(&value_); }
    const Array* array() const { return std::get_if<Array>(&value_); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&value_); }
    std::optional<std::int64_t> integer() const;
    std::optional<double> real() const;  // also an integer or a float
    std::optional<float> float32() const;
    std::optional<bool> boolean() const;
    std::optional<double> dateSince1970() const;
    // Dictionary lookup of the first entry under key; nullptr when none.
    const KeyedValue* find(const std::string& key) const;

    bool operator==(const KeyedValue& other) const { return value_ == other.value_; }

private:
    std::variant<std::monostate, std::string, std::int64_t, double, float, bool, Date, Bytes, Array, Dictionary> value_;
};

class KeyedArchiver {
public:
    // The archive of a root object (nil archives a nil root).
    static std::vector<std::uint8_t> archivedDataWithRootObject(const KeyedValue& root);
};

class KeyedUnarchiver {
public:
    // The root object of an archive; nothing when the bytes are not a
    // well-formed keyed archive. A nil root gives a nil value.
    static std::optional<KeyedValue> unarchiveObjectWithData(const std::vector<std::uint8_t>& bytes,
                                                             std::string* error = nullptr);
};

}  // namespace qv
