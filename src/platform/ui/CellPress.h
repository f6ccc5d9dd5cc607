#pragma once
// A finger on a cell of a list that hands its cells on (a table or a
// collection view): the list and the index path it went down on. A reload
// before the finger lifts (a reply that came in) may give the cell to
// another index path or to none; the lift then taps the index path pressed
// when it is still the one under the finger, never the one the cell shows
// now.
#include <memory>
#include <optional>

#include "platform/ui/IndexPath.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

namespace qv {

class CellPress {
public:
    // The finger went down on cell, in list (null when it is in none).
    template <class List, class Cell>
    void begin(List* list, const Cell& cell) {
        clear();
        if (!list) return;
        list_ = list->weak_from_this();
        at_ = list->indexPathForCell(cell);
    }
    void clear() {
        list_.reset();
        at_.reset();
    }
    // At the lift of touch from cell, now in list (or none): the cell whose
    // tap the pressed list takes, or null; the press is over. indexPathAt
    // gives the pressed list's index path at a point in its bounds,
    // cellAt its cell on screen at an index path.
    template <class List, class Cell, class IndexPathAt, class CellAt>
    std::shared_ptr<Cell> lift(Cell& cell, List* list, const Touch& touch, IndexPathAt indexPathAt, CellAt cellAt) {
        auto pressed = std::dynamic_pointer_cast<List>(list_.lock());
        const std::optional<IndexPath> at = at_;
        clear();
        if (!pressed || !at) return nullptr;
        if (list == pressed.get() && list->indexPathForCell(cell) == at) {
            if (!cell.bounds().contains(touch.locationInView(&cell))) return nullptr;
            return std::static_pointer_cast<Cell>(cell.shared_from_this());
        }
        if (indexPathAt(*pressed, touch.locationInView(pressed.get())) != at) return nullptr;
        return cellAt(*pressed, *at);
    }

private:
    std::weak_ptr<View> list_;
    std::optional<IndexPath> at_;
};

}  // namespace qv
