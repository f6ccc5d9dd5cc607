#pragma once
// Shows the application's window in an SDL2 window, drawn by the Cairo
// renderer. The window keeps the phone's points (the screen's 320 by 568)
// and takes the pixels per point that suit the display: the largest step of
// a quarter at which the window, its frame included, fits the display's
// usable area (2 on a 1920 by 1200 display, 1.75 on 1920 by 1080, 1.25 on
// 1366 by 768), or the one asked for (setScale, else QVIDEO_SCALE in the
// environment). Everything is drawn at that scale, in the window's own
// pixels: the window is opened aware of density, so that on a dense output
// whose compositor gives the window more pixels than its size (a 3840 by
// 2160 Wayland output at scale 2) the scale is chosen from those pixels and
// the picture is shown at them, never enlarged by the compositor. The person may resize
// the window: the picture keeps the phone's shape, fills what it is given
// at the scale that fits, and the rest is a dark band; a move to a display
// of another size fits it to that one. The mouse is a finger (button down,
// motion while down, button up go through the same touch path as the
// headless host; two clicks are a double tap); the wheel and a right-button
// drag are two fingers pinching about the pointer where a pinch can begin
// (the headless host's mousePinch and wheel), and the wheel scrolls
// elsewhere; typed text and the backspace and return keys go to the first
// responder, Escape leaves what is in front (HeadlessHost::pressEscape).
// The person's input method works with the focused text input: the host
// takes text input while one has the keyboard, shows the text being
// composed in it (SDL_TEXTEDITING, and SDL_TEXTEDITING_EXT for a long one),
// keeps the input method's rectangle at the caret, so that its candidates
// sit by it, and takes the committed text (SDL_TEXTINPUT); every event of a
// frame is taken, however many came together.
// The keyboard is the person's own: while the window is open the keyboard
// stand-in takes no room. Without a display, SDL's "offscreen" video driver
// (SDL_VIDEODRIVER=offscreen) gives a window all the same. While the window
// shows, the live audio graphs play through the sound device.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

struct SDL_Surface;
struct SDL_Rect;

namespace qv {

class HeadlessHost;
class Image;
class Timer;
class TypedLetters;
class Window;

class SdlHost {
public:
    // Works on the given window, or on the key window of the moment.
    explicit SdlHost(std::shared_ptr<Window> window = nullptr);
    ~SdlHost();
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // SDL loads the GL libraries itself and unloads them when its video part
    // quits; this keeps them mapped for the rest of the process, so that a
    // leak report at exit can name the drivers' own start-up allocations.
    // Call before SDL starts.
    static void keepGLLibrariesMapped();

    // The pixels per point at which `points` and the window's `frame` (its
    // borders and title) fit `usable` (all in pixels, the last two a
    // display's usable area): the largest multiple of a quarter, at least
    // a quarter.
    static double fittingScale(Size usable, Size frame, Size points);
    // The frame assumed on Wayland, where SDL gives the whole output as
    // usable and no frame (the window's units): a panel's and a title
    // bar's room, so that the window placed below a panel still fits.
    static constexpr Size kUnknownWaylandFrame{0, 80};
    // The pixels a unit of the window's size (SDL_GetWindowSize) that its
    // drawable has: 2 for a window on a Wayland output at scale 2, 1 where
    // the two agree (X11) or either is unknown.
    static double pixelRatio(Size windowSize, Size drawable);
    // The window's size, in its units, whose drawable holds `pixels` at
    // that ratio (rounded up to whole units).
    static Size windowSizeForPixels(Size pixels, double ratio);
    // A place in the window as SDL's mouse events give it (the window's
    // units) in the phone's points, the picture lying at `pictureOrigin`
    // (drawable pixels) at `scale` pixels a point.
    static Point pointsForWindowPlace(Point place, double ratio, Point pictureOrigin, double scale);
    // Before the application builds its first screens: starts SDL's video
    // part and sets the screen's drawing scale to the one the window will
    // open at (the one asked for, else the one that fits the display's
    // pixels), so that those screens take their pictures for it (an @3x
    // icon at scale 3). open() takes the video part over. False and the
    // reason when SDL cannot start.
    static bool prepareDisplay(double requestedScale, std::string* error = nullptr);
    // The pixels per point to open at (a quarter to 8), or 0 to choose by
    // the display; before open. QVIDEO_SCALE in the environment gives it
    // where this was not called.
    void setScale(double scale);
    // Reads a scale as setScale takes it ("1.5"); 0 for anything else.
    static double parseScale(const char* text);

    // Opens the SDL window; false and the reason when SDL cannot.
    bool open(const std::string& title = "qvideo", std::string* error = nullptr);
    bool isOpen() const;
    void close();
    // Called on the main loop once the person closed the window (the
    // window manager's close button, or a quit SDL was asked for), after
    // it closed; not on a close() of the program's own.
    void setOnClosedByPerson(std::function<void()> handler);
    // The SDL window's size in pixels (its drawable's).
    Size pixelSize() const;
    // The drawable's pixels a unit of the window's size (see pixelRatio).
    double windowPixelRatio() const;
    // Pixels per point of the window's picture now, and where the picture
    // lies in the window (pixels; a band beside or above and below it where
    // the window's shape is not the phone's).
    double scale() const;
    Rect pictureRect() const;
    // Gives the window that size in pixels, as a person dragging its edge
    // would (the picture follows with the next frame).
    void resize(int width, int height);

    // While the window is open, the main loop handles its events and shows
    // it up to once a refresh of its display (a timer of the loop's own). The host keeps
    // the window's picture: a frame redraws only what the views and layers
    // marked as changed, and shows only that; a frame where nothing changed
    // draws and copies nothing.
    //
    // On X11 a window at rest sleeps: the frame timer runs only while there
    // is something to show (damage, a layout asked for, a moving or live
    // layer, the whole picture to show again). Before the loop waits, the
    // host looks whether the work just run changed any of that, and sets
    // the timer for the next frame; a thread waits on the X connection and
    // wakes the loop for input at once; a slow timer still takes the events
    // SDL queues by itself (a quit on a signal, a device plugged in). With
    // another video driver the frame timer runs all the time.
    //
    // Frames are due on the display's clock: a frame is due one interval
    // after the one before was due, whatever its drawing took, at the
    // display's refresh rate where SDL tells it (kFrameInterval otherwise);
    // one that comes too late for its turn waits for the next turn.
    static constexpr double kFrameInterval = 1.0 / 60;
    static constexpr double kRestingEventInterval = 0.25;
    static constexpr double kUnmarkedCheckInterval = 0.25;
    // The interval of a display refreshing that many times a second (0:
    // unknown); kFrameInterval for a rate no display runs at.
    static double frameIntervalFor(int refreshRate);
    // When the frame after one due at `lastDue` is due, at `now`: an
    // interval on, or, where that has gone by, the first turn of the
    // display's beat still to come.
    static double frameDueAfter(double lastDue, double interval, double now);
    // The frame interval of the window's display.
    double frameInterval() const;

    // Handles the pending SDL events, runs the main loop's due work, then
    // draws the window and shows it. False once the window was closed.
    bool pumpOnce();
    // Runs the main loop until the window closes.
    void run();
    // The frame shown last (the renderer's drawing of the window).
    std::shared_ptr<Image> lastFrame() const;
    // Frames drawn and frames where nothing changed, since the window opened.
    long framesDrawn() const;
    long framesSkipped() const;
    // Whether the window is at rest (see above): the frame timer stopped,
    // nothing to show.
    bool isResting() const;
    // Whether the window is hidden (minimised or unmapped): nothing is
    // drawn or shown until it shows again, when it is shown whole.
    bool isHidden() const;
    // Times the host took SDL's events, since the window opened.
    long eventPolls() const;

    // With QV_CHECK_DAMAGE=1 in the environment, each partial redraw is
    // compared with a full render of the window, and a few times a second
    // a frame without damage or a window at rest too; a difference (a
    // change no view or layer marked) is logged with its place and the
    // view there, and counted here (for the whole process).
    static long damageMismatches();
    // With QV_FRAME_TIMES=1 in the environment, each frame shown is stamped
    // on stderr ("window: SECONDS present", the steady clock to the
    // microsecond), so that the intervals between frames can be measured
    // from outside.
    // The input method's rectangle as last given to SDL (window pixels, by
    // the focused input's caret), and whether SDL takes text input now.
    Rect textInputRect() const;
    bool takesTextInput() const;
    // Reads the SDL window's pixels back (what the window shows).
    std::shared_ptr<Image> readWindowPixels() const;

private:
    bool openWindow(const std::string& title, std::string* error);
    // The scale for the window on the display: the one asked for, else the
    // one that fits the display's pixels at the window's pixel ratio.
    double scaleForDisplay(int display) const;
    // The drawable's size in pixels; the pixel ratio follows it.
    void drawableSize(int* w, int* h) const;
    // The surface the picture is copied to and shown from: SDL's window
    // surface, or, where the host shows the window through a renderer of
    // its own (a driver without a software surface, a drawable denser than
    // the window), a surface of the drawable's pixels. nullptr where there
    // is none (SDL's error set).
    SDL_Surface* windowSurface() const;
    // Shows the surface's rectangles (drawable pixels), or all of it.
    void updateWindowSurface(const SDL_Rect* rects = nullptr, int count = 0) const;
    // Starts the renderer of the host's own; false and the reason where SDL
    // has none for the window.
    bool startOwnRenderer(std::string* error);
    void stopOwnRenderer();
    // The window's size changed: the picture's scale and place follow.
    void followWindowSize();
    // Gives the window the size of the picture at the scale for the
    // display it is on (or has moved to), centred in its usable area.
    void fitToDisplay();
    // Once the window manager tells the window's frame: fits the window
    // with it where it was opened without.
    void fitWithFrame();
    void handleEvent(const void* event);
    // Closes the window as the person asked, and tells the handler.
    void closeByPerson();
    // A window event that hides or shows the window (minimised, unmapped,
    // restored) or moves the keyboard's focus: the application hears it
    // as a phone's application hears leaving the screen and coming back
    // (followApplicationState), and a hidden window draws nothing.
    void followWindowState(int windowEvent);
    // Brings a launched application to the state the window's asks for:
    // in the background while hidden, active while shown with the focus,
    // inactive while shown without it.
    void followApplicationState();
    void handleEvents();
    // The keyboard's side (SdlHostKeys.cpp): a key going down (editing
    // keys, shortcuts, the clipboard, Tab), typed and composed text through
    // the held letters, the middle button's paste of the primary selection.
    void handleKeyDown(const void* keyEvent);
    void handleTypedText(const std::string& text);
    void handleComposedText(const std::string& text);
    void pastePrimarySelectionAt(int x, int y);
    // Offers the first responder's selection as the primary selection.
    void offerPrimarySelection();
    TypedLetters& typedLetters();
    // Starts or stops SDL's text input as a text input has the keyboard or
    // not, and moves the input method's rectangle to its caret.
    void followTextInput();
    // What the input watch woke the loop for, where anything came.
    void takeWatchedInput();
    // Whether events came from the X server that SDL has not taken.
    bool xInputWaits() const;
    void showFrame();
    // Whether a frame has something to show.
    bool wantsFrame() const;
    // The same, leaving out the layers that move by themselves.
    bool hasWorkBesidesMovingLayers() const;
    // The refresh rate of the window's display as SDL tells it (0: unknown),
    // and the frame interval taken from it.
    int displayRefreshRate() const;
    void followDisplayRate();
    // Sets the frame timer for `at`, remembered as that frame's due time.
    void setNextFrame(double at);
    // When the frame after the one just shown is due: an interval on, or,
    // where only live layers change and tell when (a playing clip), at
    // their next change.
    double nextFrameDate();
    // Whether the window must be drawn whole (first, another, or resized).
    bool needsWholeDrawing(const Window& w) const;
    void scheduleFrame();
    void startInputWatch();
    void present();
    // A new picture of the size for the window to show (cleared), drawn in
    // the window's surface where that can take it.
    void makeCanvas(Size size);
    void dropCanvas() const;
    // Lets the picture go when it was drawn in a surface SDL has replaced.
    void forgetCanvasIfSurfaceWent() const;
    void showImage(const Image* frame);
    void showCanvas(const std::vector<Rect>& pixelRects);
    // Compares the picture with a full render; true where they differed
    // (logged, counted, and the true picture taken).
    bool checkDamage(Window& window);
    // The same for a frame without damage, at most every
    // kUnmarkedCheckInterval.
    bool checkUnmarkedChanges(Window& window);
    Point toPoints(int x, int y) const;

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::unique_ptr<HeadlessHost> touches_;
    std::shared_ptr<Window> window_;
    mutable std::shared_ptr<Image> frame_;
    bool mouseDown_ = false;
    int pinchFromY_ = 0;  // where a right-button pinch began (pixels)
    std::shared_ptr<TypedLetters> letters_;
    std::shared_ptr<Timer> letterHold_;
};

}  // namespace qv
