#pragma once
// A bitmap drawing context with Cairo underneath: coordinates in points with
// the origin at the top left, y growing downwards; pixels = points x scale.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/AffineTransform.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace qv {

class Image;
class TextLayout;
class AttributedString;

enum class BlendMode { Normal, Multiply, Screen, Overlay, Darken, Lighten, Luminosity, Clear, Copy };

// Where a linear gradient paints beyond its two end points.
enum GradientDrawingOptions : unsigned {
    GradientDrawsNone = 0,
    GradientDrawsBeforeStartLocation = 1u << 0,  // the start colour continues before the start point
    GradientDrawsAfterEndLocation = 1u << 1,     // the end colour continues after the end point
};

class GraphicsContext {
public:
    // A cleared (transparent, or black when opaque) bitmap of the size at
    // the scale; a size below one pixel becomes one pixel.
    GraphicsContext(Size size, bool opaque = false, double scale = 1);
    // A context of the size at the scale that draws into pixels the caller
    // keeps for as long as the context lives (premultiplied ARGB, 32 bits
    // each, `stride` bytes a row, at least pixelSize's rows and columns);
    // they are cleared to transparent.
    GraphicsContext(Size size, double scale, unsigned char* pixels, int stride);
    // The bitmap's width and height in pixels for the size at the scale.
    static std::pair<int, int> pixelSize(Size size, double scale);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    Size size() const { return size_; }
    double scale() const { return scale_; }
    // The bitmap drawn so far, at the context's scale.
    std::shared_ptr<Image> makeImage() const;

    void saveState();
    void restoreState();
    void translate(double dx, double dy);
    void scaleBy(double sx, double sy);
    void rotate(double radians);
    void concat(const AffineTransform& transform);

    void setFillColor(const Color& color);
    void setStrokeColor(const Color& color);
    void setLineWidth(double width);
    // Multiplies everything drawn afterwards (up to the next restoreState).
    void setAlpha(double alpha);
    void setBlendMode(BlendMode mode);

    void fillRect(const Rect& rect);
    void strokeRect(const Rect& rect);
    void clearRect(const Rect& rect);
    void fillEllipse(const Rect& rect);
    void strokeEllipse(const Rect& rect);

    // Path building; fill, stroke and clip consume the path.
    void beginPath();
    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point control1, Point control2, Point end);
    // An arc around `center` from `startAngle` to `endAngle` (radians, 0 on
    // the right); `clockwise` turns clockwise on screen (growing angles).
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void addRect(const Rect& rect);
    void addRoundedRect(const Rect& rect, double radius);
    void addEllipse(const Rect& rect);
    void closePath();
    void fillPath();
    void strokePath();
    void fillAndStrokePath();
    void clip();
    // Narrows the clip to the rectangle; where the transform turns nothing,
    // its edges go to the nearest lines between the bitmap's pixels.
    void clipToRect(const Rect& rect);

    // Fills the clip area with a linear gradient along the line from start
    // to end: colours at locations (fractions 0..1 of the line; evenly
    // spread when the counts differ), the colour between two stops mixed
    // between them. Past the end points nothing is painted unless the
    // options extend the end colours there. A line of no length paints
    // nothing.
    void drawLinearGradient(const std::vector<Color>& colors, const std::vector<double>& locations, Point start,
                            Point end, unsigned options);

    // Draws the image into the rectangle, stretched; a resizable image keeps
    // its caps and stretches its middle.
    void drawImage(const Image& image, const Rect& rect);
    // Draws an opaque picture of `pixelWidth` x `pixelHeight` pixels into the
    // rectangle by having `rows` write its rows (from `first` up to `last`,
    // row `first` at `out`, `outStride` pixels apart, `pixelWidth` pixels
    // each, opaque ARGB32) straight into the bitmap, only those the clip
    // lets show. Only where the rectangle covers the picture's size in the
    // bitmap's pixels, at full strength, over or copying, with a clip of
    // rectangles; a rectangle or clip a fraction of a pixel off takes the
    // nearest pixels. False otherwise, nothing drawn (the caller draws it
    // another way).
    bool drawOpaqueRows(const Rect& rect, int pixelWidth, int pixelHeight,
                        const std::function<void(int first, int last, uint32_t* out, int outStride)>& rows);
    // Draws text laid out by TextLayout from the rectangle's top left.
    void drawText(const TextLayout& layout, const Rect& rect);

private:
    friend struct GraphicsContextAccess;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Size size_;
    double scale_ = 1;
};

}  // namespace qv
