/*
 * Lays out the entry panel once in the constructor and then keeps the counter, the placeholder and
 * the clear button in step with the text. An edit travels from the text view through the bridge to
 * textViewDidChange, which recounts, recolours and shows or hides the button. The clear button
 * takes its own path and resets the same parts by hand. The counter label is also state: isValid
 * reads the number back from it, so whatever writes to that label changes the verdict.
 */
#include "app/toolkit/InputTextView.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "app/core/CommonToolsMethods.h"
#include "platform/base/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Utf16.h"

namespace qv {

// The text view holds its delegate weakly, and the panel is not yet shared
// while it is being built: this small object answers for it.
class InputTextView::Bridge : public TextViewDelegate {
public:
    explicit Bridge(InputTextView* panel) : panel_(panel) {}
    // Called from the panel's destructor. The text view is handed out as a shared pointer and may
    // outlive the panel, so a late callback has to find null here rather than a dead panel.
    void detach() { panel_ = nullptr; }
    void textViewDidChange(TextView& textView) override {
        if (panel_) panel_->textViewDidChange(textView);
    }

private:
    InputTextView* panel_;
};

Color InputTextView::normalCountColor() { return Color::rgb255(135, 140, 146); }
Color InputTextView::overCountColor() { return Color::rgb255(245, 40, 1); }

// Widths come from the main screen and heights from the frame, so the frame's own width plays no
// part in the layout. The parts are created in order: the counter's frame is worked out from the
// background and the button, which have to exist by then.
InputTextView::InputTextView(const Rect& frame) : View(frame), bridge_(std::make_shared<Bridge>(this)) {
    const double W = Screen::mainScreen().bounds().width();
    const double H = frame.height();

    bgImageView_ = std::make_shared<ImageView>(Rect{0, 0, W, H});
    // The text view and the button are subviews of this view, so touches reach them only while it
    // accepts touches itself.
    bgImageView_->setUserInteractionEnabled(true);
    bgImageView_->setBackgroundColor(Color::whiteColor());
    addSubview(bgImageView_);
    const Size B = bgImageView_->frame().size;

    inputTextView_ = std::make_shared<TextView>(Rect{2, 0, W - 4, B.height - 11 - 18});
    inputTextView_->setScrollEnabled(true);
    inputTextView_->setBackgroundColor(Color::clearColor());
    inputTextView_->setFont(Font::systemFont(15));
    inputTextView_->setTextColor(Color::rgb255(32, 38, 38));
    inputTextView_->setDelegate(bridge_);
    bgImageView_->addSubview(inputTextView_);
    inputTextView_->becomeFirstResponder();

    placeHolderLabel_ = std::make_shared<Label>(Rect{9, 5, W - 11, 30});
    placeHolderLabel_->setFont(Font::systemFont(15));
    placeHolderLabel_->setBackgroundColor(Color::clearColor());
    placeHolderLabel_->setTextColor(Color::rgb255(118, 118, 118));
    placeHolderLabel_->setText(Bundle::main().localizedString("FeedbackDefaultText"));
    placeHolderLabel_->setLineBreakMode(LineBreakMode::CharWrap);
    placeHolderLabel_->setNumberOfLines(0);
    // The height of 30 above is only a start: the label is resized to what the localized text
    // needs when wrapped at the same width.
    Rect place = placeHolderLabel_->frame();
    place.size.height = CommonToolsMethods::sizeForString(placeHolderLabel_->text(), place.width(),
                                                          placeHolderLabel_->font(), LineBreakMode::CharWrap)
                            .height;
    placeHolderLabel_->setFrame(place);
    bgImageView_->addSubview(placeHolderLabel_);

    deleteButton_ = Button::buttonWithType(ButtonType::Custom);
    deleteButton_->setFrame({B.width - 11 - 18 - 10, B.height - 18 - 11 - 10, 36, 36});
    deleteButton_->setImage(Image::named("deleteBtn_down.png"), ControlStateNormal);
    deleteButton_->setAccessibilityLabel("清除");
    View* self = this;  // the button is a subview: it never outlives the panel
    deleteButton_->addAction(ControlEventTouchUpInside,
                             [self](Control& c) { static_cast<InputTextView*>(self)->deleteBtnPress(c); });
    deleteButton_->setHidden(true);
    bgImageView_->addSubview(deleteButton_);

    numLabel_ = std::make_shared<Label>(wideCounterFrame());
    numLabel_->setText(std::to_string(maxNum_));
    numLabel_->setFont(Font::systemFont(14));
    numLabel_->setTextColor(normalCountColor());
    numLabel_->setTextAlignment(TextAlignment::Right);
    bgImageView_->addSubview(numLabel_);
}

InputTextView::~InputTextView() { bridge_->detach(); }

// The counter is right-aligned, so its width decides where the digits end. On a background 320
// wide they end at 301 here, and at 283 in the narrow frame, which makes room for the button.
Rect InputTextView::wideCounterFrame() const {
    const Size B = bgImageView_->frame().size;
    return {0, deleteButton_->frame().y() + 8, B.width - 8 - 11, 18};
}

Rect InputTextView::narrowCounterFrame() const {
    const Size B = bgImageView_->frame().size;
    return {0, deleteButton_->frame().y() + 8, B.width - 8 - 11 - 18, 18};
}

void InputTextView::setMaxNum(int64_t maxNum) {
    maxNum_ = maxNum;
    numLabel_->setText(std::to_string(maxNum_));
}

// Undoes both halves of showDeleteBtn. The alpha goes back to 0 so that the next showing can fade
// in again.
void InputTextView::hideDeleteButton() {
    numLabel_->setFrame(wideCounterFrame());
    deleteButton_->setHidden(true);
    deleteButton_->setAlpha(0);
}

void InputTextView::textViewDidChange(TextView& textView) {
    // With a limit of 140, three Latin letters and one emoji take 3 + 2 units and leave 135. The
    // cast to a signed type lets the result go below zero: 142 units leave -2. The colour already
    // changes at exactly 0.
    const int64_t left = maxNum_ - static_cast<int64_t>(utf16UnitCount(textView.text()));
    numLabel_->setText(std::to_string(left));
    numLabel_->setTextColor(left <= 0 ? overCountColor() : normalCountColor());
    if (textView.text().empty()) {
        // A composition under way covers the placeholder.
        placeHolderLabel_->setHidden(!textView.markedText().empty());
        hideDeleteButton();
        return;
    }
    placeHolderLabel_->setHidden(true);
    deleteButton_->setImage(Image::named("deleteBtn_normal.png"), ControlStateNormal);
    showDeleteBtn();
}

void InputTextView::deleteBtnPress(Control&) {
    if (inputTextView_->text().empty()) return;
    numLabel_->setTextColor(normalCountColor());
    deleteAllText();
    hideDeleteButton();
}

// Sets the placeholder and counter directly instead of counting on a change callback. The
// counter's colour and the button are left to deleteBtnPress.
void InputTextView::deleteAllText() {
    inputTextView_->setText("");
    placeHolderLabel_->setHidden(false);
    numLabel_->setText(std::to_string(maxNum_));
}

void InputTextView::showDeleteBtn() {
    // The button stays hidden until the animation has finished, so this stops repeats only from
    // then on. A change within the 0.3 seconds starts a new animation.
    if (!deleteButton_->isHidden()) return;
    // The completion runs later, when the panel may be gone, so it holds only a weak reference.
    std::weak_ptr<View> weak = weak_from_this();
    const Rect narrow = narrowCounterFrame();
    View::animate(
        0.3,
        [this, narrow] {
            numLabel_->setFrame(narrow);
            deleteButton_->setAlpha(1.0);
        },
        [weak](bool finished) {
            // An animation cut short by the next change leaves the button to
            // the one that replaced it.
            if (!finished) return;
            if (auto self = std::static_pointer_cast<InputTextView>(weak.lock())) self->deleteButton_->setHidden(false);
        });
}

// Works from the number on display, not from the text. After setMaxNum that is the whole limit
// until the next edit; a counter of 0 or -2 gives false.
bool InputTextView::isValid() const {
    const std::string& counter = numLabel_->text();
    const long left = std::strtol(counter.c_str(), nullptr, 10);
    return left >= 1 && static_cast<int64_t>(utf16UnitCount(counter)) < maxNum_;
}

// Skips blanks from the start and returns true at the first thing that is not one. Two spaces, an
// ideographic space and "a" advance 1, 1 and 3 bytes and then give true; an empty text gives
// false.
bool InputTextView::isSpace(const std::string& text) {
    // Blanks and line breaks: ASCII white space, no-break space, the Unicode
    // spaces and line separators, and the ideographic space.
    static const char* const kWide[] = {"\u00A0", "\u2028", "\u2029", "\u3000", "\u2000", "\u2001",
                                        "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007",
                                        "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u0085"};
    for (size_t i = 0; i < text.size();) {
        // The cast matters: bytes of multi-byte characters may be negative as char, and
        // std::isspace is undefined for such values.
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        bool blank = false;
        for (const char* wide : kWide) {
            const size_t n = std::char_traits<char>::length(wide);
            // compare stops at the end of the text, so a sequence cut short there simply does not
            // match.
            if (text.compare(i, n, wide) == 0) {
                i += n;
                blank = true;
                break;
            }
        }
        if (!blank) return true;
    }
    return false;
}

}  // namespace qv
