#pragma once
// A label that shows emoticon tokens "[/name]" as small images inline with
// the words, wraps over as many lines as its width needs and then resizes
// itself to fit. The pieces are subviews: a label per run of text on a
// line, an image view per emoticon. The emoticon table is the bundle's
// "QWLabel.plist" (image base name -> token).
#include <map>
#include <string>

#include "platform/ui/Label.h"

namespace qv {

class QWLabel : public Label {
public:
    using Label::Label;
    std::string className() const override { return "QWLabel"; }

    // Removes every subview and sets the frame: call before each text.
    void initLabelWithFrame(const Rect& frame);
    // Lays the text out and resizes: one line keeps the drawn width, more
    // lines keep the frame width; the height is the last line's top + 21.
    void setTextAndImage(const std::string& text);

    // The table, read once per process; while the file cannot be read, every
    // call tries again.
    static std::map<std::string, std::string> getFaceMap();
    // The first key (in table order) whose value is the token; empty when none.
    static std::string faceKeyForValue(const std::string& token, const std::map<std::string, std::string>& map);
    // The longest prefix of the text (in UTF-16 units, ending on a character
    // boundary) that fits the width in the label's font, by the rule: the
    // first prefix that is too wide, less one character.
    int getRightIndex(const std::string& text, double width) const;
    static int getRightIndex(const std::string& text, double width, const Font& font);

    void drawText(const std::string& text);
    void drawIcon(const std::string& token);

    int lineNum() const { return lineNum_; }
    int lineHeight() const { return lineHeight_; }

private:
    void newLine();
    void addTextPiece(const std::string& text);

    int lineNum_ = 1;
    int lineHeight_ = 0;
    float xIndex_ = 0;
    float yIndex_ = 0;
    float maxWidth_ = 0;
};

}  // namespace qv
