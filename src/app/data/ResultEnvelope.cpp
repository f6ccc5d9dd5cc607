/*
 * Picks the code and the payload out of a reply without throwing on one of the wrong shape: both
 * functions check for an object before looking up their key, then fall back to 0 or to a shared
 * null value.
 */
#include "app/data/ResultEnvelope.h"

#include <charconv>
#include <cmath>

#include "platform/base/Json.h"

namespace qv {

int64_t ResultEnvelope::resultCode(const Json& reply) {
    if (!reply.is_object()) {
        return 0;
    }
    auto it = reply.find("resultcode");
    if (it == reply.end()) {
        return 0;
    }
    if (it->is_number_integer()) {
        return it->get<int64_t>();
    }
    if (it->is_number_float()) {
        double v = it->get<double>();
        // The bound stays below the int64 limit of about 9.22e18, since casting a larger double is
        // undefined.
        return std::isfinite(v) && std::fabs(v) < 9.2e18 ? static_cast<int64_t>(v) : 0;
    }
    if (it->is_string()) {
        // Leading blanks and a sign are allowed, as an integer value of a text reads them.
        const std::string& s = it->get_ref<const std::string&>();
        size_t start = s.find_first_not_of(" \t\n");
        if (start == std::string::npos) {
            return 0;
        }
        // from_chars takes a minus but no plus, so the plus is stepped over: "+200" gives 200.
        if (s[start] == '+') {
            ++start;
        }
        int64_t v = 0;
        auto [ptr, ec] = std::from_chars(s.data() + start, s.data() + s.size(), v);
        return ec == std::errc() ? v : 0;
    }
    return 0;
}

const Json& ResultEnvelope::data(const Json& reply) {
    static const Json none;
    if (!reply.is_object()) {
        return none;
    }
    // The result refers into the reply, so it must not be used after the reply is gone.
    auto it = reply.find("data");
    return it == reply.end() ? none : *it;
}

}  // namespace qv
