#pragma once
// Private to this folder: what a window's redraw keeps of a layer's
// drawing from one frame to the next (a shadowed label over a playing clip
// is composited once, not again for each picture beneath it).
namespace qv {

class Layer;

// Drops what was kept of the layer's drawing: a change to it was marked,
// or the layer goes.
void forgetKeptDrawing(const Layer& layer);

}  // namespace qv
