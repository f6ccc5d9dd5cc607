// The auto-play rule on a headless list whose rows have known heights: the
// row it chooses for one, two and three visible rows, how drags, flings and
// caught glides decide, the long scroll that detaches the shared player,
// and rows that are chosen but not started.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/AppSetting.h"
#include "app/feeds/QVPlayer.h"
#include "app/feeds/VideoAutoPlay.h"
#include "app/feeds/VideoCell.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/AutoPlayRows.h"
#include "support/ManualTime.h"

namespace qv {
namespace {

class VideoAutoPlayTest : public ::testing::Test, public test::AutoPlayRows {
protected:
    static constexpr double H = 400;

    void SetUp() override {
        Sandbox::useTemporaryRoot();
        AppSetting::saveAutoPlaySettingNum(AutoPlaySetting_WiFiOnly);
        AppSetting::saveCurrentNetStatus(NetStatus_WiFi);
        QVPlayer::sharedPlayer()->resetPlayer();
    }
    void TearDown() override { QVPlayer::sharedPlayer()->resetPlayer(); }

    // Builds the list under the feeds' rule, which tells rows through a
    // recorder.
    void build(std::vector<double> heights, double header = 0) {
        AutoPlayRows::build(VideoAutoPlay::Rule::feeds(), std::move(heights), header);
    }
    // A finger drag from the current place to y, released with or without
    // a fling, as the scroll view reports it.
    void drag(double y, bool fling) {
        autoPlay->scrollViewWillBeginDragging(*table);
        scrollTo(y);
        autoPlay->scrollViewDidScroll(*table);
        autoPlay->scrollViewDidEndDragging(*table, fling);
        if (fling) autoPlay->scrollViewWillBeginDecelerating(*table);
    }
    void glideEndsAt(double y) {
        scrollTo(y);
        autoPlay->scrollViewDidScroll(*table);
        autoPlay->scrollViewDidEndDecelerating(*table);
    }

    test::ManualTime time;
};

// Guards against the wrong row being chosen: the 130-point rule for a lone
// row (with its edge), the centre rule with its tie going to the first
// row, and a third visible row that must never be taken.
TEST_F(VideoAutoPlayTest, ChoosesTheRowByTheGeometryTable) {
    struct Case {
        const char* name;
        std::vector<double> heights;
        double header;
        double offset;
        int chosen;  // -1: none
    };
    const std::vector<Case> cases = {
        {"lone row 130 points shown", {1000}, 270, 0, 0},
        {"lone row 129 points shown", {1000}, 271, 0, -1},
        {"lone row well inside", {1000}, 0, 0, 0},
        {"two rows, first nearer the middle", {300, 300, 300}, 0, 99, 0},
        {"two rows, a tie goes to the first", {300, 300, 300}, 0, 100, 0},
        {"two rows, second nearer the middle", {300, 300, 300}, 0, 101, 1},
        {"third row nearest the middle is never taken", {20, 20, 400}, 0, 0, 1},
        {"three short rows: of the first two the second", {150, 150, 150}, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        build(c.heights, c.header);
        scrollTo(c.offset);
        autoPlay->makeVisiableCellPlay();
        EXPECT_EQ(autoPlay->currentIndex(), c.chosen);
        if (c.chosen >= 0) {
            EXPECT_EQ(told, std::vector<std::string>{"play " + std::to_string(c.chosen)});
        } else {
            EXPECT_TRUE(told.empty());
        }
    }
}

// Guards against a page applying another page's rule: the same geometry
// under the feeds' rule, the user page's (tops read in single precision,
// only clip rows play) and the nearest-top choice of the project page
// (a lone row always, of two the top nearer the list's top, ties to the
// first). Row 0 of the "pending" cases is not a clip row.
TEST_F(VideoAutoPlayTest, EachPagesRuleChoosesByTheGeometryTable) {
    VideoAutoPlay::Rule nearestTop;
    nearestTop.choice = VideoAutoPlay::Choice::NearestTop;
    struct Case {
        const char* name;
        std::vector<double> heights;
        double header;
        double offset;
        bool pendingFirst;
        int feeds, userPage, nearTop;  // the row chosen, -1: none
    };
    const std::vector<Case> cases = {
        {"lone row 130 points shown", {1000}, 270, 0, false, 0, 0, 0},
        {"lone row 129 points shown", {1000}, 271, 0, false, -1, -1, 0},
        {"lone row 130 points shown in single precision", {1000}, 270.00001, 0, false, -1, 0, 0},
        {"tops -10 and 200", {210, 300, 300}, 0, 10, false, 0, 0, 0},
        {"tops -40 and 160", {200, 300, 300}, 0, 40, false, 1, 1, 0},
        {"tops -160 and 40", {200, 300, 300}, 0, 160, false, 1, 1, 1},
        {"equal tops -100 and 100", {200, 300, 300}, 0, 100, false, 1, 1, 0},
        {"a third row is never taken", {20, 20, 400}, 0, 0, false, 1, 1, 0},
        {"a pending row keeps its number and plays nothing", {300, 300}, 0, 0, true, 0, 0, 0},
    };
    struct Column {
        const char* name;
        VideoAutoPlay::Rule rule;
        int Case::*chosen;
    };
    const std::vector<Column> columns = {{"feeds", VideoAutoPlay::Rule::feeds(), &Case::feeds},
                                         {"user page", VideoAutoPlay::Rule::userPage(), &Case::userPage},
                                         {"nearest top", nearestTop, &Case::nearTop}};
    for (const auto& column : columns) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(column.name) + ": " + c.name);
            const bool pending = c.pendingFirst;
            AutoPlayRows::build(column.rule, c.heights, c.header, [pending](int row) -> std::shared_ptr<TableViewCell> {
                if (pending && row == 0) return View::make<TableViewCell>(TableViewCellStyle::Default, "pending");
                return VideoCell::create();
            });
            scrollTo(c.offset);
            autoPlay->makeVisiableCellPlay();
            const int chosen = c.*column.chosen;
            EXPECT_EQ(autoPlay->currentIndex(), chosen);
            const bool playsNothing = chosen < 0 || (pending && chosen == 0 && column.rule.playable);
            if (playsNothing) {
                EXPECT_TRUE(told.empty());
                EXPECT_FALSE(autoPlay->currentPlayingCell());
            } else {
                EXPECT_EQ(told, std::vector<std::string>{"play " + std::to_string(chosen)});
                ASSERT_TRUE(autoPlay->currentPlayingCell());
                EXPECT_EQ(autoPlay->currentPlayingCell()->tag(), chosen);
            }
        }
    }
}

// Guards against a row number left pointing at a row scrolled out of sight:
// with no row visible the user page's rule forgets the number (both at a
// drag's start and at rest), the feeds' rule keeps it; and against the
// nearest-top rule starting a clip at a drag's start.
TEST_F(VideoAutoPlayTest, NoVisibleRowAndTheDragStartByRule) {
    for (bool userPage : {false, true}) {
        SCOPED_TRACE(userPage ? "user page" : "feeds");
        AutoPlayRows::build(userPage ? VideoAutoPlay::Rule::userPage() : VideoAutoPlay::Rule::feeds(), {300, 300}, 0,
                            [](int) { return VideoCell::create(); });
        autoPlay->makeVisiableCellPlay();
        ASSERT_EQ(autoPlay->currentIndex(), 0);
        scrollTo(5000);
        ASSERT_TRUE(table->indexPathsForVisibleRows().empty());
        autoPlay->checkVisiableCell();
        EXPECT_EQ(autoPlay->currentIndex(), userPage ? -1 : 0);
        scrollTo(0);
        autoPlay->makeVisiableCellPlay();
        scrollTo(5000);
        autoPlay->makeVisiableCellPlay();
        EXPECT_EQ(autoPlay->currentIndex(), userPage ? -1 : 0);
    }

    VideoAutoPlay::Rule nearestTop;
    nearestTop.choice = VideoAutoPlay::Choice::NearestTop;
    AutoPlayRows::build(nearestTop, {300, 300, 300});
    autoPlay->makeVisiableCellPlay();
    ASSERT_EQ(autoPlay->currentIndex(), 0);
    told.clear();
    // The list rests with row 1 nearer the top; a drag starts there: the
    // row is taken as the chosen one without a word to any row.
    scrollTo(200);
    autoPlay->scrollViewWillBeginDragging(*table);
    EXPECT_EQ(autoPlay->currentIndex(), 1);
    EXPECT_EQ(autoPlay->currentPlayingCell()->tag(), 1);
    EXPECT_TRUE(told.empty());
}

// Guards against a lone row that scrolled down out of reach playing on:
// the chosen row is paused and forgotten, and the drag-start check forgets
// it without a word.
TEST_F(VideoAutoPlayTest, ALoneRowLowInTheListIsPausedAndForgotten) {
    build({1000}, 200);
    autoPlay->makeVisiableCellPlay();
    ASSERT_EQ(autoPlay->currentIndex(), 0);
    told.clear();
    // The header grows under the row: 300 + 130 > 400.
    table->setTableHeaderView(View::make<View>(Rect{0, 0, 320, 300}));
    table->layoutIfNeeded();
    autoPlay->makeVisiableCellPlay();
    EXPECT_EQ(autoPlay->currentIndex(), -1);
    EXPECT_EQ(told, std::vector<std::string>{"pause 0"});

    autoPlay->makeVisiableCellPlay();
    told.clear();
    table->setTableHeaderView(View::make<View>(Rect{0, 0, 320, 100}));
    table->layoutIfNeeded();
    autoPlay->makeVisiableCellPlay();
    ASSERT_EQ(autoPlay->currentIndex(), 0);
    told.clear();
    table->setTableHeaderView(View::make<View>(Rect{0, 0, 320, 300}));
    table->layoutIfNeeded();
    autoPlay->checkVisiableCell();
    EXPECT_EQ(autoPlay->currentIndex(), -1);
    EXPECT_TRUE(told.empty());
}

// Guards against decisions at the wrong moment: a drag without a fling
// decides at release, one with a fling only when the glide ends, and a
// drag that catches a glide decides nothing until the next glide ends.
TEST_F(VideoAutoPlayTest, DecidesWhenScrollingComesToRest) {
    build({300, 300, 300, 300, 300});
    autoPlay->makeVisiableCellPlay();
    ASSERT_EQ(autoPlay->currentIndex(), 0);
    told.clear();

    drag(150, false);
    EXPECT_EQ(autoPlay->currentIndex(), 1);
    EXPECT_EQ(told, (std::vector<std::string>{"pause 0", "play 1"}));
    told.clear();

    drag(350, true);
    EXPECT_EQ(autoPlay->currentIndex(), 1) << "a fling decides nothing at release";
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(autoPlay->decelerateStartEnd());
    glideEndsAt(450);
    EXPECT_EQ(autoPlay->currentIndex(), 2);
    EXPECT_EQ(told, (std::vector<std::string>{"pause 1", "play 2"}));
    told.clear();

    // A fling, then a finger catches the glide and lets go without a fling.
    drag(500, true);
    scrollTo(620);
    autoPlay->scrollViewDidScroll(*table);
    drag(760, false);
    EXPECT_TRUE(autoPlay->statusSpeedScrollAndStopQuickly());
    EXPECT_EQ(autoPlay->currentIndex(), 2) << "a caught glide released without a fling decides nothing";
    EXPECT_TRUE(told.empty());
    // The next glide's end decides.
    drag(780, true);
    glideEndsAt(760);
    EXPECT_EQ(autoPlay->currentIndex(), 3);
    EXPECT_EQ(told, (std::vector<std::string>{"pause 2", "play 3"}));
    EXPECT_FALSE(autoPlay->statusSpeedScrollAndStopQuickly());
    EXPECT_FALSE(autoPlay->decelerateStartEnd());
}

// Guards against a clip playing on far from its row: a scroll of more than
// 400 points pauses the shared player and detaches its layer at once, and a
// rest on the same chosen row leaves that row paused.
TEST_F(VideoAutoPlayTest, ALongScrollDetachesThePlayerAtOnce) {
    build({300, 300, 300, 300, 300, 300});
    autoPlay->makeVisiableCellPlay();
    ASSERT_EQ(autoPlay->currentIndex(), 0);
    auto host = QVPlayer::sharedPlayer()->layer();
    auto holder = View::make<View>(Rect{0, 0, 320, 320});
    holder->layer()->addSublayer(host);
    host->addSublayer(std::make_shared<Layer>());
    told.clear();

    autoPlay->scrollViewWillBeginDragging(*table);
    scrollTo(400);
    autoPlay->scrollViewDidScroll(*table);
    EXPECT_EQ(host->superlayer(), holder->layer()) << "400 points is not more than 400";
    scrollTo(401);
    autoPlay->scrollViewDidScroll(*table);
    EXPECT_EQ(host->superlayer(), nullptr);
    EXPECT_FALSE(QVPlayer::sharedPlayer()->isPlaying());
    EXPECT_EQ(autoPlay->currentIndex(), 0) << "the chosen row stays chosen";
    EXPECT_TRUE(told.empty()) << "the row is not told";

    // Back near the top, at rest on the same chosen row: nothing restarts.
    scrollTo(0);
    autoPlay->scrollViewDidScroll(*table);
    autoPlay->scrollViewDidEndDragging(*table, false);
    EXPECT_EQ(autoPlay->currentIndex(), 0);
    EXPECT_TRUE(told.empty());
}

// Guards against clips starting by themselves where they must not: with
// auto-play refused (mobile data, the only-on-Wi-Fi choice), while the
// owner's screen is hidden, and with a screen presented over the owner's.
TEST_F(VideoAutoPlayTest, RowsAreChosenButNothingStartsWhenNotAllowed) {
    AppSetting::saveCurrentNetStatus(NetStatus_Mobile);
    build({300, 300, 300});
    autoPlay->makeVisiableCellPlay();
    EXPECT_EQ(autoPlay->currentIndex(), 0);
    EXPECT_TRUE(told.empty());
    drag(150, false);
    EXPECT_EQ(autoPlay->currentIndex(), 1);
    EXPECT_EQ(told, std::vector<std::string>{"pause 0"});
    told.clear();
    autoPlay->playChosen();
    EXPECT_TRUE(told.empty());

    // A tap plays anyway, and the tapped row becomes the chosen one.
    auto first = table->cellForRowAtIndexPath(IndexPath::forRow(0, 0));
    ASSERT_TRUE(first);
    autoPlay->cellStartedToPlay(*first, true);
    EXPECT_EQ(autoPlay->currentIndex(), 0);
    EXPECT_EQ(told, std::vector<std::string>{"pause 1"});

    AppSetting::saveCurrentNetStatus(NetStatus_WiFi);
    told.clear();
    autoPlay->setIsVCHidden(true);
    drag(150, false);
    EXPECT_EQ(autoPlay->currentIndex(), 0) << "a hidden screen decides nothing";
    EXPECT_TRUE(told.empty());
    autoPlay->setIsVCHidden(false);

    // A screen presented over the owner's screen.
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    auto owner = std::make_shared<ViewController>();
    window->setRootViewController(owner);
    HeadlessHost host(window);
    owner->presentViewController(std::make_shared<ViewController>(), false, nullptr);
    HeadlessHost::runFor(0.5);
    ASSERT_TRUE(owner->presentedViewController());
    autoPlay->setViewController(owner);
    drag(150, false);
    EXPECT_EQ(autoPlay->currentIndex(), 1);
    EXPECT_EQ(told, std::vector<std::string>{"pause 0"});
    window->setRootViewController(nullptr);
}

}  // namespace
}  // namespace qv
