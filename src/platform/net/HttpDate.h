#pragma once
// The date of HTTP header fields ("Date", "Last-Modified"): the preferred
// form "Sun, 06 Nov 1994 08:49:37 GMT", and the two older forms a recipient
// must also read ("Sunday, 06-Nov-94 08:49:37 GMT" and the C library's
// "Sun Nov  6 08:49:37 1994").
#include <optional>
#include <string_view>

namespace qv {

// Seconds since 1970 (UTC) of the text; none when it is no such date.
std::optional<double> parseHttpDate(std::string_view text);

}  // namespace qv
