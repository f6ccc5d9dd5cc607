#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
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
