#pragma once
// A property-list value: dictionary, array, string, integer, real, boolean,
// date (seconds since 1970, UTC) or data. A default-constructed value is
// "none": it stands for a missing value and cannot be written.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv {

class PlistValue {
public:
    enum class Type { None, Dictionary, Array, String, Integer, Real, Boolean, Date, Data };

    using Dictionary = std::map<std::string, PlistValue>;
    using Array = std::vector<PlistValue>;
    using Data = std::vector<std::uint8_t>;
    struct Date {
        double secondsSince1970 = 0.0;
        bool operator==(const Date&) const = default;
    };

    PlistValue() = default;
    PlistValue(Dictionary value) : value_(std::move(value)) {}
    PlistValue(Array value) : value_(std::move(value)) {}
    PlistValue(std::string value) : value_(std::move(value)) {}
    PlistValue(const char* value) : value_(std::string(value ? value : "")) {}
    PlistValue(std::int64_t value) : value_(value) {}
    PlistValue(int value) : value_(static_cast<std::int64_t>(value)) {}
    PlistValue(double value) : value_(value) {}
    PlistValue(bool value) : value_(value) {}
    PlistValue(Date value) : value_(value) {}
    PlistValue(Data value) : value_(std::move(value)) {}

    static PlistValue date(double secondsSince1970) { return PlistValue(Date{secondsSince1970}); }
    // A list of texts as an array value.
    static PlistValue stringArray(const std::vector<std::string>& texts);

    Type type() const { return static_cast<Type>(value_.index()); }
    bool isNone() const { return type() == Type::None; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    bool isArray() const { return type() == Type::Array; }
    bool isString() const { return type() == Type::String; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isBoolean() const { return type() == Type::Boolean; }
    bool isDate() const { return type() == Type::Date; }
    bool isData() const { return type() == Type::Data; }

    // Typed access; nullptr or no value when the value is of another type.
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&value_); }
    Dictionary* dictionary() { return std::get_if<Dictionary>(&value_); }
    const Array* array() const { return std::get_if<Array>(&value_); }
    Array* array() { return std::get_if<Array>(&value_); }
    const std::string* string() const { return std::get_if<std::string>(&value_); }
    const Data* data() const { return std::get_if<Data>(&value_); }
    std::optional<std::int64_t> integer() const;
    std::optional<double> real() const;  // an integer reads as a real too
    std::optional<bool> boolean() const;
    std::optional<double> dateValue() const;  // seconds since 1970
    // The texts of an array whose elements are all strings.
    std::optional<std::vector<std::string>> stringArrayValue() const;

    // Dictionary lookup; nullptr when this is no dictionary or lacks the key.
    const PlistValue* find(const std::string& key) const;
    // What an archived record reads under a key: the text, the integer or the
    // flag there; the empty text, 0 or false when the key is missing or holds
    // a value of another type.
    std::string textAt(const std::string& key) const;
    std::int64_t integerAt(const std::string& key) const;
    bool flagAt(const std::string& key) const;

    bool operator==(const PlistValue& other) const { return value_ == other.value_; }

private:
    std::variant<std::monostate, Dictionary, Array, std::string, std::int64_t, double, bool, Date, Data> value_;
};

}  // namespace qv
