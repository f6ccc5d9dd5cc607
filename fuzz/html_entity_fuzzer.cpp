// Feeds arbitrary bytes, as the service might send them in names and
// descriptions, through the entity decoders and the link-markup cleaner.
#include "app/core/HTMLEntities.h"
#include "app/core/StringAddition.h"
#include "app/core/StringFilterEmoji.h"
#include "app/core/StringRegex.h"
#include "app/core/Utf16Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string decoded = qv::decodeHTMLEntities(text);
    // Decoding only ever shortens a reference, never grows the text.
    if (decoded.size() > text.size()) std::abort();
    if (qv::isValidUtf8(text) && !qv::isValidUtf8(decoded)) std::abort();

    const std::string cleaned = qv::regexString(text);
    if (!qv::isValidUtf8(cleaned)) std::abort();
    for (const std::string& link : qv::urlStrArray(text)) {
        if (!qv::isValidUtf8(link)) std::abort();
    }

    const std::string xml = qv::stringByDecodingXMLEntities(text);
    if (qv::isValidUtf8(text) && !qv::isValidUtf8(xml)) std::abort();

    (void)qv::containsEmoji(text);
    (void)qv::URLDecodedString(text);
    (void)qv::getWeiBoTextWithLength(text, static_cast<int64_t>(size % 64));
    return 0;
}
