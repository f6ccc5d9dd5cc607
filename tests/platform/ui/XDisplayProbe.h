#pragma once
// A connection of a test's own to an X display, to look at a window as the
// server shows it and to lay another window over it, as a person's other
// programs do. Xlib stays inside XDisplayProbe.cpp.
#include <cstdint>
#include <memory>
#include <string>

namespace qv {
class Image;
}

namespace qv::test {

class XDisplayProbe {
public:
    explicit XDisplayProbe(const std::string& display);
    ~XDisplayProbe();
    XDisplayProbe(const XDisplayProbe&) = delete;
    XDisplayProbe& operator=(const XDisplayProbe&) = delete;

    bool isOpen() const { return display_ != nullptr; }
    // The top-level window with the title; 0 when there is none.
    unsigned long findWindow(const std::string& title);
    // The window's pixels as the server holds them (opaque ARGB, scale 2),
    // or null when the window cannot be read.
    std::shared_ptr<Image> capture(unsigned long window);
    // Maps a window of one colour (0xRRGGBB) over a rectangle of the screen,
    // above every other, and waits until the server has done it; 0 when it
    // cannot.
    unsigned long cover(int x, int y, int width, int height, uint32_t rgb);
    // Takes the covering window away (the windows beneath are exposed).
    void uncover(unsigned long window);

private:
    void* display_ = nullptr;
};

}  // namespace qv::test
