#include "platform/ui/Renderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/ui/BezierPath.h"
#include "platform/ui/CairoSupport.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/KeptDrawing.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/View.h"

namespace qv {

namespace {

void drawLayerOwn(Layer& layer, GraphicsContext& ctx) {
    Rect b = layer.bounds();
    if (layer.backgroundColor() && !layer.backgroundColor()->isClear()) {
        ctx.setFillColor(*layer.backgroundColor());
        ctx.beginPath();
        ctx.addRoundedRect(b, layer.cornerRadius());
        ctx.fillPath();
    }
    if (auto contents = layer.contents()) {
        Size size{contents->pixelWidth() / layer.contentsScale(), contents->pixelHeight() / layer.contentsScale()};
        ctx.drawImage(*contents, contentRect(layer.contentsGravity(), size, b));
    }
    layer.drawInContext(ctx);
}

void drawBorder(Layer& layer, GraphicsContext& ctx) {
    if (layer.borderWidth() <= 0) return;
    double w = layer.borderWidth();
    Rect b = layer.bounds().insetBy(w / 2, w / 2);
    ctx.setStrokeColor(layer.borderColor());
    ctx.setLineWidth(w);
    ctx.beginPath();
    ctx.addRoundedRect(b, std::max(0.0, layer.cornerRadius() - w / 2));
    ctx.strokePath();
}

// The layer as its animations show it now.
std::shared_ptr<Layer> presented(Layer& layer) { return layer.hasAnimations() ? layer.presentationLayer() : nullptr; }

// While a part of a picture is redrawn: the device pixels redrawn, and
// which of them a layer covers opaquely further up the walk. What is drawn
// before that layer is hidden there, so the walk skips it until it reaches
// the layer.
struct Redraw {
    struct Part {
        Rect pixels;
        const Layer* coveredBy = nullptr;  // none: drawn into now
    };
    std::vector<Part> parts;
    // A covering layer and the layers it is inside (its own first).
    std::vector<std::vector<const Layer*>> coverChains;
    std::vector<size_t> chainOfPart;  // for covered parts
};
thread_local Redraw* redrawn = nullptr;
// Inside a layer with a shadow (the shadow is made from all it draws,
// hidden or not, and its blur reaches beyond).
thread_local int insideShadow = 0;

// The device-space bounds of a rectangle of user space: its corners'
// smallest and largest coordinates.
struct DeviceBounds {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
};
DeviceBounds deviceBounds(cairo_t* cr, const Rect& r) {
    double xs[4] = {r.minX(), r.maxX(), r.minX(), r.maxX()};
    double ys[4] = {r.minY(), r.minY(), r.maxY(), r.maxY()};
    DeviceBounds b;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        b.x0 = std::min(b.x0, xs[i]), b.x1 = std::max(b.x1, xs[i]);
        b.y0 = std::min(b.y0, ys[i]), b.y1 = std::max(b.y1, ys[i]);
    }
    return b;
}

// The device pixels a rectangle in the context's current coordinates
// touches.
Rect deviceRect(GraphicsContext& ctx, const Rect& r) {
    const auto [bx0, by0, bx1, by1] = deviceBounds(cairo_support::cairoOf(ctx), r);
    const double x0 = std::floor(bx0 + 1e-6), y0 = std::floor(by0 + 1e-6);
    const double x1 = std::ceil(bx1 - 1e-6), y1 = std::ceil(by1 - 1e-6);
    return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

// Whether a rectangle in the context's current coordinates can reach a
// redrawn pixel (always outside a redraw). With `subtree`, the rectangle
// holds that layer and everything in it: a covered part counts when the
// layer covering it is among them. Without, it is what one layer draws
// itself, and covered parts do not count.
bool reachesRedrawn(GraphicsContext& ctx, const Rect& r, const Layer* subtree) {
    if (!redrawn) return true;
    if (r.isEmpty()) return false;
    const Rect device = deviceRect(ctx, r);
    for (size_t i = 0; i < redrawn->parts.size(); ++i) {
        const auto& part = redrawn->parts[i];
        if (!part.pixels.intersects(device)) continue;
        if (!part.coveredBy || insideShadow) return true;
        if (!subtree) continue;
        const auto& chain = redrawn->coverChains[redrawn->chainOfPart[i]];
        if (std::find(chain.begin(), chain.end(), subtree) != chain.end()) return true;
    }
    return false;
}

// The walk reached a layer: the parts it covers are drawn into from here on.
void uncover(const Layer& model) {
    if (!redrawn) return;
    for (auto& part : redrawn->parts)
        if (part.coveredBy == &model) part.coveredBy = nullptr;
}

// Whether the walk draws the layer's own drawing (background, contents,
// custom drawing). A layer with a shadow always draws it: the shadow is
// made from all it draws.
bool drawsOwn(Layer& layer, GraphicsContext& ctx) {
    if (!redrawn || insideShadow) return true;
    return reachesRedrawn(ctx, layer.drawnExtent(), nullptr);
}

// Draws what the layer draws itself (`draw`). Where a layer further up
// covers part of what is redrawn, the drawing is cut to the parts not
// covered that it reaches, each under its own rectangle: under the whole
// redrawn rectangle it would paint (a clip's cover picture scaled beneath
// the playing clip, each frame) the pixels the covering layer paints again.
void drawOwnWhereShown(Layer& layer, GraphicsContext& ctx, const std::function<void()>& draw) {
    const bool covered = redrawn && !insideShadow &&
                         std::any_of(redrawn->parts.begin(), redrawn->parts.end(),
                                     [](const Redraw::Part& part) { return part.coveredBy != nullptr; });
    if (!covered) {
        draw();
        return;
    }
    cairo_t* cr = cairo_support::cairoOf(ctx);
    const Rect device = deviceRect(ctx, layer.drawnExtent());
    for (const auto& part : redrawn->parts) {
        if (part.coveredBy || !part.pixels.intersects(device)) continue;
        ctx.saveState();
        cairo_matrix_t user;
        cairo_get_matrix(cr, &user);
        cairo_identity_matrix(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, part.pixels.x(), part.pixels.y(), part.pixels.width(), part.pixels.height());
        cairo_clip(cr);
        cairo_set_matrix(cr, &user);
        draw();
        ctx.restoreState();
    }
}

void applyGeometry(Layer& layer, GraphicsContext& ctx) { ctx.concat(layer.toSuperlayer()); }

void beginClip(Layer& layer, GraphicsContext& ctx) {
    if (!layer.masksToBounds()) return;
    const Rect b = layer.bounds();
    if (std::clamp(layer.cornerRadius(), 0.0, std::min(b.width(), b.height()) / 2) <= 0) {
        ctx.clipToRect(b);  // on the nearest pixels' edges
        return;
    }
    ctx.beginPath();
    ctx.addRoundedRect(b, layer.cornerRadius());
    ctx.clip();
}

void drawSublayer(Layer& model, GraphicsContext& ctx);

// Blurs an 8-bit alpha surface in place: three box passes each way, close to
// a Gaussian of the standard deviation (in pixels).
void blurAlpha(cairo_surface_t* surface, double sigma) {
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int half = static_cast<int>(std::floor(std::sqrt(4 * sigma * sigma + 1) / 2));
    if (half < 1 || !data) return;
    cairo_surface_flush(surface);
    const int box = 2 * half + 1;
    std::vector<unsigned char> line(static_cast<size_t>(std::max(w, h)));
    auto pass = [&](unsigned char* first, int count, int step) {
        for (int i = 0; i < count; ++i) line[static_cast<size_t>(i)] = first[static_cast<ptrdiff_t>(i) * step];
        int sum = 0;
        auto at = [&](int i) { return i < 0 || i >= count ? 0 : line[static_cast<size_t>(i)]; };
        for (int i = -half; i <= half; ++i) sum += at(i);
        for (int i = 0; i < count; ++i) {
            first[static_cast<ptrdiff_t>(i) * step] = static_cast<unsigned char>((sum + box / 2) / box);
            sum += at(i + half + 1) - at(i - half);
        }
    };
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < h; ++y) pass(data + static_cast<ptrdiff_t>(y) * stride, w, 1);
        for (int x = 0; x < w; ++x) pass(data + x, h, stride);
    }
    cairo_surface_mark_dirty(surface);
}

// Paints the layer's shadow beneath what comes next: the shape (the shadow
// path, else the alpha of the drawn content) blurred, offset and coloured.
void drawShadow(Layer& layer, cairo_t* cr, cairo_pattern_t* content) {
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    if (layer.shadowPath()) {
        cairo_new_path(cr);
        for (const auto& line : layer.shadowPath()->polylines()) {
            for (size_t i = 0; i < line.size(); ++i) {
                if (i == 0) cairo_move_to(cr, line[i].x, line[i].y);
                else cairo_line_to(cr, line[i].x, line[i].y);
            }
            cairo_close_path(cr);
        }
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_fill(cr);
    } else {
        cairo_set_source(cr, content);
        cairo_paint(cr);
    }
    cairo_pattern_t* shape = cairo_pop_group(cr);
    cairo_surface_t* group = nullptr;
    if (cairo_pattern_get_surface(shape, &group) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(shape);
        return;
    }
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(group, &ox, &oy);
    cairo_surface_t* pixels = cairo_surface_map_to_image(group, nullptr);
    const int w = cairo_image_surface_get_width(pixels), h = cairo_image_surface_get_height(pixels);
    const int stride = cairo_image_surface_get_stride(pixels);
    const bool a8 = cairo_image_surface_get_format(pixels) == CAIRO_FORMAT_A8;
    const unsigned char* data = cairo_image_surface_get_data(pixels);
    auto alphaAt = [&](int x, int y) -> unsigned char {
        const unsigned char* row = data + static_cast<ptrdiff_t>(y) * stride;
        if (a8) return row[x];
        return static_cast<unsigned char>(reinterpret_cast<const uint32_t*>(row)[x] >> 24);
    };
    // Only the drawn part is blurred.
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; data && y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (alphaAt(x, y)) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    double ux = 1, uy = 0;
    cairo_user_to_device_distance(cr, &ux, &uy);
    const double deviceScale = std::hypot(ux, uy);
    double dx = layer.shadowOffset().width, dy = layer.shadowOffset().height;
    cairo_user_to_device_distance(cr, &dx, &dy);
    if (x1 >= 0) {
        const double sigma = std::max(0.0, layer.shadowRadius()) * deviceScale / 2;
        const int pad = static_cast<int>(std::ceil(3 * sigma)) + 1;
        const int bw = x1 - x0 + 1 + 2 * pad, bh = y1 - y0 + 1 + 2 * pad;
        cairo_surface_t* blurred = cairo_image_surface_create(CAIRO_FORMAT_A8, bw, bh);
        unsigned char* out = cairo_image_surface_get_data(blurred);
        const int outStride = cairo_image_surface_get_stride(blurred);
        for (int y = y0; out && y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                out[static_cast<ptrdiff_t>(y - y0 + pad) * outStride + (x - x0 + pad)] = alphaAt(x, y);
        cairo_surface_mark_dirty(blurred);
        blurAlpha(blurred, sigma);
        Color c = layer.shadowColor();
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * std::clamp<double>(layer.shadowOpacity(), 0, 1));
        cairo_mask_surface(cr, blurred, x0 - pad - ox + dx, y0 - pad - oy + dy);
        cairo_restore(cr);
        cairo_surface_destroy(blurred);
    }
    cairo_surface_unmap_image(group, pixels);
    cairo_pattern_destroy(shape);
}

// Narrows the clip to a rectangle of user space, rounded out to whole device
// pixels so that the clip's edges cut no pixel.
void clipToDevicePixels(cairo_t* cr, const Rect& r) {
    const auto [x0, y0, x1, y1] = deviceBounds(cr, r);
    if (!(x1 >= x0 && y1 >= y0)) return;  // nothing finite to narrow to
    cairo_matrix_t user;
    cairo_get_matrix(cr, &user);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, std::floor(x0), std::floor(y0), std::ceil(x1) - std::floor(x0), std::ceil(y1) - std::floor(y0));
    cairo_clip(cr);
    cairo_set_matrix(cr, &user);
}

// Kept drawings. A window's redraw keeps a shadowed label's composited
// drawing (the label and its shadow, before its opacity) and paints it
// again, instead of drawing the text, its shadow and their groups anew,
// while nothing about the label changed: any damage marked on the layer
// drops it, and it is used only at the same place on the device and for
// the same pixels. Full renders never use it.
struct Kept {
    cairo_pattern_t* pattern = nullptr;  // a reference of its own
    cairo_matrix_t matrix{};             // user to device when it was made
    Rect pixels;                         // the device pixels it covers
    ~Kept() {
        if (pattern) cairo_pattern_destroy(pattern);
    }
};
std::mutex keptMutex;
std::atomic<size_t> keptCount{0};
// Never destroyed: layers may still go while the process exits.
auto& keptDrawings = *new std::unordered_map<const Layer*, std::unique_ptr<Kept>>();
// Set while a window's redraw draws.
thread_local bool keepingDrawings = false;
// A kept drawing holds at most this many pixels.
constexpr double kMostKeptPixels = 512.0 * 512.0;

bool sameMatrix(const cairo_matrix_t& a, const cairo_matrix_t& b) {
    return a.xx == b.xx && a.yx == b.yx && a.xy == b.xy && a.yy == b.yy && a.x0 == b.x0 && a.y0 == b.y0;
}

// The device pixels a layer's composite covers when the clip leaves all of
// its visible extent (rounded out to whole pixels, as the composite narrows
// the clip) to it; none when the clip cuts into it or is not made of
// rectangles.
std::optional<Rect> wholeExtentPixels(cairo_t* cr, const Rect& extent) {
    const auto [x0, y0, x1, y1] = deviceBounds(cr, extent);
    if (!(x1 > x0 && y1 > y0) || !std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return std::nullopt;
    const Rect pixels{std::floor(x0), std::floor(y0), std::ceil(x1) - std::floor(x0), std::ceil(y1) - std::floor(y0)};
    if (pixels.width() * pixels.height() > kMostKeptPixels) return std::nullopt;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    double area = 0;
    bool inside = list->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; inside && i < list->num_rectangles; ++i) {
        const auto& r = list->rectangles[i];
        inside = r.x >= pixels.minX() && r.y >= pixels.minY() && r.x + r.width <= pixels.maxX() &&
                 r.y + r.height <= pixels.maxY();
        area += r.width * r.height;
    }
    cairo_rectangle_list_destroy(list);
    if (!inside || area != pixels.width() * pixels.height()) return std::nullopt;
    return pixels;
}

// Whether a window's redraw may keep the layer's composited drawing: a
// label's own (nothing inside it, no animation), whose drawing follows
// from its own state alone, every change of which it marks.
bool mayKeep(const Layer& layer, const Layer& model) {
    if (!keepingDrawings || &layer != &model || model.hasAnimations() || model.mask() || !model.sublayers().empty())
        return false;
    const View* view = model.owningView();
    return view && view->subviews().empty() && dynamic_cast<const Label*>(view);
}

// The kept drawing of the layer for this place and these pixels, with a
// reference of the caller's; null when there is none.
cairo_pattern_t* keptDrawing(const Layer& model, const cairo_matrix_t& matrix, const Rect& pixels) {
    std::lock_guard<std::mutex> lock(keptMutex);
    auto it = keptDrawings.find(&model);
    if (it == keptDrawings.end() || !sameMatrix(it->second->matrix, matrix) || it->second->pixels != pixels)
        return nullptr;
    return cairo_pattern_reference(it->second->pattern);
}

void keepDrawing(const Layer& model, cairo_pattern_t* pattern, const cairo_matrix_t& matrix, const Rect& pixels) {
    auto kept = std::make_unique<Kept>();
    kept->pattern = cairo_pattern_reference(pattern);
    kept->matrix = matrix;
    kept->pixels = pixels;
    std::lock_guard<std::mutex> lock(keptMutex);
    keptDrawings[&model] = std::move(kept);
    keptCount.store(keptDrawings.size(), std::memory_order_relaxed);
}

// Paints a layer's composited drawing (with its shadow) at its opacity,
// showing only where its mask (if any) draws, by the mask's alpha.
void paintComposited(GraphicsContext& ctx, cairo_pattern_t* whole, Layer* mask, double opacity) {
    cairo_t* cr = cairo_support::cairoOf(ctx);
    if (!mask) {
        cairo_set_source(cr, whole);
        cairo_paint_with_alpha(cr, opacity);
        return;
    }
    cairo_push_group(cr);
    drawSublayer(*mask, ctx);
    ctx.setAlpha(1);
    cairo_pattern_t* maskPattern = cairo_pop_group(cr);
    if (opacity < 1) cairo_push_group(cr);
    cairo_set_source(cr, whole);
    cairo_mask(cr, maskPattern);
    if (opacity < 1) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, opacity);
    }
    cairo_pattern_destroy(maskPattern);
}

// Draws what `draw` paints as the layer composites it, as a phone's
// compositor does: a translucent layer is drawn whole and then painted at
// its opacity (its parts never show through one another), its shadow lies
// beneath it, and its mask lets it show by the mask's alpha. `model` holds
// the mask (a presentation copy has none).
void composite(Layer& layer, Layer& model, GraphicsContext& ctx, const std::function<void()>& draw) {
    const double opacity = std::clamp<double>(layer.opacity(), 0, 1);
    const bool shadow = layer.hasShadow();
    const auto& mask = model.mask();
    ctx.setAlpha(1);
    if (opacity >= 1 && !shadow && !mask) {
        draw();
        return;
    }
    cairo_t* cr = cairo_support::cairoOf(ctx);
    // The groups below are as large as the clip: narrow it to what the layer
    // can paint, in whole device pixels (a small label over a playing clip
    // then composites its own few pixels, not the clip's whole rectangle).
    cairo_save(cr);
    clipToDevicePixels(cr, model.visibleExtent(true));
    struct Restore {
        cairo_t* cr;
        ~Restore() { cairo_restore(cr); }
    } restore{cr};
    if (!shadow && !mask) {
        cairo_push_group(cr);
        draw();
        ctx.setAlpha(1);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, opacity);
        return;
    }
    // A label's shadowed drawing kept from an earlier frame, when it still
    // holds (see above).
    std::optional<Rect> keptPixels;
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    if (shadow && !mask && mayKeep(layer, model)) keptPixels = wholeExtentPixels(cr, model.visibleExtent(true));
    if (keptPixels) {
        if (cairo_pattern_t* kept = keptDrawing(model, matrix, *keptPixels)) {
            cairo_set_source(cr, kept);
            cairo_paint_with_alpha(cr, opacity);
            cairo_pattern_destroy(kept);
            return;
        }
    }
    cairo_push_group(cr);  // the layer and its shadow
    if (shadow) {
        ++insideShadow;
        struct Leave {
            ~Leave() { --insideShadow; }
        } leave;
        cairo_push_group(cr);
        draw();
        ctx.setAlpha(1);
        cairo_pattern_t* content = cairo_pop_group(cr);
        drawShadow(layer, cr, content);
        cairo_set_source(cr, content);
        cairo_paint(cr);
        cairo_pattern_destroy(content);
    } else {
        draw();
        ctx.setAlpha(1);
    }
    cairo_pattern_t* whole = cairo_pop_group(cr);
    if (keptPixels) keepDrawing(model, whole, matrix, *keptPixels);
    paintComposited(ctx, whole, mask.get(), opacity);
    cairo_pattern_destroy(whole);
}

void drawSublayer(Layer& model, GraphicsContext& ctx) {
    auto shown = presented(model);
    Layer& layer = shown ? *shown : model;
    if (layer.isHidden() || layer.opacity() <= 0) return;
    if (redrawn && !reachesRedrawn(ctx, layer.toSuperlayer().apply(model.visibleExtent(true)), &model)) return;
    uncover(model);
    ctx.saveState();
    applyGeometry(layer, ctx);
    beginClip(layer, ctx);
    composite(layer, model, ctx, [&] {
        if (drawsOwn(layer, ctx)) drawOwnWhereShown(layer, ctx, [&] { drawLayerOwn(layer, ctx); });
        for (auto& sub : model.sublayers()) drawSublayer(*sub, ctx);
        drawBorder(layer, ctx);
    });
    ctx.restoreState();
}

void drawTree(View& view, Layer& layer, GraphicsContext& ctx) {
    uncover(*view.layer());
    beginClip(layer, ctx);
    composite(layer, *view.layer(), ctx, [&] {
        if (drawsOwn(layer, ctx))
            drawOwnWhereShown(layer, ctx, [&] {
                drawLayerOwn(layer, ctx);
                if (!view.drawsContent()) return;
                ctx.saveState();
                view.drawRect(ctx, view.bounds());
                ctx.restoreState();
                ctx.setAlpha(1);
            });
        view.clearNeedsDisplay();
        for (auto& sub : view.layer()->sublayers()) drawSublayer(*sub, ctx);
        auto subviews = view.subviews();
        for (auto& sub : subviews) {
            auto shown = presented(*sub->layer());
            Layer& subLayer = shown ? *shown : *sub->layer();
            if (sub->isHidden() || subLayer.opacity() <= 0) continue;
            if (redrawn && !reachesRedrawn(ctx, subLayer.toSuperlayer().apply(sub->layer()->visibleExtent(true)),
                                           sub->layer().get()))
                continue;
            ctx.saveState();
            applyGeometry(subLayer, ctx);
            drawTree(*sub, subLayer, ctx);
            ctx.restoreState();
        }
        drawBorder(layer, ctx);
    });
    view.clearNeedsDisplay();  // also where a kept drawing stood in for it
}

}  // namespace

void Renderer::drawView(View& view, GraphicsContext& context) {
    if (view.isHidden()) return;
    context.saveState();
    Rect b = view.bounds();
    context.translate(-b.x(), -b.y());
    auto shown = presented(*view.layer());
    drawTree(view, shown ? *shown : *view.layer(), context);
    context.restoreState();
}

std::shared_ptr<Image> Renderer::render(View& view, double scale) {
    if (scale <= 0) scale = Screen::mainScreen().drawingScale();
    view.layoutIfNeeded();
    GraphicsContext ctx(view.bounds().size, false, scale);
    drawView(view, ctx);
    return ctx.makeImage();
}

namespace {

// What a redraw needs to know of the tree, in device pixels: what must be
// drawn whole (see survey), and where layers cover opaquely what is drawn
// before them.
struct Survey {
    std::vector<Rect> wholes;
    struct Cover {
        Rect pixels;                      // whole pixels
        std::vector<const Layer*> chain;  // the layer, then the layers it is inside
    };
    std::vector<Cover> covers;  // in drawing order
    std::vector<const Layer*> path;
};

// The whole device pixels inside a rectangle.
Rect innerPixels(const Rect& r) {
    const double x0 = std::ceil(r.minX() - 1e-6), y0 = std::ceil(r.minY() - 1e-6);
    const double x1 = std::floor(r.maxX() + 1e-6), y1 = std::floor(r.maxY() + 1e-6);
    if (!(x1 > x0 && y1 > y0)) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// What is drawn whole: a redrawn part that touches it takes all of it in.
// A shadow is made from its layer's whole drawing. And where the side of a
// clip crosses a curved or slanted edge, Cairo cuts the edge there and
// covers the pixels along it a little otherwise than without the clip: a
// shape's path, a rounded corner (of a background, a border or a clip) and
// everything inside a turned layer are drawn whole, so that no side of the
// redrawn parts crosses them.
void addWholes(const Layer& model, const Layer& layer, const AffineTransform& toDevice, bool turned, bool insideTurned,
               Survey& out) {
    if (layer.hasShadow()) out.wholes.push_back(toDevice.apply(model.visibleExtent(true)));
    if (turned) {
        if (!insideTurned) out.wholes.push_back(toDevice.apply(model.visibleExtent(true)));
        return;
    }
    if (dynamic_cast<const ShapeLayer*>(&layer)) out.wholes.push_back(toDevice.apply(layer.drawnExtent()));
    const Rect b = layer.bounds();
    const double r = std::min(layer.cornerRadius(), std::min(b.width(), b.height()) / 2);
    const bool rounds = (layer.backgroundColor() && !layer.backgroundColor()->isClear()) || layer.borderWidth() > 0 ||
                        layer.masksToBounds();
    if (r > 0 && rounds) {
        const double side = r + 0.5;  // the edge's anti-aliased pixels too
        for (const Point corner : {Point{b.minX() - 0.5, b.minY() - 0.5}, Point{b.maxX() - r, b.minY() - 0.5},
                                   Point{b.minX() - 0.5, b.maxY() - r}, Point{b.maxX() - r, b.maxY() - r}})
            out.wholes.push_back(toDevice.apply(Rect{corner.x, corner.y, side, side}));
    }
}

// `clip`: the device rectangle the layer's drawing shows in at full
// strength, or none where what it draws is blended (a translucent, masked
// or shadowed layer around it) or turned.
void survey(Layer& model, const AffineTransform& toDevice, std::optional<Rect> clip, Survey& out,
            bool insideTurned = false) {
    auto shown = presented(model);
    const Layer& layer = shown ? *shown : model;
    if (layer.isHidden() || layer.opacity() <= 0) return;
    const bool shadow = layer.hasShadow();
    const bool turned = toDevice.b != 0 || toDevice.c != 0;
    addWholes(model, layer, toDevice, turned, insideTurned, out);
    if (clip && (layer.opacity() < 1 || model.mask() || shadow || toDevice.b != 0 || toDevice.c != 0)) clip.reset();
    if (clip && layer.masksToBounds()) {
        const double r = std::max(0.0, layer.cornerRadius());
        const Rect b = layer.bounds();
        clip = r * 2 < std::min(b.width(), b.height()) ? clip->intersection(toDevice.apply(b.insetBy(r, r))) : Rect{};
    }
    out.path.push_back(&model);
    if (clip && !clip->isEmpty() && !model.hasAnimations()) {
        const Rect own = model.opaqueExtent();
        if (own.width() > 0 && own.height() > 0) {
            const Rect pixels = innerPixels(toDevice.apply(own).intersection(*clip));
            if (!pixels.isEmpty()) out.covers.push_back({pixels, {out.path.rbegin(), out.path.rend()}});
        }
    }
    auto inside = [&](Layer& sub) {
        auto subShown = presented(sub);
        survey(sub, (subShown ? *subShown : sub).toSuperlayer().concat(toDevice), clip, out, turned || insideTurned);
    };
    for (auto& sub : model.sublayers()) inside(*sub);
    if (View* view = model.owningView())
        for (auto& sub : view->subviews())
            if (!sub->isHidden()) inside(*sub->layer());
    out.path.pop_back();
}

// Splits the redrawn parts where layers cover them: a part inside a cover
// is drawn into only from that layer on.
void splitByCovers(Redraw& redraw, const Survey& survey) {
    // Slivers are not worth more rectangles.
    constexpr double kLeastSplit = 32 * 32;
    for (size_t c = survey.covers.size(); c-- > 0;) {
        const Rect& cover = survey.covers[c].pixels;
        const size_t count = redraw.parts.size();
        for (size_t i = 0; i < count; ++i) {
            if (redraw.parts[i].coveredBy) continue;
            const Rect p = redraw.parts[i].pixels;
            const Rect in = p.intersection(cover);
            if (in.isEmpty() || (in != p && in.width() * in.height() < kLeastSplit)) continue;
            const Layer* layer = survey.covers[c].chain.front();
            redraw.parts[i] = {in, layer};
            redraw.chainOfPart.resize(redraw.parts.size());
            redraw.chainOfPart[i] = redraw.coverChains.size();
            // What lies outside the cover: above, below, left and right of it.
            const Rect rest[4] = {{p.minX(), p.minY(), p.width(), in.minY() - p.minY()},
                                  {p.minX(), in.maxY(), p.width(), p.maxY() - in.maxY()},
                                  {p.minX(), in.minY(), in.minX() - p.minX(), in.height()},
                                  {in.maxX(), in.minY(), p.maxX() - in.maxX(), in.height()}};
            for (const auto& r : rest)
                if (r.width() > 0 && r.height() > 0) redraw.parts.push_back({r, nullptr});
            redraw.coverChains.push_back(survey.covers[c].chain);
        }
    }
    redraw.chainOfPart.resize(redraw.parts.size());
}

Rect wholePixels(const Rect& r) {
    const double x0 = std::floor(r.minX() + 1e-6), y0 = std::floor(r.minY() + 1e-6);
    const double x1 = std::ceil(r.maxX() - 1e-6), y1 = std::ceil(r.maxY() - 1e-6);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Clears the pixels and draws the view again there. A part an opaque layer
// covers is not cleared: that layer paints each of its pixels whole,
// whatever was there (and where the walk never reaches it, the part is
// drawn again afterwards, cleared).
void drawParts(View& view, GraphicsContext& canvas, const std::vector<Rect>& pixels, Redraw& parts) {
    cairo_t* cr = cairo_support::cairoOf(canvas);
    cairo_save(cr);
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    bool clears = false;
    for (const auto& part : parts.parts)
        if (!part.coveredBy) {
            cairo_rectangle(cr, part.pixels.x(), part.pixels.y(), part.pixels.width(), part.pixels.height());
            clears = true;
        }
    if (clears) {
        cairo_save(cr);
        cairo_clip(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    cairo_new_path(cr);
    for (const auto& p : pixels) cairo_rectangle(cr, p.x(), p.y(), p.width(), p.height());
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_matrix(cr, &matrix);
    parts.chainOfPart.resize(parts.parts.size());
    redrawn = &parts;
    keepingDrawings = true;
    Renderer::drawView(view, canvas);
    keepingDrawings = false;
    redrawn = nullptr;
    cairo_restore(cr);
}

}  // namespace

void Renderer::redraw(View& view, GraphicsContext& canvas, std::vector<Rect>& rects) {
    const double scale = canvas.scale();
    cairo_surface_t* target = cairo_get_target(cairo_support::cairoOf(canvas));
    const Rect whole{0, 0, double(cairo_image_surface_get_width(target)),
                     double(cairo_image_surface_get_height(target))};
    std::vector<Rect> pixels;
    for (const auto& r : rects) {
        Rect p =
            wholePixels(Rect{r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale}).intersection(whole);
        if (!p.isEmpty()) pixels.push_back(p);
    }
    rects.clear();
    if (pixels.empty() || view.isHidden()) return;
    // The walks below ask for the same extents again and again.
    Layer::ExtentMemo memo;
    const Rect b = view.bounds();
    Survey found;
    survey(*view.layer(),
           AffineTransform::makeTranslation(-b.x(), -b.y()).concat(AffineTransform::makeScale(scale, scale)), whole,
           found);
    // A redrawn part that touches what is drawn whole takes all of it in,
    // and parts that overlap become one. A part in whose rows something is
    // drawn whole spans the rows: Cairo's scan converter covers a pixel
    // along a curved or slanted edge a little otherwise when edges
    // elsewhere in its row begin, end or cross there, and a clip leaves out
    // the edges beside it.
    for (bool changed = true; changed;) {
        changed = false;
        for (auto& p : pixels)
            for (const auto& s : found.wholes) {
                Rect sp = wholePixels(s).intersection(whole);
                if (sp.isEmpty() || sp.minY() >= p.maxY() || p.minY() >= sp.maxY()) continue;
                if (p.width() < whole.width()) {
                    p = {whole.x(), p.y(), whole.width(), p.height()};
                    changed = true;
                }
                if (p.intersection(sp) == sp) continue;
                p = p.unionWith(sp);
                changed = true;
            }
        for (size_t i = 0; i < pixels.size(); ++i)
            for (size_t j = pixels.size(); j-- > i + 1;)
                if (pixels[i].intersects(pixels[j])) {
                    pixels[i] = pixels[i].unionWith(pixels[j]);
                    pixels.erase(pixels.begin() + static_cast<long>(j));
                    changed = true;
                }
    }
    // Each part is drawn by a walk of its own, clipped to its one rectangle:
    // under a clip of several rectangles Cairo covers the pixels along a
    // path's edges a little otherwise than under none.
    auto drawPart = [&](const Rect& p) {
        Redraw redraw;
        redraw.parts.push_back({p, nullptr});
        splitByCovers(redraw, found);
        drawParts(view, canvas, {p}, redraw);
        // A covering layer the walk never reached (it drew nothing after
        // all): its parts are drawn again whole.
        for (const auto& part : redraw.parts) {
            if (!part.coveredBy) continue;
            Redraw missed;
            missed.parts.push_back({part.pixels, nullptr});
            drawParts(view, canvas, {part.pixels}, missed);
        }
    };
    for (const auto& p : pixels) drawPart(p);
    rects = std::move(pixels);
}

void forgetKeptDrawing(const Layer& layer) {
    if (keptCount.load(std::memory_order_relaxed) == 0) return;
    std::unique_ptr<Kept> gone;  // let go outside the lock
    std::lock_guard<std::mutex> lock(keptMutex);
    auto it = keptDrawings.find(&layer);
    if (it == keptDrawings.end()) return;
    gone = std::move(it->second);
    keptDrawings.erase(it);
    keptCount.store(keptDrawings.size(), std::memory_order_relaxed);
}

bool Renderer::writePng(View& view, const std::string& path, std::string* error, double scale) {
    auto image = render(view, scale);
    auto bytes = image ? image->pngData() : std::vector<uint8_t>{};
    if (bytes.empty()) {
        if (error) *error = "cannot encode the drawing";
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace qv
