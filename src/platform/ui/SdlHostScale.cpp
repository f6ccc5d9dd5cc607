// The window host's scale: the pixels per point the window takes on its
// display, its size and where the picture lies in it. SDL gives sizes and
// places in the window's units and the drawable in pixels; on a dense
// Wayland output the two differ (pixelRatio), and the picture is in pixels.
#include "platform/ui/SdlHostImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace qv {

namespace {

// SDL's video part as prepareDisplay started it, for open() to take over,
// and the pixels a unit of the window seen then.
bool preparedVideo = false;
double preparedRatio = 1;

// The pixels a unit of a window on the display, from a hidden window (SDL
// tells its drawable at once); 1 where the video driver's windows never
// differ (X11, offscreen) or none can be made.
double probePixelRatio() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "offscreen") == 0) return 1;
    SDL_Window* probe = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                                         SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!probe) return 1;
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(probe, &w, &h);
    SDL_GetWindowSizeInPixels(probe, &pw, &ph);
    sdl_host::withWindowGL([&] { SDL_DestroyWindow(probe); });
    return SdlHost::pixelRatio({double(w), double(h)}, {double(pw), double(ph)});
}

// The scale that fits the display's usable area (its units) with the
// window's frame at that many pixels a unit; 0 where the area is unknown.
// A Wayland compositor tells neither its panels nor the frame it draws:
// SDL gives the whole output as usable, and the window is placed below a
// panel. Until a frame is known, room is left for a panel and a title bar.
double fittingScaleOnDisplay(int display, Size frame, double ratio) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return 0;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (frame.width <= 0 && frame.height <= 0 && driver && std::strcmp(driver, "wayland") == 0)
        frame = SdlHost::kUnknownWaylandFrame;
    return SdlHost::fittingScale({usable.w * ratio, usable.h * ratio}, {frame.width * ratio, frame.height * ratio},
                                 Screen::mainScreen().bounds().size);
}

}  // namespace

bool SdlHost::prepareDisplay(double requestedScale, std::string* error) {
    if (!preparedVideo) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            if (error) *error = std::string("cannot start SDL video: ") + SDL_GetError();
            return false;
        }
        preparedVideo = true;
    }
    preparedRatio = probePixelRatio();
    if (!(requestedScale > 0)) requestedScale = parseScale(SDL_getenv("QVIDEO_SCALE"));
    const double scale = requestedScale > 0 ? requestedScale : fittingScaleOnDisplay(0, {}, preparedRatio);
    if (scale > 0) Screen::mainScreen().setDrawingScale(scale);
    return true;
}

bool SdlHost::openWindow(const std::string& title, std::string* error) {
    if (!preparedVideo && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = std::string("cannot start SDL video: ") + SDL_GetError();
        return false;
    }
    preparedVideo = false;
    impl_->initialised = true;
    if (impl_->requestedScale <= 0) setScale(parseScale(SDL_getenv("QVIDEO_SCALE")));
    impl_->display = 0;
    impl_->pixelRatio = preparedRatio;
    impl_->scale = scaleForDisplay(impl_->display);
    impl_->offsetX = impl_->offsetY = 0;
    const Size points = Screen::mainScreen().bounds().size;
    auto unitsAtScale = [&] {
        const auto [w, h] = GraphicsContext::pixelSize(points, impl_->scale);
        return windowSizeForPixels({double(w), double(h)}, impl_->pixelRatio);
    };
    Size units = unitsAtScale();
    const int w = int(units.width), h = int(units.height);
    // In the middle of the usable area (a panel's room left out).
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(impl_->display, &usable) == 0 && usable.w >= w && usable.h >= h) {
        x = usable.x + (usable.w - w) / 2;
        y = usable.y + (usable.h - h) / 2;
    }
    // Aware of density: where the compositor gives the window more pixels
    // than its size, the picture is drawn at them rather than enlarged. An
    // X11 window's size is in pixels already: nothing is asked there.
    const char* driver = SDL_GetCurrentVideoDriver();
    const Uint32 density = driver && std::strcmp(driver, "x11") == 0 ? 0 : SDL_WINDOW_ALLOW_HIGHDPI;
    impl_->window = SDL_CreateWindow(title.c_str(), x, y, w, h, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | density);
    if (!impl_->window) {
        if (error) *error = std::string("cannot open an SDL window: ") + SDL_GetError();
        close();
        return false;
    }
    // The drawable is known once the window is made: where its pixels a
    // unit are not the ones assumed, the scale is chosen from them.
    int dw = 0, dh = 0;
    const double assumed = impl_->pixelRatio;
    drawableSize(&dw, &dh);
    if (impl_->pixelRatio != assumed) {
        impl_->scale = scaleForDisplay(impl_->display);
        units = unitsAtScale();
        SDL_SetWindowSize(impl_->window, int(units.width), int(units.height));
    }
    Screen::mainScreen().setDrawingScale(impl_->scale);
    // Smaller than a quarter of a point a pixel, nothing can be read.
    const auto [minW, minH] = GraphicsContext::pixelSize(points, 0.25);
    const Size least = windowSizeForPixels({double(minW), double(minH)}, impl_->pixelRatio);
    SDL_SetWindowMinimumSize(impl_->window, int(least.width), int(least.height));
    return true;
}

Size SdlHost::pixelSize() const {
    int w = 0, h = 0;
    drawableSize(&w, &h);
    return {double(w), double(h)};
}

double SdlHost::windowPixelRatio() const { return impl_->pixelRatio; }

void SdlHost::drawableSize(int* w, int* h) const {
    *w = *h = 0;
    if (!impl_->window) return;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(impl_->window, &ww, &wh);
    SDL_GetWindowSizeInPixels(impl_->window, w, h);
    impl_->pixelRatio = pixelRatio({double(ww), double(wh)}, {double(*w), double(*h)});
}

double SdlHost::pixelRatio(Size windowSize, Size drawable) {
    if (!(windowSize.width > 0) || !(drawable.width > 0)) return 1;
    const double ratio = drawable.width / windowSize.width;
    return std::isfinite(ratio) && ratio > 0 ? ratio : 1;
}

Size SdlHost::windowSizeForPixels(Size pixels, double ratio) {
    if (!(ratio > 0) || !std::isfinite(ratio)) ratio = 1;
    // A hair over a whole unit is the rounding of the division, not a unit more.
    return {std::ceil(pixels.width / ratio - 1e-9), std::ceil(pixels.height / ratio - 1e-9)};
}

Point SdlHost::pointsForWindowPlace(Point place, double ratio, Point pictureOrigin, double scale) {
    if (!(ratio > 0)) ratio = 1;
    if (!(scale > 0)) scale = 1;
    return {(place.x * ratio - pictureOrigin.x) / scale, (place.y * ratio - pictureOrigin.y) / scale};
}

double SdlHost::fittingScale(Size usable, Size frame, Size points) {
    constexpr double kStep = 0.25;
    if (!(points.width > 0) || !(points.height > 0)) return 1;
    const double fits =
        std::min((usable.width - frame.width) / points.width, (usable.height - frame.height) / points.height);
    // A hair under a step still takes it: the picture's size is rounded up
    // to whole pixels only by less than one.
    const double steps = std::floor(fits / kStep + 1e-9);
    return std::isfinite(steps) ? std::max(1.0, steps) * kStep : 1;
}

double SdlHost::parseScale(const char* text) {
    if (!text || !*text) return 0;
    char* end = nullptr;
    const double scale = std::strtod(text, &end);
    if (*end != '\0' || !(scale >= 0.25 && scale <= 8)) return 0;
    return scale;
}

void SdlHost::setScale(double scale) { impl_->requestedScale = scale >= 0.25 && scale <= 8 ? scale : 0; }

double SdlHost::scale() const { return impl_->scale; }

Rect SdlHost::pictureRect() const {
    const auto w = window_ ? window_ : Window::keyWindow();
    const Size points = w ? w->bounds().size : Screen::mainScreen().bounds().size;
    const auto [pw, ph] = GraphicsContext::pixelSize(points, impl_->scale);
    return {double(impl_->offsetX), double(impl_->offsetY), double(pw), double(ph)};
}

double SdlHost::scaleForDisplay(int display) const {
    if (impl_->requestedScale > 0) return impl_->requestedScale;
    // The display's area and the frame are in the window's units; the
    // picture is in the drawable's pixels.
    const double scale = fittingScaleOnDisplay(display, impl_->frame, impl_->pixelRatio);
    return scale > 0 ? scale : Screen::mainScreen().scale();
}

void SdlHost::followWindowSize() {
    if (!impl_->window) return;
    int w = 0, h = 0;
    drawableSize(&w, &h);
    const Size points = Screen::mainScreen().bounds().size;
    if (w <= 0 || h <= 0 || !(points.width > 0) || !(points.height > 0)) return;
    // The largest scale at which the phone's shape fits what the window
    // gives; the picture in the middle of it.
    double scale = std::min(w / points.width, h / points.height);
    // Where the size is the picture's at a scale already (the window as
    // opened), that scale, not one a rounding away.
    const auto [pw0, ph0] = GraphicsContext::pixelSize(points, impl_->scale);
    if (pw0 <= w && ph0 <= h && (pw0 == w || ph0 == h)) scale = impl_->scale;
    auto [pw, ph] = GraphicsContext::pixelSize(points, scale);
    while ((pw > w || ph > h) && scale > 0.01) {
        scale -= 1.0 / 1024;
        std::tie(pw, ph) = GraphicsContext::pixelSize(points, scale);
    }
    const int offsetX = (w - pw) / 2, offsetY = (h - ph) / 2;
    if (scale == impl_->scale && offsetX == impl_->offsetX && offsetY == impl_->offsetY) return;
    impl_->scale = scale;
    impl_->offsetX = offsetX;
    impl_->offsetY = offsetY;
    Screen::mainScreen().setDrawingScale(scale);
    // Drawn whole at the new scale and place.
    dropCanvas();
    frame_.reset();
    impl_->frameStale = false;
    impl_->showAll = true;
}

void SdlHost::fitToDisplay() {
    if (!impl_->window) return;
    const int display = std::max(0, SDL_GetWindowDisplayIndex(impl_->window));
    impl_->display = display;
    followDisplayRate();
    int w = 0, h = 0;
    drawableSize(&w, &h);
    const double scale = scaleForDisplay(display);
    const auto [pw, ph] = GraphicsContext::pixelSize(Screen::mainScreen().bounds().size, scale);
    if (w == pw && h == ph && scale == impl_->scale) return;
    const Size units = windowSizeForPixels({double(pw), double(ph)}, impl_->pixelRatio);
    const int uw = int(units.width), uh = int(units.height);
    SDL_SetWindowSize(impl_->window, uw, uh);
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(display, &usable) == 0) {
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(impl_->window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
        const int x = usable.x + left + std::max(0, (usable.w - left - right - uw) / 2);
        const int y = usable.y + top + std::max(0, (usable.h - top - bottom - uh) / 2);
        SDL_SetWindowPosition(impl_->window, x, y);
    }
    impl_->scale = scale;
    followWindowSize();
    impl_->showAll = true;
}

void SdlHost::fitWithFrame() {
    // The window manager tells the frame's size once it has framed the
    // window: where the window as opened does not fit with it, it is fitted
    // again (unless the person sized it meanwhile).
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(impl_->window, &top, &left, &bottom, &right) != 0) return;
    if (top + left + bottom + right <= 0) return;
    impl_->fittedWithFrame = true;
    impl_->frame = {double(left + right), double(top + bottom)};
    int w = 0, h = 0;
    drawableSize(&w, &h);
    const auto [pw, ph] = GraphicsContext::pixelSize(Screen::mainScreen().bounds().size, impl_->scale);
    if (impl_->requestedScale > 0 || w != pw || h != ph) return;
    fitToDisplay();
}

void SdlHost::resize(int width, int height) {
    if (!impl_->window || width <= 0 || height <= 0) return;
    const Size units = windowSizeForPixels({double(width), double(height)}, impl_->pixelRatio);
    SDL_SetWindowSize(impl_->window, int(units.width), int(units.height));
    followWindowSize();
}

}  // namespace qv
