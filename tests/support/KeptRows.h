#pragma once
// Tells whether a table built its video rows on screen again when further
// rows came: the rows are marked first, and a row filled anew shows its
// project's text again instead of the mark.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/feeds/VideoCell.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace qv::test {

// Marks every video row on screen; the rows marked.
inline std::vector<IndexPath> markShownVideoRows(TableView& table) {
    const auto shown = table.indexPathsForVisibleRows();
    for (const auto& ip : shown) {
        auto cell = std::dynamic_pointer_cast<VideoCell>(table.cellForRowAtIndexPath(ip));
        EXPECT_TRUE(cell) << "row " << ip.row << " is not a video row";
        if (cell) cell->labelDayOnMovie()->setText("kept");
    }
    return shown;
}

// Each marked row still shows its mark, and the first of the further rows
// (row `firstNew`) is placed right after the row before it.
inline void expectMarkedRowsKept(TableView& table, const std::vector<IndexPath>& shown, int firstNew) {
    for (const auto& ip : shown) {
        auto cell = std::dynamic_pointer_cast<VideoCell>(table.cellForRowAtIndexPath(ip));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->labelDayOnMovie()->text(), "kept") << "row " << ip.row << " was built again";
    }
    const Rect last = table.rectForRowAtIndexPath(IndexPath::forRow(firstNew - 1, 0));
    EXPECT_DOUBLE_EQ(table.rectForRowAtIndexPath(IndexPath::forRow(firstNew, 0)).minY(), last.maxY());
}

}  // namespace qv::test
