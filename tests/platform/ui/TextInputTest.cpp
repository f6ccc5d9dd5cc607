#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "UiTestFixture.h"

namespace qv {
namespace {

struct Posted {
    std::string name;
    Rect begin{}, end{};
    double duration = 0;
    int curve = 0;
};

class KeyboardLog {
public:
    KeyboardLog() {
        for (const char* n :
             {kKeyboardWillShowNotification, kKeyboardDidShowNotification, kKeyboardWillHideNotification,
              kKeyboardDidHideNotification, kKeyboardWillChangeFrameNotification})
            tokens.push_back(NotificationCenter::defaultCenter().addObserver(n, [this](const Notification& n) {
                Posted p{n.name};
                p.begin = std::any_cast<Rect>(n.userInfo.at(kKeyboardFrameBeginUserInfoKey));
                p.end = std::any_cast<Rect>(n.userInfo.at(kKeyboardFrameEndUserInfoKey));
                p.duration = std::any_cast<double>(n.userInfo.at(kKeyboardAnimationDurationUserInfoKey));
                p.curve = std::any_cast<int>(n.userInfo.at(kKeyboardAnimationCurveUserInfoKey));
                posted.push_back(p);
            }));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& p : posted) out.push_back(p.name);
        return out;
    }
    std::vector<Posted> posted;
    std::vector<ObserverToken> tokens;
};

class FieldDelegate : public TextFieldDelegate {
public:
    std::vector<std::string> log;
    size_t maxUnits = 100;
    bool shouldChangeCharactersInRange(TextField& f, TextRange r, const std::string& s) override {
        log.push_back("change " + std::to_string(r.location) + "," + std::to_string(r.length) + " " + s);
        return utf16UnitCount(f.text()) - r.length + utf16UnitCount(s) <= maxUnits;
    }
    bool textFieldShouldReturn(TextField& f) override {
        log.push_back("return");
        f.resignFirstResponder();
        return true;
    }
    void textFieldDidEndEditing(TextField&) override { log.push_back("end"); }
};

using TextInputTest = UiTestFixture;

// Guards what screens move their views by: the keyboard's notifications
// carry its end frame (216 high at the bottom), 0.25 s and curve 7, and a
// switch between two fields does not hide it.
TEST_F(TextInputTest, KeyboardNotificationsCarryFrameAndDuration) {
    KeyboardLog log;
    auto a = View::make<TextField>(Rect{10, 100, 300, 30});
    auto b = View::make<TextField>(Rect{10, 150, 300, 30});
    window->addSubview(a);
    window->addSubview(b);
    host->tap(*a);
    EXPECT_TRUE(a->isFirstResponder());
    ASSERT_EQ(log.names(),
              (std::vector<std::string>{kKeyboardWillChangeFrameNotification, kKeyboardWillShowNotification}));
    const Posted& show = log.posted[1];
    EXPECT_EQ(show.end, (Rect{0, 568 - 216, 320, 216}));
    EXPECT_EQ(show.begin, (Rect{0, 568, 320, 216}));
    EXPECT_DOUBLE_EQ(show.duration, 0.25);
    EXPECT_EQ(show.curve, 7);
    advance(0.25);
    EXPECT_EQ(log.names().back(), kKeyboardDidShowNotification);

    log.posted.clear();
    host->tap(*b);
    EXPECT_FALSE(a->isFirstResponder());
    EXPECT_TRUE(b->isFirstResponder());
    for (auto& n : log.names()) EXPECT_NE(n, kKeyboardWillHideNotification);

    log.posted.clear();
    EXPECT_TRUE(window->endEditing(true));
    EXPECT_FALSE(Keyboard::isVisible());
    ASSERT_EQ(log.names(),
              (std::vector<std::string>{kKeyboardWillChangeFrameNotification, kKeyboardWillHideNotification}));
    EXPECT_EQ(log.posted[1].end, (Rect{0, 568, 320, 216}));
    EXPECT_FALSE(host->typeText("x"));
}

// Guards typing: the delegate sees UTF-16 ranges and can refuse a change,
// EditingChanged follows each accepted change, and return reaches the
// delegate.
TEST_F(TextInputTest, TextFieldTypingThroughTheDelegate) {
    auto field = View::make<TextField>(Rect{10, 100, 300, 30});
    auto delegate = std::make_shared<FieldDelegate>();
    delegate->maxUnits = 4;
    field->setDelegate(delegate);
    int changed = 0;
    field->addAction(ControlEventEditingChanged, [&](Control&) { ++changed; });
    window->addSubview(field);
    EXPECT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(host->typeText("a😀好x"));
    EXPECT_EQ(field->text(), "a😀好");  // "x" would make five units
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(delegate->log[1], "change 1,0 😀");
    EXPECT_EQ(delegate->log[2], "change 3,0 好");
    host->deleteBackward();
    host->deleteBackward();
    EXPECT_EQ(field->text(), "a");
    EXPECT_EQ(delegate->log.back(), "change 1,2 ");
    host->pressReturn();
    EXPECT_EQ(delegate->log.back(), "end");
    EXPECT_FALSE(field->isFirstResponder());
}

// Guards the clear button, the placeholder as the shown text and number pads.
TEST_F(TextInputTest, ClearButtonPlaceholderAndNumberPad) {
    auto field = View::make<TextField>(Rect{10, 100, 300, 30});
    field->setPlaceholder("请输入手机号");
    field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    field->setKeyboardType(KeyboardType::NumberPad);
    window->addSubview(field);
    EXPECT_EQ(host->findViewsByText("请输入手机号").size(), 1u);
    host->tap(*field);
    host->typeText("13a8-00");
    EXPECT_EQ(field->text(), "13800");
    ASSERT_FALSE(field->clearButton()->isHidden());
    int changed = 0;
    field->addAction(ControlEventEditingChanged, [&](Control&) { ++changed; });
    host->tap(*field->clearButton());
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(field->clearButton()->isHidden());
    field->setEnabled(false);
    field->resignFirstResponder();
    host->tap(*field);
    EXPECT_FALSE(field->isFirstResponder());
}

class ViewDelegate : public TextViewDelegate {
public:
    int changes = 0;
    void textViewDidChange(TextView&) override { ++changes; }
};

// Guards the text view: did-change per edit, the content grows with the
// text and the end stays in view.
TEST_F(TextInputTest, TextViewChangesAndScrolls) {
    auto view = View::make<TextView>(Rect{0, 100, 320, 80});
    auto delegate = std::make_shared<ViewDelegate>();
    view->setDelegate(delegate);
    view->setFont(Font::systemFont(15));
    window->addSubview(view);
    host->tap({160, 120});
    ASSERT_TRUE(view->isFirstResponder());
    host->typeText("第一行\n第二行\n第三行\n第四行\n第五行");
    EXPECT_EQ(delegate->changes, 19);
    EXPECT_GT(view->contentSize().height, 80);
    EXPECT_DOUBLE_EQ(view->contentOffset().y, view->maximumContentOffset().y);
    view->setText("");
    EXPECT_EQ(delegate->changes, 19);
}

// Pixels of the window's picture (scale 2) inside a rectangle of points for
// which the test holds.
int countPixels(const Image& picture, const Rect& points, const std::function<bool(const Color&)>& test) {
    int n = 0;
    for (int y = static_cast<int>(points.minY() * 2); y < static_cast<int>(points.maxY() * 2); ++y)
        for (int x = static_cast<int>(points.minX() * 2); x < static_cast<int>(points.maxX() * 2); ++x)
            n += test(picture.pixelAt(x, y));
    return n;
}

bool near(const Color& a, const Color& b) {
    return std::fabs(a.red - b.red) + std::fabs(a.green - b.green) + std::fabs(a.blue - b.blue) < 0.3;
}

// Guards the caret: a focused field or text view shows it where typing
// goes (after the text, on the text's line, by the alignment), in the text
// colour; it blinks by the damage of its own bar only, stays steady while
// typing, and goes with the keyboard (no blink left running).
TEST_F(TextInputTest, CaretShowsWhereTypingGoesAndBlinksByItsOwnDamage) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<View>()> make;
        const TextCaret& (*caret)(View&);
        double emptyX;  // where the caret stands in an empty input (the input's coordinates)
    };
    auto fieldCaret = [](View& v) -> const TextCaret& { return static_cast<TextField&>(v).caret(); };
    auto viewCaret = [](View& v) -> const TextCaret& { return static_cast<TextView&>(v).caret(); };
    const Case cases[] = {
        {"left field",
         [] {
             return View::make<TextField>(Rect{10, 100, 300, 30});
         },
         fieldCaret, 1},
        {"centred field",
         [] {
             auto f = View::make<TextField>(Rect{10, 100, 300, 30});
             f->setTextAlignment(TextAlignment::Center);
             return f;
         },
         fieldCaret, 150},
        {"text view",
         [] {
             return View::make<TextView>(Rect{10, 100, 300, 120});
         },
         viewCaret, TextView::kPadding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto input = c.make();
        window->addSubview(input);
        const TextCaret& caret = c.caret(*input);
        EXPECT_FALSE(caret.isActive()) << "no caret before the input has the keyboard";
        ASSERT_TRUE(input->becomeFirstResponder());
        window->layoutIfNeeded();
        ASSERT_TRUE(caret.isActive());
        EXPECT_FALSE(caret.bar()->isHidden());
        EXPECT_NEAR(caret.insertionPoint().x(), c.emptyX, 1.01);
        const Rect empty = caret.insertionPoint();

        host->typeText("你好");
        window->layoutIfNeeded();
        const Rect typed = caret.insertionPoint();
        EXPECT_GT(typed.x(), empty.x() + 10) << "after the text";
        EXPECT_NEAR(typed.y(), empty.y(), 0.5);
        host->typeText("\n再见");
        window->layoutIfNeeded();
        if (dynamic_cast<TextView*>(input.get())) {
            EXPECT_GT(caret.insertionPoint().y(), typed.y() + 5) << "next line";
        }

        // It blinks: each half of the blink damages the bar and nothing else.
        window->takeDamage();
        const Rect bar = caret.bar()->convertRectTo(caret.bar()->bounds(), nullptr);
        for (bool hidden : {true, false, true}) {
            advance(TextCaret::kBlinkInterval);
            EXPECT_EQ(caret.bar()->isHidden(), hidden);
            const auto damage = window->takeDamage();
            ASSERT_FALSE(damage.empty());
            for (const Rect& d : damage)
                EXPECT_EQ(bar.insetBy(-1, -1).unionWith(d), bar.insetBy(-1, -1))
                    << "damage beside the caret: " << d.width() << "x" << d.height();
        }
        // Typing shows it steadily again.
        host->typeText("a");
        EXPECT_FALSE(caret.bar()->isHidden());

        ASSERT_TRUE(input->resignFirstResponder());
        EXPECT_FALSE(caret.isActive());
        EXPECT_TRUE(caret.bar()->isHidden());
        window->takeDamage();
        advance(3 * TextCaret::kBlinkInterval);
        EXPECT_FALSE(window->hasDamage()) << "a blink left running";
        input->removeFromSuperview();
    }
}

// Guards the inks: the typed text draws in the field's text colour, the
// placeholder in its own, and the caret in the text colour; none in the
// other's.
TEST_F(TextInputTest, TextPlaceholderAndCaretDrawInTheirOwnColours) {
    const Color ink = Color::rgb255(200, 0, 0), hint = Color::rgb255(0, 0, 200);
    auto field = View::make<TextField>(Rect{10, 100, 300, 30});
    field->setTextColor(ink);
    field->setPlaceholderColor(hint);
    field->setPlaceholder("请输入手机号");
    window->addSubview(field);
    const Rect area = field->frame();
    auto inks = [&](const char* when, bool inkShown, bool hintShown) {
        SCOPED_TRACE(when);
        window->layoutIfNeeded();
        auto picture = Renderer::render(*window);
        ASSERT_TRUE(picture);
        EXPECT_EQ(countPixels(*picture, area, [&](const Color& c) { return near(c, ink); }) > 0, inkShown);
        EXPECT_EQ(countPixels(*picture, area, [&](const Color& c) { return near(c, hint); }) > 0, hintShown);
    };
    inks("the placeholder", false, true);
    ASSERT_TRUE(field->becomeFirstResponder());
    inks("the placeholder and the caret", true, true);
    host->typeText("138");
    inks("the typed number and the caret", true, false);
    field->resignFirstResponder();
    inks("the typed number", true, false);
    auto picture = Renderer::render(*window);
    const Rect caretless = field->caret().insertionPoint();
    EXPECT_EQ(countPixels(*picture, field->convertRectTo({caretless.x(), 0, 1, 30}, nullptr),
                          [&](const Color& c) { return near(c, ink); }),
              0)
        << "the caret left behind";
}

// Guards an input method's composition: it shows in the input after the
// text and is not part of the text; the caret follows it; the
// committed text takes its place; an input that takes digits only shows
// none; one that lets go of the keyboard drops it.
TEST_F(TextInputTest, CompositionShowsUntilTheCommittedTextTakesItsPlace) {
    auto field = View::make<TextField>(Rect{10, 100, 300, 30});
    auto view = View::make<TextView>(Rect{10, 200, 300, 120});
    window->addSubview(field);
    window->addSubview(view);
    for (KeyInput* input : std::initializer_list<KeyInput*>{field.get(), view.get()}) {
        View& v = dynamic_cast<View&>(*input);
        SCOPED_TRACE(v.className());
        ASSERT_TRUE(v.becomeFirstResponder());
        host->typeText("ab");
        window->layoutIfNeeded();
        const double afterText = input->caretRectInWindow().x();
        EXPECT_TRUE(host->composeText("zhong"));
        window->layoutIfNeeded();
        EXPECT_EQ(input->markedText(), "zhong");
        EXPECT_EQ(v.displayedText(), std::optional<std::string>("abzhong"));
        EXPECT_GT(input->caretRectInWindow().x(), afterText + 20) << "the caret after the composition";
        EXPECT_TRUE(host->composeText("中文"));
        host->typeText("中文");
        window->layoutIfNeeded();
        EXPECT_EQ(input->markedText(), "");
        EXPECT_EQ(v.displayedText(), std::optional<std::string>("ab中文"));
        // Letting go of the keyboard drops a composition left uncommitted.
        host->composeText("wen");
        ASSERT_TRUE(v.resignFirstResponder());
        EXPECT_EQ(input->markedText(), "");
        EXPECT_EQ(v.displayedText(), std::optional<std::string>("ab中文"));
    }
    EXPECT_EQ(field->text(), "ab中文");
    EXPECT_EQ(view->text(), "ab中文");

    field->setKeyboardType(KeyboardType::NumberPad);
    field->setText("");
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(host->composeText("yi"));
    EXPECT_EQ(field->markedText(), "");
    ASSERT_TRUE(field->resignFirstResponder());
    EXPECT_FALSE(host->composeText("yi")) << "nothing has the keyboard";
}

class BarDelegate : public SearchBarDelegate {
public:
    std::vector<std::string> log;
    void searchBarTextDidChange(SearchBar&, const std::string& t) override { log.push_back("change " + t); }
    void searchBarSearchButtonClicked(SearchBar& b) override { log.push_back("search " + b.text()); }
    void searchBarCancelButtonClicked(SearchBar&) override { log.push_back("cancel"); }
};

// Guards the search bar's events: changes, the search key and "取消".
TEST_F(TextInputTest, SearchBarEvents) {
    auto bar = View::make<SearchBar>(Rect{0, 20, 320, 44});
    auto delegate = std::make_shared<BarDelegate>();
    bar->setDelegate(delegate);
    bar->setShowsCancelButton(true);
    window->addSubview(bar);
    host->tap({100, 42});
    host->typeText("猫\n");
    auto cancel = host->findViewsByText("取消");
    ASSERT_FALSE(cancel.empty());
    host->tap(*cancel[0]);
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"change 猫", "search 猫", "cancel"}));
}

}  // namespace
}  // namespace qv
