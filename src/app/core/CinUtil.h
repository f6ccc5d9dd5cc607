#pragma once
// Device and time-stamp utilities and colour compositing.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Color.h"

namespace qv {

class CinUtil {
public:
    CinUtil() = delete;

    // The advertising identifier (every supported system version is 6.0 or
    // later); the platform makes one per run.
    static std::string uniqueIdentifier();
    // A new random UUID, upper-case hexadecimal 8-4-4-4-12.
    static std::string getUUID();
    static std::vector<std::uint8_t> getUUIDData();
    // The present local time in the pattern of kind: 0 "yyyyMMddHHMMSS",
    // 1 "yyyy/MM/dd/HH/MM/SS", 2 "yyyy-MM-dd-HH-MM-SS", 3 "yyyy-MM-dd-HH-MM";
    // the second "MM" is the month again and "SS" hundredths of a second, as
    // the patterns are written. Any other kind gives the empty text.
    static std::string gettimestampWithFormatter(int kind);
    static std::string gettimestampWithFormatter(int kind, double secondsSince1970);

    // The top colour laid over the base: each of red, green and blue is
    // base x (1 - a) + top x a with a the top's alpha, rounded to single
    // precision; the result is opaque. A pattern colour counts as its plain
    // components.
    static Color colorComposite(const Color& base, const Color& top);
};

}  // namespace qv
