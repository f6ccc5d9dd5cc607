#pragma once
// Private to this folder: the Cairo and Pango side of fonts, images and
// contexts. Never include this from a public header.
#include <cairo.h>
#include <pango/pangocairo.h>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

namespace qv {

class GraphicsContext;
class Image;

namespace cairo_support {

// A new description of the font; the caller frees it.
PangoFontDescription* fontDescription(const Font& font);
// The calling thread's Pango context for measuring (72 dpi, no hinting, so
// one unit is one point).
PangoContext* measuringContext();
// Makes the layout measure and draw like the measuring context.
void prepareContext(PangoContext* context);
cairo_t* cairoOf(GraphicsContext& context);
// A surface over the image's pixels (read only use); the caller destroys it.
cairo_surface_t* surfaceOf(const Image& image);
// Sets the source to the colour (a pattern colour tiles its image).
void setSource(cairo_t* cr, const Color& color);

}  // namespace cairo_support
}  // namespace qv
