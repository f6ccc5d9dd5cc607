#pragma once
// Cleaning of the display texts that arrive from the video service, and the
// smaller text clean-ups around it.
#include "platform/base/JsonFwd.h"

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// A server text made fit for display: link markup reduced to its link text,
// HTML character references decoded, white space and line breaks trimmed at
// both ends, and each "\r\n", "\t" and "\n" replaced by a blank.
std::string regexString(std::string_view text);
// The same for a JSON value of a reply: a text is cleaned as above; a JSON
// null, and any value that is not a text, gives the empty text.
template <class J>
requires std::same_as<J, Json> std::string regexString(const J& value);

// "(null)" becomes the empty text; any other text is returned unchanged.
std::string noNull(std::string_view text);
// Every "\r\n" replaced by "\n", then white space and line breaks trimmed.
std::string clearString(std::string_view text);
// A JSON null becomes the empty text; any other value is returned unchanged.
Json converterString(const Json& value);
// The link texts of the text's link markup, in order.
std::vector<std::string> urlStrArray(std::string_view text);
// Decodes the five entities of XML and decimal or hexadecimal character
// references ("&#65;", "&#x41"; the ";" after the number is optional). A
// reference whose number names no Unicode scalar value stays as written.
std::string stringByDecodingXMLEntities(std::string_view text);
// Collapses runs of the substring repeated back to back into one occurrence
// ("abab" with "ab" gives "ab"); an empty substring leaves the text alone.
std::string clearDuplicateStr(std::string_view text, std::string_view substring);

}  // namespace qv
