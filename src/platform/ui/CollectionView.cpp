/*
 * Shows a scrollable grid of sectioned items while keeping cells only for those on screen. The
 * layout turns item counts and a width into frames; a layout pass compares the frames with the
 * visible rectangle, recycles the cells that left it and asks the data source for those that
 * entered. Touches run the other way: a cell tracks the press and, on a good lift, hands the tap
 * to its collection, which updates the selection and tells the delegate. Nothing is laid out
 * before the first load, and the laying_ flag keeps a pass from starting inside another.
 */
#include "platform/ui/CollectionView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Log.h"

namespace qv {

namespace {

// NaN and infinity become 0 as well as negatives, so the sizes and gaps passed through here can't
// spoil the layout arithmetic.
double nonNegative(double v) { return std::isfinite(v) && v > 0 ? v : 0; }

std::string describe(const IndexPath& ip) {
    return "section " + std::to_string(ip.section) + " item " + std::to_string(ip.row);
}

}  // namespace

// ---- reusable views and cells ----

CollectionReusableView::CollectionReusableView(const Rect& frame) : View(frame) {}

CollectionViewCell::CollectionViewCell(const Rect& frame) : CollectionReusableView(frame) {
    contentView_ = View::make<View>(bounds());
    // Clear, so that a background inserted beneath the content shows through.
    contentView_->setBackgroundColor(Color::clearColor());
    addSubview(contentView_);
}

void CollectionViewCell::setBackgroundView(std::shared_ptr<View> view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    // Index 0 puts it under both the selected background, if that is showing, and the content.
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

void CollectionViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
    // The old view has to leave here: refreshSelectionLook knows only the current one and would
    // never take it off.
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    // Puts the new view up at once when the cell is already selected or highlighted.
    refreshSelectionLook();
    setNeedsLayout();
}

void CollectionViewCell::setSelected(bool selected) {
    selected_ = selected;
    refreshSelectionLook();
    setNeedsDisplay();
}

void CollectionViewCell::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    refreshSelectionLook();
    setNeedsDisplay();
}

// Adds or removes the selected background to match the two flags, either of which is enough to
// show it. The superview tests make a repeated call do nothing, so ending a highlight on a
// selected cell leaves the view where it is.
void CollectionViewCell::refreshSelectionLook() {
    if (!selectedBackgroundView_) return;
    bool show = selected_ || highlighted_;
    if (show && selectedBackgroundView_->superviewPointer() != this) {
        // Above the background, below the content.
        size_t index = backgroundView_ && backgroundView_->superviewPointer() == this ? 1 : 0;
        insertSubview(selectedBackgroundView_, index);
        selectedBackgroundView_->setFrame(bounds());
    } else if (!show && selectedBackgroundView_->superviewPointer() == this) {
        selectedBackgroundView_->removeFromSuperview();
    }
}

void CollectionViewCell::layoutSubviews() {
    Rect b = bounds();
    contentView_->setFrame(b);
    if (backgroundView_) backgroundView_->setFrame(b);
    if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
}

// Null when the cell has no superview or sits directly in something else; callers must check.
CollectionView* CollectionViewCell::collection() const { return dynamic_cast<CollectionView*>(superviewPointer()); }

void CollectionViewCell::touchesBegan(const TouchSet&, const Event&) {
    auto* c = collection();
    // Runs even when there is no collection, since begin also forgets any earlier press. The index
    // path is recorded now, before a reload can give this cell to another item.
    press_.begin(c, *this);
    if (c && c->cellMayHighlight(*this)) setHighlighted(true);
}

void CollectionViewCell::touchesEnded(const TouchSet& touches, const Event&) {
    setHighlighted(false);
    // The tap below can reach delegate code that reloads the list; this reference keeps the cell
    // alive until the method returns.
    auto keep = shared_from_this();
    if (touches.empty()) {
        press_.clear();
        return;
    }
    // The cell that comes back may not be this one: after a reload during the press, it is
    // whichever cell now shows the pressed index path under the finger. Hence the tap goes through
    // that cell's own collection.
    auto cell = press_.lift(
        *this, collection(), *touches.front(), [](CollectionView& c, Point p) { return c.indexPathForItemAtPoint(p); },
        [](CollectionView& c, const IndexPath& ip) { return c.cellForItemAtIndexPath(ip); });
    if (auto* c = cell ? cell->collection() : nullptr) c->cellTapped(*cell);
}

void CollectionViewCell::touchesCancelled(const TouchSet&, const Event&) {
    // A cancelled touch never becomes a tap, so the recorded press goes too.
    press_.clear();
    setHighlighted(false);
}

// ---- flow layout ----

CollectionViewFlowLayout::Result CollectionViewFlowLayout::layout(double width,
                                                                  const std::vector<int>& itemCounts) const {
    // Walks the sections from top to bottom with y as the running edge: inset, lines, inset,
    // footer. Each section adds one entry to items and one to footers, so both can be indexed by
    // section number.
    Result out;
    width = nonNegative(width);
    double itemW = nonNegative(itemSize.width), itemH = nonNegative(itemSize.height);
    double lineGap = nonNegative(minimumLineSpacing), itemGap = nonNegative(minimumInteritemSpacing);
    double footerH = nonNegative(footerReferenceSize.height);
    double y = 0;
    for (int count : itemCounts) {
        count = std::max(0, count);
        y += sectionInset.top;
        double left = sectionInset.left;
        double available = std::max(0.0, width - sectionInset.left - sectionInset.right);
        // At least one item on a line, however narrow the view.
        int perLine = 1;
        // n items need n widths and n - 1 gaps, so n is at most (available + gap) / (width + gap).
        // With 320 available, width 90 and gap 10, 330 / 100 gives 3. The 1e-9 saves an exact fit
        // from rounding down, the upper bound keeps the cast in range, and the test avoids
        // dividing by zero.
        if (itemW + itemGap > 0)
            perLine =
                static_cast<int>(std::clamp(std::floor((available + itemGap) / (itemW + itemGap) + 1e-9), 1.0, 1e6));
        // The spacing of a full line; a shorter line keeps it, so columns line up.
        double gap = itemGap;
        // Continuing that example, (320 - 270) / 2 makes the gap 25, so the columns start at 0,
        // 115 and 230 and the last ends at 320. A single column has no gap to widen.
        if (perLine > 1) gap = std::max(itemGap, (available - perLine * itemW) / (perLine - 1));
        std::vector<Rect> items;
        items.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            int line = i / perLine, column = i % perLine;
            items.push_back({left + column * (itemW + gap), y + line * (itemH + lineGap), itemW, itemH});
        }
        // Rounds up: 7 items at 3 per line make 3 lines. An empty section has none and takes up
        // just its insets and footer.
        int lines = (count + perLine - 1) / perLine;
        if (lines > 0) y += lines * itemH + (lines - 1) * lineGap;
        y += sectionInset.bottom;
        out.items.push_back(std::move(items));
        // The empty rectangle holds the section's place in the list; layoutFooters skips it
        // because its height is 0.
        out.footers.push_back(footerH > 0 ? Rect{0, y, width, footerH} : Rect{});
        y += footerH;
    }
    out.contentSize = {width, std::max(0.0, y)};
    return out;
}

// ---- collection view ----

CollectionView::CollectionView(const Rect& frame, CollectionViewFlowLayout layout)
    : ScrollView(frame), layout_(std::move(layout)) {
    setBackgroundColor(Color::blackColor());
}

CollectionView::~CollectionView() = default;

void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> delegate) {
    // The base class gets its copy first, because the next line moves from the parameter.
    ScrollView::setDelegate(delegate);
    delegate_ = std::move(delegate);
}

void CollectionView::setCollectionViewLayout(CollectionViewFlowLayout layout) {
    layout_ = std::move(layout);
    // Before the first load there are no frames to replace; loading will use the layout stored
    // here. Afterwards, selection and visible cells survive and the cells are given new frames.
    if (!loaded_) return;
    computeLayout();
    layoutVisible();
}

void CollectionView::registerCell(const std::string& identifier, CellFactory factory) {
    cellFactories_[identifier] = std::move(factory);
}

void CollectionView::registerSupplementaryView(const std::string& kind, const std::string& identifier,
                                               SupplementaryFactory factory) {
    supplementaryFactories_[{kind, identifier}] = std::move(factory);
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCellWithReuseIdentifier(
    const std::string& identifier, const IndexPath&) {
    auto& pool = pools_[identifier];
    if (!pool.empty()) {
        // Selection and highlight are reset before prepareForReuse, so an override of it sees a
        // plain cell. makeCell sets the true selection state afterwards.
        auto cell = pool.back();
        pool.pop_back();
        cell->setSelected(false);
        cell->setHighlighted(false);
        cell->prepareForReuse();
        return cell;
    }
    auto it = cellFactories_.find(identifier);
    // An identifier that was never registered and one registered with an empty function both end
    // in the warning and null.
    auto cell = it != cellFactories_.end() && it->second ? it->second() : nullptr;
    if (!cell) {
        logMessage(LogLevel::Warning, "CollectionView: no cell class registered as \"" + identifier + "\"");
        return nullptr;
    }
    // recycle reads this name to find the pool the cell returns to; without it the cell would be
    // dropped.
    cell->reuseIdentifier_ = identifier;
    return cell;
}

std::shared_ptr<CollectionReusableView> CollectionView::dequeueReusableSupplementaryViewOfKind(
    const std::string& kind, const std::string& identifier, const IndexPath&) {
    // Pools are keyed by kind and identifier together, so the same identifier under two kinds
    // never mixes views.
    auto& pool = footerPools_[{kind, identifier}];
    if (!pool.empty()) {
        auto view = pool.back();
        pool.pop_back();
        view->prepareForReuse();
        return view;
    }
    auto it = supplementaryFactories_.find({kind, identifier});
    auto view = it != supplementaryFactories_.end() && it->second ? it->second() : nullptr;
    if (!view) {
        logMessage(LogLevel::Warning, "CollectionView: no " + kind + " class registered as \"" + identifier + "\"");
        return nullptr;
    }
    view->reuseIdentifier_ = identifier;
    return view;
}

size_t CollectionView::reusePoolSize(const std::string& identifier) const {
    auto it = pools_.find(identifier);
    return it == pools_.end() ? 0 : it->second.size();
}

// Asks the data source for fresh counts and rebuilds the frames, leaving cells alone;
// layoutVisible must follow to place them. A missing data source means no sections, and negative
// counts are taken as 0.
void CollectionView::computeLayout() {
    auto ds = dataSource();
    std::vector<int> counts;
    int sections = ds ? std::max(0, ds->numberOfSectionsInCollectionView(*this)) : 0;
    for (int s = 0; s < sections; ++s) counts.push_back(std::max(0, ds->numberOfItemsInSection(*this, s)));
    frames_ = layout_.layout(bounds().width(), counts);
    // A new content size may move the visible rectangle; with the flag up, visibleRectChanged
    // ignores that until the frames are ready to use. The flag is down on return, which
    // layoutVisible has to allow for.
    laying_ = true;
    setContentSize(frames_.contentSize);
    laying_ = false;
}

void CollectionView::reloadData() {
    auto keep = shared_from_this();
    // The map is emptied before recycling starts, so delegate callbacks made on the way find no
    // visible cells rather than half of the old ones.
    auto cells = std::move(visible_);
    visible_.clear();
    for (auto& [ip, cell] : cells) recycle(ip, cell);
    for (auto& [s, v] : footers_) {
        v->removeFromSuperview();
        if (!v->reuseIdentifier().empty())
            footerPools_[{CollectionElementKindSectionFooter, v->reuseIdentifier()}].push_back(v);
    }
    footers_.clear();
    // Old index paths may name other items in the new data, so the selection isn't carried over.
    selected_.clear();
    loaded_ = true;
    computeLayout();
    layoutVisible();
}

// Counts come from the last layout, not from the data source, so they match the frames even if the
// data has since changed.
int CollectionView::numberOfSections() const { return static_cast<int>(frames_.items.size()); }

int CollectionView::numberOfItemsInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(frames_.items[static_cast<size_t>(section)].size());
}

bool CollectionView::validIndexPath(const IndexPath& ip) const {
    // An unknown section counts 0 items, so this one test rejects a bad section as well as a bad
    // row.
    return ip.row >= 0 && ip.row < numberOfItemsInSection(ip.section);
}

// The caller must already have taken the cell out of visible_. Pooling comes after the callback,
// so a dequeue made inside it can't be handed this same cell.
void CollectionView::recycle(const IndexPath& ip, const std::shared_ptr<CollectionViewCell>& cell) {
    cell->removeFromSuperview();
    if (auto dg = delegate()) dg->didEndDisplayingCell(*this, *cell, ip);
    if (!cell->reuseIdentifier().empty()) pools_[cell->reuseIdentifier()].push_back(cell);
}

std::shared_ptr<CollectionViewCell> CollectionView::makeCell(const IndexPath& ip) {
    auto ds = dataSource();
    auto cell = ds ? ds->cellForItemAtIndexPath(*this, ip) : nullptr;
    if (!cell) {
        logMessage(LogLevel::Warning, "CollectionView: no cell for " + describe(ip));
        cell = View::make<CollectionViewCell>();
    }
    // Selection lives in selected_, not in cells; this is how an item scrolled away and back looks
    // selected again.
    cell->setSelected(selected_.count(ip) > 0);
    return cell;
}

void CollectionView::layoutSubviews() {
    if (!loaded_) reloadData();
    else layoutVisible();
}

void CollectionView::visibleRectChanged() {
    // Scrolling arrives here. Changes caused by a pass in progress are ignored, as that pass does
    // the placing itself.
    if (loaded_ && !laying_) layoutVisible();
}

// Brings the cells and footers in line with the visible rectangle: works out the wanted index
// paths, recycles the rest, then makes or moves cells. Recycling goes first so that cells just
// released can be dequeued again in the same pass.
void CollectionView::layoutVisible() {
    if (laying_) return;
    auto keep = shared_from_this();
    laying_ = true;
    Rect vis = bounds();
    if (std::abs(frames_.contentSize.width - vis.width()) > 1e-9) {
        // The width decides how many items share a line.
        laying_ = false;
        computeLayout();
        // computeLayout lowers the flag, so it is raised again for the rest of the pass.
        laying_ = true;
    }
    std::set<IndexPath> want;
    for (size_t s = 0; s < frames_.items.size(); ++s) {
        const auto& items = frames_.items[s];
        for (size_t i = 0; i < items.size(); ++i) {
            const Rect& r = items[i];
            // Strict comparisons: an item that merely touches the edge of the visible rectangle
            // gets no cell.
            if (r.maxY() > vis.minY() && r.minY() < vis.maxY() && r.maxX() > vis.minX() && r.minX() < vis.maxX())
                want.insert({static_cast<int>(s), static_cast<int>(i)});
        }
    }
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (want.count(it->first)) {
            ++it;
            continue;
        }
        // Path and cell are copied and the entry erased before recycle, whose delegate callback
        // may look at visible_.
        auto ip = it->first;
        auto cell = it->second;
        it = visible_.erase(it);
        recycle(ip, cell);
    }
    for (const auto& ip : want) {
        const Rect& r = frames_.items[static_cast<size_t>(ip.section)][static_cast<size_t>(ip.row)];
        auto found = visible_.find(ip);
        if (found != visible_.end()) {
            found->second->setFrame(r);
            continue;
        }
        auto cell = makeCell(ip);
        // A data source may return a cell still attached elsewhere; it leaves that parent before
        // joining this one.
        if (cell->superviewPointer() && cell->superviewPointer() != this) cell->removeFromSuperview();
        visible_[ip] = cell;
        // Index 0 slips cells beneath the subviews already present, so footers stay above them.
        insertSubview(cell, 0);
        cell->setFrame(r);
        // The cell's own subviews are in place before the delegate hears that it is about to show.
        cell->layoutIfNeeded();
        if (auto dg = delegate()) dg->willDisplayCell(*this, *cell, ip);
    }
    layoutFooters(vis);
    laying_ = false;
}

// Runs inside layoutVisible's guarded pass. Only vertical overlap is tested, since a footer spans
// the full width.
void CollectionView::layoutFooters(const Rect& vis) {
    auto ds = dataSource();
    for (size_t i = 0; i < frames_.footers.size(); ++i) {
        int s = static_cast<int>(i);
        const Rect& r = frames_.footers[i];
        bool shown = r.height() > 0 && r.maxY() > vis.minY() && r.minY() < vis.maxY();
        auto it = footers_.find(s);
        if (!shown) {
            if (it != footers_.end()) {
                auto v = it->second;
                footers_.erase(it);
                v->removeFromSuperview();
                if (!v->reuseIdentifier().empty())
                    footerPools_[{CollectionElementKindSectionFooter, v->reuseIdentifier()}].push_back(v);
            }
            continue;
        }
        std::shared_ptr<CollectionReusableView> v = it != footers_.end() ? it->second : nullptr;
        if (!v) {
            if (ds) v = ds->viewForSupplementaryElementOfKind(*this, CollectionElementKindSectionFooter, {s, 0});
            // Nothing is recorded for a section without a view, so the data source is asked again
            // on the next pass while the footer area is in sight.
            if (!v) continue;
            if (v->superviewPointer() && v->superviewPointer() != this) v->removeFromSuperview();
            footers_[s] = v;
            addSubview(v);
        }
        v->setFrame(r);
    }
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAtIndexPath(const IndexPath& ip) const {
    return visibleCellAt(visible_, ip);
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() const {
    return visibleCellList(visible_);
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const { return visibleIndexPaths(visible_); }

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
    return visibleIndexPathOf(visible_, cell);
}

// Searches all laid out frames in order, on screen or not, so a point can hit an item that has no
// cell at the moment.
std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point p) const {
    for (size_t s = 0; s < frames_.items.size(); ++s) {
        const auto& items = frames_.items[s];
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].contains(p)) return IndexPath{static_cast<int>(s), static_cast<int>(i)};
    }
    return std::nullopt;
}

Rect CollectionView::frameForItemAtIndexPath(const IndexPath& ip) const {
    if (!validIndexPath(ip)) return {};
    return frames_.items[static_cast<size_t>(ip.section)][static_cast<size_t>(ip.row)];
}

std::shared_ptr<CollectionReusableView> CollectionView::footerViewForSection(int section) const {
    auto it = footers_.find(section);
    return it == footers_.end() ? nullptr : it->second;
}

void CollectionView::scrollToItemAtIndexPath(const IndexPath& ip, CollectionViewScrollPosition position,
                                             bool animated) {
    if (!loaded_) reloadData();
    if (!validIndexPath(ip)) {
        logMessage(LogLevel::Warning, "CollectionView: cannot scroll to " + describe(ip) + ", there is no such item");
        return;
    }
    Rect r = frameForItemAtIndexPath(ip);
    double h = bounds().height();
    double y = contentOffset().y;
    EdgeInsets inset = contentInset();
    // Offsets leave room for the content inset. With Bottom, an item ending at 700 in a view 480
    // high with no inset gives 220. None moves just far enough to bring in an item that sticks
    // out, and not at all when it already fits.
    switch (position) {
        case CollectionViewScrollPosition::Top: y = r.y() - inset.top; break;
        case CollectionViewScrollPosition::CenteredVertically: y = r.midY() - h / 2; break;
        case CollectionViewScrollPosition::Bottom: y = r.maxY() - h + inset.bottom; break;
        case CollectionViewScrollPosition::None:
            if (r.y() < y + inset.top) y = r.y() - inset.top;
            else if (r.maxY() > y + h - inset.bottom) y = r.maxY() - h + inset.bottom;
            break;
    }
    // std::clamp needs its upper bound to be no less than the lower; the inner max ensures that
    // when the content is shorter than the view.
    y = std::clamp(y, minimumContentOffset().y, std::max(minimumContentOffset().y, maximumContentOffset().y));
    setContentOffset({contentOffset().x, y}, animated);
}

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const {
    return {selected_.begin(), selected_.end()};
}

void CollectionView::selectItemAtIndexPath(const std::optional<IndexPath>& ip, bool animated,
                                           CollectionViewScrollPosition position) {
    if (!loaded_) reloadData();
    // A null index path differs from every old one, so it clears the whole selection, even with
    // multiple selection on. The loop runs over a copy because deselecting erases from selected_.
    if (!allowsMultiple_ || !ip)
        for (auto old : indexPathsForSelectedItems())
            if (old != ip) deselectItemAtIndexPath(old, animated);
    if (!ip || !validIndexPath(*ip) || !allowsSelection_) return;
    selected_.insert(*ip);
    if (auto cell = cellForItemAtIndexPath(*ip)) cell->setSelected(true);
    // None means no scrolling here, unlike in scrollToItemAtIndexPath, where it still reveals a
    // hidden item.
    if (position != CollectionViewScrollPosition::None) scrollToItemAtIndexPath(*ip, position, animated);
}

void CollectionView::deselectItemAtIndexPath(const IndexPath& ip, bool) {
    // An index path that wasn't selected ends here, leaving its cell untouched.
    if (!selected_.erase(ip)) return;
    if (auto cell = cellForItemAtIndexPath(ip)) cell->setSelected(false);
}

bool CollectionView::cellMayHighlight(CollectionViewCell& cell) {
    if (!allowsSelection_) return false;
    auto ip = indexPathForCell(cell);
    auto dg = delegate();
    // Without a delegate the answer is yes; a cell that isn't among the visible ones never
    // highlights.
    return ip && (!dg || dg->shouldHighlightItemAtIndexPath(*this, *ip));
}

// Applies a user's tap, asking the delegate before a change and telling it afterwards. In single
// mode with item 2 selected, a tap on item 5 reports 2 deselected, then 5 selected. Tapping the
// sole selected item again in that mode keeps it and reports the selection once more.
void CollectionView::cellTapped(CollectionViewCell& cell) {
    auto keep = shared_from_this();
    if (!allowsSelection_) return;
    auto ip = indexPathForCell(cell);
    if (!ip) return;
    auto dg = delegate();
    if (allowsMultiple_ && selected_.count(*ip)) {
        // A second tap on a selected item takes it back.
        if (dg && !dg->shouldDeselectItemAtIndexPath(*this, *ip)) return;
        deselectItemAtIndexPath(*ip, false);
        if (dg) dg->didDeselectItemAtIndexPath(*this, *ip);
        return;
    }
    if (dg && !dg->shouldSelectItemAtIndexPath(*this, *ip)) return;
    if (!allowsMultiple_) {
        for (auto old : indexPathsForSelectedItems()) {
            if (old == *ip) continue;
            deselectItemAtIndexPath(old, false);
            if (dg) dg->didDeselectItemAtIndexPath(*this, old);
        }
    }
    selected_.insert(*ip);
    // Looked up anew, since the callbacks above may have reloaded the list and given the item
    // another cell.
    if (auto c = cellForItemAtIndexPath(*ip)) c->setSelected(true);
    if (dg) dg->didSelectItemAtIndexPath(*this, *ip);
}

}  // namespace qv
