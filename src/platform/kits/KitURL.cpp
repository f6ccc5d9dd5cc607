#include "platform/kits/KitURL.h"

namespace qv::kits {

std::string schemeOf(const std::string& url) {
    const auto end = url.find("://");
    if (end == std::string::npos) return {};
    return url.substr(0, end);
}

}  // namespace qv::kits
