// The text input screen in its four kinds against the service stand-in:
// which texts are refused with which toast, what each kind sends, and what
// a confirmed diary name hands back.
#include <gtest/gtest.h>

#include "app/personal/FeedBackViewController.h"
#include "app/toolkit/InputTextView.h"
#include "PersonalScreenFixture.h"
#include "support/Contrast.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace qv {
namespace {

std::string repeat(const std::string& unit, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += unit;
    return s;
}

class NameReceiver : public FeedBackViewControllerDelegate {
public:
    void commitFeedBackWithContent(const std::string& content) override { committed.push_back(content); }
    std::vector<std::string> committed;
};

class FeedBackTest : public PersonalScreenTest {
protected:
    std::shared_ptr<FeedBackViewController> open(int32_t kind, const std::string& textContent = "",
                                                 int64_t maxNum = 0) {
        auto form = std::make_shared<FeedBackViewController>();
        form->setInputTextViewType(kind);
        form->setTextContent(textContent);
        form->setMaxNum(maxNum);
        form->setDelegate(receiver);
        push(form);
        return form;
    }
    // Types as the user would: the text lands in the text view and the
    // panel's counter follows it.
    static void enter(FeedBackViewController& form, const std::string& text) {
        auto& textView = *form.inputTextView()->inputTextView();
        textView.setText(text);
        form.inputTextView()->textViewDidChange(textView);
    }
    void submit(FeedBackViewController& form) {
        if (form.inputTextViewType() == InputTextViewType_DiaryName) {
            form.confirmButtonPress(*form.btnComplete());
        } else {
            ASSERT_TRUE(host->tap(*form.btnComplete()));
        }
    }

    std::shared_ptr<NameReceiver> receiver = std::make_shared<NameReceiver>();
};

// Guards the form as it opens: its text box has the keyboard, so typing
// goes in at once, without a tap on it first; Escape leaves the form as its
// back button does.
TEST_F(FeedBackTest, TakesTypingAsItOpensAndEscapeLeavesIt) {
    auto form = open(InputTextViewType_Feedback);
    EXPECT_TRUE(form->inputTextView()->inputTextView()->isFirstResponder());
    ASSERT_TRUE(host->typeText("很好用"));
    EXPECT_EQ(form->inputTextView()->inputTextView()->text(), "很好用");
    ASSERT_TRUE(host->pressEscape());
    HeadlessHost::runFor(0.5);
    EXPECT_NE(navigation->topViewController(), form);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

// Guards against a refused text reaching the service, a wrong toast, and
// line breaks alone passing the blank test and going out empty.
TEST_F(FeedBackTest, RefusedTextsShowTheirToastAndSendNothing) {
    logIn();
    struct Case {
        int32_t kind;
        std::string text;
        std::string toast;
    };
    const std::vector<Case> cases = {
        {InputTextViewType_Feedback, "", localized("PleaseInputFeedback")},
        {InputTextViewType_Feedback, repeat(" ", 140), localized("PleaseInputFeedback")},
        {InputTextViewType_Feedback, "\n\n\r\n", localized("PleaseInputFeedback")},
        {InputTextViewType_Feedback, repeat("好", 141), localized("FeedbackNoMoreThan140Words")},
        {InputTextViewType_Feedback, "好的\xF0\x9F\x98\x80", FeedBackViewController::kEmojiText},
        {InputTextViewType_Report, "\n\n", localized("ReportContentEmpty")},
        {InputTextViewType_Report, repeat("a", 141), localized("ReportNoMoreThan140Words")},
        {InputTextViewType_Introduction, repeat("b", 141), localized("IntroNoMoreThan140Words")},
        {InputTextViewType_DiaryName, repeat("日", 31), FeedBackViewController::kDiaryNameTooLongText},
        {InputTextViewType_DiaryName, "", localized("PleaseInputPjName")},
        {InputTextViewType_DiaryName, "\n", localized("PleaseInputPjName")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " [" + c.text + "]");
        auto form = open(c.kind, "名字", 28);
        enter(*form, c.text);
        submit(*form);
        EXPECT_EQ(toast(), c.toast);
        EXPECT_TRUE(form->btnComplete()->isEnabled());
        EXPECT_EQ(navigation->topViewController(), form);
        EXPECT_EQ(form->inputTextView()->inputTextView()->text(), c.text);
        navigation->popViewController(false);
        HeadlessHost::runFor(0.5);
    }
    RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_TRUE(service.requests("api/user/suggest").empty());
    EXPECT_TRUE(service.requests("api/report").empty());
    EXPECT_TRUE(service.requests("api/user/setinfo").empty());
    EXPECT_TRUE(receiver->committed.empty());
}

// Guards against a lost or altered text, account fields sent for nobody,
// and a report of a project that names a video.
TEST_F(FeedBackTest, EachKindSendsItsCleanedText) {
    struct Case {
        bool signedIn;
        int32_t kind;
        std::string videoID, projectID;
        std::string text;
        std::string path;
        std::map<std::string, std::string> sent;
        std::vector<std::string> absent;
    };
    const std::string full = repeat("好", 140);
    const std::vector<Case> cases = {
        {true, InputTextViewType_Feedback, "", "", full, "api/user/suggest", {{"contents", full}}, {}},
        {false,
         InputTextViewType_Feedback,
         "",
         "",
         "  多行\n意见\r\n  ",
         "api/user/suggest",
         {{"contents", "多行 意见"}},
         {"uid", "token"}},
        {true,
         InputTextViewType_Report,
         "",
         "77",
         "不当内容",
         "api/report",
         {{"projectid", "77"}, {"content", "不当内容"}},
         {"videoid"}},
        {true,
         InputTextViewType_Report,
         "5",
         "77",
         "不当内容",
         "api/report",
         {{"projectid", "77"}, {"videoid", "5"}, {"content", "不当内容"}},
         {}},
        {true, InputTextViewType_Introduction, "", "", "", "api/user/setinfo", {{"info", ""}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " [" + c.text + "]");
        logOut();
        if (c.signedIn) logIn();
        service.clearLog();
        // The reply is held back so the waiting state is seen, whatever the load.
        service.script({{"path", c.path}, {"hold", true}});
        auto form = open(c.kind);
        form->setReportVideoID(c.videoID);
        form->setReportProjectID(c.projectID);
        enter(*form, c.text);
        submit(*form);
        EXPECT_FALSE(form->btnComplete()->isEnabled());
        ASSERT_TRUE(service.waitForRequests(c.path, 1, 20));
        service.release(c.path);
        RunLoop::main().runUntil([&] { return navigation->topViewController() != form; }, 20);
        const auto request = service.requests(c.path).front();
        for (const auto& [key, value] : c.sent) EXPECT_EQ(request["params"].value(key, "<none>"), value) << key;
        for (const auto& key : c.absent) EXPECT_FALSE(request["params"].contains(key)) << key;
        EXPECT_NE(navigation->topViewController(), form);
        EXPECT_TRUE(form->btnComplete()->isEnabled());
        navigation->popToRootViewController(false);
        HeadlessHost::runFor(0.5);
    }
}

// Guards against a failed request closing the screen or keeping the button
// disabled, and against the spinner staying up over the screen for a
// reply that nothing else reports (an unlisted result code).
TEST_F(FeedBackTest, EveryFailedReplyEndsTheWaitAndKeepsTheText) {
    logIn();
    struct Case {
        const char* name;
        nlohmann::json script;
        std::optional<std::string> toast;  // none: no overlay at all
    };
    const std::vector<Case> cases = {
        {"an unlisted code", {{"resultcode", 207}}, localized("ActionFailed")},
        {"another unlisted code", {{"resultcode", 404}}, localized("ActionFailed")},
        {"a refused parameter", {{"resultcode", 203}}, std::string(ServerConnection::kInvalidParameterMessage)},
        {"a server error", {{"resultcode", 500}}, std::nullopt},
        {"a dropped connection", {{"drop", true}}, localized("NetErrorTryLater")},
    };
    for (const auto& c : cases) {
        for (int32_t kind : {InputTextViewType_Feedback, InputTextViewType_Report, InputTextViewType_Introduction}) {
            SCOPED_TRACE(std::string(c.name) + ", kind " + std::to_string(kind));
            const std::string path = kind == InputTextViewType_Feedback ? "api/user/suggest"
                                     : kind == InputTextViewType_Report ? "api/report"
                                                                        : "api/user/setinfo";
            ProgressHUD::dismiss();
            nlohmann::json script = c.script;
            script["path"] = path;
            script["hold"] = true;  // the waiting state is seen, whatever the load
            service.script(script);
            auto form = open(kind);
            form->setReportProjectID("77");
            enter(*form, "一条意见");
            submit(*form);
            ASSERT_TRUE(ProgressHUD::current());
            EXPECT_EQ(ProgressHUD::current()->mode(), ProgressHUDMode::Indeterminate);
            service.release(path);
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return form->btnComplete()->isEnabled(); }, 20));
            auto hud = ProgressHUD::current();
            if (c.toast) {
                ASSERT_TRUE(hud);
                EXPECT_NE(hud->mode(), ProgressHUDMode::Indeterminate);
                EXPECT_EQ(hud->labelText(), *c.toast);
            } else {
                EXPECT_FALSE(hud) << hud->labelText();
            }
            EXPECT_EQ(navigation->topViewController(), form);
            EXPECT_EQ(form->inputTextView()->inputTextView()->text(), "一条意见");
            navigation->popToRootViewController(false);
            HeadlessHost::runFor(0.5);
            service.resetScripts();
        }
    }
}

// Guards against a wait without a way out, and a feedback stored twice: the
// wait says what it waits for and ends at back with the text kept; a send
// again of a text whose reply never came goes with the first send's key,
// and only a new text or an answered one gets a new key.
TEST_F(FeedBackTest, BackEndsTheWaitAndASendAgainKeepsItsKey) {
    logIn();
    const std::string path = "api/user/suggest";
    auto keyOf = [&](size_t i) { return service.requests(path).at(i)["headers"].value("idempotency-key", ""); };
    service.script({{"path", path}, {"hold", true}});
    auto form = open(InputTextViewType_Feedback);
    enter(*form, "一条意见");
    submit(*form);
    ASSERT_TRUE(ProgressHUD::current());
    EXPECT_EQ(ProgressHUD::current()->labelText(), "正在发送...");
    ASSERT_TRUE(service.waitForRequests(path, 1, 20));
    ASSERT_TRUE(host->pressEscape());
    EXPECT_FALSE(ProgressHUD::current());
    EXPECT_EQ(navigation->topViewController(), form);
    EXPECT_EQ(form->inputTextView()->inputTextView()->text(), "一条意见");
    EXPECT_TRUE(form->btnComplete()->isEnabled());
    service.release(path);
    service.resetScripts();

    // The connection drops before any answer: sent again, the same key.
    service.script({{"path", path}, {"drop", true}});
    submit(*form);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return form->btnComplete()->isEnabled(); }, 20));
    service.resetScripts();
    submit(*form);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return navigation->topViewController() != form; }, 20));
    ASSERT_EQ(service.requests(path).size(), 3u);
    EXPECT_FALSE(keyOf(0).empty());
    EXPECT_EQ(keyOf(1), keyOf(0));
    EXPECT_EQ(keyOf(2), keyOf(0));

    // Answered: the same words again are a new feedback.
    HeadlessHost::runFor(0.5);
    auto again = open(InputTextViewType_Feedback);
    enter(*again, "一条意见");
    submit(*again);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return navigation->topViewController() != again; }, 20));
    ASSERT_EQ(service.requests(path).size(), 4u);
    EXPECT_NE(keyOf(3), keyOf(0));
}

// Guards against a diary name that reaches the service, or that is not
// handed back cleaned.
TEST_F(FeedBackTest, DiaryNameIsHandedBackWithoutARequest) {
    auto form = open(InputTextViewType_DiaryName, "旅行日记", 26);
    EXPECT_EQ(form->inputTextView()->numLabel()->text(), "26");
    EXPECT_EQ(form->inputTextView()->inputTextView()->text(), "旅行日记");
    submit(*form);
    HeadlessHost::runFor(0.5);
    ASSERT_EQ(receiver->committed.size(), 1u);
    EXPECT_EQ(receiver->committed[0], "旅行日记");
    EXPECT_NE(navigation->topViewController(), form);

    auto second = open(InputTextViewType_DiaryName, "x", 29);
    enter(*second, " 新的\n名字 ");
    submit(*second);
    ASSERT_EQ(receiver->committed.size(), 2u);
    EXPECT_EQ(receiver->committed[1], "新的 名字");
    RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_TRUE(service.requests().empty());
}

// Guards against the wrong title or placeholder for a kind.
TEST_F(FeedBackTest, KindChoosesTitleAndPlaceholder) {
    struct Case {
        int32_t kind;
        std::string content;
        std::string title, placeholder;
        bool placeholderShown;
    };
    const std::vector<Case> cases = {
        {InputTextViewType_Feedback, "", "意见反馈", localized("FeedbackDefaultText"), true},
        {InputTextViewType_Introduction, "", "修改简介", FeedBackViewController::kIntroductionPlaceholder, true},
        {InputTextViewType_Introduction, "我的简介", "修改简介", FeedBackViewController::kIntroductionPlaceholder,
         false},
        {InputTextViewType_Report, "", "举报内容", localized("WriteReportReason"), true},
        {InputTextViewType_DiaryName, "日记", "修改日记名称", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto form = open(c.kind, c.content, 136);
        EXPECT_EQ(form->navigationItem().title(), c.title);
        EXPECT_EQ(form->inputTextView()->placeHolderLabel()->text(), c.placeholder);
        EXPECT_EQ(form->inputTextView()->placeHolderLabel()->isHidden(), !c.placeholderShown);
        navigation->popViewController(false);
        HeadlessHost::runFor(0.5);
    }
}

// Guards against bar titles that cannot be read: the pink "提交" (feedback
// and report) and "确定" (diary name) and the white screen title stand out
// from the bar drawn around them by at least 3:1.
TEST_F(FeedBackTest, BarTitlesReadOnTheBar) {
    struct Case {
        int32_t kind;
        const char* button;
        const char* title;
        const char* shot;
    } cases[] = {
        {InputTextViewType_Feedback, "提交", "意见反馈", "feedback-bar.png"},
        {InputTextViewType_Report, "提交", "举报内容", "report-bar.png"},
        {InputTextViewType_DiaryName, "确定", "修改日记名称", "diary-name-bar.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto form = open(c.kind, "", 28);
        auto button = std::dynamic_pointer_cast<Button>(form->navigationItem().rightBarButtonItem()->customView());
        ASSERT_TRUE(button);
        EXPECT_EQ(button->titleForState(ControlStateNormal), c.button);
        std::string error;
        EXPECT_TRUE(host->snapshot(test::snapshotFile(c.shot), &error)) << error;
        EXPECT_GE(test::buttonTitleContrast(*window, *button), 3.0) << c.button;
        auto titles = host->findViewsByText(c.title);
        ASSERT_FALSE(titles.empty());
        EXPECT_GE(test::titleContrastOnScreen(*window, *titles.front(), Color::whiteColor()), 3.0) << c.title;
        navigation->popViewController(false);
        HeadlessHost::runFor(0.5);
    }
}

}  // namespace
}  // namespace qv
