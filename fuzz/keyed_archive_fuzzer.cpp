// Feeds arbitrary bytes to the keyed-archive reader: it must never crash,
// and whatever it reads must archive again and read back to the same value.
#include "platform/base/KeyedArchive.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> input(data, data + size);
    std::string error;
    auto value = qv::KeyedUnarchiver::unarchiveObjectWithData(input, &error);
    if (!value) {
        if (error.empty()) std::abort();  // a failure must say why
        return 0;
    }
    const auto archive = qv::KeyedArchiver::archivedDataWithRootObject(*value);
    auto again = qv::KeyedUnarchiver::unarchiveObjectWithData(archive, &error);
    if (!again) std::abort();
    if (!(*again == *value)) {
        // NaN never equals itself: then the bytes of a second round must match.
        if (qv::KeyedArchiver::archivedDataWithRootObject(*again) != archive) std::abort();
    }
    return 0;
}
