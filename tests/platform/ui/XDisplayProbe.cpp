/*
 * Looks at windows from outside the program under test, over a separate X connection. A test finds
 * a window by its title, then captures its pixels or lays a plain window over the screen and later
 * takes it away. The window ids handed out are the ones the other methods take, with 0 standing
 * for no window. If the display could not be opened, these calls return 0 or null, or do nothing.
 */
#include "XDisplayProbe.h"

#include <string>
#include <vector>

#include "platform/ui/Image.h"

// Last: Xlib's macros (None, Bool, Status) would change the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qv::test {

namespace {
::Display* dpy(void* d) { return static_cast<::Display*>(d); }
}  // namespace

XDisplayProbe::XDisplayProbe(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XDisplayProbe::~XDisplayProbe() {
    if (display_) XCloseDisplay(dpy(display_));
}

unsigned long XDisplayProbe::findWindow(const std::string& title) {
    if (!display_) return 0;
    ::Window root = DefaultRootWindow(dpy(display_)), parent = 0, *children = nullptr;
    unsigned int count = 0;
    // Lists only the root's direct children, bottom to top, so the lowest window with a matching
    // title wins.
    if (!XQueryTree(dpy(display_), root, &root, &parent, &children, &count)) return 0;
    unsigned long found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        // The name's bytes as they stand (SDL writes UTF-8).
        XTextProperty name{};
        if (XGetWMName(dpy(display_), children[i], &name) && name.value) {
            // Built from the stated length, so the whole property has to match, not just a
            // beginning.
            if (title == std::string(reinterpret_cast<const char*>(name.value), name.nitems)) found = children[i];
            XFree(name.value);
        }
    }
    if (children) XFree(children);
    return found;
}

std::shared_ptr<Image> XDisplayProbe::capture(unsigned long window) {
    if (!display_ || !window) return nullptr;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy(display_), window, &attributes)) return nullptr;
    XImage* image = XGetImage(dpy(display_), window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return nullptr;
    const int w = attributes.width, h = attributes.height;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    // One shift per channel, from the visual's masks.
    auto shiftOf = [](unsigned long mask) {
        // Counts the zero bits below the mask: 0xFF00 gives 8. An empty mask gives 0 instead of
        // looping for ever.
        int s = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++s;
        return s;
    };
    const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask), bs = shiftOf(image->blue_mask);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const uint32_t r = static_cast<uint32_t>((p & image->red_mask) >> rs) & 0xFF;
            const uint32_t g = static_cast<uint32_t>((p & image->green_mask) >> gs) & 0xFF;
            const uint32_t b = static_cast<uint32_t>((p & image->blue_mask) >> bs) & 0xFF;
            pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                0xFF000000u | r << 16 | g << 8 | b;
        }
    // The pixels have been copied by now, so the server's image can go.
    XDestroyImage(image);
    return Image::fromPixels(w, h, std::move(pixels), 2);
}

unsigned long XDisplayProbe::cover(int x, int y, int width, int height, uint32_t rgb) {
    if (!display_) return 0;
    ::Display* d = dpy(display_);
    XSetWindowAttributes set{};
    // Without this a window manager could move, frame or restack the cover.
    set.override_redirect = True;  // no window manager places it
    set.background_pixel = rgb;
    const ::Window w =
        XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &set);
    XMapRaised(d, w);
    // Xlib buffers requests; this sends them and waits until the server has processed them.
    XSync(d, False);
    return w;
}

void XDisplayProbe::uncover(unsigned long window) {
    if (!display_ || !window) return;
    XUnmapWindow(dpy(display_), window);
    XDestroyWindow(dpy(display_), window);
    XSync(dpy(display_), False);
}

}  // namespace qv::test
