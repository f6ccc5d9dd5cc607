/*
 * Lays out mixed text and emoticons with a cursor (xIndex_, yIndex_) that the drawing methods
 * share. setTextAndImage resets the cursor, splits the text and passes each piece to drawText or
 * drawIcon; both add subviews at the cursor and move it on, starting a new line when the room up
 * to maxWidth_ runs out. Both rely on the line height and width that setTextAndImage sets first.
 * Cuts are counted in UTF-16 units although the strings hold UTF-8, so they are taken from a table
 * of character boundaries.
 */
#include "app/toolkit/QWLabel.h"

#include <mutex>
#include <vector>

#include "app/toolkit/QWImageMatch.h"
#include "platform/base/Bundle.h"
#include "platform/base/PropertyList.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Utf16.h"

namespace qv {

namespace {

// UTF-16 offsets of the character boundaries of the text, 0 and the end
// included; a surrogate pair is one character.
std::vector<size_t> boundaries(const std::string& text) {
    std::vector<size_t> out{0};
    size_t units = 0;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t bytes = 1;
        // The lead byte gives the length of the sequence. Only four-byte characters need two
        // UTF-16 units, so "a" followed by an emoji gives {0, 1, 3}.
        if (c >= 0xF0 && c < 0xF8) bytes = 4;
        else if (c >= 0xE0) bytes = 3;
        else if (c >= 0xC0) bytes = 2;
        // A sequence cut off by the end of the text must not carry i past it.
        bytes = std::min(bytes, text.size() - i);
        units += bytes == 4 ? 2 : 1;
        i += bytes;
        out.push_back(units);
    }
    // Match the platform's count for malformed bytes.
    out.back() = utf16UnitCount(text);
    return out;
}

double textWidth(const std::string& text, const Font& font) { return TextLayout::sizeOfLine(text, font).width; }

}  // namespace

void QWLabel::initLabelWithFrame(const Rect& frame) {
    while (!subviews().empty()) subviews().back()->removeFromSuperview();
    setFrame(frame);
}

std::map<std::string, std::string> QWLabel::getFaceMap() {
    static std::mutex mutex;
    static std::map<std::string, std::string> cache;
    static bool loaded = false;
    std::lock_guard lock(mutex);
    // A separate flag rather than a test for an empty cache, so a readable table without entries
    // is not read again. The caller gets a copy, made while the lock is held.
    if (loaded) return cache;
    auto path = Bundle::main().pathForResource("QWLabel", "plist");
    if (!path) return cache;
    auto value = PropertyList::readFile(*path);
    if (!value || !value->dictionary()) return cache;
    for (const auto& [key, entry] : *value->dictionary())
        if (const std::string* token = entry.string()) cache[key] = *token;
    loaded = true;
    return cache;
}

std::string QWLabel::faceKeyForValue(const std::string& token, const std::map<std::string, std::string>& map) {
    for (const auto& [key, value] : map)
        if (value == token) return key;
    return {};
}

int QWLabel::getRightIndex(const std::string& text, double width) const { return getRightIndex(text, width, font()); }

int QWLabel::getRightIndex(const std::string& text, double width, const Font& font) {
    const auto cuts = boundaries(text);
    // cuts[j] is the length of the first j characters; the last entry is the
    // whole text. Prefixes end only on character boundaries, so a pair is
    // never split.
    const size_t characters = cuts.size() - 1;
    // Stops before the full text, since drawText asks only when the whole is too wide. With four
    // characters of 10 points and a width of 25, the third prefix (30) is too wide and the result
    // is 2. It is 0 when not even the first character fits.
    for (size_t j = 1; j < characters; ++j) {
        if (textWidth(utf16Substring(text, {0, cuts[j]}), font) > width) return static_cast<int>(cuts[j - 1]);
    }
    return characters == 0 ? 0 : static_cast<int>(cuts[characters - 1]);
}

void QWLabel::newLine() {
    xIndex_ = 0;
    yIndex_ += static_cast<float>(lineHeight_);
    ++lineNum_;
}

void QWLabel::addTextPiece(const std::string& text) {
    const Size s = TextLayout::sizeOfLine(text, font());
    auto piece = std::make_shared<Label>(Rect{xIndex_, yIndex_, s.width, s.height});
    piece->setFont(font());
    piece->setTextColor(textColor());
    piece->setBackgroundColor(Color::clearColor());
    piece->setText(text);
    addSubview(piece);
}

void QWLabel::drawText(const std::string& input) {
    std::string text = input;
    // With less than 7 points left on the line, the text starts on the next one.
    if (xIndex_ + 2 + 5 > maxWidth_) newLine();
    while (!text.empty() && textWidth(text, font()) > maxWidth_ - xIndex_) {
        size_t k = static_cast<size_t>(getRightIndex(text, maxWidth_ - xIndex_));
        if (k == 0) {
            if (xIndex_ > 0) {
                // Nothing fits in what is left of this line: go on on the next.
                newLine();
                continue;
            }
            // Narrower than one character: take one anyway, so every line
            // moves the text on.
            const auto cuts = boundaries(text);
            // The first boundary is one whole character: 2 units for a surrogate pair, otherwise
            // 1.
            k = cuts.size() > 1 ? cuts[1] : utf16UnitCount(text);
        }
        addTextPiece(utf16Substring(text, {0, k}));
        newLine();
        text = utf16Substring(text, {k, utf16UnitCount(text) - k});
    }
    if (text.empty()) return;
    // What is left fits on this line, so the cursor stays on it and the next piece follows
    // directly.
    addTextPiece(text);
    xIndex_ += static_cast<float>(subviews().back()->frame().width());
}

void QWLabel::drawIcon(const std::string& token) {
    const std::string key = faceKeyForValue(token, getFaceMap());
    // A token that the table does not know is shown as the text it was written as.
    if (key.empty()) {
        drawText(token);
        return;
    }
    auto icon = std::make_shared<ImageView>(Image::named(key + ".png"));
    const double d = icon->frame().width();
    // The icon takes its width plus a gap of 2 points in front: at x = 50 a 20-point icon is drawn
    // at 52 and leaves the cursor at 72.
    if (xIndex_ + d + 2 >= maxWidth_) newLine();
    icon->setFrame({xIndex_ + 2, yIndex_ + (lineHeight_ - d) / 2, d, d});
    addSubview(icon);
    xIndex_ += static_cast<float>(d + 2);
}

void QWLabel::setTextAndImage(const std::string& text) {
    QWImageMatch matcher;
    const auto& pieces = matcher.Match(text);
    lineNum_ = 1;
    lineHeight_ = static_cast<int>(font().lineHeight() + 2);
    xIndex_ = yIndex_ = 0;
    // The wrap width is the current frame width, which a one-line text narrows below; a further
    // text therefore needs its frame set again first.
    maxWidth_ = static_cast<float>(frame().width());
    for (const auto& piece : pieces) {
        const bool token = piece.size() >= 3 && piece.compare(0, 2, "[/") == 0 && piece.back() == ']';
        if (token) drawIcon(piece);
        else drawText(piece);
    }
    Rect f = frame();
    if (lineNum_ == 1) f.size.width = xIndex_;
    f.size.height = yIndex_ + 21;
    setFrame(f);
}

}  // namespace qv
