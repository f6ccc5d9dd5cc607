// The window host's input: SDL's events (the mouse as a finger, the wheel,
// typed text and keys) and the watch on the X connection that wakes a
// resting loop for them.
#include "platform/ui/SdlHostImpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/RunLoopSteps.h"
#include "platform/base/Timer.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextCaret.h"
#include "platform/ui/TypedLetters.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

// Last: it brings Xlib, whose macros (None, Bool, Status) would change the
// headers above.
#include <SDL_syswm.h>
#include <dlfcn.h>

namespace qv {

namespace sdl_host {

int xConnectionOf(SDL_Window* window, void** display) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
        *display = info.info.x11.display;
        return ConnectionNumber(info.info.x11.display);
    }
#else
    (void)window;
#endif
    *display = nullptr;
    return -1;
}

bool xEventsHeld(void* display, bool reading) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!display) return false;
    using EventsQueued = int (*)(Display*, int);
    static const EventsQueued queued = [] {
        void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        return xlib ? reinterpret_cast<EventsQueued>(dlsym(xlib, "XEventsQueued")) : nullptr;
    }();
    return !queued || queued(static_cast<Display*>(display), reading ? QueuedAfterReading : QueuedAlready) > 0;
#else
    (void)display;
    return false;
#endif
}

}  // namespace sdl_host

using sdl_host::InputWatch;
using sdl_host::xConnectionOf;
using sdl_host::xEventsHeld;

void SdlHost::startInputWatch() {
    const int connection = xConnectionOf(impl_->window, &impl_->xDisplay);
    if (connection < 0) return;
    impl_->waker = std::make_shared<Impl::Waker>(Impl::Waker{this});
    impl_->input = InputWatch::start(connection, [waker = impl_->waker] {
        RunLoop::main().post([waker] {
            if (waker->host) waker->host->takeWatchedInput();
        });
    });
    if (!impl_->input) {
        impl_->waker.reset();
        return;
    }
    impl_->restingEvents = Timer::scheduled(kRestingEventInterval, true, [this](Timer&) {
        if (!impl_->resting) return;
        handleEvents();
        // The damage check looks at a window at rest too.
        if (!impl_->window || !impl_->checkDamage) return;
        auto w = window_ ? window_ : Window::keyWindow();
        if (w && !wantsFrame() && checkUnmarkedChanges(*w)) scheduleFrame();
    });
    impl_->beforeWaiting = RunLoop::main().addBeforeWaiting([this] {
        if (!impl_->window) return;
        if (impl_->resting) {
            if (wantsFrame()) scheduleFrame();
        } else if (impl_->paced && (hasWorkBesidesMovingLayers() ||
                                    Layer::nextMoveInAWindow(RunLoop::main().now()) < impl_->frames->fireDate())) {
            // Work came while the frame waited for a clip's next picture.
            scheduleFrame();
        }
    });
}

Point SdlHost::toPoints(int x, int y) const {
    return pointsForWindowPlace({double(x), double(y)}, impl_->pixelRatio,
                                {double(impl_->offsetX), double(impl_->offsetY)}, impl_->scale);
}

void SdlHost::handleEvent(const void* raw) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
    switch (e.type) {
        case SDL_QUIT: closeByPerson(); break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                closeByPerson();
                break;
            }
            followWindowState(e.window.event);
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
                e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                impl_->showAll = true;
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) followWindowSize();
            if (e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED && e.window.data1 != impl_->display) fitToDisplay();
            if (!impl_->fittedWithFrame) fitWithFrame();
            break;
        case SDL_MOUSEBUTTONDOWN:
            typedLetters().release();
            if (e.button.button == SDL_BUTTON_MIDDLE && !mouseDown_) {
                pastePrimarySelectionAt(e.button.x, e.button.y);
                break;
            }
            if (e.button.button == SDL_BUTTON_RIGHT && !mouseDown_) {
                if (touches_->mousePinchBegin(toPoints(e.button.x, e.button.y))) pinchFromY_ = e.button.y;
                break;
            }
            if (e.button.button != SDL_BUTTON_LEFT || mouseDown_) break;
            stampScriptTime("window", "press");
            mouseDown_ = true;
            touches_->touchDown(toPoints(e.button.x, e.button.y));
            break;
        case SDL_MOUSEMOTION:
            if (mouseDown_) touches_->touchMove(toPoints(e.motion.x, e.motion.y));
            // A right-button drag pinches: up spreads the fingers, 100 points double the scale.
            else if ((e.motion.state & SDL_BUTTON_RMASK) && touches_->isMousePinching())
                touches_->mousePinchTo(std::exp2((pinchFromY_ - e.motion.y) * impl_->pixelRatio / impl_->scale / 100));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_RIGHT) touches_->mousePinchEnd();
            if (e.button.button != SDL_BUTTON_LEFT || !mouseDown_) break;
            mouseDown_ = false;
            touches_->touchUp(toPoints(e.button.x, e.button.y));
            impl_->tapUnanswered = true;
            // A drag over a text selects it, as the primary selection.
            offerPrimarySelection();
            break;
        case SDL_MOUSEWHEEL: {
            const double flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
            touches_->wheel(toPoints(e.wheel.mouseX, e.wheel.mouseY),
                            {flip * e.wheel.preciseX, flip * e.wheel.preciseY});
            break;
        }
        case SDL_TEXTEDITING:
            handleComposedText(std::string(e.edit.text, strnlen(e.edit.text, sizeof(e.edit.text))));
            break;
        case SDL_TEXTEDITING_EXT:
            // SDL gives the long composition's text to the one who takes it.
            if (e.editExt.text) {
                handleComposedText(e.editExt.text);
                SDL_free(e.editExt.text);
            }
            break;
        case SDL_TEXTINPUT: handleTypedText(std::string(e.text.text, strnlen(e.text.text, sizeof(e.text.text)))); break;
        case SDL_KEYDOWN: handleKeyDown(&e.key); break;
        default: break;
    }
}

void SdlHost::handleEvents() {
    if (!impl_->window) return;
    ++impl_->eventPolls;
    impl_->lastPollAt = RunLoop::main().now();
    SDL_Event e;
    while (impl_->window && SDL_PollEvent(&e)) handleEvent(&e);
    // The connection was read to its end: the watch may wait on it again.
    if (impl_->input) impl_->input->eventsTaken();
    followTextInput();
}

void SdlHost::followTextInput() {
    if (!impl_->window) return;
    KeyInput* input = Keyboard::currentInput();
    if (!input) {
        if (impl_->textInput) SDL_StopTextInput();
        impl_->textInput = false;
        return;
    }
    if (!impl_->textInput) {
        SDL_StartTextInput();
        impl_->textInput = true;
        impl_->inputRect = {};
    }
    const Rect caret = input->caretRectInWindow();
    if (caret.height() <= 0) return;
    const double s = impl_->scale;
    SDL_Rect r{static_cast<int>(std::lround(caret.x() * s)) + impl_->offsetX,
               static_cast<int>(std::lround(caret.y() * s)) + impl_->offsetY,
               std::max(1, static_cast<int>(std::lround(TextCaret::kWidth * s))),
               std::max(1, static_cast<int>(std::lround(caret.height() * s)))};
    if (r.x == impl_->inputRect.x && r.y == impl_->inputRect.y && r.w == impl_->inputRect.w &&
        r.h == impl_->inputRect.h)
        return;
    impl_->inputRect = r;
    // SDL takes it in the window's units.
    const double ratio = impl_->pixelRatio;
    SDL_Rect units{static_cast<int>(std::floor(r.x / ratio)), static_cast<int>(std::floor(r.y / ratio)),
                   std::max(1, static_cast<int>(std::lround(r.w / ratio))),
                   std::max(1, static_cast<int>(std::lround(r.h / ratio)))};
    SDL_SetTextInputRect(&units);
}

Rect SdlHost::textInputRect() const {
    const SDL_Rect& r = impl_->inputRect;
    return {double(r.x), double(r.y), double(r.w), double(r.h)};
}

bool SdlHost::takesTextInput() const { return impl_->textInput; }

bool SdlHost::xInputWaits() const { return xEventsHeld(impl_->xDisplay, true); }

void SdlHost::takeWatchedInput() {
    // The connection woke the watch, but the main thread may have read what
    // came meanwhile: the server's reply to a frame's wait for it. SDL is
    // asked only where events came; a wake for nothing lets the watch wait
    // on the connection again.
    if (impl_->input && !xInputWaits()) {
        impl_->input->eventsTaken();
        return;
    }
    handleEvents();
}

}  // namespace qv
