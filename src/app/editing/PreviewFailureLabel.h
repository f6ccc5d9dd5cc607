#pragma once
// What an editing screen shows where the engine's preview would be when the
// engine can draw nothing (its GL could not start): the screen's failure
// text, centred on the preview's square, in place of a black picture.
#include <memory>
#include <string>

#include "platform/ui/Geometry.h"

namespace qv {

class LEAnimeEngine;
class Label;
class View;

// Shows `text` over `preview` (a square of `area`) when the engine can draw
// nothing, making `label` on first use and keeping it in front; true when
// it shows. The reason is in the log already, said once when GL failed.
bool showPreviewFailure(LEAnimeEngine& engine, View& area, const Rect& preview, const std::string& text,
                        std::shared_ptr<Label>& label);

}  // namespace qv
