// Feeds arbitrary bytes, as a service might send them in its "Date" header
// field, through the HTTP date reader.
#include "platform/net/HttpDate.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto seconds = qv::parseHttpDate(text)) {
        // Four-digit years only: the instant lies between year 0 and 9999.
        if (!std::isfinite(*seconds) || *seconds < -62167219200.0 || *seconds > 253402300800.0) std::abort();
    }
    return 0;
}
