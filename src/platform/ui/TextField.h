#pragma once
// A one-line text field. A tap makes it the first responder (the keyboard
// comes up); typing goes through the delegate's shouldChangeCharacters
// (ranges in UTF-16 units, the caret stays at the end), then sends
// EditingChanged and posts kTextFieldTextDidChangeNotification. Setting the
// text from code sends neither. While editing, a blinking caret shows the
// insertion point, and an input method's composition shows there,
// underlined, until it is committed. The text draws in the text colour, the
// placeholder (while there is neither text nor composition) in its own.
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

    Rect textRectForBounds(const Rect& bounds) const;
    Rect clearButtonRectForBounds(const Rect& bounds) const;
    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    std::optional<std::string> displayedText() const override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;

private:
    void replace(TextRange range, const std::string& replacement);
    void textChangedByUser();
    void refreshClearButton();
    // What the field shows of the text (dots for secure entry) and the
    // layout that draws it with the composition, in the text rectangle.
    std::string shownText() const;
    TextLayout shownLayout(const Rect& textRect) const;
    // Puts the caret at the insertion point (the end), or hides it when not
    // editing.
    void placeCaret();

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
};

}  // namespace qv
