/*
 * Builds a pattern colour: black, fully opaque, with the image attached.
 */
#include "platform/ui/Color.h"

#include "platform/ui/Image.h"

namespace qv {

Color Color::patternImage(std::shared_ptr<const Image> image) {
    Color c{0, 0, 0, 1, std::move(image)};
    return c;
}

}  // namespace qv
