// The comment row and the comment bar of the video detail page: the reply
// form and its touchable at-name, the delete button of one's own confirmed
// comments, and the bar's checks and its growing to a second line.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/core/AppSetting.h"
#include "app/data/CommentModel.h"
#include "app/data/UserInfoModel.h"
#include "app/feeds/VideoCommentTableViewCell.h"
#include "app/feeds/VideoDetailKeyboardView.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Button.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Label.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "support/ManualTime.h"

namespace qv {
namespace {

std::shared_ptr<CommentModel> comment(const std::string& content, const std::string& repliedId = "",
                                      const std::string& repliedName = "", const std::string& authorId = "9") {
    auto m = std::make_shared<CommentModel>();
    m->commentId = "c1";
    m->commentUserId = authorId;
    m->commentUserName = "Bob";
    m->commentTime = "1000";
    m->commentContent = content;
    m->commentedUserId = repliedId;
    m->commentedUserName = repliedName;
    return m;
}

class Recorder : public VideoCommentTableViewCellDelegate, public VideoDetailKeyboardViewDelegate {
public:
    void jumpToUserPageWithUserId(const std::string& id) override { events.push_back("user " + id); }
    void deleteCommentWithCommentId(const std::string& id) override { events.push_back("delete " + id); }
    void sendMessage(const std::string& text) override { events.push_back("send " + text); }
    std::vector<std::string> events;
};

class CommentRowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sandbox::useTemporaryRoot();
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        host = std::make_unique<HeadlessHost>(window);
    }
    void TearDown() override {
        ProgressHUD::dismiss();
        host.reset();
    }
    std::shared_ptr<VideoCommentTableViewCell> show(const std::shared_ptr<CommentModel>& model) {
        auto cell = VideoCommentTableViewCell::initWithStyle(TableViewCellStyle::Default,
                                                             VideoCommentTableViewCell::kReuseIdentifier);
        cell->setDelegate(recorder);
        cell->setModelDataToCell(model);
        cell->setFrame({0, 100, 320, VideoCommentTableViewCell::getCellHeightWithModel(*model)});
        window->addSubview(cell);
        window->layoutIfNeeded();
        return cell;
    }
    // The window point over the middle of the UTF-16 character at index.
    Point pointOfCharacter(const VideoCommentTableViewCell& cell, size_t index) {
        auto& label = *cell.commentLabel();
        const Rect b = label.bounds();
        for (double y = 1; y < b.height(); y += 2) {
            for (double x = 0.5; x < b.width(); x += 1) {
                if (label.characterIndexAtPoint({x, y}) == index) {
                    // Step to the middle of the character.
                    double end = x;
                    while (label.characterIndexAtPoint({end + 1, y}) == index) end += 1;
                    return label.convertPointTo({(x + end) / 2, y}, nullptr);
                }
            }
        }
        ADD_FAILURE() << "no character " << index;
        return {};
    }
    void signIn(const std::string& id) {
        AppSetting::saveUserID(id);
        UserInfoModel profile;
        profile.userID = id;
        AppSetting::saveUserInfoModel(profile);
    }

    test::ManualTime time;
    std::shared_ptr<Window> window;
    std::unique_ptr<HeadlessHost> host;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// Guards against the reply form, its pink at-name and the row's plain form
// going wrong, an empty replied name, and a reply without content.
TEST_F(CommentRowTest, RowTextInReplyAndPlainForm) {
    const Color pink = Color::rgb255(222, 52, 135), grey = Color::rgb255(98, 98, 98);
    auto reply = show(comment("好看", "12", "Ann"));
    ASSERT_TRUE(reply->commentLabel()->attributedText());
    const auto& text = *reply->commentLabel()->attributedText();
    EXPECT_EQ(text.string(), "回复@Ann：好看");
    for (size_t i : {0u, 1u, 6u, 7u}) EXPECT_EQ(text.colorAt(i), grey) << i;
    for (size_t i : {2u, 3u, 4u, 5u}) EXPECT_EQ(text.colorAt(i), pink) << i;

    auto unnamed = show(comment("好看", "12", ""));
    EXPECT_EQ(unnamed->commentLabel()->text(), "回复@：好看");
    auto plain = show(comment("好看", "0"));
    EXPECT_FALSE(plain->commentLabel()->attributedText());
    EXPECT_EQ(plain->commentLabel()->text(), "好看");
    auto empty = show(comment("", "12", "Ann"));
    EXPECT_EQ(empty->commentLabel()->text(), "");
    // A plain row is as tall as the reply form of its text would be.
    EXPECT_EQ(VideoCommentTableViewCell::getCellHeightWithModel(*comment("好看", "0", "Ann")),
              VideoCommentTableViewCell::getCellHeightWithModel(*comment("好看", "12", "Ann")));
}

// Guards against an at-name that does not react on its first or last
// character, one that reacts beside it, a highlight left behind, and plain
// rows that react at all.
TEST_F(CommentRowTest, TouchOnTheAtNameOpensTheRepliedUser) {
    auto cell = show(comment("好看", "12", "Ann"));
    const auto& label = *cell->commentLabel();
    for (size_t index : {2u, 5u}) {
        SCOPED_TRACE(index);
        recorder->events.clear();
        const Point p = pointOfCharacter(*cell, index);
        host->touchDown(p);
        EXPECT_EQ(cell->highlightedRange(), (TextRange{2, 4}));
        EXPECT_EQ(label.attributedText()->colorAt(3), Color::redColor());
        EXPECT_EQ(label.attributedText()->colorAt(6), Color::rgb255(98, 98, 98));
        host->touchUp(p);
        EXPECT_EQ(recorder->events, std::vector<std::string>{"user 12"});
        EXPECT_EQ(cell->highlightedRange().location, VideoCommentTableViewCell::kNotFound);
        EXPECT_EQ(label.attributedText()->colorAt(3), Color::rgb255(222, 52, 135));
    }
    // Beside the at-name: nothing.
    recorder->events.clear();
    for (size_t index : {1u, 6u, 7u}) {
        const Point p = pointOfCharacter(*cell, index);
        host->touchDown(p);
        EXPECT_EQ(cell->highlightedRange().location, VideoCommentTableViewCell::kNotFound) << index;
        host->touchUp(p);
    }
    EXPECT_TRUE(recorder->events.empty());
    // A touch that moves loses its highlight; one that is cancelled too.
    const Point at = pointOfCharacter(*cell, 3);
    host->touchDown(at);
    host->touchMove({at.x + 1, at.y});
    EXPECT_EQ(cell->highlightedRange().location, VideoCommentTableViewCell::kNotFound);
    host->touchCancel();
    EXPECT_EQ(label.attributedText()->colorAt(3), Color::rgb255(222, 52, 135));

    auto unnamed = show(comment("好看", "12", ""));
    const Point atSign = pointOfCharacter(*unnamed, 2);
    host->touchDown(atSign);
    EXPECT_EQ(unnamed->highlightedRange(), (TextRange{2, 1}));
    host->touchUp(atSign);
    EXPECT_EQ(recorder->events.back(), "user 12");

    recorder->events.clear();
    auto plain = show(comment("回复@Ann：好看", "0"));
    const Point p = pointOfCharacter(*plain, 3);
    host->touchDown(p);
    host->touchUp(p);
    EXPECT_TRUE(recorder->events.empty());
}

// Guards against "删除" on a comment of nobody's (two missing ids equal as
// numbers), on someone else's, or on one the service has not confirmed.
TEST_F(CommentRowTest, DeleteButtonOnlyOnOwnConfirmedComments) {
    struct Case {
        std::string name;
        std::optional<std::string> signedIn;
        std::string author;
        bool fake;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"signed out, no author", std::nullopt, "", false, false},
        {"signed out, author 0", std::nullopt, "0", false, false},
        {"own", "9", "9", false, true},
        {"own, not confirmed", "9", "9", true, false},
        {"someone else", "9", "19", false, false},
        {"leading zero", "9", "09", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppSetting::removeUserID();
        AppSetting::deleteMyUserInfo();
        if (c.signedIn) signIn(*c.signedIn);
        auto model = comment("好看", "0", "", c.author);
        model->isFakeComment = c.fake;
        auto cell = show(model);
        EXPECT_EQ(cell->deleteBtn()->isHidden(), !c.shown);
        const double plainHeight = VideoCommentTableViewCell::getCommentLabelHeight(*model) + 50;
        EXPECT_EQ(VideoCommentTableViewCell::getCellHeightWithModel(*model), plainHeight + (c.shown ? 25 : 0));
        if (c.shown) {
            recorder->events.clear();
            ASSERT_TRUE(host->tap(*cell->deleteBtn()));
            EXPECT_EQ(recorder->events, std::vector<std::string>{"delete c1"});
            EXPECT_EQ(cell->bottomLine()->frame().minY(), cell->deleteBtn()->frame().maxY() + 9.5);
        }
        cell->removeFromSuperview();
    }
}

// Guards the comment list's kept row heights against a stale height: each
// change that gives a comment another height (its text, the replied user's
// name, the delete line that an own confirmed comment has, who is signed
// in) gives it another height key, and a copy of a comment has its key.
TEST_F(CommentRowTest, EveryHeightChangeChangesTheHeightKey) {
    const std::string longText(120, 'w');
    struct Case {
        const char* name;
        std::function<void(CommentModel&, std::string& signedIn)> change;
    };
    const Case cases[] = {
        {"longer text", [&](CommentModel& m, std::string&) { m.commentContent = longText + longText; }},
        {"replied user's long name", [](CommentModel& m, std::string&) { m.commentedUserName = std::string(80, 'n'); }},
        {"not confirmed", [](CommentModel& m, std::string&) { m.isFakeComment = true; }},
        {"someone else's", [](CommentModel& m, std::string&) { m.commentUserId = "19"; }},
        {"signed out", [](CommentModel&, std::string& signedIn) { signedIn.clear(); }},
    };
    const auto base = comment(longText, "12", "Ann", "9");
    const std::string baseSignedIn = "9";
    const double baseHeight = VideoCommentTableViewCell::getCellHeightWithModel(*base, baseSignedIn);
    const uint64_t baseKey = VideoCommentTableViewCell::heightKeyWithModel(*base, baseSignedIn);
    EXPECT_NE(baseKey, 0u);
    EXPECT_EQ(VideoCommentTableViewCell::heightKeyWithModel(CommentModel(*base), baseSignedIn), baseKey);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommentModel changed = *base;
        std::string signedIn = baseSignedIn;
        c.change(changed, signedIn);
        ASSERT_NE(VideoCommentTableViewCell::getCellHeightWithModel(changed, signedIn), baseHeight);
        EXPECT_NE(VideoCommentTableViewCell::heightKeyWithModel(changed, signedIn), baseKey);
    }
}

class CommentBarTest : public CommentRowTest {
protected:
    void SetUp() override {
        CommentRowTest::SetUp();
        bar = VideoDetailKeyboardView::initWithFrame({0, 400, 320, 44});
        bar->setDelegate(recorder);
        window->addSubview(bar);
    }
    void enter(const std::string& text) {
        bar->textView()->setText(text);
        bar->textViewDidChange(*bar->textView());
    }
    std::shared_ptr<VideoDetailKeyboardView> bar;
};

// Guards against an over-long, emoji or empty text being sent, a text of
// 140 units refused, and a blank text enabling the button.
TEST_F(CommentBarTest, SendChecksTheText) {
    struct Case {
        std::string text;
        bool enabled;
        std::string outcome;  // "send ..." or the toast
    };
    const std::vector<Case> cases = {
        {std::string(140, 'a'), true, "send " + std::string(140, 'a')},
        {std::string(141, 'a'), true, VideoDetailKeyboardView::kTooLongText},
        {"好\xF0\x9F\x98\x80", true, VideoDetailKeyboardView::kEmojiText},
        {"   ", false, ""},
        {" 第一条 100% 评论 ", true, "send  第一条 100% 评论 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        recorder->events.clear();
        ProgressHUD::dismiss();
        enter(c.text);
        EXPECT_EQ(bar->sendBtn()->isEnabled(), c.enabled);
        EXPECT_EQ(bar->placeHolderLabel()->isHidden(), true);
        if (!c.enabled) continue;
        bar->sendAction();
        if (c.outcome.rfind("send ", 0) == 0) {
            EXPECT_EQ(recorder->events, std::vector<std::string>{c.outcome});
        } else {
            EXPECT_TRUE(recorder->events.empty());
            ASSERT_TRUE(ProgressHUD::current());
            EXPECT_EQ(ProgressHUD::current()->labelText(), c.outcome);
        }
    }
    enter("");
    bar->sendAction();
    EXPECT_EQ(ProgressHUD::current()->labelText(), VideoDetailKeyboardView::kEmptyText);
    EXPECT_FALSE(bar->placeHolderLabel()->isHidden());
    EXPECT_FALSE(bar->sendBtn()->isEnabled());
}

// Guards against the bar growing twice, not growing for a line break, and
// not coming back to its short form.
TEST_F(CommentBarTest, GrowsToTwoLinesOnceAndShrinksBack) {
    EXPECT_EQ(bar->frame(), (Rect{0, 400, 320, 44}));
    EXPECT_EQ(bar->textView()->frame(), (Rect{11, 8, 249, 28}));
    EXPECT_EQ(bar->sendBtn()->frame(), (Rect{264, 8, 44, 28}));
    const std::string longLine(80, 'w');
    enter(longLine);
    EXPECT_EQ(bar->frame(), (Rect{0, 378, 320, 88}));
    EXPECT_EQ(bar->textView()->frame().height(), 50);
    enter(longLine + "ww");
    EXPECT_EQ(bar->frame(), (Rect{0, 378, 320, 88}));
    enter("短");
    EXPECT_EQ(bar->frame(), (Rect{0, 400, 320, 44}));
    EXPECT_EQ(bar->textView()->frame().height(), 28);
    enter("短\n");
    EXPECT_TRUE(bar->isNextLine());
    EXPECT_EQ(bar->frame().height(), 88);
    enter("短");
    EXPECT_EQ(bar->frame().height(), 44);
    enter("");
    EXPECT_EQ(bar->frame().height(), 44);
}

// Guards against an input method's composition drawn over the placeholder
// (the two texts overlapping, unreadable): the placeholder goes while a
// composition is under way, stays away once it is committed, and comes back
// when a composition is dropped with the keyboard.
TEST_F(CommentBarTest, ACompositionCoversThePlaceholder) {
    ASSERT_TRUE(host->tap(*bar->textView()));
    ASSERT_TRUE(bar->textView()->isFirstResponder());
    EXPECT_FALSE(bar->placeHolderLabel()->isHidden());
    ASSERT_TRUE(host->composeText("你好"));
    EXPECT_TRUE(bar->placeHolderLabel()->isHidden());
    EXPECT_FALSE(bar->sendBtn()->isEnabled());
    ASSERT_TRUE(host->composeText(""));
    EXPECT_FALSE(bar->placeHolderLabel()->isHidden());
    ASSERT_TRUE(host->composeText("ni"));
    ASSERT_TRUE(host->typeText("你"));
    EXPECT_TRUE(bar->placeHolderLabel()->isHidden());
    EXPECT_EQ(bar->textView()->text(), "你");
    EXPECT_TRUE(bar->sendBtn()->isEnabled());
    enter("");
    ASSERT_TRUE(host->composeText("hao"));
    EXPECT_TRUE(bar->placeHolderLabel()->isHidden());
    bar->textView()->resignFirstResponder();
    EXPECT_FALSE(bar->placeHolderLabel()->isHidden());
}

// The typed text must start where the placeholder stood: the same words,
// typed, are drawn at the placeholder's left edge and top (within a
// point), also once the field has taken the caret and scrolled to its end.
TEST_F(CommentBarTest, TypedTextStandsWhereThePlaceholderWas) {
    // The box of the dark pixels inside the field, in points of the bar:
    // the text's, the caret's bar hidden for it.
    auto inkBox = [&]() -> Rect {
        const auto& caret = bar->textView()->caret().bar();
        const bool caretHidden = caret->isHidden();
        caret->setHidden(true);
        auto image = Renderer::render(*bar, 2);
        caret->setHidden(caretHidden);
        const Rect field = bar->textView()->frame();
        int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
        for (int y = static_cast<int>(field.minY() * 2) + 2; y < static_cast<int>(field.maxY() * 2) - 2; ++y) {
            for (int x = static_cast<int>(field.minX() * 2) + 2; x < static_cast<int>(field.maxX() * 2) - 2; ++x) {
                const Color c = image->pixelAt(x, y);
                if ((c.red + c.green + c.blue) / 3 > 0.75) continue;
                minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
            }
        }
        if (maxX < 0) return {};
        return {minX / 2.0, minY / 2.0, (maxX - minX + 1) / 2.0, (maxY - minY + 1) / 2.0};
    };
    const Rect placeholder = inkBox();
    ASSERT_GT(placeholder.width(), 0);
    ASSERT_TRUE(host->tap(*bar->textView()));
    ASSERT_TRUE(host->typeText(VideoDetailKeyboardView::kPlaceholder));
    ASSERT_TRUE(bar->placeHolderLabel()->isHidden());
    const Rect typed = inkBox();
    ASSERT_GT(typed.width(), 0);
    EXPECT_NEAR(typed.minX(), placeholder.minX(), 1);
    EXPECT_NEAR(typed.minY(), placeholder.minY(), 1);
    EXPECT_NEAR(typed.height(), placeholder.height(), 1);
    bar->textView()->resignFirstResponder();
    Keyboard::reset();
}

}  // namespace
}  // namespace qv
