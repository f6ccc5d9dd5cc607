#include "platform/ui/TypedLetters.h"

#include <cstdlib>
#include <cstring>

namespace qv {

TypedLetters::TypedLetters(std::function<void(const std::string&)> deliver, std::function<void(size_t)> takeBack)
    : deliver_(std::move(deliver)), takeBack_(std::move(takeBack)), inputMethod_(inputMethodNamedByEnvironment()) {}

namespace {

// The letters of a text in lower case (an input method may space or mark
// its syllables).
std::string lettersOf(const std::string& text) {
    std::string letters;
    for (char c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letters += static_cast<char>(c | 0x20);
    return letters;
}

}  // namespace

bool TypedLetters::inputMethodNamedByEnvironment() {
    for (const char* name : {"XMODIFIERS", "SDL_IM_MODULE", "GTK_IM_MODULE", "QT_IM_MODULE"}) {
        const char* value = std::getenv(name);
        if (value && (std::strstr(value, "ibus") || std::strstr(value, "fcitx"))) return true;
    }
    return false;
}

void TypedLetters::keyDown(char letter, bool typesText) {
    lastKey_ = letter;
    letGo_.clear();
    if (!typesText) release();
}

bool TypedLetters::typed(const std::string& text) {
    const char key = lastKey_;
    lastKey_ = 0;
    letGo_.clear();
    const bool oneLetter =
        text.size() == 1 && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
    const bool byKey = oneLetter && key != 0 && (text[0] | 0x20) == key;
    if (!inputMethod_ || !byKey) {
        release();
        deliver_(text);
        return false;
    }
    // A second letter typed as text: the input method let the first go by
    // too (it is typing plain letters), so that one goes in now.
    release();
    held_ = text;
    return true;
}

void TypedLetters::composing(const std::string& text) {
    if (text.empty()) {
        shown_.clear();
        return;
    }
    inputMethod_ = true;
    // An input method shows either the letters it took (pinyin as typed)
    // or already the words they make (libpinyin shows "新" for "x"): a
    // composition that shows the letter, or that changed at all since the
    // key, took it; the keys that change a composition are the input
    // method's own.
    const bool changed = text != shown_;
    shown_ = text;
    const std::string letters = lettersOf(text);
    const auto shows = [&](const std::string& typed) {
        return changed || (!letters.empty() && letters.find(lettersOf(typed)) != std::string::npos);
    };
    if (!letGo_.empty() && shows(letGo_)) {
        // Too late for the hold, but nothing came between: taken back.
        takeBack_(letGo_.size());
    }
    letGo_.clear();
    if (!held_.empty() && shows(held_)) held_.clear();
    // A composition that did not change says nothing of the held letter:
    // the hold decides.
}

void TypedLetters::holdRanOut() {
    if (held_.empty()) return;
    const std::string text = held_;
    release();
    letGo_ = text;
}

void TypedLetters::release() {
    if (held_.empty()) return;
    const std::string text = std::move(held_);
    held_.clear();
    deliver_(text);
}

}  // namespace qv
