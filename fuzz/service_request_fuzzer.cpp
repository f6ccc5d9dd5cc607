// Feeds arbitrary bytes to the stand-in's reading of requests: the path
// check, decimal parameters and page arithmetic, JSON bodies and the
// play-count upload. Nothing may stop the program, and what is accepted
// keeps the bounds its handlers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "RequestChecks.h"

namespace {

using qv::service::kMaxRequestJsonDepth;

int depthOf(const nlohmann::json& value) {
    int deepest = 0;
    if (value.is_structured()) {
        for (const auto& child : value) {
            const int d = depthOf(child);
            if (d > deepest) deepest = d;
        }
        return deepest + 1;
    }
    return 0;
}

// The input, cut at the first two 0xff bytes: path, parameter, body.
std::string_view piece(std::string_view& input) {
    const auto cut = input.find('\xff');
    std::string_view head = input.substr(0, cut);
    input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    return head;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view path = piece(input);
    const std::string_view parameter = piece(input);
    const std::string_view body = input;

    if (qv::service::isCleanText(path) && path.find('\0') != std::string_view::npos) std::abort();

    if (auto number = qv::service::parseDecimal(parameter)) {
        for (int64_t pageSize : {int64_t{1}, int64_t{20}, int64_t{1000}, *number}) {
            const auto offset = qv::service::pageOffset(*number, pageSize);
            const __int128 exact = static_cast<__int128>(*number) * pageSize;
            const bool fits = *number >= 0 && pageSize > 0 && exact <= INT64_MAX;
            if (offset.has_value() != fits) std::abort();
            if (offset && *offset != exact) std::abort();
        }
    }

    const nlohmann::json parsed = qv::service::parseRequestJson(body);
    if (!parsed.is_discarded() && depthOf(parsed) > kMaxRequestJsonDepth) std::abort();
    if (!parsed.is_discarded()) {
        const int64_t count = qv::service::countOf(parsed);
        if (count < 0) std::abort();
        if (qv::service::addCounts(count, count) < count) std::abort();
    }
    if (auto counts = qv::service::readPlayCounts(body)) {
        for (const auto& c : *counts)
            if (c.videoID <= 0 || c.plays <= 0) std::abort();
    }
    return 0;
}
