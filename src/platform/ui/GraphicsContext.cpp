#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ui/CairoSupport.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLayout.h"

namespace qv {

struct GraphicsContext::Impl {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    Color fill = Color::blackColor();
    Color stroke = Color::blackColor();
    std::vector<double> alphas{1.0};
    ~Impl() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }
    double alpha() const { return alphas.back(); }
    void paintWith(const Color& color, bool preserve, bool strokeIt) {
        cairo_support::setSource(cr, color);
        double a = alpha();
        if (a < 1.0) {
            cairo_push_group(cr);
            cairo_support::setSource(cr, color);
            if (strokeIt) cairo_stroke_preserve(cr);
            else cairo_fill_preserve(cr);
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, a);
            if (!preserve) cairo_new_path(cr);
            return;
        }
        if (strokeIt) {
            if (preserve) cairo_stroke_preserve(cr);
            else cairo_stroke(cr);
        } else {
            if (preserve) cairo_fill_preserve(cr);
            else cairo_fill(cr);
        }
    }
};

struct GraphicsContextAccess {
    static cairo_t* cr(GraphicsContext& c) { return c.impl_->cr; }
};

namespace cairo_support {

cairo_t* cairoOf(GraphicsContext& context) { return GraphicsContextAccess::cr(context); }

cairo_surface_t* surfaceOf(const Image& image) {
    auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.pixels().data()));
    return cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, image.pixelWidth(), image.pixelHeight(),
                                               image.pixelWidth() * 4);
}

void setSource(cairo_t* cr, const Color& color) {
    if (color.pattern) {
        cairo_surface_t* s = surfaceOf(*color.pattern);
        cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, color.pattern->scale(), color.pattern->scale());
        cairo_pattern_set_matrix(p, &m);
        cairo_set_source(cr, p);
        cairo_pattern_destroy(p);
        cairo_surface_destroy(s);
        return;
    }
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
}

}  // namespace cairo_support

std::pair<int, int> GraphicsContext::pixelSize(Size size, double scale) {
    scale = scale > 0 ? scale : 1;
    return {std::max(1, static_cast<int>(std::ceil(size.width * scale - 1e-9))),
            std::max(1, static_cast<int>(std::ceil(size.height * scale - 1e-9)))};
}

GraphicsContext::GraphicsContext(Size size, bool opaque, double scale) : impl_(std::make_unique<Impl>()) {
    scale_ = scale > 0 ? scale : 1;
    size_ = size;
    const auto [w, h] = pixelSize(size, scale_);
    impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    impl_->cr = cairo_create(impl_->surface);
    if (opaque) {
        cairo_set_source_rgb(impl_->cr, 0, 0, 0);
        cairo_paint(impl_->cr);
    }
    cairo_scale(impl_->cr, scale_, scale_);
}

GraphicsContext::GraphicsContext(Size size, double scale, unsigned char* pixels, int stride)
    : impl_(std::make_unique<Impl>()) {
    scale_ = scale > 0 ? scale : 1;
    size_ = size;
    const auto [w, h] = pixelSize(size, scale_);
    impl_->surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, w, h, stride);
    impl_->cr = cairo_create(impl_->surface);
    cairo_set_operator(impl_->cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(impl_->cr);
    cairo_set_operator(impl_->cr, CAIRO_OPERATOR_OVER);
    cairo_scale(impl_->cr, scale_, scale_);
}

GraphicsContext::~GraphicsContext() = default;

std::shared_ptr<Image> GraphicsContext::makeImage() const {
    cairo_surface_flush(impl_->surface);
    int w = cairo_image_surface_get_width(impl_->surface);
    int h = cairo_image_surface_get_height(impl_->surface);
    int stride = cairo_image_surface_get_stride(impl_->surface);
    const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (int y = 0; y < h; ++y) std::memcpy(&pixels[size_t(y) * w], data + size_t(y) * stride, size_t(w) * 4);
    return Image::fromPixels(w, h, std::move(pixels), scale_);
}

void GraphicsContext::saveState() {
    cairo_save(impl_->cr);
    impl_->alphas.push_back(impl_->alpha());
}

void GraphicsContext::restoreState() {
    if (impl_->alphas.size() <= 1) return;
    cairo_restore(impl_->cr);
    impl_->alphas.pop_back();
}

void GraphicsContext::translate(double dx, double dy) { cairo_translate(impl_->cr, dx, dy); }
void GraphicsContext::scaleBy(double sx, double sy) {
    if (sx == 0 || sy == 0) return;  // a singular matrix would poison the context
    cairo_scale(impl_->cr, sx, sy);
}
void GraphicsContext::rotate(double radians) { cairo_rotate(impl_->cr, radians); }
void GraphicsContext::concat(const AffineTransform& t) {
    if (!t.isInvertible()) return;
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(impl_->cr, &m);
}

void GraphicsContext::setFillColor(const Color& color) { impl_->fill = color; }
void GraphicsContext::setStrokeColor(const Color& color) { impl_->stroke = color; }
void GraphicsContext::setLineWidth(double width) { cairo_set_line_width(impl_->cr, width); }
void GraphicsContext::setAlpha(double alpha) { impl_->alphas.back() = std::clamp(alpha, 0.0, 1.0); }

void GraphicsContext::setBlendMode(BlendMode mode) {
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    switch (mode) {
        case BlendMode::Normal: op = CAIRO_OPERATOR_OVER; break;
        case BlendMode::Multiply: op = CAIRO_OPERATOR_MULTIPLY; break;
        case BlendMode::Screen: op = CAIRO_OPERATOR_SCREEN; break;
        case BlendMode::Overlay: op = CAIRO_OPERATOR_OVERLAY; break;
        case BlendMode::Darken: op = CAIRO_OPERATOR_DARKEN; break;
        case BlendMode::Lighten: op = CAIRO_OPERATOR_LIGHTEN; break;
        case BlendMode::Luminosity: op = CAIRO_OPERATOR_HSL_LUMINOSITY; break;
        case BlendMode::Clear: op = CAIRO_OPERATOR_CLEAR; break;
        case BlendMode::Copy: op = CAIRO_OPERATOR_SOURCE; break;
    }
    cairo_set_operator(impl_->cr, op);
}

void GraphicsContext::fillRect(const Rect& r) {
    cairo_new_path(impl_->cr);
    cairo_rectangle(impl_->cr, r.x(), r.y(), r.width(), r.height());
    impl_->paintWith(impl_->fill, false, false);
}

void GraphicsContext::strokeRect(const Rect& r) {
    cairo_new_path(impl_->cr);
    cairo_rectangle(impl_->cr, r.x(), r.y(), r.width(), r.height());
    impl_->paintWith(impl_->stroke, false, true);
}

void GraphicsContext::clearRect(const Rect& r) {
    cairo_save(impl_->cr);
    cairo_set_operator(impl_->cr, CAIRO_OPERATOR_CLEAR);
    cairo_new_path(impl_->cr);
    cairo_rectangle(impl_->cr, r.x(), r.y(), r.width(), r.height());
    cairo_fill(impl_->cr);
    cairo_restore(impl_->cr);
}

void GraphicsContext::fillEllipse(const Rect& r) {
    beginPath();
    addEllipse(r);
    fillPath();
}

void GraphicsContext::strokeEllipse(const Rect& r) {
    beginPath();
    addEllipse(r);
    strokePath();
}

void GraphicsContext::beginPath() { cairo_new_path(impl_->cr); }
void GraphicsContext::moveTo(Point p) { cairo_move_to(impl_->cr, p.x, p.y); }
void GraphicsContext::lineTo(Point p) {
    if (!cairo_has_current_point(impl_->cr)) cairo_move_to(impl_->cr, p.x, p.y);
    else cairo_line_to(impl_->cr, p.x, p.y);
}
void GraphicsContext::curveTo(Point c1, Point c2, Point e) {
    if (!cairo_has_current_point(impl_->cr)) cairo_move_to(impl_->cr, c1.x, c1.y);
    cairo_curve_to(impl_->cr, c1.x, c1.y, c2.x, c2.y, e.x, e.y);
}
void GraphicsContext::addArc(Point c, double radius, double a0, double a1, bool clockwise) {
    if (radius <= 0) return;
    if (clockwise) cairo_arc(impl_->cr, c.x, c.y, radius, a0, a1);
    else cairo_arc_negative(impl_->cr, c.x, c.y, radius, a0, a1);
}
void GraphicsContext::addRect(const Rect& r) { cairo_rectangle(impl_->cr, r.x(), r.y(), r.width(), r.height()); }
void GraphicsContext::addRoundedRect(const Rect& rect, double radius) {
    Rect r = rect.standardized();
    double rad = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (rad <= 0) {
        addRect(r);
        return;
    }
    cairo_t* cr = impl_->cr;
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - rad, r.minY() + rad, rad, -M_PI / 2, 0);
    cairo_arc(cr, r.maxX() - rad, r.maxY() - rad, rad, 0, M_PI / 2);
    cairo_arc(cr, r.minX() + rad, r.maxY() - rad, rad, M_PI / 2, M_PI);
    cairo_arc(cr, r.minX() + rad, r.minY() + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}
void GraphicsContext::addEllipse(const Rect& rect) {
    Rect r = rect.standardized();
    if (r.width() <= 0 || r.height() <= 0) return;
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    cairo_translate(cr, r.midX(), r.midY());
    cairo_scale(cr, r.width() / 2, r.height() / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr);
    cairo_restore(cr);
}
void GraphicsContext::closePath() {
    if (cairo_has_current_point(impl_->cr)) cairo_close_path(impl_->cr);
}
void GraphicsContext::fillPath() { impl_->paintWith(impl_->fill, false, false); }
void GraphicsContext::strokePath() { impl_->paintWith(impl_->stroke, false, true); }
void GraphicsContext::fillAndStrokePath() {
    impl_->paintWith(impl_->fill, true, false);
    impl_->paintWith(impl_->stroke, false, true);
}
void GraphicsContext::clip() { cairo_clip(impl_->cr); }
namespace {

// Where nothing turns or mirrors, the rectangle moved to the nearest lines
// between device pixels (a view at 113 points in a window of scale 1.75
// starts at pixel 197.75) and its size there in whole pixels; none where
// it would vanish.
struct PixelPlace {
    Rect rect;  // in user space
    int width = 0, height = 0;
};
std::optional<PixelPlace> nearestPixelPlace(cairo_t* cr, const Rect& d) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || !(m.xx > 0) || !(m.yy > 0)) return std::nullopt;
    const double x0 = std::round(d.minX() * m.xx + m.x0), x1 = std::round(d.maxX() * m.xx + m.x0);
    const double y0 = std::round(d.minY() * m.yy + m.y0), y1 = std::round(d.maxY() * m.yy + m.y0);
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1) || x1 <= x0 || y1 <= y0 ||
        x1 - x0 > 1e6 || y1 - y0 > 1e6)
        return std::nullopt;
    return PixelPlace{Rect((x0 - m.x0) / m.xx, (y0 - m.y0) / m.yy, (x1 - x0) / m.xx, (y1 - y0) / m.yy),
                      static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

}  // namespace

void GraphicsContext::clipToRect(const Rect& r) {
    cairo_t* cr = impl_->cr;
    cairo_new_path(cr);
    // Where nothing turns, the clip's edges go to the nearest lines between
    // the bitmap's pixels: at a scale like 1.75 most edges fall inside a
    // pixel, and a clip cutting pixels would be a mask that every drawing
    // under it is blended through, pixel by pixel, and that a picture
    // written row by row cannot honour.
    const auto place = nearestPixelPlace(cr, r.standardized());
    const Rect clip = place ? place->rect : r;
    cairo_rectangle(cr, clip.x(), clip.y(), clip.width(), clip.height());
    cairo_clip(cr);
}

void GraphicsContext::drawLinearGradient(const std::vector<Color>& colors, const std::vector<double>& locations,
                                         Point start, Point end, unsigned options) {
    const double dx = end.x - start.x, dy = end.y - start.y;
    const double length = std::hypot(dx, dy);
    if (colors.empty() || !(length > 0)) return;
    cairo_t* cr = impl_->cr;
    cairo_pattern_t* gradient = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    const bool given = locations.size() == colors.size();
    for (size_t i = 0; i < colors.size(); ++i) {
        const double at = given ? std::clamp(locations[i], 0.0, 1.0)
                                : (colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1));
        const Color& c = colors[i];
        cairo_pattern_add_color_stop_rgba(gradient, at, c.red, c.green, c.blue, c.alpha);
    }
    // The end colours always continue (a pattern without extension makes
    // everything past its last stop clear, even inside the line); an end
    // that is not extended is cut off by the half plane through its point.
    cairo_pattern_set_extend(gradient, CAIRO_EXTEND_PAD);
    cairo_save(cr);
    const double nx = dx / length, ny = dy / length;  // along the line
    const double px = -ny, py = nx;                   // across it
    const double far = 1e6;
    auto keepSide = [&](Point edge, double toward) {
        cairo_new_path(cr);
        cairo_move_to(cr, edge.x + px * far, edge.y + py * far);
        cairo_line_to(cr, edge.x - px * far, edge.y - py * far);
        cairo_line_to(cr, edge.x - px * far + nx * far * toward, edge.y - py * far + ny * far * toward);
        cairo_line_to(cr, edge.x + px * far + nx * far * toward, edge.y + py * far + ny * far * toward);
        cairo_close_path(cr);
        cairo_clip(cr);
    };
    if (!(options & GradientDrawsBeforeStartLocation)) keepSide(start, 1.0);
    if (!(options & GradientDrawsAfterEndLocation)) keepSide(end, -1.0);
    cairo_set_source(cr, gradient);
    const double a = impl_->alpha();
    if (a < 1.0) cairo_paint_with_alpha(cr, a);
    else cairo_paint(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(gradient);
}

namespace {

// Draws the source pixel rectangle (sx, sy, sw, sh) into the destination
// rectangle, stretched.
void drawPart(cairo_t* cr, cairo_surface_t* s, double sx, double sy, double sw, double sh, const Rect& d, double alpha,
              bool opaque = false) {
    if (sw <= 0 || sh <= 0 || d.width() <= 0 || d.height() <= 0) return;
    // A sub-surface keeps the filter from sampling pixels outside the part.
    double x0 = std::round(sx), y0 = std::round(sy);
    double w = std::max(1.0, std::round(sx + sw) - x0), h = std::max(1.0, std::round(sy + sh) - y0);
    // The whole picture needs no sub-surface (one would be copied at each
    // scaled paint).
    const bool whole =
        x0 == 0 && y0 == 0 && w == cairo_image_surface_get_width(s) && h == cairo_image_surface_get_height(s);
    cairo_surface_t* part = whole ? cairo_surface_reference(s) : cairo_surface_create_for_rectangle(s, x0, y0, w, h);
    cairo_save(cr);
    cairo_rectangle(cr, d.x(), d.y(), d.width(), d.height());
    cairo_clip(cr);
    cairo_translate(cr, d.x(), d.y());
    cairo_scale(cr, d.width() / w, d.height() / h);
    // Cairo hands the scale to pixman in 16.16 fixed point and moves the
    // rounding's error to the middle of the pixels painted, so a clip that
    // cuts the picture would sample it a little elsewhere than a paint of
    // all of it. A scale of whole 16.16 steps leaves no error to move.
    cairo_matrix_t toPicture;
    cairo_get_matrix(cr, &toPicture);
    const bool exact = toPicture.xy == 0 && toPicture.yx == 0 &&
                       cairo_matrix_invert(&toPicture) == CAIRO_STATUS_SUCCESS &&
                       std::round(toPicture.xx * 65536) != 0 && std::round(toPicture.yy * 65536) != 0;
    if (exact) {
        toPicture.xx = std::round(toPicture.xx * 65536) / 65536;
        toPicture.yy = std::round(toPicture.yy * 65536) / 65536;
        cairo_identity_matrix(cr);  // before the source: it keeps the user space it is set in
    }
    cairo_set_source_surface(cr, part, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    if (exact) cairo_pattern_set_matrix(cairo_get_source(cr), &toPicture);
    // An opaque picture at full strength hides what lies beneath it: where
    // it falls whole on device pixels its rows are copied (a video's
    // picture, each frame), and at a clip's soft edge it blends as over.
    if (opaque && alpha >= 1 && cairo_get_operator(cr) == CAIRO_OPERATOR_OVER)
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    cairo_surface_destroy(part);
}

// Draws a resizable image stretched between its caps, which keep their size
// unless the target is smaller than both together.
void drawBetweenCaps(cairo_t* cr, cairo_surface_t* s, const Image& image, const Rect& d, double a) {
    const EdgeInsets& c = image.capInsets();
    double k = image.scale();
    double pw = image.pixelWidth(), ph = image.pixelHeight();
    double left = c.left, right = c.right, top = c.top, bottom = c.bottom;
    if (left + right > d.width() && left + right > 0) {
        double f = d.width() / (left + right);
        left *= f;
        right *= f;
    }
    if (top + bottom > d.height() && top + bottom > 0) {
        double f = d.height() / (top + bottom);
        top *= f;
        bottom *= f;
    }
    double sxs[4] = {0, c.left * k, pw - c.right * k, pw};
    double sys[4] = {0, c.top * k, ph - c.bottom * k, ph};
    double dxs[4] = {d.minX(), d.minX() + left, d.maxX() - right, d.maxX()};
    double dys[4] = {d.minY(), d.minY() + top, d.maxY() - bottom, d.maxY()};
    // At a scale like 1.25 a cap's edge falls inside a device pixel, which
    // the two parts meeting there would each cover in part: blended one over
    // the other, the pixel stays partly clear, a light or dark line across
    // the image. Where nothing turns, every edge goes to the nearest line
    // between device pixels, so each pixel is drawn by one part, whole. The
    // rounding keeps the edges' order.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0) {
        for (double& x : dxs) x = (std::round(x * m.xx + m.x0) - m.x0) / m.xx;
        for (double& y : dys) y = (std::round(y * m.yy + m.y0) - m.y0) / m.yy;
    }
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            drawPart(cr, s, sxs[i], sys[j], sxs[i + 1] - sxs[i], sys[j + 1] - sys[j],
                     Rect(dxs[i], dys[j], dxs[i + 1] - dxs[i], dys[j + 1] - dys[j]), a);
}

// Stretched drawings of resizable images, on the nearest device pixels
// where nothing turns. There the nine parts are always drawn into a bitmap
// of the size the image takes, which is then painted: so a drawing is the
// same whether the bitmap was kept or made anew (a part's edge inside a
// pixel blends a little otherwise when drawn straight onto what lies
// beneath), and an image drawn again and again at one size (a bar's
// background over a playing clip, each frame) is drawn from the bitmap
// kept. The latest few are kept, each no larger than a screen.
class StretchedDrawings {
public:
    struct Key {
        uint64_t pixels = 0;
        double scale = 1;
        EdgeInsets caps;
        int width = 0, height = 0;
        double deviceScaleX = 1, deviceScaleY = 1;
        bool operator==(const Key&) const = default;
    };
    static constexpr double kMostPixels = 1280.0 * 1280.0;

    // At most `kept` drawings, of at most `pixels` pixels together.
    StretchedDrawings(size_t kept, double pixels) : kKept(kept), kPixels(pixels) {}

    // The drawing for the key, kept or made by `make`; with `pixels`, the
    // kept drawings come to at most that many pixels together from then on.
    std::shared_ptr<const Image> find(const Key& key, const std::function<std::shared_ptr<const Image>()>& make,
                                      double pixels = 0) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = kept_.begin(); it != kept_.end(); ++it)
                if (it->first == key) {
                    auto found = it->second;
                    kept_.splice(kept_.begin(), kept_, it);
                    return found;
                }
        }
        auto made = make();
        if (!made) return nullptr;
        std::lock_guard<std::mutex> lock(mutex_);
        kept_.emplace_front(key, made);
        pixels_ += double(made->pixelWidth()) * made->pixelHeight();
        const double most = pixels > 0 ? pixels : kPixels;
        while (kept_.size() > 1 && (kept_.size() > kKept || pixels_ > most)) {
            pixels_ -= double(kept_.back().second->pixelWidth()) * kept_.back().second->pixelHeight();
            kept_.pop_back();
        }
        return made;
    }

private:
    const size_t kKept;
    const double kPixels;
    double pixels_ = 0;
    std::mutex mutex_;
    std::list<std::pair<Key, std::shared_ptr<const Image>>> kept_;  // the latest used first
};

StretchedDrawings& stretchedDrawings() {
    // Drawing may go on while the process exits.
    static auto* drawings = new StretchedDrawings(4, 4 * StretchedDrawings::kMostPixels);
    return *drawings;
}

// Decoded images drawn at another size than their own, in a window of a
// scale like 1.75 (an @2x icon over a playing clip, each frame; a banner's
// pictures sliding by on a 4K screen): the scaled drawings are kept and
// copied, as many as a screen shows at once: two screens of pixels at most
// (4.5 MB at 1.75, 20 MB at 3.75), none larger than one. A screen is
// 320 x 568 points, at the drawing's scale (1.75 at least).
double screenOfScaledPixels(double scaleX, double scaleY) {
    constexpr double kLeastScale = 1.75;
    return 320.0 * 568.0 * std::max(kLeastScale * kLeastScale, std::fabs(scaleX * scaleY));
}
StretchedDrawings& scaledDrawings() {
    static auto* drawings = new StretchedDrawings(64, 2 * screenOfScaledPixels(1, 1));
    return *drawings;
}

// An image of `width` x `height` pixels (scale 1) of what `draw` draws on
// a clear bitmap: drawn straight into the image's own pixels, so that a
// large drawing takes its pages once and is not copied (fresh pages cost a
// fault each; a 4K window's banner picture is made anew at each turn).
std::shared_ptr<const Image> drawnImage(int width, int height, const std::function<void(cairo_t*)>& draw) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    {
        GraphicsContext drawing(Size{double(width), double(height)}, 1, reinterpret_cast<unsigned char*>(pixels.data()),
                                width * 4);
        draw(cairo_support::cairoOf(drawing));
        cairo_surface_flush(cairo_get_target(cairo_support::cairoOf(drawing)));
    }
    return Image::fromPixels(width, height, std::move(pixels), 1);
}

// A resizable image's drawing kept at the size it takes on the device, on
// the nearest device pixels, or none where it turns or is too large.
std::shared_ptr<const Image> stretchedDrawing(cairo_t* cr, cairo_surface_t* s, const Image& image,
                                              const PixelPlace& place) {
    if (double(place.width) * place.height > StretchedDrawings::kMostPixels) return nullptr;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    StretchedDrawings::Key key{
        image.pixelsNumber(), image.scale(), image.capInsets(), place.width, place.height, m.xx, m.yy};
    return stretchedDrawings().find(key, [&]() -> std::shared_ptr<const Image> {
        return drawnImage(place.width, place.height, [&](cairo_t* target) {
            cairo_scale(target, place.width / place.rect.width(), place.height / place.rect.height());
            drawBetweenCaps(target, s, image, Rect(0, 0, place.rect.width(), place.rect.height()), 1);
        });
    });
}

}  // namespace

void GraphicsContext::drawImage(const Image& image, const Rect& rect) {
    cairo_t* cr = impl_->cr;
    cairo_surface_t* s = cairo_support::surfaceOf(image);
    double a = impl_->alpha();
    Rect d = rect.standardized();
    if (!image.isResizable() || image.capInsets().isZero()) {
        // On the nearest device pixels, unblurred by a place between them;
        // at another size than its own, from its scaled drawing, kept.
        const auto place = nearestPixelPlace(cr, d);
        std::shared_ptr<const Image> scaled;
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        if (place && image.hasFixedPixels() &&
            (place->width != image.pixelWidth() || place->height != image.pixelHeight()) &&
            double(place->width) * place->height <= screenOfScaledPixels(m.xx, m.yy)) {
            const StretchedDrawings::Key key{image.pixelsNumber(), image.scale(), {},  place->width,
                                             place->height,        m.xx,          m.yy};
            scaled = scaledDrawings().find(
                key,
                [&]() -> std::shared_ptr<const Image> {
                    return drawnImage(place->width, place->height, [&](cairo_t* target) {
                        drawPart(target, s, 0, 0, image.pixelWidth(), image.pixelHeight(),
                                 Rect(0, 0, place->width, place->height), 1, image.isOpaque());
                    });
                },
                2 * screenOfScaledPixels(m.xx, m.yy));
        }
        if (scaled) {
            cairo_surface_t* kept = cairo_support::surfaceOf(*scaled);
            drawPart(cr, kept, 0, 0, scaled->pixelWidth(), scaled->pixelHeight(), place->rect, a, image.isOpaque());
            cairo_surface_destroy(kept);
        } else {
            drawPart(cr, s, 0, 0, image.pixelWidth(), image.pixelHeight(), place ? place->rect : d, a,
                     image.isOpaque());
        }
    } else if (const auto place = nearestPixelPlace(cr, d);
               auto drawn = place ? stretchedDrawing(cr, s, image, *place) : nullptr) {
        cairo_surface_t* kept = cairo_support::surfaceOf(*drawn);
        drawPart(cr, kept, 0, 0, drawn->pixelWidth(), drawn->pixelHeight(), place->rect, a);
        cairo_surface_destroy(kept);
    } else {
        drawBetweenCaps(cr, s, image, d, a);
    }
    cairo_surface_destroy(s);
}

bool GraphicsContext::drawOpaqueRows(const Rect& rect, int pixelWidth, int pixelHeight,
                                     const std::function<void(int, int, uint32_t*, int)>& rows) {
    cairo_t* cr = impl_->cr;
    if (pixelWidth <= 0 || pixelHeight <= 0 || !rows || impl_->alpha() < 1) return false;
    const cairo_operator_t op = cairo_get_operator(cr);
    if (op != CAIRO_OPERATOR_OVER && op != CAIRO_OPERATOR_SOURCE) return false;
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    const cairo_format_t format = cairo_image_surface_get_format(target);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
    // From the device space (user space without a transform) to the bitmap's pixels.
    double offsetX = 0, offsetY = 0, scaleX = 1, scaleY = 1;
    cairo_surface_get_device_offset(target, &offsetX, &offsetY);
    cairo_surface_get_device_scale(target, &scaleX, &scaleY);
    // A place a fraction of a pixel off the bitmap's pixels (a view at 113
    // points in a window of scale 1.75 starts at pixel 197.75) takes the
    // nearest ones, as the edges of the clip do.
    auto nearestPixel = [](double v, long& out) {
        if (!std::isfinite(v) || std::fabs(v) > 1e9) return false;
        out = std::lround(v);
        return true;
    };
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0) return false;
    const Rect d = rect.standardized();
    const double left = (m.xx * d.x() + m.x0) * scaleX + offsetX, top = (m.yy * d.y() + m.y0) * scaleY + offsetY;
    const double right = (m.xx * d.maxX() + m.x0) * scaleX + offsetX;
    const double bottom = (m.yy * d.maxY() + m.y0) * scaleY + offsetY;
    // Exactly the picture's size in pixels, wherever it falls.
    if (std::fabs(right - left - pixelWidth) > 1e-6 || std::fabs(bottom - top - pixelHeight) > 1e-6) return false;
    long x0 = 0, y0 = 0;
    if (!nearestPixel(left, x0) || !nearestPixel(top, y0)) return false;
    const long x1 = x0 + pixelWidth, y1 = y0 + pixelHeight;
    // The clip as rectangles on the nearest pixels, or not at all (a clip
    // of curves cannot be told as rectangles).
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    struct Part {
        long x0, y0, x1, y1;
    };
    std::vector<Part> parts;
    const long width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    bool whole = clip->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; whole && i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& c = clip->rectangles[i];
        Part p{};
        whole = nearestPixel(c.x * scaleX + offsetX, p.x0) && nearestPixel(c.y * scaleY + offsetY, p.y0) &&
                nearestPixel((c.x + c.width) * scaleX + offsetX, p.x1) &&
                nearestPixel((c.y + c.height) * scaleY + offsetY, p.y1);
        p = {std::max({p.x0, x0, 0L}), std::max({p.y0, y0, 0L}), std::min({p.x1, x1, width}),
             std::min({p.y1, y1, height})};
        if (whole && p.x0 < p.x1 && p.y0 < p.y1) parts.push_back(p);
    }
    cairo_rectangle_list_destroy(clip);
    if (!whole) return false;
    if (parts.empty()) return true;
    cairo_surface_flush(target);
    unsigned char* data = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
    if (!data || stride % 4 != 0) return false;
    auto pixelAt = [&](long x, long y) {
        return reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride) + x;
    };
    std::vector<uint32_t> scratch;
    for (const Part& p : parts) {
        if (p.x0 == x0 && p.x1 == x1) {
            // Whole rows of the picture: written where they show.
            rows(static_cast<int>(p.y0 - y0), static_cast<int>(p.y1 - y0), pixelAt(x0, p.y0), stride / 4);
            continue;
        }
        // Part of each row: written aside a few rows at a time, then copied.
        constexpr long kRowsAtOnce = 16;
        scratch.resize(static_cast<size_t>(pixelWidth) * kRowsAtOnce);
        for (long y = p.y0; y < p.y1; y += kRowsAtOnce) {
            const long end = std::min(p.y1, y + kRowsAtOnce);
            rows(static_cast<int>(y - y0), static_cast<int>(end - y0), scratch.data(), pixelWidth);
            for (long row = y; row < end; ++row)
                std::memcpy(pixelAt(p.x0, row), scratch.data() + (row - y) * pixelWidth + (p.x0 - x0),
                            static_cast<size_t>(p.x1 - p.x0) * 4);
        }
    }
    cairo_surface_mark_dirty(target);
    return true;
}

void GraphicsContext::drawText(const TextLayout& layout, const Rect& rect) {
    double a = impl_->alpha();
    if (a < 1.0) {
        cairo_push_group(impl_->cr);
        layout.draw(*this, rect);
        cairo_pop_group_to_source(impl_->cr);
        cairo_paint_with_alpha(impl_->cr, a);
        return;
    }
    layout.draw(*this, rect);
}

}  // namespace qv
