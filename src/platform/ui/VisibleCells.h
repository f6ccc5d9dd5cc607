#pragma once
// The cells a table or a collection view shows, by index path, and the
// queries both views answer on them the same way.
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/IndexPath.h"

namespace qv {

template <class Cell>
using VisibleCells = std::map<IndexPath, std::shared_ptr<Cell>>;

// The cell shown at the index path; none when that one is not shown.
template <class Cell>
std::shared_ptr<Cell> visibleCellAt(const VisibleCells<Cell>& visible, const IndexPath& ip) {
    auto it = visible.find(ip);
    return it == visible.end() ? nullptr : it->second;
}

// The cells shown, in index-path order.
template <class Cell>
std::vector<std::shared_ptr<Cell>> visibleCellList(const VisibleCells<Cell>& visible) {
    std::vector<std::shared_ptr<Cell>> out;
    for (auto& [ip, cell] : visible) out.push_back(cell);
    return out;
}

// Their index paths, in order.
template <class Cell>
std::vector<IndexPath> visibleIndexPaths(const VisibleCells<Cell>& visible) {
    std::vector<IndexPath> out;
    for (auto& [ip, cell] : visible) out.push_back(ip);
    return out;
}

// The index path of a shown cell; none for a cell not shown.
template <class Cell>
std::optional<IndexPath> visibleIndexPathOf(const VisibleCells<Cell>& visible, const Cell& cell) {
    for (auto& [ip, c] : visible)
        if (c.get() == &cell) return ip;
    return std::nullopt;
}

}  // namespace qv
