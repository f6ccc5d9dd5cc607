// Feeds arbitrary bytes to the EXIF orientation reader of library photos:
// it must stay inside the bytes and answer a tag from 1 to 8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/media/PhotoLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int orientation = qv::PhotoLibrary::exifOrientation(data, size);
    if (orientation < 1 || orientation > 8) std::abort();
    return 0;
}
