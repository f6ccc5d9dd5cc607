#pragma once
// Lays text out in lines with Pango: measuring and drawing share one layout,
// so what is measured is what is drawn. Sizes are in points, unrounded.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Utf16.h"

namespace qv {

class GraphicsContext;

enum class LineBreakMode {
    WordWrap,        // break between words; a word wider than a line breaks between characters
    CharWrap,        // break between any two characters
    Clip,            // wrap at words; lines beyond the limit are cut off
    TruncateHead,    // the last shown line starts with "..."
    TruncateTail,    // the last shown line ends with "..."
    TruncateMiddle,  // the last shown line has "..." in its middle
};

enum class TextAlignment { Left, Center, Right };

struct TextLayoutOptions {
    double maxWidth = 0;    // 0: one line per paragraph, unlimited width
    double maxHeight = 0;   // 0: unlimited; else only lines that fit wholly are kept
    int numberOfLines = 0;  // 0: unlimited
    LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
    TextAlignment alignment = TextAlignment::Left;
    Font font = Font::systemFont(17);   // where the text sets no font
    Color color = Color::blackColor();  // where the text sets no colour
};

class TextLayout {
public:
    TextLayout(const AttributedString& text, const TextLayoutOptions& options);
    TextLayout(const std::string& text, const TextLayoutOptions& options);
    ~TextLayout();
    TextLayout(TextLayout&&) noexcept;
    TextLayout& operator=(TextLayout&&) noexcept;

    // Size of the shown lines: the widest line and the sum of line heights.
    // Empty text measures (0, 0).
    Size size() const;
    int lineCount() const;
    // Whether lines were dropped or shortened to honour the limits.
    bool isTruncated() const;
    // Draws the lines from the rectangle's top left; alignment works within
    // the rectangle's width.
    void draw(GraphicsContext& context, const Rect& rect) const;
    // The UTF-16 index of the character under the point (relative to the
    // top left of the drawing rectangle of the given width), or none when
    // the point is beside every line or character.
    std::optional<size_t> characterIndexAtPoint(Point point, double rectWidth = 0) const;
    // The insertion point before the character at the UTF-16 index (the
    // text's length: after the last one) as a rectangle of no width and the
    // line's height, relative to the top left of the drawing rectangle of
    // the given width. Empty text gives an empty rectangle.
    Rect caretRectAt(size_t utf16Index, double rectWidth = 0) const;
    // The insertion point nearest the point (relative as above): in the
    // line at its height (the first or last beyond them), before or after
    // the character under it, whichever half it is in. Empty text gives 0.
    size_t caretIndexAtPoint(Point point, double rectWidth = 0) const;
    // The rectangles the characters of the UTF-16 range cover, a line
    // each, relative as above (a selection's look).
    std::vector<Rect> rectsForRange(TextRange range, double rectWidth = 0) const;

    // The size the text needs on one line (explicit line breaks still start
    // new lines).
    static Size sizeOfLine(const std::string& text, const Font& font);
    // The size the text needs wrapped within `constraint` (0 or less: no
    // limit on that side).
    static Size sizeOf(const std::string& text, const Font& font, Size constraint,
                       LineBreakMode mode = LineBreakMode::WordWrap, int numberOfLines = 0);
    static Size sizeOf(const AttributedString& text, Size constraint, LineBreakMode mode = LineBreakMode::WordWrap,
                       int numberOfLines = 0);

    // The size TextLayout(text, options).size() gives, kept by what decides
    // it (the text, its fonts and underlines, the limits and line breaking;
    // not colours or alignment), so that a list measuring its rows again at
    // each reload lays out only the rows it has not measured. The sizeOf
    // and sizeOfLine measurements go through it. What is kept is bounded by
    // a budget of bytes (keys and entries); the least recently asked go
    // first. Any thread may ask.
    static Size measure(const AttributedString& text, const TextLayoutOptions& options);
    struct KeptMeasurements {
        size_t count = 0;
        size_t bytes = 0;
        size_t laidOut = 0;  // the measurements not found kept, since the start
    };
    static KeptMeasurements keptMeasurements();
    // The budget, by default kMeasurementBudget; a smaller one drops the
    // oldest at once. 0 keeps nothing.
    static void setMeasurementBudget(size_t bytes);
    static constexpr size_t kMeasurementBudget = size_t{8} << 20;

private:
    // Where a line of a text laid out in pieces starts, from the left.
    double lineShift(size_t line) const;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qv
