#pragma once
// XML property lists: reading (malformed input gives an error text, never a
// crash) and writing, in memory and as whole files written atomically.
#include "platform/base/PlistValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class PropertyList {
public:
    // Parses an XML property list (a <plist> element around one value, or a
    // bare value element). On failure returns no value and, when error is
    // given, a text saying what is wrong and where.
    static std::optional<PlistValue> fromXml(std::string_view xml, std::string* error = nullptr);
    // Serialises a value as an XML property list. Fails (no value, error set)
    // for a none value anywhere inside, or for text that XML cannot carry
    // (invalid UTF-8, control characters).
    static std::optional<std::string> toXml(const PlistValue& value, std::string* error = nullptr);

    static std::optional<PlistValue> readFile(const std::string& path, std::string* error = nullptr);
    // Reads a dictionary file that the application keeps for itself (its
    // settings, keychain and token files), in bounded time: a file larger
    // than maxBytes, more than the application ever writes there, is not
    // read. Such a file, or one that is no dictionary property list, is set
    // aside (FileManager::setAside) and logged as an error that names `what`;
    // problem, when given, gets the same text. No value then, nor for an
    // absent file (problem left alone).
    static std::optional<PlistValue::Dictionary> readOwnDictionary(const std::string& path, std::uint64_t maxBytes,
                                                                   std::string_view what,
                                                                   std::string* problem = nullptr);
    // Writes through a temporary file renamed over the target, so a reader
    // never sees half a file.
    static bool writeFile(const std::string& path, const PlistValue& value, std::string* error = nullptr);

    // Dates in property lists: "2015-03-01T08:00:00Z" (UTC, whole seconds).
    static std::string formatDate(double secondsSince1970);
    static std::optional<double> parseDate(std::string_view text);
};

}  // namespace qv
