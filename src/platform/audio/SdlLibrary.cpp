// libSDL2, opened when first called: the window, its events and the clipboard
// (platform/ui) and the sound device (platform/audio). A process that never
// opens a window nor plays a sound (the export, a headless run, most test
// programs) never maps it, nor the display, sound-server and session-bus
// libraries it brings. Every function of it the program calls is defined
// here; a call to one that is not fails the link.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdarg>
#include <cstdio>

#include "platform/base/OnDemandLibrary.h"

namespace {
// The runtime soname, with its major version, is what an installed SDL2 provides on Linux; the
// plain libSDL2.so is normally a link that comes with the development package. Every definition
// below passes this same constant, so the windows, surfaces, textures and audio devices that one
// call hands out go back to the same library in the next.
constexpr const char* kSdl = "libSDL2-2.0.so.0";
}  // namespace

QV_ON_DEMAND_FUNCTION(kSdl, int, SDL_AudioInit, (const char* driver_name), (driver_name))
QV_ON_DEMAND_FUNCTION(kSdl, void, SDL_AudioQuit, (void), ())
QV_ON_DEMAND_FUNCTION(kSdl, void, SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev))
QV_ON_DEMAND_FUNCTION(kSdl, SDL_Surface*, SDL_ConvertSurfaceFormat,
                      (SDL_Surface * src, Uint32 pixel_format, Uint32 flags), (src, pixel_format, flags))
QV_ON_DEMAND_FUNCTION(kSdl, SDL_Surface*, SDL_CreateRGBSurfaceFrom,
                      (void* pixels, int width, int height, int depth, int pitch, Uint32 Rmask, Uint32 Gmask,
                       Uint32 Bmask, Uint32 Amask),
                      (pixels, width, height, depth, pitch, Rmask, Gmask, Bmask, Amask))
QV_ON_DEMAND_FUNCTION(kSdl, SDL_Surface*, SDL_CreateRGBSurfaceWithFormat,
                      (Uint32 flags, int width, int height, int depth, Uint32 format),
                      (flags, width, height, depth, format))
QV_ON_DEMAND_FUNCTION(kSdl, SDL_Surface*, SDL_CreateRGBSurfaceWithFormatFrom,
                      (void* pixels, int width, int height, int depth, int pitch, Uint32 format),
                      (pixels, width, height, depth, pitch, format))
QV_ON_DEMAND_FUNCTION(kSdl, SDL_Renderer*, SDL_CreateRenderer, (SDL_Window * window, int index, Uint32 flags),
                      (window, index, flags))
QV_ON_DEMAND_FUNCTION(kSdl, SDL_Texture*, SDL_CreateTexture,
                      (SDL_Renderer * renderer, Uint32 format, int access, int w, int h),
                      (renderer, format, access, w, h))
QV_ON_DEMAND_FUNCTION(kSdl, SDL_Window*, SDL_CreateWindow,
                      (const char* title, int x, int y, int w, int h, Uint32 flags), (title, x, y, w, h, flags))
QV_ON_DEMAND_FUNCTION(kSdl, void, SDL_DestroyRenderer, (SDL_Renderer * renderer), (renderer))
QV_ON_DEMAND_FUNCTION(kSdl, void, SDL_DestroyTexture, (SDL_Texture * texture), (texture))
QV_ON_DEMAND_FUNCTION(kSdl, void, SDL_DestroyWindow, (SDL_Window * window), (window))
QV_ON_DEMAND_FUNCTION(kSdl, int, SDL_FillRect, (SDL_Surface * dst, const SDL_Rect* rect, Uint32 color),
                      (dst, rect, color))
QV_ON_DEMAND_FUNCTION(kSdl, void, SDL_FreeSurface, (SDL_Surface * surface), (surface))
QV_ON_DEMAND_FUNCTION(kSdl, SDL_GLContext, SDL_GL_GetCurrentContext, (void), ())
QV_ON_DEMAND_FUNCTION(kSdl, SDL_Window*, SDL_GL_GetCurrentWindow, (void), ())
QV_ON_DEMAND_FUNCTION(kSdl, int, SDL_GL_MakeCurrent, (SDL_Window * window, SDL_GLContext context), (window, context))
QV_ON_DEMAND_FUNCTION(kSdl, SDL_AudioStatus, SDL_GetAudioDeviceStatus, (SDL_AudioDeviceID dev), (dev))
QV_ON_DEMAND_FUNCTION(kSdl, char*, SDL_GetClipboardText, (void), ())
QV_ON_DEMAND_FUNCTION(kSdl, const char*, SDL_GetCurrentAudioDriver, (void), ())
QV_ON_DEMAND_FUNCTION(kSdl, int, SDL_GetCurrentDisplayMode, (int displayIndex, SDL_DisplayMode* mode),
                      (displayIndex, mode))
QV_ON_DEMAND_FUNCTION(kSdl, const char*, SDL_GetCurrentVideoDriver, (void), ())
QV_ON_DEMAND_FUNCTION(kSdl, int, SDL_GetDisplayUsableBounds, (int displayIndex, SDL_Rect* rect), (displayIndex, rect))
QV_ON_DEMAND_FUNCTION(kSdl, const char*, SDL_GetError, (void), ())
QV_ON_DEMAND_FUNCTION(kSdl, char*, SDL_GetPrimarySelectionText, (void), ())
QV_ON_DEMAND_FUNCTION(kSdl, int, SDL_GetWindowBordersSize,
                      (SDL_Window * window, int* top, int* left, int* bottom, int* right),
                      (window, top, left, bottom, right))
QV_ON_DEMAND_FUNCTION(kSdl, int, SDL_GetWindowDisplayIndex, (SDL_Window * window), (window))
QV_ON_DEMAND_FUNCTION(kSdl, int, SDL_GetWindowDisplayMode, (SDL_Window * window, SDL_DisplayMode* mode), (window, mode))
QV_ON_DEMAND_FUNCTION(kSdl, SDL_Window*, SDL_GetWindowFromID, (Uint32 id), (id))
QV_ON_DEMAND_FUNCTION(kSdl, void, SDL_GetWindowSize, (SDL_Window * window, int* w, int* h), (window, w, h))
QV_ON_DEMAND_FUNCTION(kSdl, void, SDL_GetWindowSizeInPixels, (SDL_Window * window, int* w, int* h), (window, w, h))
QV_ON_DEMAND_FUNCTION(kSdl, SDL_Surface*, SDL_GetWindowSurface, (SDL_Window * window), (window))
QV_ON_DEMAND_FUNCTION(kSdl, SDL_bool, SDL_GetWindowWMInfo, (SDL_Window * window, SDL_SysWMinfo* info), (window, info))
QV_ON_DEMAND_FUNCTION(kSdl, SDL_bool, SDL_HasClipboardText, (void), ())
QV_ON_DEMAND_FUNCTION(kSdl, SDL_bool, SDL_HasPrimarySelectionText, (void), ())
QV_ON_DEMAND_FUNCTION(kSdl, int, SDL_InitSubSystem, (Uint32 flags), (flags))
QV_ON_DEMAND_FUNCTION(kSdl, SDL_bool, SDL_IntersectRect, (const SDL_Rect* A, const SDL_Rect* B, SDL_Rect* result),
                      (A, B, result))
QV_ON_DEMAND_FUNCTION(kSdl, int, SDL_LockSurface, (SDL_Surface * surface), (surface))
QV_ON_DEMAND_FUNCTION(kSdl, Uint32, SDL_MapRGB, (const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b),
                      (format, r, g, b))
QV_ON_DEMAND_FUNCTION(kSdl, SDL_AudioDeviceID, SDL_OpenAudioDevice,
                      (const char* device, int iscapture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                       int allowed_changes),
                      (device, iscapture, desired, obtained, allowed_changes))
QV_ON_DEMAND_FUNCTION(kSdl, void, SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause_on), (dev, pause_on))
QV_ON_DEMAND_FUNCTION(kSdl, int, SDL_PollEvent, (SDL_Event * event), (event))
QV_ON_DEMAND_FUNCTION(kSdl, int, SDL_PushEvent, (SDL_Event * event), (event))
QV_ON_DEMAND_FUNCTION(kSdl, void, SDL_QuitSubSystem, (Uint32 flags), (flags))
QV_ON_DEMAND_FUNCTION(kSdl, int, SDL_RenderCopy,
                      (SDL_Renderer * renderer, SDL_Texture* texture, const SDL_Rect* srcrect, const SDL_Rect* dstrect),
                      (renderer, texture, srcrect, dstrect))
QV_ON_DEMAND_FUNCTION(kSdl, void, SDL_RenderPresent, (SDL_Renderer * renderer), (renderer))
QV_ON_DEMAND_FUNCTION(kSdl, int, SDL_SetClipboardText, (const char* text), (text))
QV_ON_DEMAND_FUNCTION(kSdl, SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value))
QV_ON_DEMAND_FUNCTION(kSdl, int, SDL_SetPrimarySelectionText, (const char* text), (text))
QV_ON_DEMAND_FUNCTION(kSdl, int, SDL_SetSurfaceBlendMode, (SDL_Surface * surface, SDL_BlendMode blendMode),
                      (surface, blendMode))
QV_ON_DEMAND_FUNCTION(kSdl, void, SDL_SetTextInputRect, (const SDL_Rect* rect), (rect))
QV_ON_DEMAND_FUNCTION(kSdl, int, SDL_SetTextureBlendMode, (SDL_Texture * texture, SDL_BlendMode blendMode),
                      (texture, blendMode))
QV_ON_DEMAND_FUNCTION(kSdl, void, SDL_SetWindowIcon, (SDL_Window * window, SDL_Surface* icon), (window, icon))
QV_ON_DEMAND_FUNCTION(kSdl, void, SDL_SetWindowMinimumSize, (SDL_Window * window, int min_w, int min_h),
                      (window, min_w, min_h))
QV_ON_DEMAND_FUNCTION(kSdl, void, SDL_SetWindowPosition, (SDL_Window * window, int x, int y), (window, x, y))
QV_ON_DEMAND_FUNCTION(kSdl, void, SDL_SetWindowSize, (SDL_Window * window, int w, int h), (window, w, h))
QV_ON_DEMAND_FUNCTION(kSdl, void, SDL_StartTextInput, (void), ())
QV_ON_DEMAND_FUNCTION(kSdl, void, SDL_StopTextInput, (void), ())
QV_ON_DEMAND_FUNCTION(kSdl, void, SDL_UnlockSurface, (SDL_Surface * surface), (surface))
QV_ON_DEMAND_FUNCTION(kSdl, int, SDL_UpdateTexture,
                      (SDL_Texture * texture, const SDL_Rect* rect, const void* pixels, int pitch),
                      (texture, rect, pixels, pitch))
QV_ON_DEMAND_FUNCTION(kSdl, int, SDL_UpdateWindowSurface, (SDL_Window * window), (window))
QV_ON_DEMAND_FUNCTION(kSdl, int, SDL_UpdateWindowSurfaceRects,
                      (SDL_Window * window, const SDL_Rect* rects, int numrects), (window, rects, numrects))
QV_ON_DEMAND_FUNCTION(kSdl, int, SDL_UpperBlit,
                      (SDL_Surface * src, const SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect),
                      (src, srcrect, dst, dstrect))
QV_ON_DEMAND_FUNCTION(kSdl, void, SDL_free, (void* mem), (mem))
QV_ON_DEMAND_FUNCTION(kSdl, char*, SDL_getenv, (const char* name), (name))
QV_ON_DEMAND_FUNCTION(kSdl, char*, SDL_strdup, (const char* str), (str))

// The message is formatted here: a forwarder cannot pass on its own variable
// arguments, and SDL keeps the text it is given as it is for "%s".
extern "C" int SDL_SetError(const char* format, ...) {
    // Looked up on the first call and kept: a local static is initialised once, even when several
    // threads arrive together, and later calls reuse the pointer. The decltype takes the type from
    // SDL's own declaration, variable arguments included. That matters because calling a variadic
    // function through a pointer of a non-variadic type is undefined. The string must spell the
    // exported C name exactly, since the compiler cannot check it against the function defined
    // here.
    static const auto real = reinterpret_cast<decltype(&::SDL_SetError)>(::qv::onDemandSymbol(kSdl, "SDL_SetError"));
    // The buffer lies on the stack, so calls from different threads do not share it and nothing
    // has to be freed. It holds at most 1023 characters and the closing zero; a longer message is
    // cut there.
    char text[1024];
    // The list must be started before it is read and ended before the function returns, so no
    // return may be added between the two.
    va_list arguments;
    // The second argument has to be the last named parameter, here format; a parameter added after
    // it would have to take its place.
    va_start(arguments, format);
    // The v form takes a started va_list, which is how a variadic function hands its arguments on.
    // The size passed is that of the whole array, and vsnprintf counts the closing zero within it,
    // so a long message is shortened and still terminated. With the format "%s: %d%%" and the
    // arguments "load" and 50, text becomes "load: 50%".
    std::vsnprintf(text, sizeof text, format, arguments);
    // Needed after every va_start, in the same function. The arguments are not read again after
    // this, since the finished message is already in text.
    va_end(arguments);
    // The finished text goes in as an argument and never as the format. In "load: 50%" the percent
    // sign is now plain text; passed as the format it would be read as the start of a conversion
    // with no argument behind it. The result is SDL's own, which is -1 by its documentation, so
    // callers can still write return SDL_SetError(...) to fail.
    return real("%s", text);
}
// SDL_SetError is written by hand, so its name object is written by hand too. It carries the same
// library and function name as the lookup in the body; whoever changes one must change the other.
// It is static at namespace scope, so it is private to this source and is set up with the
// program's other static objects, not at the first call of SDL_SetError.
static const ::qv::OnDemandName qv_on_demand_name_SDL_SetError(kSdl, "SDL_SetError");
