/*
 * Converts between JSON containers and their text, turning away top-level scalars in both
 * directions.
 */
#include "app/core/ObjectParseJson.h"

#include "platform/base/Json.h"

namespace qv {

std::optional<std::string> convertToJsonData(const Json& container) {
    if (!container.is_object() && !container.is_array()) return std::nullopt;
    // The default strict handler would throw on bytes that are not UTF-8; with replace, dump still
    // gives a text.
    return container.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> convertToJsonString(const Json& container) { return convertToJsonData(container); }

std::optional<Json> parseJSONStringToNSDictionary(std::string_view text) {
    Json parsed = parseJson(text);
    if (parsed.is_discarded()) return std::nullopt;
    if (!parsed.is_object() && !parsed.is_array()) return std::nullopt;
    return parsed;
}

bool isValidDictionary(const Json& value) { return value.is_object() && !value.empty(); }

}  // namespace qv
