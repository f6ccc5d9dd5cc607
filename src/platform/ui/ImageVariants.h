#pragma once
// Which of a bundle image's files the loader takes: a picture is made as
// "name@2x.png" and, for dense screens, "name@3x.png" (a few at their pixel
// size as "name.png"); drawn at a scale, the image comes from the smallest
// file at or above it (never enlarged where a denser one was made), else
// from the largest there is: at 2 and below the @2x, at 3 and 3.75 the @3x,
// the @2x where no @3x was made.
#include <optional>
#include <string>
#include <vector>

namespace qv {

class Bundle;

// The scale suffixes ("", "@2x", "@3x") in the order they are tried at
// `scale` pixels a point.
std::vector<std::string> imageSuffixesForScale(double scale);

// The PNG file of the bundle's image `name` (without its suffix, in the
// bundle's `folder` when one is given) to draw at `scale`; none where no
// file of it exists.
std::optional<std::string> bundleImagePath(const Bundle& bundle, const std::string& name, double scale,
                                           const std::string& folder = "");

}  // namespace qv
