#pragma once
// How the pictures of an export are laid out: every picture of the
// composition's first video track goes through one layer transform (source
// pixels, before the track's display matrix, to render pixels) into a
// picture of the render size, at one picture per frame duration. The
// transform may combine a translation, quarter turns or mirrors and a
// uniform scale; what it leaves uncovered is black.
#include "platform/media/MediaTime.h"
#include "platform/ui/AffineTransform.h"

namespace qv {

struct VideoComposition {
    int renderWidth = 0;
    int renderHeight = 0;
    MediaTime frameDuration = MediaTime::make(1, 30);
    AffineTransform layerTransform;
};

}  // namespace qv
