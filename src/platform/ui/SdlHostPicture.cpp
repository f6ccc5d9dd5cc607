// The window host's picture: the window drawn where it changed, shown on
// SDL's surface, and the damage check that compares it with a full render.
#include "platform/ui/SdlHostImpl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/RunLoopSteps.h"
#include "platform/ui/CairoSupport.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace qv {

namespace sdl_host {

long& mismatchCount() {
    static long count = 0;
    return count;
}

bool laidOutAsPicture(const SDL_Surface* s) {
    const SDL_PixelFormat* f = s->format;
    return f->BytesPerPixel == 4 && f->Rmask == 0x00FF0000u && f->Gmask == 0x0000FF00u && f->Bmask == 0x000000FFu;
}

}  // namespace sdl_host

using sdl_host::laidOutAsPicture;
using sdl_host::mismatchCount;
using sdl_host::withWindowGL;
using sdl_host::xEventsHeld;

namespace {

// The deepest view under a point of the window (window coordinates).
View* viewAt(View& view, Point p) {
    for (auto it = view.subviews().rbegin(); it != view.subviews().rend(); ++it) {
        View& sub = **it;
        if (sub.isHidden() || sub.alpha() <= 0) continue;
        Point inside = sub.convertPointFrom(p, &view);
        if (sub.bounds().contains(inside) || !sub.clipsToBounds()) {
            if (View* found = viewAt(sub, inside)) return found;
            if (sub.bounds().contains(inside)) return &sub;
        }
    }
    return nullptr;
}

// "window: TIME present" on stderr, TIME the steady clock's seconds (to the
// microsecond), for the intervals between frames to be measured from outside.
void stampPresent() {
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::fprintf(stderr, "window: %.6f present\n", now);
}

}  // namespace

bool SdlHost::needsWholeDrawing(const Window& w) const {
    return !impl_->canvas || impl_->drawn.lock().get() != &w || impl_->canvas->size() != w.bounds().size;
}

void SdlHost::makeCanvas(Size size) {
    dropCanvas();
    SDL_Surface* target = windowSurface();
    const auto [w, h] = GraphicsContext::pixelSize(size, impl_->scale);
    const int x = impl_->offsetX, y = impl_->offsetY;
    if (target && target->pixels && laidOutAsPicture(target) && !SDL_MUSTLOCK(target) && x >= 0 && y >= 0 &&
        target->w >= x + w && target->h >= y + h) {
        impl_->inSurface = target->pixels;
        auto* at = static_cast<unsigned char*>(target->pixels) + static_cast<ptrdiff_t>(y) * target->pitch + x * 4;
        impl_->canvas = std::make_unique<GraphicsContext>(size, impl_->scale, at, target->pitch);
        return;
    }
    impl_->canvas = std::make_unique<GraphicsContext>(size, false, impl_->scale);
}

void SdlHost::dropCanvas() const {
    impl_->canvas.reset();
    impl_->inSurface = nullptr;
    impl_->drawn.reset();
}

void SdlHost::forgetCanvasIfSurfaceWent() const {
    // SDL makes the surface anew after a resize, and lets the old pixels go.
    SDL_Surface* target = windowSurface();
    if (target && target->pixels == impl_->inSurface) return;
    dropCanvas();
    frame_.reset();
    impl_->frameStale = false;
}

std::shared_ptr<Image> SdlHost::lastFrame() const {
    if (impl_->canvas && impl_->frameStale) {
        frame_ = impl_->canvas->makeImage();
        impl_->frameStale = false;
    }
    return frame_;
}

long SdlHost::damageMismatches() { return mismatchCount(); }

void SdlHost::present() {
    auto w = window_ ? window_ : Window::keyWindow();
    if (!impl_->window || impl_->hidden) return;
    if (!w) {
        if (impl_->canvas || impl_->showAll) {
            dropCanvas();
            frame_.reset();
            impl_->showAll = false;
            withWindowGL([&] { showImage(nullptr); });
        }
        return;
    }
    // One instant for the whole frame: the damage of what moves by itself
    // and the drawing see the same picture.
    Layer::freezePresentationTime(RunLoop::main().now());
    struct Thaw {
        ~Thaw() { Layer::thawPresentationTime(); }
    } thaw;
    Layer::damageMovingLayers();
    // The views are laid out where one asked for it since the last pass (a
    // playing clip's frames ask for none), and for a window drawn whole. A
    // pass may ask for more (a view sizing its subviews): a few more passes
    // take those in at once.
    if (View::layoutRequests() != impl_->layoutsSeen || needsWholeDrawing(*w)) {
        for (int pass = 0; pass < 3; ++pass) {
            const unsigned long asked = View::layoutRequests();
            w->layoutIfNeeded();
            if (View::layoutRequests() == asked) break;
        }
        impl_->layoutsSeen = View::layoutRequests();
    }
    if (impl_->inSurface) forgetCanvasIfSurfaceWent();
    std::vector<Rect> rects;
    if (needsWholeDrawing(*w)) {
        w->takeDamage();
        makeCanvas(w->bounds().size);
        Renderer::drawView(*w, *impl_->canvas);
        impl_->drawn = w;
        impl_->showAll = true;
    } else if (w->hasDamage()) {
        rects = w->takeDamage();
        Renderer::redraw(*w, *impl_->canvas, rects);
        if (impl_->checkDamage) checkDamage(*w);
    } else if (!impl_->showAll) {
        ++impl_->framesSkipped;
        // A change that marked nothing leaves no damage: the check looks
        // at frames without any too, a few times a second.
        if (!checkUnmarkedChanges(*w)) return;
    }
    ++impl_->framesDrawn;
    impl_->frameStale = true;
    withWindowGL([&] { showCanvas(rects); });
    if (impl_->stampPresents) stampPresent();
    if (!impl_->shownOnce) stampScriptTime("window", "first frame");
    else if (impl_->tapUnanswered) stampScriptTime("window", "tap answered");
    impl_->shownOnce = true;
    impl_->tapUnanswered = false;
    // Showing the picture waits for the X server, and Xlib keeps the events
    // that came meanwhile in its own queue, where the input watch cannot
    // see them: they are taken now.
    if (impl_->input && xEventsHeld(impl_->xDisplay)) handleEvents();
}

bool SdlHost::checkUnmarkedChanges(Window& window) {
    const double now = RunLoop::main().now();
    if (!impl_->checkDamage || !impl_->canvas || impl_->hidden ||
        now - impl_->lastUnmarkedCheck < kUnmarkedCheckInterval)
        return false;
    impl_->lastUnmarkedCheck = now;
    return checkDamage(window);
}

bool SdlHost::checkDamage(Window& window) {
    auto full = Renderer::render(window, impl_->scale);
    if (!full) return false;
    cairo_surface_t* surface = cairo_get_target(cairo_support::cairoOf(*impl_->canvas));
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (full->pixelWidth() != w || full->pixelHeight() != h || !data) return false;
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    const auto& want = full->pixels();
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        const uint32_t* wanted = want.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        if (std::memcmp(row, wanted, static_cast<size_t>(w) * 4) == 0) continue;
        for (int x = 0; x < w; ++x)
            if (row[x] != wanted[x]) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    }
    if (x1 < 0) return false;
    ++mismatchCount();
    const double s = impl_->scale;
    Point centre{(x0 + x1 + 1) / 2.0 / s, (y0 + y1 + 1) / 2.0 / s};
    View* under = viewAt(window, centre);
    logMessage(LogLevel::Warning, "damage check: a redraw left stale pixels at " + std::to_string(x0) + "," +
                                      std::to_string(y0) + " size " + std::to_string(x1 - x0 + 1) + "x" +
                                      std::to_string(y1 - y0 + 1) + " (pixels), under " +
                                      (under ? under->className() : std::string("the window")));
    // Show the true picture from here on.
    cairo_t* cr = cairo_support::cairoOf(*impl_->canvas);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_surface_t* source = cairo_support::surfaceOf(*full);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(source);
    impl_->showAll = true;
    return true;
}

namespace {

// Copies rectangles of the window picture (its pixels) onto the window's
// surface, the picture's origin at `at`. A surface laid out alike takes the
// rows as they are.
void copyPicture(cairo_surface_t* picture, SDL_Surface* target, SDL_Point at, const std::vector<SDL_Rect>& rects) {
    const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
    const bool alike =
        laidOutAsPicture(target) && at.x >= 0 && at.y >= 0 && target->w >= at.x + w && target->h >= at.y + h;
    const unsigned char* data = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    if (alike && data && SDL_LockSurface(target) == 0) {
        auto* to =
            static_cast<unsigned char*>(target->pixels) + static_cast<ptrdiff_t>(at.y) * target->pitch + at.x * 4;
        for (const auto& r : rects) {
            const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
            const int x1 = std::min(w, r.x + r.w), y1 = std::min(h, r.y + r.h);
            for (int y = y0; y < y1 && x1 > x0; ++y)
                std::memcpy(to + static_cast<ptrdiff_t>(y) * target->pitch + x0 * 4,
                            data + static_cast<ptrdiff_t>(y) * stride + x0 * 4, static_cast<size_t>(x1 - x0) * 4);
        }
        SDL_UnlockSurface(target);
        return;
    }
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(picture), w, h, 32, stride,
                                                             SDL_PIXELFORMAT_ARGB8888);
    if (!source) return;
    // The window picture is copied, not blended: it is the whole picture.
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    for (const auto& r : rects) {
        SDL_Rect from = r, to = {r.x + at.x, r.y + at.y, r.w, r.h};
        SDL_BlitSurface(source, &from, target, &to);
    }
    SDL_FreeSurface(source);
}

}  // namespace

void SdlHost::showCanvas(const std::vector<Rect>& pixelRects) {
    SDL_Surface* target = windowSurface();
    if (!target) {
        logMessage(LogLevel::Warning, std::string("SDL window has no surface: ") + SDL_GetError());
        return;
    }
    cairo_surface_t* surface = cairo_get_target(cairo_support::cairoOf(*impl_->canvas));
    cairo_surface_flush(surface);
    const bool drawnThere = impl_->inSurface == target->pixels;
    const SDL_Point at{impl_->offsetX, impl_->offsetY};
    if (impl_->showAll) {
        const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
        if (drawnThere) {
            // Only the bands around the picture are filled.
            const SDL_Rect beyond[4] = {{0, 0, at.x, target->h},
                                        {at.x + w, 0, target->w - at.x - w, target->h},
                                        {at.x, 0, w, at.y},
                                        {at.x, at.y + h, w, target->h - at.y - h}};
            for (const auto& r : beyond)
                if (r.w > 0 && r.h > 0) SDL_FillRect(target, &r, SDL_MapRGB(target->format, 0, 0, 0));
        } else {
            SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
            copyPicture(surface, target, at, {SDL_Rect{0, 0, w, h}});
        }
        updateWindowSurface();
        impl_->showAll = false;
        return;
    }
    std::vector<SDL_Rect> rects;
    for (const auto& p : pixelRects)
        rects.push_back({static_cast<int>(p.x()), static_cast<int>(p.y()), static_cast<int>(p.width()),
                         static_cast<int>(p.height())});
    if (rects.empty()) return;
    if (!drawnThere) copyPicture(surface, target, at, rects);
    for (auto& r : rects) r.x += at.x, r.y += at.y;
    updateWindowSurface(rects.data(), static_cast<int>(rects.size()));
}

void SdlHost::showImage(const Image* frame) {
    SDL_Surface* target = windowSurface();
    if (!target) {
        logMessage(LogLevel::Warning, std::string("SDL window has no surface: ") + SDL_GetError());
        return;
    }
    if (!frame) {
        SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
        updateWindowSurface();
        return;
    }
    auto& pixels = frame->pixels();
    SDL_Surface* source =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels.data()), frame->pixelWidth(),
                                           frame->pixelHeight(), 32, frame->pixelWidth() * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!source) return;
    SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    SDL_BlitSurface(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    updateWindowSurface();
}

std::shared_ptr<Image> SdlHost::readWindowPixels() const {
    if (!impl_->window) return nullptr;
    SDL_Surface* s = windowSurface();
    if (impl_->inSurface && (!s || s->pixels != impl_->inSurface)) forgetCanvasIfSurfaceWent();
    if (!s) return nullptr;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!argb) return nullptr;
    std::vector<uint32_t> out(static_cast<size_t>(argb->w) * static_cast<size_t>(argb->h));
    SDL_LockSurface(argb);
    for (int y = 0; y < argb->h; ++y)
        std::memcpy(
            out.data() + static_cast<size_t>(y) * static_cast<size_t>(argb->w),
            static_cast<const uint8_t*>(argb->pixels) + static_cast<size_t>(y) * static_cast<size_t>(argb->pitch),
            static_cast<size_t>(argb->w) * 4);
    SDL_UnlockSurface(argb);
    int w = argb->w, h = argb->h;
    SDL_FreeSurface(argb);
    for (auto& p : out) p |= 0xFF000000u;  // the window is opaque
    return Image::fromPixels(w, h, std::move(out), impl_->scale);
}

}  // namespace qv
