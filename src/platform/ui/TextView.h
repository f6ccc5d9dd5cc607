#pragma once
// A scrolling multi-line text editor. Typing goes through the delegate's
// shouldChangeTextInRange (UTF-16 ranges), then textViewDidChange and
// kTextViewTextDidChangeNotification; setting the text from code sends
// neither, and puts the caret at the end. The content grows with the text
// and a change made while editing scrolls to the caret. While editing, a
// blinking caret shows the insertion point, and an input method's
// composition shows there, underlined, until it is committed. The caret
// moves and selects as on a desktop (the keys, a click); typing, deleting
// and pasting replace the selection, which is drawn behind the text.
#include <memory>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextCaret.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Utf16.h"

namespace qv {

class TextView;

inline constexpr const char* kTextViewTextDidBeginEditingNotification = "TextViewTextDidBeginEditingNotification";
inline constexpr const char* kTextViewTextDidChangeNotification = "TextViewTextDidChangeNotification";
inline constexpr const char* kTextViewTextDidEndEditingNotification = "TextViewTextDidEndEditingNotification";

class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    virtual bool shouldChangeTextInRange(TextView&, TextRange /*range*/, const std::string& /*replacement*/) {
        return true;
    }
    virtual void textViewDidChange(TextView&) {}
};

class TextView : public ScrollView, public KeyInput {
public:
    // Space between the bounds and the text, by default 8 above and below,
    // 5 aside.
    static constexpr double kInsetVertical = 8;
    static constexpr double kPadding = 5;

    explicit TextView(const Rect& frame = {});
    ~TextView() override;
    std::string className() const override { return "TextView"; }

    // Also the scroll view's delegate.
    void setDelegate(std::weak_ptr<TextViewDelegate> delegate);
    std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    const EdgeInsets& textContainerInset() const { return inset_; }
    void setTextContainerInset(const EdgeInsets& inset);
    bool isEditable() const { return editable_; }
    void setEditable(bool on);
    KeyboardType keyboardType() const override { return keyboardType_; }
    void setKeyboardType(KeyboardType t) { keyboardType_ = t; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType t) { returnKeyType_ = t; }

    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const override { return editing_; }
    // Asked to take the keyboard before it was in a window (a screen
    // being built), it takes it as it comes into one.
    void didMoveToWindow() override;

    bool hasText() const override { return !text_.empty(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void setMarkedText(const std::string& text) override;
    std::string markedText() const override { return marked_; }
    Rect caretRectInWindow() const override;
    const TextCaret& caret() const { return *caret_; }
    void moveCaret(CaretMove move, bool extendSelection) override;
    void selectAll() override;
    void deleteForward() override;
    std::string selectedText() const override;
    void placeCaretAtPoint(Point windowPoint, bool extendSelection) override;
    // The selection (the caret where it is empty), in UTF-16 units.
    TextRange selectedRange() const { return caret_->selectedRange(); }

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    std::optional<std::string> displayedText() const override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;

private:
    void replace(TextRange range, const std::string& replacement);
    void replaceSelection(const std::string& replacement);
    // Scrolls as little as shows the caret's line.
    void scrollToCaret();
    // The insertion point nearest a point of the view (content coordinates).
    size_t caretIndexAt(Point point) const;
    void updateContentSize();
    // The height of the text and composition as laid out (a line when empty).
    double textHeight() const;
    TextLayoutOptions layoutOptions() const;
    // The text with its composition (underlined) as drawn.
    AttributedString shownText() const;
    // Puts the caret at the insertion point (after the composition), or
    // hides it when not editing.
    void placeCaret();
    // Where the caret stands, in the view's content (before the clamping
    // to the bounds).
    Rect caretRect() const;

    std::weak_ptr<TextViewDelegate> delegate_;
    std::string text_;
    Font font_ = Font::systemFont(12);
    Color textColor_ = Color::blackColor();
    TextAlignment alignment_ = TextAlignment::Left;
    KeyboardType keyboardType_ = KeyboardType::Default;
    ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
    bool editable_ = true;
    bool editing_ = false;
    bool editWhenInWindow_ = false;
    EdgeInsets inset_{kInsetVertical, kPadding, kInsetVertical, kPadding};
    std::string marked_;
    std::unique_ptr<TextCaret> caret_;
};

}  // namespace qv
