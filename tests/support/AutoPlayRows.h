#pragma once
// A list view of height H holding a table whose rows have known heights,
// under an optional table header, with an auto-play rule on it that records
// what it tells the rows ("play 1", "pause 0"). The rule's tests run it
// with the rules of the feeds, the user page and the project page.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/feeds/VideoAutoPlay.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/View.h"

namespace qv::test {

// Rows of given heights; each row's cell is made by `makeCell` (a plain
// cell when unset) and tagged with its row number.
class RowList : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<double> heights;
    std::function<std::shared_ptr<TableViewCell>(int row)> makeCell;

    int numberOfRowsInSection(TableView&, int) override { return static_cast<int>(heights.size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& path) override {
        std::shared_ptr<TableViewCell> cell;
        if (makeCell) {
            cell = makeCell(path.row);
        } else {
            cell = table.dequeueReusableCellWithIdentifier("row");
            if (!cell) cell = View::make<TableViewCell>(TableViewCellStyle::Default, "row");
        }
        cell->setTag(path.row);
        return cell;
    }
    double heightForRowAtIndexPath(TableView&, const IndexPath& path) override {
        return heights[static_cast<size_t>(path.row)];
    }
};

class AutoPlayRows {
public:
    // Builds the list anew with the rule and the rows' heights.
    void build(VideoAutoPlay::Rule rule, std::vector<double> heights, double header = 0,
               std::function<std::shared_ptr<TableViewCell>(int row)> makeCell = {}, double H = 400) {
        rows = std::make_shared<RowList>();
        rows->heights = std::move(heights);
        rows->makeCell = std::move(makeCell);
        list = View::make<View>(Rect{0, 0, 320, H});
        table = View::make<TableView>(list->bounds());
        table->setDataSource(rows);
        table->setDelegate(rows);
        if (header > 0) table->setTableHeaderView(View::make<View>(Rect{0, 0, 320, header}));
        list->addSubview(table);
        table->reloadData();
        table->layoutIfNeeded();
        autoPlay = std::make_unique<VideoAutoPlay>(table, list);
        autoPlay->setRule(std::move(rule));
        told.clear();
        autoPlay->setPlayCell([this](TableViewCell& cell, bool play) {
            told.push_back((play ? "play " : "pause ") + std::to_string(cell.tag()));
        });
    }
    void scrollTo(double y) {
        table->setContentOffset({0, y});
        table->layoutIfNeeded();
    }
    // The top of a row in the list view's coordinates.
    double topOf(int row) const {
        return table->convertRectTo(table->rectForRowAtIndexPath(IndexPath::forRow(row, 0)), list.get()).y();
    }

    std::shared_ptr<RowList> rows;
    std::shared_ptr<View> list;
    std::shared_ptr<TableView> table;
    std::unique_ptr<VideoAutoPlay> autoPlay;
    std::vector<std::string> told;
};

}  // namespace qv::test
