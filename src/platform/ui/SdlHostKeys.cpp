// The window host's keyboard: the editing keys and shortcuts of desktop
// text fields (the caret's moves, selection, Delete, the clipboard through
// SDL's, Tab between fields), the middle button's paste of the primary
// selection, and typed and composed text, whose letters an input method
// may yet take (TypedLetters).
#include <SDL.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/base/Timer.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/SdlHost.h"
#include "platform/ui/TypedLetters.h"

namespace qv {

namespace {

// Text SDL hands over (its clipboard, its primary selection), freed.
std::string takeSdlText(char* text) {
    if (!text) return {};
    std::string taken(text);
    SDL_free(text);
    return taken;
}

}  // namespace

TypedLetters& SdlHost::typedLetters() {
    if (!letters_)
        letters_ =
            std::make_shared<TypedLetters>([this](const std::string& text) { touches_->typeText(text); },
                                           [this](size_t count) { touches_->deleteBackward(static_cast<int>(count)); });
    return *letters_;
}

void SdlHost::handleTypedText(const std::string& text) {
    if (!typedLetters().typed(text)) return;
    // Held: the hold runs out unless a composition takes the letter first.
    if (letterHold_) letterHold_->invalidate();
    std::weak_ptr<TypedLetters> letters = letters_;
    letterHold_ = Timer::scheduled(TypedLetters::kHold, false, [letters](Timer&) {
        auto held = letters.lock();
        if (!held) return;
        held->holdRanOut();
        Timer::scheduled(TypedLetters::kTakeBack, false, [letters](Timer&) {
            if (auto late = letters.lock()) late->forgetLetGo();
        });
    });
}

void SdlHost::handleComposedText(const std::string& text) {
    typedLetters().composing(text);
    touches_->composeText(text);
}

void SdlHost::handleKeyDown(const void* keyEvent) {
    const auto& key = *static_cast<const SDL_KeyboardEvent*>(keyEvent);
    const SDL_Keycode sym = key.keysym.sym;
    const bool shift = (key.keysym.mod & KMOD_SHIFT) != 0;
    const bool ctrl = (key.keysym.mod & KMOD_CTRL) != 0;
    const bool alt = (key.keysym.mod & (KMOD_ALT | KMOD_GUI)) != 0;
    // A letter key types text unless a shortcut holds it; the held letters
    // go in before any other key does its work.
    const bool letter = sym >= SDLK_a && sym <= SDLK_z;
    typedLetters().keyDown(letter && !ctrl && !alt ? static_cast<char>(sym) : 0,
                           (sym >= SDLK_SPACE && sym < SDLK_DELETE && !ctrl && !alt));
    auto select = [&](CaretMove move) {
        touches_->moveCaret(move, shift);
        if (shift) offerPrimarySelection();
    };
    auto copy = [&] {
        if (auto text = touches_->copySelection()) SDL_SetClipboardText(text->c_str());
    };
    auto cut = [&] {
        if (auto text = touches_->cutSelection()) SDL_SetClipboardText(text->c_str());
    };
    auto paste = [&] {
        if (SDL_HasClipboardText()) touches_->paste(takeSdlText(SDL_GetClipboardText()));
    };
    switch (sym) {
        case SDLK_ESCAPE: touches_->pressEscape(); return;
        case SDLK_BACKSPACE: touches_->deleteBackward(); return;
        case SDLK_DELETE: shift ? cut() : (void)touches_->deleteForward(); return;
        case SDLK_INSERT:
            if (shift) paste();
            else if (ctrl) copy();
            return;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: touches_->pressReturn(); return;
        case SDLK_TAB:
            if (!ctrl && !alt) touches_->focusNextInput(shift);
            return;
        case SDLK_LEFT: select(ctrl ? CaretMove::WordLeft : CaretMove::Left); return;
        case SDLK_RIGHT: select(ctrl ? CaretMove::WordRight : CaretMove::Right); return;
        case SDLK_HOME: select(ctrl ? CaretMove::TextStart : CaretMove::LineStart); return;
        case SDLK_END: select(ctrl ? CaretMove::TextEnd : CaretMove::LineEnd); return;
        case SDLK_UP: select(CaretMove::Up); return;
        case SDLK_DOWN: select(CaretMove::Down); return;
        default: break;
    }
    if (!ctrl || alt) return;
    switch (sym) {
        case SDLK_a:
            touches_->selectAll();
            offerPrimarySelection();
            break;
        case SDLK_c: copy(); break;
        case SDLK_x: cut(); break;
        case SDLK_v: paste(); break;
        default: break;
    }
}

void SdlHost::offerPrimarySelection() {
#if SDL_VERSION_ATLEAST(2, 26, 0)
    // Only a desktop's own primary selection: a driver without one would
    // keep a copy of its own that nothing else reads.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) return;
    if (auto text = touches_->copySelection()) SDL_SetPrimarySelectionText(text->c_str());
#endif
}

void SdlHost::pastePrimarySelectionAt(int x, int y) {
#if SDL_VERSION_ATLEAST(2, 26, 0)
    if (!SDL_HasPrimarySelectionText()) return;
    touches_->pasteAtPoint(toPoints(x, y), takeSdlText(SDL_GetPrimarySelectionText()));
#else
    (void)x;
    (void)y;
#endif
}

}  // namespace qv
