#include <gtest/gtest.h>

#include <cmath>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableView.h"
#include "UiTestFixture.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

// A list of sections of text rows, deletable, that logs what it is told.
class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<std::vector<std::string>> sections;
    std::vector<std::string> log;
    int cellsMade = 0;
    double height = 44;
    std::optional<std::string> headerTitle;
    bool editable = true;

    int numberOfSectionsInTableView(TableView&) override { return static_cast<int>(sections.size()); }
    int numberOfRowsInSection(TableView&, int s) override { return static_cast<int>(sections[s].size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        auto cell = t.dequeueReusableCellWithIdentifier("row");
        if (!cell) {
            cell = View::make<TableViewCell>(TableViewCellStyle::Default, "row");
            ++cellsMade;
        }
        cell->textLabel()->setText(sections[ip.section][ip.row]);
        return cell;
    }
    std::optional<std::string> titleForHeaderInSection(TableView&, int s) override {
        return headerTitle ? std::optional<std::string>(*headerTitle + std::to_string(s)) : std::nullopt;
    }
    bool canEditRowAtIndexPath(TableView&, const IndexPath&) override { return editable; }
    void commitEditingStyle(TableView& t, TableViewCellEditingStyle style, const IndexPath& ip) override {
        log.push_back("commit " + std::to_string(ip.row) +
                      (style == TableViewCellEditingStyle::Delete ? " delete" : ""));
        sections[ip.section].erase(sections[ip.section].begin() + ip.row);
        t.deleteRowsAtIndexPaths({ip}, TableViewRowAnimation::Fade);
    }
    double heightForRowAtIndexPath(TableView&, const IndexPath&) override { return height; }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        log.push_back("select " + std::to_string(ip.row));
    }
    void didDeselectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        log.push_back("deselect " + std::to_string(ip.row));
    }
    void didEndEditingRowAtIndexPath(TableView&, const IndexPath& ip) override {
        log.push_back("end editing " + std::to_string(ip.row));
    }
};

std::vector<std::string> numbered(int n, const std::string& prefix = "行 ") {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

class TableViewTest : public UiTestFixture {
protected:
    void make(TableViewStyle style = TableViewStyle::Plain) {
        table = View::make<TableView>(Rect{0, 0, 320, 568}, style);
        table->setDataSource(rows);
        table->setDelegate(rows);
        window->addSubview(table);
        window->layoutIfNeeded();
    }
    std::vector<int> visibleRows() const {
        std::vector<int> out;
        for (auto& ip : table->indexPathsForVisibleRows()) out.push_back(ip.row);
        return out;
    }
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<TableView> table;
};

// Guards reuse: cells scrolled off go to the pool (alive there) and come
// back for new rows, so a long list makes only a screenful of cells.
TEST_F(TableViewTest, CellScrolledOffScreenIsReused) {
    rows->sections = {numbered(200)};
    make();
    EXPECT_EQ(visibleRows().size(), 13u);  // 568 / 44
    auto first = table->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(first);
    std::weak_ptr<TableViewCell> weakFirst = first;
    first.reset();

    table->setContentOffset({0, 100});
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 0}));
    EXPECT_FALSE(weakFirst.expired());
    EXPECT_EQ(visibleRows().front(), 2);

    host->dragBy({160, 500}, {0, -400}, {0, -3000});
    EXPECT_TRUE(host->runUntilAtRest());
    EXPECT_LE(rows->cellsMade, 15);
    auto shown = table->cellForRowAtIndexPath({0, visibleRows().front()});
    EXPECT_EQ(shown->textLabel()->text(), "行 " + std::to_string(visibleRows().front()));
    EXPECT_FALSE(weakFirst.expired());
    EXPECT_GT(table->reusePoolSize("row") + table->visibleCells().size(), 13u);
}

// Guards geometry queries: row rectangles, headers, table header view,
// index paths for points and cells, scrolling to a row.
TEST_F(TableViewTest, GeometryOfRowsAndSections) {
    rows->sections = {numbered(3), numbered(30)};
    rows->headerTitle = "组";
    make();
    auto header = View::make<View>(Rect{0, 0, 320, 100});
    table->setTableHeaderView(header);
    EXPECT_EQ(table->rectForHeaderInSection(0), (Rect{0, 100, 320, 22}));
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}), (Rect{0, 122, 320, 44}));
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 2}), (Rect{0, 122 + 3 * 44 + 22 + 88, 320, 44}));
    EXPECT_EQ(table->rectForRowAtIndexPath({5, 0}), Rect{});
    EXPECT_EQ(table->contentSize().height, 100 + 22 + 3 * 44 + 22 + 30 * 44);  // plain: no footers
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 130}), (IndexPath{0, 0}));
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 110}), std::nullopt);
    auto cell = table->cellForRowAtIndexPath({0, 1});
    ASSERT_TRUE(cell);
    EXPECT_EQ(table->indexPathForCell(*cell), (IndexPath{0, 1}));
    EXPECT_TRUE(host->findViewsByText("组0").size() == 1);

    table->scrollToRowAtIndexPath({1, 10}, TableViewScrollPosition::Top, false);
    EXPECT_EQ(table->contentOffset().y, table->rectForRowAtIndexPath({1, 10}).y());
    EXPECT_EQ(table->indexPathsForVisibleRows().front(), (IndexPath{1, 10}));
    // The plain header of the section on screen stays at the top.
    auto sticky = table->headerViewForSection(1);
    ASSERT_TRUE(sticky);
    EXPECT_EQ(sticky->frame().y(), table->contentOffset().y);
    table->scrollToRowAtIndexPath({9, 9}, TableViewScrollPosition::Top, false);  // ignored
}

// Guards selection by touch: a tap selects and deselects the previous row,
// a drag selects nothing.
TEST_F(TableViewTest, TapSelectsAndDragDoesNot) {
    rows->sections = {numbered(40)};
    make();
    host->tap({100, 44 * 2 + 10});
    host->tap({100, 44 * 5 + 10});
    EXPECT_EQ(rows->log, (std::vector<std::string>{"select 2", "deselect 2", "select 5"}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 5}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 5})->isSelected());
    host->dragBy({100, 300}, {0, -100});
    EXPECT_EQ(rows->log.size(), 3u);
    table->deselectRowAtIndexPath({0, 5}, true);
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
}

// Guards against a tap lost to a reload while the finger is down (a reply
// that refreshes the list hands the pressed cell to another row): the row
// pressed is still tapped when it is under the finger as it lifts, and
// nothing is when the reload left no row there.
TEST_F(TableViewTest, AReloadWhileTheFingerIsDownKeepsTheTap) {
    struct Case {
        const char* name;
        int rowsAfter;
        std::vector<std::string> log;
    };
    for (const Case& c : {Case{"the same rows", 40, {"select 3"}}, Case{"two rows left", 2, {}}}) {
        SCOPED_TRACE(c.name);
        rows->log.clear();
        rows->sections = {numbered(40)};
        make();
        const Point finger{100, 44 * 3 + 10};
        host->touchDown(finger);
        auto pressed = table->cellForRowAtIndexPath({0, 3});
        rows->sections = {numbered(c.rowsAfter)};
        table->reloadData();
        ASSERT_NE(table->cellForRowAtIndexPath({0, 3}), pressed) << "the reload handed the cell on";
        host->touchUp(finger);
        EXPECT_EQ(rows->log, c.log);
        table->removeFromSuperview();
    }
}

// Guards swipe to delete: the swipe shows "删除", tapping it reaches the
// commit callback, and the row is gone from the table.
TEST_F(TableViewTest, SwipeToDeleteReachesCommit) {
    rows->sections = {numbered(5)};
    make();
    host->drag({300, 44 + 20}, {150, 44 + 20}, 0.2, 10);
    EXPECT_EQ(table->indexPathForRowShowingDeleteConfirmation(), (IndexPath{0, 1}));
    auto buttons = host->findViewsByText("删除");
    ASSERT_FALSE(buttons.empty());
    EXPECT_EQ(buttons[0]->className(), "Button");
    EXPECT_TRUE(rows->log.empty());  // the swipe selected nothing
    host->tap(*buttons[0]);
    EXPECT_EQ(rows->log, (std::vector<std::string>{"commit 1 delete", "end editing 1"}));
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->textLabel()->text(), "行 2");
    EXPECT_TRUE(host->findViewsByText("删除").empty());

    // A tap elsewhere hides the button without selecting; rows that cannot
    // be edited show none.
    rows->log.clear();
    host->drag({300, 20}, {150, 20}, 0.2, 10);
    host->tap({100, 44 * 3 + 20});
    EXPECT_EQ(rows->log, (std::vector<std::string>{"end editing 0"}));
    rows->editable = false;
    host->drag({300, 20}, {150, 20}, 0.2, 10);
    EXPECT_EQ(table->indexPathForRowShowingDeleteConfirmation(), std::nullopt);
}

// Guards row updates: cells move with their rows, and updates that do not
// match the data source reload instead of breaking the table.
TEST_F(TableViewTest, InsertDeleteReloadRows) {
    rows->sections = {numbered(5)};
    make();
    table->selectRowAtIndexPath(IndexPath{0, 3}, false, TableViewScrollPosition::None);
    auto cell3 = table->cellForRowAtIndexPath({0, 3});
    rows->sections[0].insert(rows->sections[0].begin(), "新");
    table->insertRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Automatic);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 4}), cell3);
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 4}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->textLabel()->text(), "新");
    EXPECT_EQ(cell3->frame().y(), 4 * 44);

    rows->sections[0][2] = "改";
    table->reloadRowsAtIndexPaths({{0, 2}}, TableViewRowAnimation::None);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 2})->textLabel()->text(), "改");

    rows->sections[0].erase(rows->sections[0].begin() + 4);
    table->deleteRowsAtIndexPaths({{0, 4}}, TableViewRowAnimation::Fade);
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    EXPECT_EQ(table->numberOfRowsInSection(0), 5);

    // The model grew by two but only one insert is reported.
    rows->sections[0].push_back("a");
    rows->sections[0].push_back("b");
    table->insertRowsAtIndexPaths({{0, 5}}, TableViewRowAnimation::None);
    EXPECT_EQ(table->numberOfRowsInSection(0), 7);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 6})->textLabel()->text(), "b");
    table->deleteRowsAtIndexPaths({{0, 40}}, TableViewRowAnimation::None);
    EXPECT_EQ(table->numberOfRowsInSection(0), 7);

    rows->sections.insert(rows->sections.begin(), numbered(1, "头 "));
    table->insertSections({0}, TableViewRowAnimation::Fade);
    EXPECT_EQ(table->cellForRowAtIndexPath({1, 0})->textLabel()->text(), "新");
    rows->sections.erase(rows->sections.begin());
    table->deleteSections({0}, TableViewRowAnimation::Fade);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->textLabel()->text(), "新");
}

// Rows whose height follows their text, with or without height keys, that
// count how often a height is asked for.
class MeasuredRows : public Rows {
public:
    bool keyed = true;
    int measured = 0;
    int keysAsked = 0;
    static double heightOf(const std::string& text) {
        return text.empty() ? 0 : 30 + 7 * static_cast<double>(text.size() % 11);
    }
    double heightForRowAtIndexPath(TableView&, const IndexPath& ip) override {
        ++measured;
        return heightOf(sections[ip.section][ip.row]);
    }
    uint64_t heightKeyForRowAtIndexPath(TableView&, const IndexPath& ip) override {
        ++keysAsked;
        return keyed ? rowHeightKey({sections[ip.section][ip.row]}) : 0;
    }
};

// Checks that each row of the first section lies below the one before it,
// as high as its text; answers the last row's bottom (NaN when not).
double rowsBottom(const TableView& table, const std::vector<std::string>& texts) {
    EXPECT_EQ(table.numberOfRowsInSection(0), static_cast<int>(texts.size()));
    if (table.numberOfRowsInSection(0) != static_cast<int>(texts.size())) return std::nan("");
    double y = 0;
    for (size_t r = 0; r < texts.size(); ++r) {
        const Rect rect = table.rectForRowAtIndexPath({0, static_cast<int>(r)});
        if (rect.y() != y || rect.height() != MeasuredRows::heightOf(texts[r])) {
            ADD_FAILURE() << "row " << r << " at " << rect.y() << ", " << rect.height() << " high";
            return std::nan("");
        }
        y += rect.height();
    }
    return y;
}

// Guards the kept row heights against showing a stale height and against
// measuring a long list again for every change: a row is measured when its
// key is new (a page added at the end, a changed or inserted row), when it
// is reloaded by name, and all of them when the width changes or the table
// is told to forget; a delegate without keys is asked on every layout.
// After each step every row lies where the heights of its text put it.
TEST_F(TableViewTest, RowHeightsAreKeptUntilTheirRowOrTheWidthChanges) {
    auto measuredRows = std::make_shared<MeasuredRows>();
    rows = measuredRows;
    auto& list = measuredRows->sections;
    list = {numbered(100)};
    make();
    EXPECT_EQ(measuredRows->measured, 100);
    struct Step {
        const char* name;
        std::function<void()> change;
        int measured;
    };
    const Step steps[] = {
        {"a page added at the end",
         [&] {
             auto page = numbered(20, "新页 ");
             list[0].insert(list[0].end(), page.begin(), page.end());
             table->reloadData();
         },
         20},
        {"one row's text changed",
         [&] {
             list[0][5] = "改过的文字，长了一些";
             table->reloadData();
         },
         1},
        {"a row inserted at the top",
         [&] {
             list[0].insert(list[0].begin(), "置顶");
             table->reloadData();
         },
         1},
        {"rows deleted",
         [&] {
             list[0].erase(list[0].begin() + 3);
             table->deleteRowsAtIndexPaths({{0, 3}}, TableViewRowAnimation::None);
         },
         0},
        {"a row inserted",
         [&] {
             list[0].insert(list[0].begin() + 7, "插入的一行");
             table->insertRowsAtIndexPaths({{0, 7}}, TableViewRowAnimation::None);
         },
         1},
        {"a row reloaded by name, its key unchanged",
         [&] {
             table->reloadRowsAtIndexPaths({{0, 9}}, TableViewRowAnimation::None);
         },
         1},
        {"nothing changed", [&] { table->reloadData(); }, 0},
        {"the width changed",
         [&] {
             table->setFrame({0, 0, 300, 568});
             window->layoutIfNeeded();
             table->reloadData();
         },
         121},
        {"told to forget",
         [&] {
             table->invalidateRowHeights();
             table->reloadData();
         },
         121},
        {"a section reloaded", [&] { table->reloadSections({0}, TableViewRowAnimation::None); }, 121},
        {"no keys",
         [&] {
             measuredRows->keyed = false;
             table->reloadData();
             table->reloadData();
         },
         242},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        measuredRows->measured = 0;
        step.change();
        EXPECT_EQ(measuredRows->measured, step.measured);
        EXPECT_EQ(table->contentSize().height, rowsBottom(*table, list[0]));
    }
}

// Guards against a long list whose every new page costs more than the last:
// pages inserted at the end ask the delegate about their own rows alone
// (neither the heights nor the keys of the rows above), however many rows
// lie above, and a layout at the same width asks nothing; a new width
// measures every row at the next layout, and a row whose text changed is
// measured again when the table is reloaded. Rows sit where the heights of
// their texts put them after every step, the table's footer below them.
TEST_F(TableViewTest, AppendedPagesAskOnlyForTheirOwnRows) {
    auto measuredRows = std::make_shared<MeasuredRows>();
    rows = measuredRows;
    auto& list = measuredRows->sections;
    list = {{}};
    make();
    auto footer = View::make<View>(Rect{0, 0, 320, 50});
    table->setTableFooterView(footer);
    auto expectRowsInPlace = [&] {
        const double bottom = rowsBottom(*table, list[0]);
        EXPECT_EQ(footer->frame().y(), bottom);
        EXPECT_EQ(table->contentSize().height, bottom + 50);
    };
    for (int page = 0; page < 30; ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        measuredRows->measured = measuredRows->keysAsked = 0;
        const int from = static_cast<int>(list[0].size());
        auto added = numbered(20, "第" + std::to_string(page + 1) + "页 ");
        list[0].insert(list[0].end(), added.begin(), added.end());
        std::vector<IndexPath> paths;
        for (int r = from; r < from + 20; ++r) paths.push_back({0, r});
        table->insertRowsAtIndexPaths(paths, TableViewRowAnimation::None);
        window->layoutIfNeeded();
        EXPECT_EQ(measuredRows->measured, 20);
        EXPECT_EQ(measuredRows->keysAsked, 20);
        expectRowsInPlace();
        table->setContentOffset({0, table->contentSize().height - table->bounds().height()}, false);
    }
    struct Step {
        const char* name;
        std::function<void()> change;
        int measured;
    };
    const Step steps[] = {
        {"a layout at the same width", [&] { table->setNeedsLayout(), window->layoutIfNeeded(); }, 0},
        {"a new width, laid out",
         [&] {
             table->setFrame({0, 0, 300, 568}), window->layoutIfNeeded();
         },
         600},
        {"one row's text changed, reloaded",
         [&] {
             list[0][450] = "改过的文字，长了一些";
             table->reloadData();
         },
         1},
        {"one row's text changed, its row reloaded",
         [&] {
             list[0][3] = "又改";
             table->reloadRowsAtIndexPaths({{0, 3}}, TableViewRowAnimation::None);
         },
         1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        measuredRows->measured = 0;
        step.change();
        EXPECT_EQ(measuredRows->measured, step.measured);
        expectRowsInPlace();
    }
}

// Guards the look-ups of rows by point and by rectangle over rows of
// different heights, rows of no height among them.
TEST_F(TableViewTest, RowsAreFoundByPointAndRectangle) {
    auto measuredRows = std::make_shared<MeasuredRows>();
    rows = measuredRows;
    rows->sections = {{"a", "", "abc", "abcdefghijk", "ab"}, {"abcd"}};
    rows->headerTitle = "组";
    measuredRows->keyed = false;
    make();
    // Rows from 22: 37, 0, 51, 30, 44 points; the second section's header
    // from 184, its row from 206 to 264.
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 10}), std::nullopt);
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 22}), (IndexPath{0, 0}));
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 58.5}), (IndexPath{0, 0}));
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 59}), (IndexPath{0, 2})) << "not the row of no height";
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 183}), (IndexPath{0, 4}));
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 190}), std::nullopt);
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 210}), (IndexPath{1, 0}));
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 264}), std::nullopt);
    EXPECT_EQ(table->indexPathsForRowsInRect({0, 60, 320, 60}), (std::vector<IndexPath>{{0, 2}, {0, 3}}));
    EXPECT_EQ(table->indexPathsForRowsInRect({0, 0, 320, 1000}),
              (std::vector<IndexPath>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 0}}));
}

// Guards against a data source or delegate that is gone: the table shows
// nothing and does not call into freed objects.
TEST_F(TableViewTest, GoneDataSourceShowsNothing) {
    rows->sections = {numbered(5)};
    make();
    rows.reset();
    table->reloadData();
    EXPECT_EQ(table->numberOfSections(), 0);
    EXPECT_TRUE(table->visibleCells().empty());
    host->tap({100, 20});
}

// Draws a grouped and a plain table for a person to look at.
TEST_F(TableViewTest, DrawsToPng) {
    rows->sections = {numbered(3), numbered(20, "第二组 ")};
    rows->headerTitle = "分组 ";
    make(TableViewStyle::Grouped);
    table->cellForRowAtIndexPath({0, 1})->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    table->cellForRowAtIndexPath({0, 2})->setAccessoryType(TableViewCellAccessoryType::Checkmark);
    table->selectRowAtIndexPath(IndexPath{1, 0}, false, TableViewScrollPosition::None);
    host->drag({300, 44 * 4 + 80}, {150, 44 * 4 + 80}, 0.2, 10);
    std::string path = std::string(qv::test::buildDir()) + "/table_view.png";
    ASSERT_TRUE(host->snapshot(path));
    auto image = Image::fromFile(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 640);
    EXPECT_EQ(image->pixelHeight(), 1136);
}

}  // namespace
}  // namespace qv
