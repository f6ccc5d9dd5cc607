// Counts and names at every length they come in, where the feeds and the
// detail page show them: the action bar's counts (to 100000, then their 万
// and 亿 forms), the row head's name beside the follow button, the diary's
// name beside its progress, the comment row's name beside the time, and a
// long comment in the comment bar. Each stays on the screen, clear of what
// stands beside it, and shows whole (a count always) or ends with "…".
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "app/core/CommonToolsMethods.h"
#include "app/data/CommentModel.h"
#include "app/data/DBManager.h"
#include "app/data/ProjectListModel.h"
#include "app/data/VideoModel.h"
#include "app/feeds/VideoCellControlView.h"
#include "app/feeds/VideoCellParts.h"
#include "app/feeds/VideoCommentTableViewCell.h"
#include "app/feeds/VideoDetailKeyboardView.h"
#include "platform/base/Json.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Button.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Utf16.h"
#include "platform/ui/Window.h"
#include "support/SnapshotFile.h"
#include "support/TextFit.h"

namespace qv {
namespace {

using test::overlap;
using test::Shown;
using test::shownText;
using test::windowFrame;
using test::withinWidth;

// A text of n characters: CJK ones, or Latin letters (narrower, so more fit).
std::string repeated(const std::string& unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
}

// Leaves a picture of the view for people to look at.
void writeSnapshot(View& view, const std::string& name) {
    std::string error;
    EXPECT_TRUE(Renderer::writePng(view, test::snapshotFile(name), &error)) << error;
}

class FitTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sandbox::useTemporaryRoot();
        DBManager::createDefaultTableList_2_2_0();
        W = Screen::mainScreen().bounds().width();
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        window->setBackgroundColor(Color::whiteColor());
        host = std::make_unique<HeadlessHost>(window);
    }
    void TearDown() override {
        Keyboard::reset();
        host.reset();
    }
    double W = 320;
    std::shared_ptr<Window> window;
    std::unique_ptr<HeadlessHost> host;
};

std::shared_ptr<ProjectListModel> project(const std::string& userName, const std::string& projectName) {
    auto m = ProjectListModel::initDataWithJsonDict(Json::object());
    m->projectID = "77";
    m->userID = "9";
    m->userName = userName;
    m->projectName = projectName;
    m->durationDay = 365;
    m->currentDay = 365;
    m->status = 1;
    m->isPublic = 1;
    auto v = VideoModel::initDataWithJsonDict(Json::object());
    v->videoID = "701";
    v->publishTime = 1000;
    m->videosArr = {v};
    return m;
}

// Guards against counts cut in the action bar ("120…" for 12000 likes,
// "5…1" for 54321 shares): every count the formatting gives, the six digits
// of 100000 and the widest 万 and 亿 forms included, shows whole in its own
// control, every control stays on the screen and clear of the others, and a
// bar whose counts fit keeps the controls where they always stood.
TEST_F(FitTest, ActionBarShowsEveryCountWhole) {
    struct Case {
        int64_t praise, comment, share, plays;
        bool keepsItsPlaces;  // the right-hand controls at W - 230, - 170, - 110, - 50, in the font of 14
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 0, true},
        {9, 99, 999, 9999, true},
        {999, 999, 999, 999, true},
        {9999, 9999, 9999, 9999, false},
        {12000, 0, 54321, 42, false},
        {99999, 99999, 99999, 99999, false},
        {100000, 100000, 100000, 100000, false},
        {100001, 123456, 1000000, 15000000, false},
        {99999999, 99949999, 99999999, 99999999, false},
        {123456789, 1050000000, 2147483647, 2147483647, false},
        {2147483647, 2147483647, 2147483647, 2147483647, false},
    };
    double y = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.praise) + " " + std::to_string(c.comment) + " " + std::to_string(c.share) + " " +
                     std::to_string(c.plays));
        auto bar = VideoCellControlView::create(Rect(0, y, W, VideoCellControlView::kHeight));
        window->addSubview(bar);
        y += VideoCellControlView::kHeight + 4;
        auto v = VideoModel::initDataWithJsonDict(Json::object());
        v->videoID = "v" + std::to_string(y);
        v->praiseCount = c.praise;
        v->commentCounter = c.comment;
        v->shareCount = c.share;
        v->playCount = c.plays;
        bar->setVideoCellControlView(v, project("阿杰", "早餐"));
        window->layoutIfNeeded();
        auto countText = [](int64_t n, const char* word) {
            return n == 0 ? std::string(word) : CommonToolsMethods::convertToNSStringWithCount(n);
        };
        EXPECT_EQ(bar->labelPraise()->text(), countText(c.praise, "赞"));
        EXPECT_EQ(bar->buttonComment()->titleLabel()->text(), countText(c.comment, "评论"));
        EXPECT_EQ(bar->buttonShare()->titleLabel()->text(), countText(c.share, "分享"));
        EXPECT_EQ(bar->labelPlayCount()->text(), CommonToolsMethods::convertToNSStringWithCount(c.plays));

        // What the bar shows, left to right, each with the control it
        // belongs to (its touch area).
        struct Part {
            const char* name;
            std::shared_ptr<View> view;
            std::shared_ptr<View> owner;
        };
        const std::vector<Part> parts = {
            {"play count", bar->labelPlayCount(), nullptr},
            {"播放", bar->labelPlayCountText(), nullptr},
            {"praise icon", bar->buttonPraise(), bar->buttonPraiseArea()},
            {"praise count", bar->labelPraise(), bar->buttonPraiseArea()},
            {"comment icon", bar->buttonComment()->imageView(), bar->buttonComment()},
            {"comment count", bar->buttonComment()->titleLabel(), bar->buttonComment()},
            {"share icon", bar->buttonShare()->imageView(), bar->buttonShare()},
            {"share count", bar->buttonShare()->titleLabel(), bar->buttonShare()},
            {"more", bar->buttonMore(), bar->buttonMore()},
        };
        for (size_t i = 0; i < parts.size(); ++i) {
            const Rect f = windowFrame(*parts[i].view);
            EXPECT_TRUE(withinWidth(f, W)) << parts[i].name;
            if (parts[i].owner) {
                const Rect area = windowFrame(*parts[i].owner);
                EXPECT_GE(f.minX(), area.minX() - 0.01) << parts[i].name << " leaves its control";
                EXPECT_LE(f.maxX(), area.maxX() + 0.01) << parts[i].name << " leaves its control";
            }
            if (auto label = std::dynamic_pointer_cast<Label>(parts[i].view)) {
                EXPECT_EQ(shownText(*label), Shown::Whole) << parts[i].name << ": " << label->text();
            }
            for (size_t j = i + 1; j < parts.size(); ++j) {
                const Rect g = windowFrame(*parts[j].view);
                EXPECT_LE(f.maxX(), g.minX() + 0.01) << parts[i].name << " runs into " << parts[j].name;
            }
        }
        // The touch areas lie side by side, in order, across the bar's right.
        const std::vector<std::shared_ptr<View>> areas = {bar->buttonPraiseArea(), bar->buttonComment(),
                                                          bar->buttonShare(), bar->buttonMore()};
        EXPECT_GE(areas[0]->frame().minX(), windowFrame(*bar->labelPlayCountText()).maxX());
        for (size_t i = 0; i + 1 < areas.size(); ++i) {
            EXPECT_NEAR(areas[i]->frame().maxX(), areas[i + 1]->frame().minX(), 0.01);
        }
        EXPECT_NEAR(bar->buttonMore()->frame().maxX(), W, 0.01);
        if (c.keepsItsPlaces) {
            EXPECT_EQ(bar->buttonPraiseArea()->frame(), Rect(W - 230, 0, 60, 46));
            EXPECT_EQ(bar->buttonComment()->frame(), Rect(W - 170, 0, 60, 46));
            EXPECT_EQ(bar->buttonShare()->frame(), Rect(W - 110, 0, 60, 46));
            EXPECT_EQ(bar->labelPraise()->font().pointSize(), 14);
            EXPECT_EQ(bar->buttonShare()->titleLabel()->font().pointSize(), 14);
            EXPECT_EQ(bar->labelPlayCount()->font().pointSize(), 14);
        }
        // Counts never shrink past legibility.
        EXPECT_GE(bar->labelPraise()->font().pointSize(), 9);
        EXPECT_GE(bar->labelPlayCount()->font().pointSize(), 9);
    }
    writeSnapshot(*window, "CountsInTheActionBar.png");

    // A count that changes in place (a comment sent, a praise tapped) is
    // laid out again: the bar of 99999 comments shows 100000 whole.
    auto bar = VideoCellControlView::create(Rect(0, 0, W, VideoCellControlView::kHeight));
    auto v = VideoModel::initDataWithJsonDict(Json::object());
    v->commentCounter = 99999;
    v->praiseCount = 99999;
    v->shareCount = 99999;
    bar->setVideoCellControlView(v, project("阿杰", "早餐"));
    bar->setCommentCountPlusOrReduce(true);
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->buttonComment()->titleLabel()->text(), "100000");
    EXPECT_EQ(shownText(*bar->buttonComment()->titleLabel()), Shown::Whole);
    EXPECT_LE(windowFrame(*bar->buttonComment()->titleLabel()).maxX(), windowFrame(*bar->buttonComment()).maxX());
}

// Guards against a long name running under the follow button in the row
// head, and a long diary name running into its day progress and finished
// mark: both end with "…" before them, short ones show whole.
TEST_F(FitTest, RowHeadNamesEndBeforeTheirNeighbours) {
    double y = 0;
    for (int n : {1, 8, 12, 20, 30, 40}) {
        for (const std::string unit : {"名", "w"}) {
            const std::string text = repeated(unit, n);
            SCOPED_TRACE(text);
            auto m = project(text, text);
            auto head = VideoCellHeadView::create(Rect(0, y, W, 57));
            head->setViewCellHead(m, false);
            auto out = VideoCellOutHeadView::create(Rect(0, y + 57, W, VideoCellOutHeadView::kHeight));
            out->setVideoOutView(m, false);
            window->addSubview(head);
            window->addSubview(out);
            y += 57 + VideoCellOutHeadView::kHeight;
            if (y > 560) y = 0;
            window->layoutIfNeeded();
            ASSERT_FALSE(head->buttonFollow()->isHidden());
            struct Pair {
                std::shared_ptr<Label> label;
                std::vector<std::shared_ptr<View>> neighbours;
            };
            for (const auto& p : {Pair{head->labelName(), {head->buttonFollow()}},
                                  Pair{out->labelProjectName(), {out->iconFinished(), out->labelProgress()}}}) {
                const Rect f = windowFrame(*p.label);
                EXPECT_TRUE(withinWidth(f, W));
                for (const auto& other : p.neighbours) {
                    EXPECT_FALSE(overlap(f, windowFrame(*other))) << p.label->text();
                }
                const Shown shown = shownText(*p.label);
                EXPECT_NE(shown, Shown::Cut);
                if (n <= 8) {
                    EXPECT_EQ(shown, Shown::Whole);
                }
            }
        }
    }
    writeSnapshot(*window, "NamesInTheRowHead.png");
}

// Guards against a long commenter name cut in its middle with a wide gap
// before the time, and a date of another year cut in the time label: the
// time shows whole, the name takes the room up to it and ends with "…"
// there.
TEST_F(FitTest, CommentRowNameEndsBeforeTheTime) {
    // "刚刚" (the row reads the wall clock) and a date, "01月01日 08:00".
    const std::string recent = std::to_string(static_cast<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count()));
    double y = 0;
    for (const std::string& time : {recent, std::string("1000")}) {
        for (int n : {1, 8, 10, 20, 40, 100}) {
            for (const std::string unit : {"评", "w"}) {
                auto m = std::make_shared<CommentModel>();
                m->commentId = "c1";
                m->commentUserId = "9";
                m->commentUserName = repeated(unit, n);
                m->commentTime = time;
                m->commentContent = "好看";
                SCOPED_TRACE(m->commentUserName + " at " + time);
                auto cell = VideoCommentTableViewCell::initWithStyle(TableViewCellStyle::Default,
                                                                     VideoCommentTableViewCell::kReuseIdentifier);
                cell->setModelDataToCell(m);
                cell->setFrame({0, y, W, VideoCommentTableViewCell::getCellHeightWithModel(*m)});
                y += cell->frame().height();
                if (y > 520) y = 0;
                window->addSubview(cell);
                window->layoutIfNeeded();
                auto name = cell->userNameBtn()->titleLabel();
                const Rect f = windowFrame(*name);
                const Label& timeLabel = *cell->timeLabel();
                const double timeWidth = CommonToolsMethods::sizeOfLabelOneLine(timeLabel).width;
                const Rect time = windowFrame(timeLabel);
                EXPECT_TRUE(withinWidth(f, W));
                EXPECT_LE(f.maxX(), time.maxX() - timeWidth - 5) << "the name runs into the time";
                const Shown shown = shownText(*name);
                EXPECT_NE(shown, Shown::Cut);
                if (n <= 4) {
                    EXPECT_EQ(shown, Shown::Whole);
                }
                // The time shows whole, a date of another year included.
                EXPECT_TRUE(withinWidth(time, W));
                EXPECT_EQ(shownText(timeLabel), Shown::Whole) << timeLabel.text();
                // No wide gap: a cut name uses the room up to the time.
                if (shown == Shown::EndsWithEllipsis) {
                    EXPECT_GT(f.maxX(), time.maxX() - timeWidth - 30);
                }
            }
        }
    }
    writeSnapshot(*window, "NamesInTheCommentRows.png");
}

// Guards against the comment bar showing a line cut through: a comment of
// any length up to the limit, typed, leaves the field at its end with
// every line it shows whole.
TEST_F(FitTest, CommentBarShowsWholeLines) {
    auto bar = VideoDetailKeyboardView::initWithFrame({0, 400, W, 44});
    window->addSubview(bar);
    ASSERT_TRUE(host->tap(*bar->textView()));
    const std::string sentence = "今天的早餐是豆浆油条还有一个煎蛋路上的风很大天很蓝";
    std::string typed;
    for (int n : {5, 19, 20, 30, 45, 60, 100, 140}) {
        while (static_cast<int>(utf16UnitCount(typed)) < n) {
            const std::string next = sentence.substr((utf16UnitCount(typed) % 25) * 3, 3);
            ASSERT_TRUE(host->typeText(next));
            typed += next;
        }
        SCOPED_TRACE(n);
        window->layoutIfNeeded();
        const TextView& field = *bar->textView();
        const EdgeInsets inset = field.textContainerInset();
        TextLayoutOptions options;
        options.maxWidth = field.bounds().width() - inset.left - inset.right;
        options.font = field.font();
        TextLayout layout(field.text(), options);
        ASSERT_GT(layout.lineCount(), 0);
        const double line = layout.size().height / layout.lineCount();
        const double top = field.contentOffset().y, bottom = top + field.bounds().height();
        int shown = 0;
        for (int k = 0; k < layout.lineCount(); ++k) {
            const double from = inset.top + k * line, to = from + line;
            const double visible = std::min(to, bottom) - std::max(from, top);
            if (visible <= 0.01) continue;
            ++shown;
            EXPECT_NEAR(visible, line, 0.01) << "line " << k << " of " << layout.lineCount() << " is cut";
        }
        EXPECT_GE(shown, std::min(2, layout.lineCount()));
        // The end, where the caret is, shows.
        EXPECT_LE(inset.top + layout.lineCount() * line, bottom + 0.01);
    }
    writeSnapshot(*bar, "LongCommentInTheBar.png");
}

}  // namespace
}  // namespace qv
