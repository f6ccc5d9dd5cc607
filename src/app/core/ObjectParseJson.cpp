#include "app/core/ObjectParseJson.h"

#include "platform/base/Json.h"

namespace qv {
namespace {

constexpr int kMaxDepth = 512;

// Nesting depth of the brackets outside strings, stopping once past the limit.
bool nestsTooDeep(std::string_view text) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> convertToJsonData(const Json& container) {
    if (!container.is_object() && !container.is_array()) return std::nullopt;
    return container.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> convertToJsonString(const Json& container) {
    return convertToJsonData(container);
}

std::optional<Json> parseJSONStringToNSDictionary(std::string_view text) {
    if (nestsTooDeep(text)) return std::nullopt;
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return std::nullopt;
    if (!parsed.is_object() && !parsed.is_array()) return std::nullopt;
    return parsed;
}

bool isValidDictionary(const Json& value) { return value.is_object() && !value.empty(); }

}  // namespace qv
