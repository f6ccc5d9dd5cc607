/*
 * Makes random identifiers, local time stamps and opaque colour blends. Random bytes from one
 * engine per thread are turned into UUID text, and the first text asked for as the device
 * identifier is kept for the rest of the run. The one-argument time stamp reads the system clock
 * and hands over to the two-argument form, which does the formatting and can be called with a
 * fixed time.
 */
#include "app/core/CinUtil.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

namespace qv {

std::vector<std::uint8_t> CinUtil::getUUIDData() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::vector<std::uint8_t> bytes(16);
    // Two 64-bit draws fill the sixteen bytes, the lowest byte of each draw first.
    for (std::size_t i = 0; i < 16; i += 8) {
        const std::uint64_t r = engine();
        for (std::size_t k = 0; k < 8; ++k) bytes[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
    }
    // Only the high bits are replaced, so 0xAB becomes 0x4B and the third group of the text starts
    // with 4.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 1
    return bytes;
}

std::string CinUtil::getUUID() {
    const auto bytes = getUUIDData();
    std::string text;
    char hex[3];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        text += hex;
    }
    return text;
}

std::string CinUtil::uniqueIdentifier() {
    // Every supported system version is 6.0 or later: the advertising
    // identifier, which this platform makes once per run.
    static const std::string id = getUUID();
    return id;
}

std::string CinUtil::gettimestampWithFormatter(int kind) {
    using namespace std::chrono;
    return gettimestampWithFormatter(kind, duration<double>(system_clock::now().time_since_epoch()).count());
}

std::string CinUtil::gettimestampWithFormatter(int kind, double secondsSince1970) {
    // The finite test has to come before the cast to time_t, which is undefined for NaN or
    // infinity.
    if (kind < 0 || kind > 3 || !std::isfinite(secondsSince1970)) return {};
    // Floor rather than truncation keeps the fraction from going negative before 1970: -0.25 gives
    // -1 and 75 hundredths.
    const double whole = std::floor(secondsSince1970);
    const std::time_t t = static_cast<std::time_t>(whole);
    std::tm tm{};
    localtime_r(&t, &tm);
    const int hundredths = static_cast<int>((secondsSince1970 - whole) * 100.0);
    const int year = tm.tm_year + 1900, month = tm.tm_mon + 1;
    char buffer[64];
    switch (kind) {
        case 0:
            std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d", year, month, tm.tm_mday, tm.tm_hour, month,
                          hundredths);
            break;
        case 1:
            std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d/%02d/%02d/%02d", year, month, tm.tm_mday, tm.tm_hour,
                          month, hundredths);
            break;
        case 2:
            std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d-%02d-%02d-%02d", year, month, tm.tm_mday, tm.tm_hour,
                          month, hundredths);
            break;
        // Only kind 3 gets here, as the range test has turned away the rest.
        default:
            std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d-%02d-%02d", year, month, tm.tm_mday, tm.tm_hour,
                          month);
            break;
    }
    return buffer;
}

Color CinUtil::colorComposite(const Color& base, const Color& top) {
    // The base's alpha is not read. With base 0.2, top 0.6 and alpha 0.25 a component becomes 0.15
    // + 0.15 = 0.3.
    const double a = std::clamp(top.alpha, 0.0, 1.0);
    auto mix = [a](double b, double t) {
        return static_cast<double>(static_cast<float>(std::clamp(b, 0.0, 1.0) * (1 - a) + std::clamp(t, 0.0, 1.0) * a));
    };
    return Color::rgba(mix(base.red, top.red), mix(base.green, top.green), mix(base.blue, top.blue), 1.0);
}

}  // namespace qv
