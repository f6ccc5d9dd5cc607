// The window host's scale: the pixels per point the window takes on its
// display, its size and where the picture lies in it.
#include "platform/ui/SdlHostImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>

#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace qv {

bool SdlHost::openWindow(const std::string& title, std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = std::string("cannot start SDL video: ") + SDL_GetError();
        return false;
    }
    impl_->initialised = true;
    if (impl_->requestedScale <= 0) setScale(parseScale(SDL_getenv("QVIDEO_SCALE")));
    impl_->display = 0;
    impl_->scale = scaleForDisplay(impl_->display);
    impl_->offsetX = impl_->offsetY = 0;
    const auto [w, h] = GraphicsContext::pixelSize(Screen::mainScreen().bounds().size, impl_->scale);
    // In the middle of the usable area (a panel's room left out).
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(impl_->display, &usable) == 0 && usable.w >= w && usable.h >= h) {
        x = usable.x + (usable.w - w) / 2;
        y = usable.y + (usable.h - h) / 2;
    }
    impl_->window = SDL_CreateWindow(title.c_str(), x, y, w, h, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!impl_->window) {
        if (error) *error = std::string("cannot open an SDL window: ") + SDL_GetError();
        close();
        return false;
    }
    Screen::mainScreen().setDrawingScale(impl_->scale);
    // Smaller than a quarter of a point a pixel, nothing can be read.
    const auto [minW, minH] = GraphicsContext::pixelSize(Screen::mainScreen().bounds().size, 0.25);
    SDL_SetWindowMinimumSize(impl_->window, minW, minH);
    return true;
}

Size SdlHost::pixelSize() const {
    if (!impl_->window) return {};
    int w = 0, h = 0;
    SDL_GetWindowSize(impl_->window, &w, &h);
    return {double(w), double(h)};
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
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
        return Screen::mainScreen().scale();
    return fittingScale({double(usable.w), double(usable.h)}, impl_->frame, Screen::mainScreen().bounds().size);
}

void SdlHost::followWindowSize() {
    if (!impl_->window) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(impl_->window, &w, &h);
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
    const double scale = scaleForDisplay(display);
    const auto [pw, ph] = GraphicsContext::pixelSize(Screen::mainScreen().bounds().size, scale);
    int w = 0, h = 0;
    SDL_GetWindowSize(impl_->window, &w, &h);
    if (w == pw && h == ph && scale == impl_->scale) return;
    SDL_SetWindowSize(impl_->window, pw, ph);
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(display, &usable) == 0) {
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(impl_->window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
        const int x = usable.x + left + std::max(0, (usable.w - left - right - pw) / 2);
        const int y = usable.y + top + std::max(0, (usable.h - top - bottom - ph) / 2);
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
    SDL_GetWindowSize(impl_->window, &w, &h);
    const auto [pw, ph] = GraphicsContext::pixelSize(Screen::mainScreen().bounds().size, impl_->scale);
    if (impl_->requestedScale > 0 || w != pw || h != ph) return;
    fitToDisplay();
}

void SdlHost::resize(int width, int height) {
    if (!impl_->window || width <= 0 || height <= 0) return;
    SDL_SetWindowSize(impl_->window, width, height);
    followWindowSize();
}

}  // namespace qv
