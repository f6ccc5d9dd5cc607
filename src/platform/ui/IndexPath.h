#pragma once
// A place in a sectioned list: section and row (a collection view calls the
// row its item).
#include <compare>

namespace qv {

struct IndexPath {
    int section = 0;
    int row = 0;

    static IndexPath forRow(int row, int section) { return {section, row}; }
    static IndexPath forItem(int item, int section) { return {section, item}; }
    int item() const { return row; }
    auto operator<=>(const IndexPath&) const = default;
};

}  // namespace qv
