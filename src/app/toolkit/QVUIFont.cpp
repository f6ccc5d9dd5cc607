/*
 * Keeps one base font and one size offset for the whole process and derives the interface's fonts
 * from them on request, so a change reaches only the fonts asked for afterwards.
 */
#include "app/toolkit/QVUIFont.h"

namespace qv {

QVUIFont& QVUIFont::sharedQVUIFont() {
    static auto* instance = new QVUIFont();  // never destroyed: lives until the process ends
    return *instance;
}

QVUIFont::QVUIFont() : font_(Font::systemFont(10.0)) {}

Font QVUIFont::font() const {
    std::lock_guard lock(mutex_);
    return font_;
}

void QVUIFont::setFont(const Font& font) {
    std::lock_guard lock(mutex_);
    font_ = font;
}

int QVUIFont::deviation() const {
    std::lock_guard lock(mutex_);
    return deviation_;
}

void QVUIFont::setDeviation(int deviation) {
    std::lock_guard lock(mutex_);
    deviation_ = deviation;
}

// Reads font and deviation under one lock; with deviation 2, sized(16) gives 18 points.
Font QVUIFont::sized(int size) const {
    std::lock_guard lock(mutex_);
    return font_.withSize(static_cast<double>(size + deviation_));
}

}  // namespace qv
