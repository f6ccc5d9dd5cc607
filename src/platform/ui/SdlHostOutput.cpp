// The window host's output: the surface the picture is copied to and shown
// from. Where the video driver gives the window a surface of its own and
// the window's pixels are its size (X11), that surface; elsewhere (Wayland,
// and any window whose drawable is denser than its size) a surface of the
// drawable's pixels that a renderer of the host's own shows, so that a
// dense output shows the picture at its own pixels.
#include "platform/ui/SdlHostImpl.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace qv {

using sdl_host::withWindowGL;

bool SdlHost::startOwnRenderer(std::string* error) {
    stopOwnRenderer();
    impl_->renderer = withWindowGL([&] { return SDL_CreateRenderer(impl_->window, -1, SDL_RENDERER_ACCELERATED); });
    if (!impl_->renderer) {
        if (error) *error = std::string("cannot show an SDL window: ") + SDL_GetError();
        return false;
    }
    return true;
}

void SdlHost::stopOwnRenderer() {
    if (impl_->ownSurface) {
        SDL_FreeSurface(impl_->ownSurface);
        impl_->ownSurface = nullptr;
    }
    if (!impl_->texture && !impl_->renderer) return;
    withWindowGL([&] {
        if (impl_->texture) SDL_DestroyTexture(impl_->texture);
        if (impl_->renderer) SDL_DestroyRenderer(impl_->renderer);
    });
    impl_->texture = nullptr;
    impl_->renderer = nullptr;
}

SDL_Surface* SdlHost::windowSurface() const {
    if (!impl_->window) return nullptr;
    if (!impl_->renderer) return withWindowGL([&] { return SDL_GetWindowSurface(impl_->window); });
    int w = 0, h = 0;
    drawableSize(&w, &h);
    if (w <= 0 || h <= 0) {
        SDL_SetError("the window has no pixels");
        return nullptr;
    }
    SDL_Surface*& surface = impl_->ownSurface;
    if (surface && impl_->texture && surface->w == w && surface->h == h) return surface;
    // The drawable's size changed (resized, another output): a new surface,
    // as SDL makes its own anew; the picture drawn in the old one goes.
    if (surface) SDL_FreeSurface(surface);
    surface = nullptr;
    withWindowGL([&] {
        if (impl_->texture) SDL_DestroyTexture(impl_->texture);
        impl_->texture =
            SDL_CreateTexture(impl_->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        // The picture is the whole window: copied, not blended.
        if (impl_->texture) SDL_SetTextureBlendMode(impl_->texture, SDL_BLENDMODE_NONE);
    });
    if (!impl_->texture) return nullptr;
    surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    return surface;
}

void SdlHost::updateWindowSurface(const SDL_Rect* rects, int count) const {
    if (!impl_->window) return;
    if (!impl_->renderer) {
        if (rects && count > 0) SDL_UpdateWindowSurfaceRects(impl_->window, rects, count);
        else SDL_UpdateWindowSurface(impl_->window);
        return;
    }
    const SDL_Surface* surface = impl_->ownSurface;
    if (!surface || !impl_->texture) return;
    withWindowGL([&] {
        const SDL_Rect whole{0, 0, surface->w, surface->h};
        const int n = rects && count > 0 ? count : 1;
        // Only what changed goes to the texture.
        for (int i = 0; i < n; ++i) {
            SDL_Rect r = rects && count > 0 ? rects[i] : whole;
            if (!SDL_IntersectRect(&r, &whole, &r)) continue;
            const auto* from = static_cast<const uint8_t*>(surface->pixels) +
                               static_cast<ptrdiff_t>(r.y) * surface->pitch + static_cast<ptrdiff_t>(r.x) * 4;
            SDL_UpdateTexture(impl_->texture, &r, from, surface->pitch);
        }
        // A renderer's picture is gone once presented: the texture is shown
        // whole, at the drawable's pixels one for one.
        SDL_RenderCopy(impl_->renderer, impl_->texture, nullptr, nullptr);
        SDL_RenderPresent(impl_->renderer);
    });
}

}  // namespace qv
