#pragma once
// The multi-line text entry panel: a live counter of the characters left
// (UTF-16 units, so a character beyond the basic plane counts 2), a
// placeholder and a clear-all button. Typing past the limit is allowed: the
// counter goes to zero and below and turns red, and the owner decides
// (isValid, isSpace).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace qv {

class Button;
class Control;
class ImageView;
class Label;
class TextView;

// Declares nothing; kept for owners that hand themselves over.
class InputTextViewDelegate {
public:
    virtual ~InputTextViewDelegate() = default;
};

class InputTextView : public View {
public:
    static constexpr int64_t kDefaultMaxNum = 140;

    explicit InputTextView(const Rect& frame);
    ~InputTextView() override;
    std::string className() const override { return "InputTextView"; }

    const std::shared_ptr<TextView>& inputTextView() const { return inputTextView_; }
    const std::shared_ptr<Label>& placeHolderLabel() const { return placeHolderLabel_; }
    const std::shared_ptr<Label>& numLabel() const { return numLabel_; }
    const std::shared_ptr<Button>& deleteButton() const { return deleteButton_; }
    int64_t maxNum() const { return maxNum_; }
    // Stores the limit and shows it as the counter (until the next change).
    void setMaxNum(int64_t maxNum);
    void setDelegate(std::weak_ptr<InputTextViewDelegate> d) { delegate_ = std::move(d); }

    // The text view's change callback.
    void textViewDidChange(TextView& textView);
    void deleteBtnPress(Control& sender);
    void deleteAllText();
    void showDeleteBtn();
    // True when at least one character is left (an empty text included).
    bool isValid() const;
    // True when the text holds something besides blanks and line breaks.
    static bool isSpace(const std::string& text);

    static Color normalCountColor();
    static Color overCountColor();

private:
    class Bridge;
    Rect wideCounterFrame() const;
    Rect narrowCounterFrame() const;
    void hideDeleteButton();

    std::shared_ptr<ImageView> bgImageView_;
    std::shared_ptr<TextView> inputTextView_;
    std::shared_ptr<Label> placeHolderLabel_;
    std::shared_ptr<Label> numLabel_;
    std::shared_ptr<Button> deleteButton_;
    std::shared_ptr<Bridge> bridge_;
    std::weak_ptr<InputTextViewDelegate> delegate_;
    int64_t maxNum_ = kDefaultMaxNum;
};

}  // namespace qv
