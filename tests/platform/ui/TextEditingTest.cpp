// Desktop editing of the text inputs: the caret's moves and the selection,
// typing, deleting and pasting over it, copy and cut, a click and a drag,
// Tab between inputs; positions in UTF-16 units that never fall inside a
// character as drawn.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextCaret.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "UiTestFixture.h"

namespace qv {
namespace {

using TextEditingTest = UiTestFixture;

// Either input, as the keyboard sees it.
struct Input {
    const char* name;
    std::function<std::shared_ptr<View>()> make;
    std::function<std::string(View&)> text;
    std::function<TextRange(View&)> selected;
};

std::vector<Input> inputs() {
    return {
        {"field",
         [] {
             return View::make<TextField>(Rect{10, 100, 300, 30});
         },
         [](View& v) { return static_cast<TextField&>(v).text(); },
         [](View& v) { return static_cast<TextField&>(v).selectedRange(); }},
        {"text view",
         [] {
             return View::make<TextView>(Rect{10, 100, 300, 120});
         },
         [](View& v) { return static_cast<TextView&>(v).text(); },
         [](View& v) { return static_cast<TextView&>(v).selectedRange(); }},
    };
}

// Guards the keys: arrows, Home and End move the caret where typing goes,
// Shift extends a selection that typing, Backspace and Delete replace, and
// no move or deletion stops inside a surrogate pair, a letter with its mark
// or an emoji sequence.
TEST_F(TextEditingTest, KeysMoveTheCaretAndEditTheSelection) {
    for (const Input& in : inputs()) {
        SCOPED_TRACE(in.name);
        auto view = in.make();
        window->addSubview(view);
        ASSERT_TRUE(view->becomeFirstResponder());
        host->typeText("abc你好");
        host->moveCaret(CaretMove::Left);
        host->moveCaret(CaretMove::Left);
        host->typeText("X");
        EXPECT_EQ(in.text(*view), "abcX你好");
        host->moveCaret(CaretMove::LineStart);
        host->typeText("<");
        host->moveCaret(CaretMove::LineEnd);
        host->typeText(">");
        EXPECT_EQ(in.text(*view), "<abcX你好>");
        // Shift: the two characters before the end selected, typed over.
        host->moveCaret(CaretMove::Left);
        host->moveCaret(CaretMove::Left, true);
        host->moveCaret(CaretMove::Left, true);
        EXPECT_EQ((in.selected(*view)), (TextRange{5, 2}));
        host->typeText("Y");
        EXPECT_EQ(in.text(*view), "<abcXY>");
        // Left without Shift ends a selection at its start.
        host->moveCaret(CaretMove::LineStart);
        host->moveCaret(CaretMove::Right, true);
        host->moveCaret(CaretMove::Right, true);
        host->moveCaret(CaretMove::Left);
        EXPECT_EQ((in.selected(*view)), (TextRange{0, 0}));
        host->deleteForward();
        EXPECT_EQ(in.text(*view), "abcXY>");
        // Select all, then Backspace: all of it goes, not one character.
        host->selectAll();
        host->deleteBackward();
        EXPECT_EQ(in.text(*view), "");

        // Characters as drawn: an emoji of two units, a letter and its
        // combining accent, a family joined by zero-width joiners.
        const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
        host->typeText("a\U0001F600e\u0301" + family + "b");
        host->moveCaret(CaretMove::Left);
        host->moveCaret(CaretMove::Left);
        const size_t beforeFamily = 1 + 2 + 2;
        EXPECT_EQ((in.selected(*view)), (TextRange{beforeFamily, 0}));
        host->moveCaret(CaretMove::Left);
        EXPECT_EQ((in.selected(*view)), (TextRange{3, 0})) << "before the accented e, not between it and its mark";
        host->deleteBackward();
        EXPECT_EQ(in.text(*view), "ae\u0301" + family + "b") << "the emoji goes whole";
        host->deleteForward();
        EXPECT_EQ(in.text(*view), "a" + family + "b");
        host->moveCaret(CaretMove::Right);
        host->deleteBackward();
        EXPECT_EQ(in.text(*view), "ab");
        ASSERT_TRUE(view->resignFirstResponder());
        view->removeFromSuperview();
    }
}

// Guards the clipboard's side of the inputs: a copy and a cut give the
// selection (a cut deletes it), a paste replaces it as one change through
// the delegate, a number pad takes only the digits of what is pasted, a
// one-line field turns line breaks into spaces, and a secret is not copied.
TEST_F(TextEditingTest, CopyCutAndPaste) {
    class Delegate : public TextFieldDelegate {
    public:
        std::vector<std::string> changes;
        bool shouldChangeCharactersInRange(TextField&, TextRange r, const std::string& s) override {
            changes.push_back(std::to_string(r.location) + "," + std::to_string(r.length) + " " + s);
            return true;
        }
    };
    auto delegate = std::make_shared<Delegate>();
    auto field = View::make<TextField>(Rect{10, 100, 300, 30});
    field->setDelegate(delegate);
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(host->copySelection(), std::nullopt) << "nothing selected";
    host->typeText("你好世界");
    host->moveCaret(CaretMove::LineStart);
    host->moveCaret(CaretMove::Right, true);
    host->moveCaret(CaretMove::Right, true);
    EXPECT_EQ(host->copySelection(), "你好");
    EXPECT_EQ(field->text(), "你好世界");
    EXPECT_EQ(host->cutSelection(), "你好");
    EXPECT_EQ(field->text(), "世界");
    delegate->changes.clear();
    host->moveCaret(CaretMove::LineEnd);
    ASSERT_TRUE(host->paste("一\r\n二\n三"));
    EXPECT_EQ(field->text(), "世界一 二 三");
    EXPECT_EQ(delegate->changes, (std::vector<std::string>{"2,0 一 二 三"})) << "one change";

    struct Case {
        KeyboardType keyboard;
        const char* pasted;
        const char* shown;
    } cases[] = {
        {KeyboardType::NumberPad, "138 0013-8000", "13800138000"},
        {KeyboardType::NumberPad, "+86 (138) 0013 8000\n", "8613800138000"},
        {KeyboardType::NumberPad, "电话：１３８", ""},  // full-width digits are not the pad's
        {KeyboardType::PhonePad, "+86 138*#", "+86138*#"},
        {KeyboardType::Default,
         "a\tb\x01"
         "c",
         "a\tbc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pasted);
        auto pad = View::make<TextField>(Rect{10, 150, 300, 30});
        pad->setKeyboardType(c.keyboard);
        window->addSubview(pad);
        ASSERT_TRUE(pad->becomeFirstResponder());
        EXPECT_EQ(host->paste(c.pasted), std::string(c.shown) != "");
        EXPECT_EQ(pad->text(), c.shown);
        pad->resignFirstResponder();
        pad->removeFromSuperview();
    }

    auto secret = View::make<TextField>(Rect{10, 200, 300, 30});
    secret->setSecureTextEntry(true);
    window->addSubview(secret);
    ASSERT_TRUE(secret->becomeFirstResponder());
    host->typeText("hidden");
    host->selectAll();
    EXPECT_EQ(host->copySelection(), std::nullopt);
    EXPECT_EQ(host->cutSelection(), std::nullopt);
    EXPECT_EQ(secret->text(), "hidden") << "a cut that copies nothing deletes nothing";

    // A text view keeps the pasted line breaks.
    auto view = View::make<TextView>(Rect{10, 250, 300, 120});
    window->addSubview(view);
    ASSERT_TRUE(view->becomeFirstResponder());
    ASSERT_TRUE(host->paste("一\r\n二"));
    EXPECT_EQ(view->text(), "一\n二");
}

// Guards the pointer: a click in the field that has the keyboard puts the
// caret at the nearer edge of the character under it (beyond the text: at
// its end), a drag selects, the selection is drawn behind the text, and a
// middle click pastes where it falls.
TEST_F(TextEditingTest, AClickPlacesTheCaretAndADragSelects) {
    auto field = View::make<TextField>(Rect{10, 100, 300, 30});
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    host->typeText("中文输入法");
    const double glyph = TextLayout::sizeOfLine("中", field->font()).width;
    const double y = 115;
    host->tap({10 + glyph * 1.2, y});
    EXPECT_EQ(field->selectedRange(), (TextRange{1, 0}));
    host->tap({10 + glyph * 1.8, y});
    EXPECT_EQ(field->selectedRange(), (TextRange{2, 0}));
    host->tap({290, y});
    EXPECT_EQ(field->selectedRange(), (TextRange{5, 0}));
    host->touchDown({10 + glyph * 0.9, y});
    host->touchMove({10 + glyph * 2.5, y});
    host->touchMove({10 + glyph * 3.1, y});
    host->touchUp({10 + glyph * 3.1, y});
    EXPECT_EQ(field->selectedRange(), (TextRange{1, 2}));
    EXPECT_EQ(host->copySelection(), "文输");
    // Drawn: the selection's tint behind the selected characters, none
    // behind the others.
    auto picture = Renderer::render(*window);
    ASSERT_TRUE(picture);
    // Somewhere across the character's middle row, the tint shows between
    // its strokes.
    auto tinted = [&](double x) {
        for (double at = x; at < x + glyph * 0.5; at += 0.5) {
            const Color c = picture->pixelAt(static_cast<int>(at * 2), static_cast<int>(y * 2));
            if (c.blue > c.red + 0.1) return true;
        }
        return false;
    };
    EXPECT_TRUE(tinted(10 + glyph * 1.25));
    EXPECT_FALSE(tinted(10 + glyph * 3.25));
    // A middle click pastes at its place.
    ASSERT_TRUE(host->pasteAtPoint({10 + glyph * 0.1, y}, "新"));
    EXPECT_EQ(field->text(), "新中文输入法");
}

// Guards Tab: the keyboard goes round the inputs of the front screen in
// reading order (a row left to right, rows top to bottom), Shift+Tab back;
// hidden inputs, disabled ones and those covered by a screen in front are
// passed over.
TEST_F(TextEditingTest, TabGoesRoundTheInputsInReadingOrder) {
    auto below = View::make<TextView>(Rect{10, 300, 300, 80});
    auto right = View::make<TextField>(Rect{170, 100, 140, 30});
    auto left = View::make<TextField>(Rect{10, 102, 140, 30});
    auto hidden = View::make<TextField>(Rect{10, 200, 300, 30});
    hidden->setHidden(true);
    auto disabled = View::make<TextField>(Rect{10, 240, 300, 30});
    disabled->setEnabled(false);
    for (auto v : std::vector<std::shared_ptr<View>>{below, right, left, hidden, disabled}) window->addSubview(v);
    EXPECT_TRUE(host->focusNextInput());
    EXPECT_TRUE(left->isFirstResponder());
    EXPECT_TRUE(host->focusNextInput());
    EXPECT_TRUE(right->isFirstResponder());
    EXPECT_TRUE(host->focusNextInput());
    EXPECT_TRUE(below->isFirstResponder());
    EXPECT_TRUE(host->focusNextInput());
    EXPECT_TRUE(left->isFirstResponder()) << "round to the first";
    EXPECT_TRUE(host->focusNextInput(true));
    EXPECT_TRUE(below->isFirstResponder());
    host->typeText("x");
    EXPECT_EQ(below->text(), "x");
    // A sheet over the lower half: only the inputs above it are reached.
    auto sheet = View::make<View>(Rect{0, 250, 320, 318});
    sheet->setBackgroundColor(Color::whiteColor());
    window->addSubview(sheet);
    EXPECT_TRUE(host->focusNextInput());
    EXPECT_TRUE(left->isFirstResponder());
    EXPECT_TRUE(host->focusNextInput());
    EXPECT_TRUE(host->focusNextInput());
    EXPECT_TRUE(left->isFirstResponder());
}

// Guards a long text in a field: the caret moved to its start scrolls the
// text so that the caret and the first character show.
TEST_F(TextEditingTest, AFieldScrollsToItsCaret) {
    auto field = View::make<TextField>(Rect{10, 100, 100, 30});
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    host->typeText("一二三四五六七八九十一二三四五六七八九十");
    window->layoutIfNeeded();
    const Rect atEnd = field->caret().insertionPoint();
    EXPECT_LE(atEnd.x(), 100);
    EXPECT_GT(atEnd.x(), 80);
    host->moveCaret(CaretMove::LineStart);
    window->layoutIfNeeded();
    EXPECT_LT(field->caret().insertionPoint().x(), 3);
    host->typeText("零");
    EXPECT_EQ(field->text().rfind("零一二", 0), 0u);
}

}  // namespace
}  // namespace qv
