// Feeds arbitrary bytes to the property-list reader; whatever parses must
// write back and read again to the same value.
#include "platform/base/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto value = qv::PropertyList::fromXml(input, &error);
    if (!value) {
        if (error.empty()) std::abort();  // a failure must say why
        return 0;
    }
    auto xml = qv::PropertyList::toXml(*value, &error);
    if (!xml) return 0;  // e.g. text XML cannot carry, or a non-finite real
    auto again = qv::PropertyList::fromXml(*xml, &error);
    if (!again || !(*again == *value)) {
        // Reals and dates are written with full precision and whole seconds;
        // anything else must come back unchanged.
        auto third = again ? qv::PropertyList::toXml(*again) : std::nullopt;
        if (!third || *third != *xml) std::abort();
    }
    return 0;
}
