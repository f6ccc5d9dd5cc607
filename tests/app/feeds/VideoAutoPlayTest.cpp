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
#include "platform/base/Sandbox.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/ManualTime.h"

namespace qv {
namespace {

// A list of height H whose rows have the given heights, under an optional
// table header.
class RowList : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<double> heights;
    int numberOfRowsInSection(TableView&, int) override { return static_cast<int>(heights.size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& path) override {
        auto cell = table.dequeueReusableCellWithIdentifier("row");
        if (!cell) cell = View::make<TableViewCell>(TableViewCellStyle::Default, "row");
        cell->setTag(path.row);
        return cell;
    }
    double heightForRowAtIndexPath(TableView&, const IndexPath& path) override {
        return heights[static_cast<size_t>(path.row)];
    }
};

class VideoAutoPlayTest : public ::testing::Test {
protected:
    static constexpr double H = 400;

    void SetUp() override {
        Sandbox::useTemporaryRoot();
        AppSetting::saveAutoPlaySettingNum(AutoPlaySetting_WiFiOnly);
        AppSetting::saveCurrentNetStatus(NetStatus_WiFi);
        QVPlayer::sharedPlayer()->resetPlayer();
    }
    void TearDown() override { QVPlayer::sharedPlayer()->resetPlayer(); }

    // Builds the list; the rule tells rows through a recorder.
    void build(std::vector<double> heights, double header = 0) {
        rows = std::make_shared<RowList>();
        rows->heights = std::move(heights);
        list = View::make<View>(Rect{0, 0, 320, H});
        table = View::make<TableView>(list->bounds());
        table->setDataSource(rows);
        table->setDelegate(rows);
        if (header > 0) table->setTableHeaderView(View::make<View>(Rect{0, 0, 320, header}));
        list->addSubview(table);
        table->reloadData();
        table->layoutIfNeeded();
        rule = std::make_unique<VideoAutoPlay>(table, list);
        rule->setPlayCell([this](TableViewCell& cell, bool play) {
            told.push_back((play ? "play " : "pause ") + std::to_string(cell.tag()));
        });
    }
    void scrollTo(double y) {
        table->setContentOffset({0, y});
        table->layoutIfNeeded();
    }
    // A finger drag from the current place to y, released with or without
    // a fling, as the scroll view reports it.
    void drag(double y, bool fling) {
        rule->scrollViewWillBeginDragging(*table);
        scrollTo(y);
        rule->scrollViewDidScroll(*table);
        rule->scrollViewDidEndDragging(*table, fling);
        if (fling) rule->scrollViewWillBeginDecelerating(*table);
    }
    void glideEndsAt(double y) {
        scrollTo(y);
        rule->scrollViewDidScroll(*table);
        rule->scrollViewDidEndDecelerating(*table);
    }

    test::ManualTime time;
    std::shared_ptr<RowList> rows;
    std::shared_ptr<View> list;
    std::shared_ptr<TableView> table;
    std::unique_ptr<VideoAutoPlay> rule;
    std::vector<std::string> told;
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
        rule->makeVisiableCellPlay();
        EXPECT_EQ(rule->currentIndex(), c.chosen);
        if (c.chosen >= 0) {
            EXPECT_EQ(told, std::vector<std::string>{"play " + std::to_string(c.chosen)});
        } else {
            EXPECT_TRUE(told.empty());
        }
    }
}

// Guards against a lone row that scrolled down out of reach playing on:
// the chosen row is paused and forgotten, and the drag-start check forgets
// it without a word.
TEST_F(VideoAutoPlayTest, ALoneRowLowInTheListIsPausedAndForgotten) {
    build({1000}, 200);
    rule->makeVisiableCellPlay();
    ASSERT_EQ(rule->currentIndex(), 0);
    told.clear();
    // The header grows under the row: 300 + 130 > 400.
    table->setTableHeaderView(View::make<View>(Rect{0, 0, 320, 300}));
    table->layoutIfNeeded();
    rule->makeVisiableCellPlay();
    EXPECT_EQ(rule->currentIndex(), -1);
    EXPECT_EQ(told, std::vector<std::string>{"pause 0"});

    rule->makeVisiableCellPlay();
    told.clear();
    table->setTableHeaderView(View::make<View>(Rect{0, 0, 320, 100}));
    table->layoutIfNeeded();
    rule->makeVisiableCellPlay();
    ASSERT_EQ(rule->currentIndex(), 0);
    told.clear();
    table->setTableHeaderView(View::make<View>(Rect{0, 0, 320, 300}));
    table->layoutIfNeeded();
    rule->checkVisiableCell();
    EXPECT_EQ(rule->currentIndex(), -1);
    EXPECT_TRUE(told.empty());
}

// Guards against decisions at the wrong moment: a drag without a fling
// decides at release, one with a fling only when the glide ends, and a
// drag that catches a glide decides nothing until the next glide ends.
TEST_F(VideoAutoPlayTest, DecidesWhenScrollingComesToRest) {
    build({300, 300, 300, 300, 300});
    rule->makeVisiableCellPlay();
    ASSERT_EQ(rule->currentIndex(), 0);
    told.clear();

    drag(150, false);
    EXPECT_EQ(rule->currentIndex(), 1);
    EXPECT_EQ(told, (std::vector<std::string>{"pause 0", "play 1"}));
    told.clear();

    drag(350, true);
    EXPECT_EQ(rule->currentIndex(), 1) << "a fling decides nothing at release";
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(rule->decelerateStartEnd());
    glideEndsAt(450);
    EXPECT_EQ(rule->currentIndex(), 2);
    EXPECT_EQ(told, (std::vector<std::string>{"pause 1", "play 2"}));
    told.clear();

    // A fling, then a finger catches the glide and lets go without a fling.
    drag(500, true);
    scrollTo(620);
    rule->scrollViewDidScroll(*table);
    drag(760, false);
    EXPECT_TRUE(rule->statusSpeedScrollAndStopQuickly());
    EXPECT_EQ(rule->currentIndex(), 2) << "a caught glide released without a fling decides nothing";
    EXPECT_TRUE(told.empty());
    // The next glide's end decides.
    drag(780, true);
    glideEndsAt(760);
    EXPECT_EQ(rule->currentIndex(), 3);
    EXPECT_EQ(told, (std::vector<std::string>{"pause 2", "play 3"}));
    EXPECT_FALSE(rule->statusSpeedScrollAndStopQuickly());
    EXPECT_FALSE(rule->decelerateStartEnd());
}

// Guards against a clip playing on far from its row: a scroll of more than
// 400 points pauses the shared player and detaches its layer at once, and a
// rest on the same chosen row leaves that row paused.
TEST_F(VideoAutoPlayTest, ALongScrollDetachesThePlayerAtOnce) {
    build({300, 300, 300, 300, 300, 300});
    rule->makeVisiableCellPlay();
    ASSERT_EQ(rule->currentIndex(), 0);
    auto host = QVPlayer::sharedPlayer()->layer();
    auto holder = View::make<View>(Rect{0, 0, 320, 320});
    holder->layer()->addSublayer(host);
    host->addSublayer(std::make_shared<Layer>());
    told.clear();

    rule->scrollViewWillBeginDragging(*table);
    scrollTo(400);
    rule->scrollViewDidScroll(*table);
    EXPECT_EQ(host->superlayer(), holder->layer()) << "400 points is not more than 400";
    scrollTo(401);
    rule->scrollViewDidScroll(*table);
    EXPECT_EQ(host->superlayer(), nullptr);
    EXPECT_FALSE(QVPlayer::sharedPlayer()->isPlaying());
    EXPECT_EQ(rule->currentIndex(), 0) << "the chosen row stays chosen";
    EXPECT_TRUE(told.empty()) << "the row is not told";

    // Back near the top, at rest on the same chosen row: nothing restarts.
    scrollTo(0);
    rule->scrollViewDidScroll(*table);
    rule->scrollViewDidEndDragging(*table, false);
    EXPECT_EQ(rule->currentIndex(), 0);
    EXPECT_TRUE(told.empty());
}

// Guards against clips starting by themselves where they must not: with
// auto-play refused (mobile data, the only-on-Wi-Fi choice), while the
// owner's screen is hidden, and with a screen presented over the owner's.
TEST_F(VideoAutoPlayTest, RowsAreChosenButNothingStartsWhenNotAllowed) {
    AppSetting::saveCurrentNetStatus(NetStatus_Mobile);
    build({300, 300, 300});
    rule->makeVisiableCellPlay();
    EXPECT_EQ(rule->currentIndex(), 0);
    EXPECT_TRUE(told.empty());
    drag(150, false);
    EXPECT_EQ(rule->currentIndex(), 1);
    EXPECT_EQ(told, std::vector<std::string>{"pause 0"});
    told.clear();
    rule->playChosen();
    EXPECT_TRUE(told.empty());

    // A tap plays anyway, and the tapped row becomes the chosen one.
    auto first = table->cellForRowAtIndexPath(IndexPath::forRow(0, 0));
    ASSERT_TRUE(first);
    rule->cellStartedToPlay(*first, true);
    EXPECT_EQ(rule->currentIndex(), 0);
    EXPECT_EQ(told, std::vector<std::string>{"pause 1"});

    AppSetting::saveCurrentNetStatus(NetStatus_WiFi);
    told.clear();
    rule->setIsVCHidden(true);
    drag(150, false);
    EXPECT_EQ(rule->currentIndex(), 0) << "a hidden screen decides nothing";
    EXPECT_TRUE(told.empty());
    rule->setIsVCHidden(false);

    // A screen presented over the owner's screen.
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    auto owner = std::make_shared<ViewController>();
    window->setRootViewController(owner);
    HeadlessHost host(window);
    owner->presentViewController(std::make_shared<ViewController>(), false, nullptr);
    HeadlessHost::runFor(0.5);
    ASSERT_TRUE(owner->presentedViewController());
    rule->setViewController(owner);
    drag(150, false);
    EXPECT_EQ(rule->currentIndex(), 1);
    EXPECT_EQ(told, std::vector<std::string>{"pause 0"});
    window->setRootViewController(nullptr);
}

}  // namespace
}  // namespace qv
