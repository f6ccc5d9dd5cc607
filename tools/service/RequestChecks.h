// What the stand-in checks of every request before a handler sees it, and
// the reading of numbers and JSON bodies that handlers share. Each bound is
// named here once. Plain functions, so the fuzz target of request parsing
// runs them without a listener.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qv::service {

// Deepest nesting of lists and objects accepted in a JSON request body
// (and a control script); a deeper body is refused as malformed before it
// is parsed.
inline constexpr int kMaxRequestJsonDepth = 128;
// Largest request body kept in memory: a form, a JSON body, a control
// script (which may carry a scripted reply of several megabytes), one text
// field of a multipart form. File parts of a multipart upload are streamed
// to disk instead and are bound only by kMaxUploadBytes.
inline constexpr size_t kMaxRequestBodyBytes = size_t{16} << 20;
// Largest request body the listener reads at all, an upload's file parts
// included; a larger one is answered 413.
inline constexpr size_t kMaxUploadBytes = size_t{512} << 20;

// Whether the text is well-formed UTF-8 without a NUL: what a path or a
// stored text field must be.
bool isCleanText(std::string_view text);

// Parses a request body as JSON; a discarded value when it is not JSON,
// nests deeper than kMaxRequestJsonDepth or is longer than
// kMaxRequestBodyBytes. Never throws.
nlohmann::json parseRequestJson(std::string_view text);

// A decimal integer parameter ("-12", "40"): nothing when it is empty, has
// anything but an optional sign and digits, or does not fit 64 bits.
std::optional<int64_t> parseDecimal(std::string_view text);

// The SQL offset of page `page` (from 0) of `size` rows; nothing when the
// page is negative, the size not positive, or the product does not fit.
std::optional<int64_t> pageOffset(int64_t page, int64_t size);

// A count read from JSON (a number or a numeric text) as 0 or more; what
// does not fit is held at the largest 64-bit integer, anything else is 0.
int64_t countOf(const nlohmann::json& value);

// a + b for counts of 0 and up, held at the largest 64-bit integer.
int64_t addCounts(int64_t a, int64_t b);

// The body of the play-count upload: {"data": [{"videoid": .., "playcounter": ..}, ...]}.
// Entries that name no video or no plays are left out; nothing when the
// body is not such an object.
struct PlayCount {
    int64_t videoID = 0;
    int64_t plays = 0;
};
std::optional<std::vector<PlayCount>> readPlayCounts(std::string_view body);

}  // namespace qv::service
