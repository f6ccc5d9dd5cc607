#include <gtest/gtest.h>

#include "app/toolkit/InputTextView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "platform/ui/UiTestFixture.h"

namespace qv {
namespace {

class InputTextTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        panel = std::make_shared<InputTextView>(Rect{0, 64, 320, 200});
        window->addSubview(panel);
    }
    // The text as typing leaves it, with the change callback.
    void change(const std::string& text) {
        panel->inputTextView()->setText(text);
        panel->textViewDidChange(*panel->inputTextView());
    }
    std::string counter() const { return panel->numLabel()->text(); }
    std::shared_ptr<InputTextView> panel;
};

// The counter reads what is left, red from zero down, and validity needs one left.
TEST_F(InputTextTest, CounterAndValidity) {
    EXPECT_EQ(counter(), "140");
    EXPECT_TRUE(panel->isValid());
    struct {
        size_t length;
        std::string shown;
        bool red, valid;
    } cases[] = {{141, "-1", true, false}, {140, "0", true, false}, {139, "1", false, true}, {0, "140", false, true}};
    for (const auto& c : cases) {
        change(std::string(c.length, 'a'));
        EXPECT_EQ(counter(), c.shown) << c.length;
        EXPECT_EQ(panel->numLabel()->textColor() == InputTextView::overCountColor(), c.red) << c.length;
        EXPECT_EQ(panel->isValid(), c.valid) << c.length;
    }
    // A character beyond the basic plane counts two.
    change("😀");
    EXPECT_EQ(counter(), "138");
}

// Guards against a composition drawn over the placeholder: it hides the
// placeholder without counting (it is not typed yet), and the placeholder
// returns when the composition is dropped.
TEST_F(InputTextTest, ACompositionCoversThePlaceholder) {
    host->tap(*panel->inputTextView());
    ASSERT_TRUE(panel->inputTextView()->isFirstResponder());
    ASSERT_TRUE(host->composeText("nihao"));
    EXPECT_TRUE(panel->placeHolderLabel()->isHidden());
    EXPECT_EQ(counter(), "140");
    ASSERT_TRUE(host->composeText(""));
    EXPECT_FALSE(panel->placeHolderLabel()->isHidden());
}

// Typing on the keyboard reaches the counter and brings the clear button after its 0.3 s.
TEST_F(InputTextTest, TypingShowsTheClearButton) {
    host->tap(*panel->inputTextView());
    ASSERT_TRUE(panel->inputTextView()->isFirstResponder());
    ASSERT_TRUE(host->typeText("你好"));
    EXPECT_EQ(counter(), "138");
    EXPECT_TRUE(panel->placeHolderLabel()->isHidden());
    EXPECT_TRUE(panel->deleteButton()->isHidden());
    EXPECT_EQ(panel->deleteButton()->alpha(), 1.0);
    advance(0.2);
    // A change during the animation starts it again; the button shows when one completes.
    ASSERT_TRUE(host->typeText("!"));
    advance(0.35);
    EXPECT_FALSE(panel->deleteButton()->isHidden());
    EXPECT_EQ(panel->numLabel()->frame().width(), 320 - 8 - 11 - 18);
    EXPECT_EQ(panel->deleteButton()->imageForState(ControlStateNormal), Image::named("deleteBtn_normal.png"));
    // Clearing empties the text at once and goes back to the wide counter.
    panel->deleteButton()->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_EQ(panel->inputTextView()->text(), "");
    EXPECT_EQ(counter(), "140");
    EXPECT_FALSE(panel->placeHolderLabel()->isHidden());
    EXPECT_TRUE(panel->deleteButton()->isHidden());
    EXPECT_EQ(panel->numLabel()->frame().width(), 320 - 8 - 11);
}

// Clearing an empty panel changes nothing; a new limit shows until the next change.
TEST_F(InputTextTest, ClearOnEmptyAndNewLimit) {
    panel->numLabel()->setTextColor(InputTextView::overCountColor());
    panel->deleteBtnPress(*panel->deleteButton());
    EXPECT_EQ(panel->numLabel()->textColor(), InputTextView::overCountColor());
    change("abcde");
    panel->setMaxNum(20);
    EXPECT_EQ(counter(), "20");
    change("abcde");
    EXPECT_EQ(counter(), "15");
}

// Blank texts are told apart from texts with something in them.
TEST_F(InputTextTest, BlankTexts) {
    EXPECT_FALSE(InputTextView::isSpace("   \n"));
    EXPECT_FALSE(InputTextView::isSpace(""));
    EXPECT_FALSE(InputTextView::isSpace("\u3000\t"));
    EXPECT_TRUE(InputTextView::isSpace(" a "));
    EXPECT_TRUE(InputTextView::isSpace("\u3000好"));
}

}  // namespace
}  // namespace qv
