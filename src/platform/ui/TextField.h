#pragma once
// A one-line text field. A tap makes it the first responder (the keyboard
// comes up); typing goes through the delegate's shouldChangeCharacters
// (ranges in UTF-16 units), then sends EditingChanged and posts
// kTextFieldTextDidChangeNotification. Setting the text from code sends
// neither, and puts the caret at the end. While editing, a blinking caret
// shows the insertion point, and an input method's composition shows there,
// underlined, until it is committed. The caret moves and selects as on a
// desktop (the keys, a click, a drag); typing, deleting and pasting replace
// the selection, which is drawn behind the text; a text wider than the
// field scrolls to keep the caret in sight. The text draws in the text
// colour, the placeholder (while there is neither text nor composition) in
// its own.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextCaret.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Utf16.h"

namespace qv {

class Button;
class TextField;

inline constexpr const char* kTextFieldTextDidBeginEditingNotification = "TextFieldTextDidBeginEditingNotification";
inline constexpr const char* kTextFieldTextDidChangeNotification = "TextFieldTextDidChangeNotification";
inline constexpr const char* kTextFieldTextDidEndEditingNotification = "TextFieldTextDidEndEditingNotification";

enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class TextBorderStyle { None, Line, Bezel, RoundedRect };

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    virtual bool shouldChangeCharactersInRange(TextField&, TextRange /*range*/, const std::string& /*replacement*/) {
        return true;
    }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

class TextField : public Control, public KeyInput {
public:
    explicit TextField(const Rect& frame = {});
    ~TextField() override;
    std::string className() const override { return "TextField"; }

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    std::optional<Color> placeholderColor() const { return placeholderColor_; }
    void setPlaceholderColor(std::optional<Color> color) {
        placeholderColor_ = std::move(color);
        setNeedsDisplay();
    }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    TextBorderStyle borderStyle() const { return border_; }
    void setBorderStyle(TextBorderStyle s);
    TextFieldViewMode clearButtonMode() const { return clearMode_; }
    void setClearButtonMode(TextFieldViewMode mode);
    KeyboardType keyboardType() const override { return keyboardType_; }
    void setKeyboardType(KeyboardType t) { keyboardType_ = t; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType t) { returnKeyType_ = t; }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool on);
    bool clearsOnBeginEditing() const { return clearsOnBegin_; }
    void setClearsOnBeginEditing(bool on) { clearsOnBegin_ = on; }

    void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }

    bool isEditing() const { return editing_; }
    // The clear button, shown by the mode while there is text.
    std::shared_ptr<Button> clearButton() const { return clearButton_; }

    // First responder: needs a window, an enabled field and the delegate's yes.
    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const override { return editing_; }
    // Asked to take the keyboard before it was in a window (a screen
    // being built), it takes it as it comes into one.
    void didMoveToWindow() override;

    // Typing (the keyboard's side).
    bool hasText() const override { return !text_.empty(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void returnKeyPressed() override;
    void setMarkedText(const std::string& text) override;
    std::string markedText() const override { return marked_; }
    Rect caretRectInWindow() const override;
    const TextCaret& caret() const { return *caret_; }
    void moveCaret(CaretMove move, bool extendSelection) override;
    void selectAll() override;
    void deleteForward() override;
    std::string selectedText() const override;
    void placeCaretAtPoint(Point windowPoint, bool extendSelection) override;
    bool isSingleLine() const override { return true; }
    // The selection (the caret where it is empty), in UTF-16 units; a
    // range beyond the text is cut to it.
    TextRange selectedRange() const { return caret_->selectedRange(); }
    void setSelectedRange(TextRange range);

    Rect textRectForBounds(const Rect& bounds) const;
    Rect clearButtonRectForBounds(const Rect& bounds) const;
    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    std::optional<std::string> displayedText() const override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;

private:
    // True when the delegate let the change be made; the caret then stands
    // after the replacement.
    bool replace(TextRange range, const std::string& replacement);
    void replaceSelection(const std::string& replacement);
    void textChangedByUser();
    void refreshClearButton();
    // What the field shows of the text (dots for secure entry) and the
    // layout that draws it with the composition, in the text rectangle.
    std::string shownText() const;
    TextLayout shownLayout(const Rect& textRect) const;
    // Where the shown layout's left edge goes in the text rectangle: by the
    // alignment, or scrolled while editing a text wider than it.
    double shownOriginX(const TextLayout& layout, const Rect& textRect) const;
    // Puts the caret at the insertion point (after the composition),
    // scrolling the text to show it, or hides it when not editing.
    void placeCaret();
    // The insertion point nearest a point of the field.
    size_t caretIndexAt(Point point) const;

    std::string text_;
    std::string placeholder_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::blackColor();
    std::optional<Color> placeholderColor_;
    TextAlignment alignment_ = TextAlignment::Left;
    TextBorderStyle border_ = TextBorderStyle::None;
    TextFieldViewMode clearMode_ = TextFieldViewMode::Never;
    KeyboardType keyboardType_ = KeyboardType::Default;
    ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
    bool secure_ = false;
    bool clearsOnBegin_ = false;
    bool editing_ = false;
    bool editWhenInWindow_ = false;
    std::weak_ptr<TextFieldDelegate> delegate_;
    std::shared_ptr<Button> clearButton_;
    std::string marked_;
    std::unique_ptr<TextCaret> caret_;
    // How far a text wider than the field is scrolled left while editing.
    double scrollX_ = 0;
    // A press that moves the caret (the field had the keyboard) selects
    // as it is dragged.
    bool selecting_ = false;
};

}  // namespace qv
