#include "platform/ui/Renderer.h"

#include <fstream>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace qv {

namespace {

void drawLayerOwn(Layer& layer, GraphicsContext& ctx, bool clipped) {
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
    (void)clipped;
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
std::shared_ptr<Layer> presented(Layer& layer) {
    return layer.hasAnimations() ? layer.presentationLayer() : nullptr;
}

void applyGeometry(Layer& layer, GraphicsContext& ctx) {
    ctx.concat(layer.toSuperlayer());
}

void beginClip(Layer& layer, GraphicsContext& ctx) {
    if (!layer.masksToBounds()) return;
    ctx.beginPath();
    ctx.addRoundedRect(layer.bounds(), layer.cornerRadius());
    ctx.clip();
}

void drawSublayer(Layer& model, GraphicsContext& ctx, double alpha) {
    auto shown = presented(model);
    Layer& layer = shown ? *shown : model;
    if (layer.isHidden() || layer.opacity() <= 0) return;
    ctx.saveState();
    applyGeometry(layer, ctx);
    double a = alpha * layer.opacity();
    ctx.setAlpha(a);
    beginClip(layer, ctx);
    drawLayerOwn(layer, ctx, false);
    for (auto& sub : model.sublayers()) drawSublayer(*sub, ctx, a);
    drawBorder(layer, ctx);
    ctx.restoreState();
}

void drawTree(View& view, Layer& layer, GraphicsContext& ctx, double alpha) {
    double a = alpha * layer.opacity();
    ctx.setAlpha(a);
    beginClip(layer, ctx);
    drawLayerOwn(layer, ctx, false);
    if (view.drawsContent()) {
        ctx.saveState();
        view.drawRect(ctx, view.bounds());
        ctx.restoreState();
        ctx.setAlpha(a);
    }
    view.clearNeedsDisplay();
    for (auto& sub : view.layer()->sublayers()) drawSublayer(*sub, ctx, a);
    auto subviews = view.subviews();
    for (auto& sub : subviews) {
        auto shown = presented(*sub->layer());
        Layer& subLayer = shown ? *shown : *sub->layer();
        if (sub->isHidden() || subLayer.opacity() <= 0) continue;
        ctx.saveState();
        applyGeometry(subLayer, ctx);
        drawTree(*sub, subLayer, ctx, a);
        ctx.restoreState();
    }
    drawBorder(layer, ctx);
}

}  // namespace

void Renderer::drawView(View& view, GraphicsContext& context) {
    if (view.isHidden()) return;
    context.saveState();
    Rect b = view.bounds();
    context.translate(-b.x(), -b.y());
    auto shown = presented(*view.layer());
    drawTree(view, shown ? *shown : *view.layer(), context, 1.0);
    context.restoreState();
}

std::shared_ptr<Image> Renderer::render(View& view, double scale) {
    if (scale <= 0) scale = Screen::mainScreen().scale();
    view.layoutIfNeeded();
    GraphicsContext ctx(view.bounds().size, false, scale);
    drawView(view, ctx);
    return ctx.makeImage();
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
