#include "platform/ui/ImageVariants.h"

#include <iterator>

#include "platform/base/Bundle.h"

namespace qv {

std::vector<std::string> imageSuffixesForScale(double scale) {
    struct Variant {
        double scale;
        const char* suffix;
    };
    static constexpr Variant kVariants[] = {{1, ""}, {2, "@2x"}, {3, "@3x"}};
    std::vector<std::string> order;
    // At or above the scale, the smallest first: drawn smaller, never enlarged.
    for (const auto& v : kVariants)
        if (v.scale >= scale - 1e-9) order.emplace_back(v.suffix);
    // Then below it, the largest first: enlarged the least.
    for (auto it = std::rbegin(kVariants); it != std::rend(kVariants); ++it)
        if (it->scale < scale - 1e-9) order.emplace_back(it->suffix);
    return order;
}

std::optional<std::string> bundleImagePath(const Bundle& bundle, const std::string& name, double scale,
                                           const std::string& folder) {
    if (name.empty()) return std::nullopt;
    // The plain name's lookup falls back to the @2x by itself, which comes
    // before it in every order where the @2x exists.
    for (const auto& suffix : imageSuffixesForScale(scale))
        if (auto path = bundle.pathForResource(name + suffix, "png", folder)) return path;
    return std::nullopt;
}

}  // namespace qv
