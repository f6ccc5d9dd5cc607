/*
 * Shows a list of rows while keeping cells only for those that meet the visible rectangle.
 * computeLayout asks the data source and delegate for counts and heights and records in sections_
 * where sections and rows begin; layoutVisible reads these records, recycles cells that left and
 * asks for those that came in. Edits of rows or sections bring the records up to date first, check
 * them against the data source and then move the existing cells to their new index paths. The flag
 * laying_ keeps the table's own size changes and callbacks from starting a layout pass inside
 * another.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <unordered_map>

#include "platform/base/Log.h"
#include "platform/ui/Label.h"
#include "platform/ui/SwipeGestureRecognizer.h"

namespace qv {

namespace {

constexpr double kSeparatorInset = 15;
constexpr double kUpdateAnimationDuration = 0.3;

// Replaces NaN, infinite and negative heights, since one NaN would spoil the position of
// everything below it. Zero is a valid height and is kept.
double usable(double h, double fallback) { return std::isfinite(h) && h >= 0 ? h : fallback; }

// The header or footer a table makes for a section title.
std::shared_ptr<View> titleView(const std::string& title, TableViewStyle style, double width, double height) {
    auto v = View::make<View>(Rect{0, 0, width, height});
    v->setBackgroundColor(style == TableViewStyle::Plain ? Color::rgb255(247, 247, 247) : Color::clearColor());
    auto label = View::make<Label>(Rect{15, 0, std::max(0.0, width - 30), height});
    label->setText(title);
    label->setFont(style == TableViewStyle::Plain ? Font::boldSystemFont(14) : Font::systemFont(14));
    label->setTextColor(style == TableViewStyle::Plain ? Color::blackColor() : Color::rgb255(109, 109, 114));
    label->setBackgroundColor(Color::clearColor());
    // The view is kept while it shows and gets a new frame on later passes; the flexible width
    // lets the label follow it.
    label->setAutoresizingMask(AutoresizingFlexibleWidth);
    v->addSubview(label);
    return v;
}

// Spreads the bits of a value over the whole word (splitmix64's finish).
uint64_t mixed(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

}  // namespace

// Folds each input into the key made so far, so the order of the inputs matters. Two rows with
// equal keys are taken to have equal heights, so everything that affects the height has to go in.
// The keys rest on std::hash and are meant for use within one run of the process.
uint64_t rowHeightKey(std::initializer_list<std::string_view> texts, std::initializer_list<uint64_t> values) {
    uint64_t key = 0x6a09e667f3bcc909ULL;
    // Each text with its length, so that ("ab", "c") and ("a", "bc") differ.
    for (std::string_view text : texts) key = mixed(key ^ mixed(std::hash<std::string_view>{}(text) + text.size()));
    // mixed(0) is 0; the added constant makes a value of 0 leave its own mark on the key.
    for (uint64_t value : values) key = mixed(key ^ mixed(value + 0x9e3779b97f4a7c15ULL));
    // Zero means "no key" to the layout, so a key that happens to come out as zero becomes 1.
    return key != 0 ? key : 1;
}

// Both widths start as NaN, which equals nothing: the first layout therefore measures its rows,
// and no width can pass as already laid out.
TableView::TableView(const Rect& frame, TableViewStyle style)
    : ScrollView(frame),
      style_(style),
      sectionHeaderHeight_(style == TableViewStyle::Plain ? 22 : 28),
      sectionFooterHeight_(style == TableViewStyle::Plain ? 22 : 28),
      separatorColor_(Color::rgb255(200, 199, 204)),
      keyedWidth_(std::numeric_limits<double>::quiet_NaN()),
      laidWidth_(std::numeric_limits<double>::quiet_NaN()) {
    setAlwaysBounceVertical(true);
    setBackgroundColor(style == TableViewStyle::Plain ? Color::whiteColor() : Color::rgb255(239, 239, 244));
    swipe_ = std::make_shared<SwipeGestureRecognizer>();
    swipe_->direction = SwipeDirectionLeft;
    swipe_->addAction([](GestureRecognizer& r) {
        // The table is taken from the recognizer, so the action captures nothing. Acting on the
        // ended state alone makes one swipe count once.
        auto* t = static_cast<TableView*>(r.viewPointer());
        if (t && r.state() == GestureRecognizerState::Ended) t->swiped(r.locationInView(t));
    });
    addGestureRecognizer(swipe_);
}

TableView::~TableView() = default;

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
    // The base class is given its copy before the move below empties the parameter.
    ScrollView::setDelegate(delegate);
    delegate_ = std::move(delegate);
    // Kept heights came from the previous delegate. They are dropped here, and the next
    // computeLayout measures again.
    invalidateRowHeights();
}

// An unusable height is ignored and the old one stays. A new one only marks the kept heights as
// stale; rows move when the layout is next computed.
void TableView::setRowHeight(double h) {
    if (!std::isfinite(h) || h < 0) return;
    if (h != rowHeight_) invalidateRowHeights();
    rowHeight_ = h;
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle s) {
    separatorStyle_ = s;
    // Visible cells carry their own separator settings and must be placed again; later cells get
    // the new style from placeCell when they come in.
    for (auto& [ip, cell] : visible_) placeCell(*cell, ip);
}

void TableView::setSeparatorColor(const Color& c) {
    separatorColor_ = c;
    for (auto& [ip, cell] : visible_) placeCell(*cell, ip);
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    if (headerView_) headerView_->removeFromSuperview();
    headerView_ = std::move(view);
    if (headerView_) addSubview(headerView_);
    // The header's height shifts every section, so the positions are computed again. Before the
    // first load there are none, and reloadData will count the header in.
    if (loaded_) {
        computeLayout();
        layoutVisible();
    }
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (footerView_) footerView_->removeFromSuperview();
    footerView_ = std::move(view);
    if (footerView_) addSubview(footerView_);
    if (loaded_) {
        computeLayout();
        layoutVisible();
    }
}

void TableView::setBackgroundView(std::shared_ptr<View> view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
        // Index 0 puts the view behind everything else; layoutVisible relies on this when it
        // inserts cells from index 1.
        insertSubview(backgroundView_, 0);
    }
}

// The height used when the delegate gives no usable one. A titled section gets the full header or
// footer height; without a title a grouped table leaves a gap of 10 points and a plain one leaves
// nothing.
double TableView::automaticHeaderHeight(int section, bool header) const {
    auto ds = dataSource();
    // The data source's methods take a table that is not const, though this one only asks for
    // titles.
    auto* self = const_cast<TableView*>(this);
    bool titled =
        ds && (header ? ds->titleForHeaderInSection(*self, section) : ds->titleForFooterInSection(*self, section));
    if (titled) return header ? sectionHeaderHeight_ : sectionFooterHeight_;
    return style_ == TableViewStyle::Grouped ? 10 : 0;
}

// Without a delegate, or when it returns an unusable value, the common row height applies.
double TableView::askRowHeight(TableViewDelegate* dg, const IndexPath& ip) {
    return dg ? usable(dg->heightForRowAtIndexPath(*this, ip), rowHeight_) : rowHeight_;
}

// Walks down the table with y as the running bottom edge. With a header view 50 high, a section
// header of 22 and two rows of 44, the rows begin at 72 and 116 and the footer at 160. The paths
// in fresh are measured even if their keys are unchanged; they must be sorted, because they are
// searched by halving.
void TableView::computeLayout(const std::vector<IndexPath>& fresh) {
    auto ds = dataSource();
    auto dg = delegate();
    double y = headerView_ ? headerView_->frame().height() : 0;
    // The heights of the last layout, by row and by key, for rows whose key
    // is unchanged; none when the width changed.
    std::vector<SectionLayout> previous;
    // The old layout moves out and sections_ fills up again one section at a time, so a delegate
    // that queries the table while being asked for heights sees just the sections finished so far.
    previous.swap(sections_);
    const double width = bounds().width();
    // False after invalidateRowHeights, which sets keyedWidth_ to NaN, and false when the width
    // has changed: wrapped text would then need another height.
    const bool keepHeights = width == keyedWidth_;
    keyedWidth_ = width;
    laidWidth_ = width;
    std::unordered_map<uint64_t, double> byKey;
    bool byKeyMade = false;
    auto keptHeight = [&](size_t s, size_t r, uint64_t key) -> std::optional<double> {
        if (!keepHeights || key == 0) return std::nullopt;
        if (!fresh.empty() &&
            std::binary_search(fresh.begin(), fresh.end(), IndexPath{static_cast<int>(s), static_cast<int>(r)}))
            return std::nullopt;
        // A list that grows at its end finds each row where it was.
        if (s < previous.size() && r < previous[s].rowKeys.size() && previous[s].rowKeys[r] == key)
            return previous[s].rowHeights[r];
        // The map is built at most once per layout, and only when a keyed row is not where it was.
        // After one insertion at the top, old row 0 is now row 1 and is found here by its key. If
        // several old rows share a key, emplace keeps the height of the first.
        if (!byKeyMade) {
            byKeyMade = true;
            for (const auto& P : previous)
                for (size_t i = 0; i < P.rowKeys.size(); ++i)
                    if (P.rowKeys[i] != 0) byKey.emplace(P.rowKeys[i], P.rowHeights[i]);
        }
        auto found = byKey.find(key);
        if (found == byKey.end()) return std::nullopt;
        return found->second;
    };
    // Without a data source the count is 0, so ds can be used unchecked inside the loop. Negative
    // counts are treated as 0.
    int count = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
    for (int s = 0; s < count; ++s) {
        SectionLayout L;
        L.top = y;
        double autoHeader = automaticHeaderHeight(s, true);
        L.headerHeight = dg ? usable(dg->heightForHeaderInSection(*this, s), autoHeader) : autoHeader;
        y += L.headerHeight;
        int rows = std::max(0, ds->numberOfRowsInSection(*this, s));
        L.rowTops.reserve(static_cast<size_t>(rows));
        L.rowHeights.reserve(static_cast<size_t>(rows));
        L.rowKeys.reserve(static_cast<size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            const uint64_t key = dg ? dg->heightKeyForRowAtIndexPath(*this, {s, r}) : 0;
            L.rowKeys.push_back(key);
            // A single row without a key makes updateRowLayout refuse, since such rows have to be
            // measured on every layout.
            if (key == 0) ++L.unkeyedRows;
            std::optional<double> h = keptHeight(static_cast<size_t>(s), static_cast<size_t>(r), key);
            if (!h) h = askRowHeight(dg.get(), {s, r});
            L.rowTops.push_back(y);
            L.rowHeights.push_back(*h);
            y += *h;
        }
        L.rowsHeight = y - L.rowsTop();
        double autoFooter = automaticHeaderHeight(s, false);
        L.footerHeight = dg ? usable(dg->heightForFooterInSection(*this, s), autoFooter) : autoFooter;
        y += L.footerHeight;
        sections_.push_back(std::move(L));
    }
    finishLayout(y);
}

// The short way for row edits: it changes sections_ in place and asks for the heights of the named
// rows alone. False means that computeLayout must run instead; every check comes before the first
// change, so the old layout is then still whole. The paths must be sorted and free of duplicates,
// as applyRowChanges makes them.
bool TableView::updateRowLayout(Change change, const std::vector<IndexPath>& ips) {
    auto ds = dataSource();
    auto dg = delegate();
    const double width = bounds().width();
    // After invalidateRowHeights keyedWidth_ is NaN and this comparison fails, so stale heights
    // cannot be carried on.
    if (!ds || !dg || ips.empty() || width != keyedWidth_ || width != laidWidth_) return false;
    if (ds->numberOfSectionsInTableView(*this) != numberOfSections()) return false;
    // The rows named, by section, in order.
    std::map<size_t, std::vector<size_t>> named;
    for (const auto& ip : ips) {
        if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0) return false;
        named[static_cast<size_t>(ip.section)].push_back(static_cast<size_t>(ip.row));
    }
    for (size_t s = 0; s < sections_.size(); ++s) {
        // Rows without a key are measured on every layout.
        if (sections_[s].unkeyedRows != 0) return false;
        const size_t before = sections_[s].rowHeights.size();
        auto it = named.find(s);
        size_t expected = before;
        if (it != named.end()) {
            const auto& rows = it->second;
            if (change == Change::Insert) expected = before + rows.size();
            else if (rows.size() > before) return false;
            else if (change == Change::Delete) expected = before - rows.size();
            // The paths are sorted, so the last row is the largest. Insertions are checked against
            // the new count, the rest against the old: with 5 rows, inserting 5 and 6 expects 7
            // and passes, while inserting 7 alone expects 6 and is refused.
            if (rows.back() >= (change == Change::Insert ? expected : before)) return false;
        }
        if (ds->numberOfRowsInSection(*this, static_cast<int>(s)) != static_cast<int>(expected)) return false;
    }
    for (auto& [section, rows] : named) {
        // A named copy: a lambda cannot capture a structured binding.
        const size_t s = section;
        SectionLayout& L = sections_[s];
        auto measure = [&](size_t r) {
            const IndexPath ip{static_cast<int>(s), static_cast<int>(r)};
            const uint64_t key = dg->heightKeyForRowAtIndexPath(*this, ip);
            // All rows had keys when the checks ran; a row that has lost its key is counted here,
            // which sends the next edit to the full layout.
            if (key == 0) ++L.unkeyedRows;
            L.rowKeys[r] = key;
            L.rowHeights[r] = askRowHeight(dg.get(), ip);
        };
        switch (change) {
            case Change::Insert:
                // Final places, in order: each lands where it is named.
                for (size_t r : rows) {
                    // The three lists run in parallel and must grow together. The zeros hold the
                    // places until measure fills in height and key and the loop below sets the
                    // tops.
                    L.rowTops.insert(L.rowTops.begin() + static_cast<std::ptrdiff_t>(r), 0);
                    L.rowHeights.insert(L.rowHeights.begin() + static_cast<std::ptrdiff_t>(r), 0);
                    L.rowKeys.insert(L.rowKeys.begin() + static_cast<std::ptrdiff_t>(r), 0);
                }
                for (size_t r : rows) measure(r);
                break;
            case Change::Delete:
                // Erased from the back so that the smaller indexes stay valid: taking out row 1
                // first would turn row 3 into row 2.
                for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
                    L.rowTops.erase(L.rowTops.begin() + static_cast<std::ptrdiff_t>(*r));
                    L.rowHeights.erase(L.rowHeights.begin() + static_cast<std::ptrdiff_t>(*r));
                    L.rowKeys.erase(L.rowKeys.begin() + static_cast<std::ptrdiff_t>(*r));
                }
                break;
            case Change::Reload:
                for (size_t r : rows) measure(r);
                break;
        }
        // The rows before the first one named stay where they are; from it
        // on each follows the one above.
        const size_t from = rows.front();
        // This also holds when the end of the section was deleted. With 5 rows of 44 and the last
        // one gone, from is 4, y is the bottom of row 3, the loop does nothing and the rows'
        // height becomes 176.
        double y = from > 0 ? L.rowTops[from - 1] + L.rowHeights[from - 1] : L.rowsTop();
        for (size_t r = from; r < L.rowTops.size(); ++r) {
            L.rowTops[r] = y;
            y += L.rowHeights[r];
        }
        L.rowsHeight = y - L.rowsTop();
    }
    placeSections(dg.get());
    return true;
}

// Moves the sections to follow one another after rows changed in place. Header and footer heights
// are asked for again, since titles may have come or gone with the rows.
void TableView::placeSections(TableViewDelegate* dg) {
    double y = headerView_ ? headerView_->frame().height() : 0;
    for (size_t i = 0; i < sections_.size(); ++i) {
        SectionLayout& L = sections_[i];
        const int s = static_cast<int>(i);
        const double autoHeader = automaticHeaderHeight(s, true);
        const double header = dg ? usable(dg->heightForHeaderInSection(*this, s), autoHeader) : autoHeader;
        // A section that moved takes its rows along.
        const double shift = y + header - L.rowsTop();
        // The shift was worked out from the old top and header height, so these are replaced only
        // after it. If the section above gained a row of 44 and the header is unchanged, every row
        // top here grows by 44.
        L.top = y;
        L.headerHeight = header;
        if (shift != 0)
            for (double& top : L.rowTops) top += shift;
        const double autoFooter = automaticHeaderHeight(s, false);
        L.footerHeight = dg ? usable(dg->heightForFooterInSection(*this, s), autoFooter) : autoFooter;
        y = L.bottom();
    }
    finishLayout(y);
}

// Takes y as the bottom of the last section, puts the footer view there and sets the content
// height to the footer's end.
void TableView::finishLayout(double y) {
    if (footerView_) {
        Rect f = footerView_->frame();
        footerView_->setFrame({0, y, bounds().width(), f.height()});
        y += f.height();
    }
    if (headerView_) headerView_->setFrame({0, 0, bounds().width(), headerView_->frame().height()});
    // A new content size can move the visible rectangle; the flag stops visibleRectChanged from
    // laying out cells while an update is still under way.
    laying_ = true;
    setContentSize({bounds().width(), y});
    laying_ = false;
}

// NaN equals no width, so the next computeLayout keeps no height and updateRowLayout refuses. The
// present positions stay in use until then.
void TableView::invalidateRowHeights() { keyedWidth_ = std::numeric_limits<double>::quiet_NaN(); }

void TableView::reloadData() {
    // Callbacks below may release the last outside reference to the table; this one keeps it alive
    // until the method returns.
    auto keep = shared_from_this();
    // Done while visible_ still leads to the cell that shows the button.
    hideDeleteConfirmation();
    // The cells are recycled from a copy with visible_ already empty, so a delegate that asks
    // during the callbacks finds no outgoing cell. They reach the pools before layoutVisible runs
    // and can serve the new rows at once.
    auto cells = visible_;
    visible_.clear();
    for (auto& [ip, cell] : cells) recycle(ip, cell);
    for (auto* views : {&headerViews_, &footerViews_}) {
        for (auto& [s, v] : *views) v->removeFromSuperview();
        views->clear();
    }
    // Cleared before new cells are made, because makeCell marks the selected row.
    selected_.reset();
    loaded_ = true;
    computeLayout();
    layoutVisible();
}

int TableView::numberOfSections() const { return static_cast<int>(sections_.size()); }

int TableView::numberOfRowsInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(sections_[static_cast<size_t>(section)].rowHeights.size());
}

bool TableView::validIndexPath(const IndexPath& ip) const {
    return ip.row >= 0 && ip.row < numberOfRowsInSection(ip.section);
}

// Hands out the cell that was put away last and takes it out of the pool, so it cannot be given to
// two rows. Selection and highlight are cleared before prepareForReuse. With nothing to reuse it
// returns null and the caller has to make a cell.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto it = pools_.find(identifier);
    if (it == pools_.end() || it->second.empty()) return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    cell->setSelected(false);
    cell->setHighlighted(false);
    cell->prepareForReuse();
    return cell;
}

size_t TableView::reusePoolSize(const std::string& identifier) const {
    auto it = pools_.find(identifier);
    return it == pools_.end() ? 0 : it->second.size();
}

// Takes a cell off the table under the path it had; callers remove or replace its entry in
// visible_ themselves.
void TableView::recycle(const IndexPath& ip, const std::shared_ptr<TableViewCell>& cell) {
    // A row that scrolls away with its delete button open ends that state here, so the button does
    // not turn up on the cell's next row.
    if (deleting_ == ip) {
        deleting_.reset();
        cell->hideDeleteConfirmation();
    }
    cell->removeFromSuperview();
    if (auto dg = delegate()) dg->didEndDisplayingCell(*this, *cell, ip);
    // Pooled after the delegate call, so a dequeue made inside that call cannot return this cell.
    // Cells without an identifier are not kept for reuse.
    if (!cell->reuseIdentifier().empty()) pools_[cell->reuseIdentifier()].push_back(cell);
}

std::shared_ptr<TableViewCell> TableView::makeCell(const IndexPath& ip) {
    auto ds = dataSource();
    auto cell = ds ? ds->cellForRowAtIndexPath(*this, ip) : nullptr;
    // An empty cell stands in for a missing one, so the pass can go on and the row keeps its
    // space.
    if (!cell) {
        logMessage(LogLevel::Warning,
                   "TableView: no cell for section " + std::to_string(ip.section) + " row " + std::to_string(ip.row));
        cell = View::make<TableViewCell>();
    }
    // Selection belongs to the row: a selected row that scrolls out and back gets its state again
    // here, and a reused cell loses the state of its former row.
    cell->setSelected(selected_ == ip);
    return cell;
}

void TableView::placeCell(TableViewCell& cell, const IndexPath& ip) {
    Rect r = rectForRowAtIndexPath(ip);
    cell.setFrame(r);
    cell.setSeparator(separatorStyle_ != TableViewCellSeparatorStyle::None, separatorColor_, kSeparatorInset);
    cell.layoutIfNeeded();
}

void TableView::layoutSubviews() {
    if (!loaded_) {
        reloadData();
        return;
    }
    // Rows are as wide as the table: a new width lays them out again (kept
    // heights are measured again there).
    if (bounds().width() != laidWidth_) computeLayout();
    layoutVisible();
}

// Scrolling changes which rows show but not where they are, so the recorded positions are used
// without asking for heights.
void TableView::visibleRectChanged() {
    if (loaded_ && !laying_) layoutVisible();
}

// Finds the rows that meet the visible rectangle, recycles the cells that are no longer wanted,
// then places the others and makes the missing ones. Recycling comes first so that a row scrolling
// in can take the cell of one that scrolled out.
void TableView::layoutVisible() {
    if (laying_) return;
    auto keep = shared_from_this();
    // Data source and delegate are called during the pass; with the flag up, a layout they set off
    // through scrolling returns at once.
    laying_ = true;
    Rect vis = bounds();
    if (backgroundView_) backgroundView_->setFrame(vis);
    if (contentSize().width != vis.width()) setContentSize({vis.width(), contentSize().height});
    std::set<IndexPath> want;
    for (size_t s = 0; s < sections_.size(); ++s) {
        const auto& L = sections_[s];
        // A section that merely touches an edge of the rectangle counts as outside.
        if (L.bottom() <= vis.minY() || L.top >= vis.maxY()) continue;
        auto first = std::upper_bound(L.rowTops.begin(), L.rowTops.end(), vis.minY());
        // Steps back from the first row that begins below the top edge to the one crossing it.
        // With tops 0, 44 and 88 and the edge at 50, the search gives index 2 and r becomes 1.
        size_t r = first == L.rowTops.begin() ? 0 : static_cast<size_t>(first - L.rowTops.begin()) - 1;
        for (; r < L.rowTops.size() && L.rowTops[r] < vis.maxY(); ++r)
            if (L.rowTops[r] + L.rowHeights[r] > vis.minY()) want.insert({static_cast<int>(s), static_cast<int>(r)});
    }
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (want.count(it->first)) {
            ++it;
            continue;
        }
        // Path and cell are copied because erase destroys the entry, and recycle should run with
        // the entry already gone.
        auto ip = it->first;
        auto cell = it->second;
        it = visible_.erase(it);
        recycle(ip, cell);
    }
    // New cells go in just above the background view, and so beneath the section headers added on
    // top.
    size_t firstCellIndex = backgroundView_ ? 1 : 0;
    for (const auto& ip : want) {
        auto found = visible_.find(ip);
        if (found != visible_.end()) {
            placeCell(*found->second, ip);
            continue;
        }
        auto cell = makeCell(ip);
        if (cell->superviewPointer() && cell->superviewPointer() != this) cell->removeFromSuperview();
        // Recorded before the delegate is told, so that it can already look the cell up by path or
        // the path by cell.
        visible_[ip] = cell;
        insertSubview(cell, firstCellIndex);
        placeCell(*cell, ip);
        if (auto dg = delegate()) dg->willDisplayCell(*this, *cell, ip);
    }
    layoutSectionViews(vis);
    laying_ = false;
}

// Places headers in the first round and footers in the second, making the views when they come
// into sight and dropping them when they leave.
void TableView::layoutSectionViews(const Rect& vis) {
    auto ds = dataSource();
    auto dg = delegate();
    double width = vis.width();
    for (int header = 1; header >= 0; --header) {
        auto& views = header ? headerViews_ : footerViews_;
        for (size_t i = 0; i < sections_.size(); ++i) {
            int s = static_cast<int>(i);
            const auto& L = sections_[i];
            double h = header ? L.headerHeight : L.footerHeight;
            double y = header ? L.top : L.bottom() - L.footerHeight;
            if (header && style_ == TableViewStyle::Plain) {
                // Plain headers stay at the top while their section shows.
                double pin = vis.minY() + contentInset().top;
                // For a section from 100 to 500 without a footer and a header of 22, a pin of 300
                // keeps the header at 300, a pin of 490 is held at 478 so that the section's end
                // pushes it out, and a pin of 50 leaves it at 100.
                y = std::max(L.top, std::min(pin, L.bottom() - L.footerHeight - h));
            }
            // A height of 0 means no view at all, so the delegate is not asked for one.
            bool shown = h > 0 && y < vis.maxY() && y + h > vis.minY();
            auto it = views.find(s);
            if (!shown) {
                // Section views are not pooled; when the section returns, the view is asked for or
                // made again.
                if (it != views.end()) {
                    it->second->removeFromSuperview();
                    views.erase(it);
                }
                continue;
            }
            std::shared_ptr<View> v = it != views.end() ? it->second : nullptr;
            if (!v) {
                // The delegate's own view comes before a title from the data source.
                if (dg) v = header ? dg->viewForHeaderInSection(*this, s) : dg->viewForFooterInSection(*this, s);
                if (!v && ds) {
                    auto title = header ? ds->titleForHeaderInSection(*this, s) : ds->titleForFooterInSection(*this, s);
                    if (title) v = titleView(*title, style_, width, h);
                }
                // Nothing is remembered for a section without a view, so it is asked about again
                // on the next pass. The height reserved for it stays empty.
                if (!v) continue;
                views[s] = v;
                addSubview(v);
            }
            v->setFrame({0, y, width, h});
            // Rows scroll beneath a pinned header, so it has to stay in front of them.
            if (header && style_ == TableViewStyle::Plain) bringSubviewToFront(v.get());
        }
    }
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& ip) const {
    return visibleCellAt(visible_, ip);
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const { return visibleCellList(visible_); }

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const { return visibleIndexPaths(visible_); }

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    return visibleIndexPathOf(visible_, cell);
}

// Points on headers, footers and gaps belong to no row. A row includes its top edge and not its
// bottom one: with rows of 44, y = 44 is in row 1.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
    if (p.x < 0 || p.x >= bounds().width()) return std::nullopt;
    for (size_t s = 0; s < sections_.size(); ++s) {
        const auto& L = sections_[s];
        if (p.y < L.rowsTop() || p.y >= L.rowsTop() + L.rowsHeight) continue;
        // The last row that begins at or above the point (rows of no height
        // begin where the next one does and hold no point).
        auto after = std::upper_bound(L.rowTops.begin(), L.rowTops.end(), p.y);
        if (after == L.rowTops.begin()) continue;
        const auto r = static_cast<size_t>(after - L.rowTops.begin()) - 1;
        if (p.y < L.rowTops[r] + L.rowHeights[r]) return IndexPath{static_cast<int>(s), static_cast<int>(r)};
    }
    return std::nullopt;
}

// Works from the recorded positions and so finds rows without cells too. Touching is not enough: a
// rectangle from 44 to 88 over rows of 44 gives row 1 alone.
std::vector<IndexPath> TableView::indexPathsForRowsInRect(const Rect& rect) const {
    std::vector<IndexPath> out;
    for (size_t s = 0; s < sections_.size(); ++s) {
        const auto& L = sections_[s];
        // Rows are in order of their tops: from the last one that begins at
        // or above the rectangle's top to the first below its bottom.
        auto first = std::upper_bound(L.rowTops.begin(), L.rowTops.end(), rect.minY());
        size_t r = first == L.rowTops.begin() ? 0 : static_cast<size_t>(first - L.rowTops.begin()) - 1;
        for (; r < L.rowTops.size() && L.rowTops[r] < rect.maxY(); ++r)
            if (L.rowTops[r] + L.rowHeights[r] > rect.minY()) out.push_back({static_cast<int>(s), static_cast<int>(r)});
    }
    return out;
}

Rect TableView::rectForSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return {};
    const auto& L = sections_[static_cast<size_t>(section)];
    return {0, L.top, bounds().width(), L.bottom() - L.top};
}

// The place in the scrolled content, for visible rows and others alike; an index path that does
// not exist gives an empty rectangle.
Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) const {
    if (!validIndexPath(ip)) return {};
    const auto& L = sections_[static_cast<size_t>(ip.section)];
    auto r = static_cast<size_t>(ip.row);
    return {0, L.rowTops[r], bounds().width(), L.rowHeights[r]};
}

// The header's place in the layout. The view of a pinned plain header can stand lower than this.
Rect TableView::rectForHeaderInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return {};
    const auto& L = sections_[static_cast<size_t>(section)];
    return {0, L.top, bounds().width(), L.headerHeight};
}

Rect TableView::rectForFooterInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return {};
    const auto& L = sections_[static_cast<size_t>(section)];
    return {0, L.bottom() - L.footerHeight, bounds().width(), L.footerHeight};
}

// Null unless the header is showing, since views outside the visible rectangle are dropped.
std::shared_ptr<View> TableView::headerViewForSection(int section) const {
    auto it = headerViews_.find(section);
    return it == headerViews_.end() ? nullptr : it->second;
}

std::shared_ptr<View> TableView::footerViewForSection(int section) const {
    auto it = footerViews_.find(section);
    return it == footerViews_.end() ? nullptr : it->second;
}

void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position, bool animated) {
    // Positions exist only after a load, so the first call may have to load the data itself.
    if (!loaded_) reloadData();
    if (!validIndexPath(ip)) {
        logMessage(LogLevel::Warning, "TableView: cannot scroll to a row that does not exist");
        return;
    }
    Rect r = rectForRowAtIndexPath(ip);
    double h = bounds().height();
    double y = contentOffset().y;
    switch (position) {
        case TableViewScrollPosition::Top: y = r.y() - contentInset().top; break;
        // Middle looks at the full height and leaves the insets out, unlike the other positions.
        case TableViewScrollPosition::Middle: y = r.midY() - h / 2; break;
        // A row from 440 to 484 in a table 400 high without insets gives an offset of 84.
        case TableViewScrollPosition::Bottom: y = r.maxY() - h + contentInset().bottom; break;
        case TableViewScrollPosition::None:
            // Moves no further than needed: a row that is wholly visible between the insets leaves
            // the offset as it was.
            if (r.y() < y + contentInset().top) y = r.y() - contentInset().top;
            else if (r.maxY() > y + h - contentInset().bottom) y = r.maxY() - h + contentInset().bottom;
            break;
    }
    // Keeps the offset in range, for instance when one of the last rows is asked to the top and
    // too little content follows it.
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset({contentOffset().x, y}, animated);
}

// Selection by code: the delegate's selection methods are not called, unlike in cellTapped. An
// empty or invalid path just clears the selection.
void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool animated,
                                     TableViewScrollPosition position) {
    if (!loaded_) reloadData();
    if (selected_)
        if (auto old = cellForRowAtIndexPath(*selected_)) old->setSelected(false, animated);
    selected_.reset();
    if (!ip || !validIndexPath(*ip)) return;
    selected_ = ip;
    // A row out of sight has no cell here; makeCell marks it when it scrolls in.
    if (auto cell = cellForRowAtIndexPath(*ip)) cell->setSelected(true, animated);
    if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*ip, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated) {
    // A path other than the selected one changes nothing.
    if (selected_ != ip) return;
    selected_.reset();
    if (auto cell = cellForRowAtIndexPath(ip)) cell->setSelected(false, animated);
}

bool TableView::cellMayHighlight(TableViewCell& cell) {
    // While a delete button is open, a touch serves to close it and so must not highlight the row.
    if (!allowsSelection_ || deleting_ || cell.selectionStyle() == TableViewCellSelectionStyle::None) return false;
    auto ip = indexPathForCell(cell);
    auto dg = delegate();
    return ip && (!dg || dg->shouldHighlightRowAtIndexPath(*this, *ip));
}

void TableView::cellTapped(TableViewCell& cell) {
    auto keep = shared_from_this();
    // The first tap after a swipe only closes the delete button and selects nothing.
    if (deleting_) {
        hideDeleteConfirmation();
        return;
    }
    if (!allowsSelection_) return;
    auto ip = indexPathForCell(cell);
    if (!ip) return;
    auto dg = delegate();
    // The delegate can refuse with an empty answer or name another row, so from here on the target
    // counts and not the tapped path.
    std::optional<IndexPath> target = dg ? dg->willSelectRowAtIndexPath(*this, *ip) : ip;
    if (!target || !validIndexPath(*target)) return;
    if (selected_ && *selected_ != *target) {
        // Copied because deselectRowAtIndexPath resets selected_, and the delegate still needs the
        // path. Tapping the selected row again skips this block but still reports a selection.
        IndexPath old = *selected_;
        deselectRowAtIndexPath(old, false);
        if (dg) dg->didDeselectRowAtIndexPath(*this, old);
    }
    selected_ = target;
    if (auto c = cellForRowAtIndexPath(*target)) c->setSelected(true);
    if (dg) dg->didSelectRowAtIndexPath(*this, *target);
}

// Opens the delete button of the row under the swipe, if the data source allows editing and the
// delegate, when there is one, names the delete style. A swipe while a button is open closes that
// one and opens no other.
void TableView::swiped(Point location) {
    auto keep = shared_from_this();
    if (deleting_) {
        hideDeleteConfirmation();
        return;
    }
    auto ip = indexPathForRowAtPoint(location);
    auto ds = dataSource();
    auto dg = delegate();
    if (!ip || !ds || !ds->canEditRowAtIndexPath(*this, *ip)) return;
    if (dg && dg->editingStyleForRowAtIndexPath(*this, *ip) != TableViewCellEditingStyle::Delete) return;
    auto cell = cellForRowAtIndexPath(*ip);
    if (!cell) return;
    // Set before the cell shows its button, so that recycle and hideDeleteConfirmation know which
    // row to close.
    deleting_ = ip;
    if (dg) dg->willBeginEditingRowAtIndexPath(*this, *ip);
    cell->showDeleteConfirmation(dg ? dg->titleForDeleteConfirmationButtonForRowAtIndexPath(*this, *ip) : "删除");
}

std::optional<IndexPath> TableView::indexPathForRowShowingDeleteConfirmation() const { return deleting_; }

void TableView::hideDeleteConfirmation() {
    if (!deleting_) return;
    IndexPath ip = *deleting_;
    // Cleared before the delegate is told, so a call back into this method from there returns at
    // once. The delegate is told even when the row has no cell on screen.
    deleting_.reset();
    if (auto cell = cellForRowAtIndexPath(ip)) cell->hideDeleteConfirmation();
    if (auto dg = delegate()) dg->didEndEditingRowAtIndexPath(*this, ip);
}

void TableView::commitDelete(TableViewCell& cell) {
    auto keep = shared_from_this();
    // The path is looked up before the data source acts: once the row is deleted the cell may no
    // longer be in visible_, and the delegate is still told the old path.
    auto ip = indexPathForCell(cell);
    if (!ip) return;
    // The editing ends whatever the data source does with the row.
    deleting_.reset();
    cell.hideDeleteConfirmation();
    if (auto ds = dataSource()) ds->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, *ip);
    if (auto dg = delegate()) dg->didEndEditingRowAtIndexPath(*this, *ip);
}

// None lays out at once; every other style gives the same movement, with the cells going to their
// new frames over kUpdateAnimationDuration.
void TableView::relayoutAnimated(TableViewRowAnimation animation) {
    if (animation == TableViewRowAnimation::None) {
        layoutVisible();
        return;
    }
    View::animate(kUpdateAnimationDuration, [this] { layoutVisible(); });
}

// Expects the data source to have changed already. It brings the layout up to date, compares the
// counts, carries selection and delete state over, gives the remaining cells their new paths and
// lays out. Before the first load a reload does, as it reads the new data anyway.
void TableView::applyRowChanges(Change change, std::vector<IndexPath> ips, TableViewRowAnimation animation) {
    auto keep = shared_from_this();
    if (!loaded_) {
        reloadData();
        return;
    }
    // The searches below need sorted paths, and a row named twice would be counted twice in the
    // expected totals.
    std::sort(ips.begin(), ips.end());
    ips.erase(std::unique(ips.begin(), ips.end()), ips.end());
    std::vector<int> before;
    // Counted now, because the layout step below replaces these numbers.
    for (const auto& L : sections_) before.push_back(static_cast<int>(L.rowHeights.size()));
    bool valid = true;
    // Deleted and reloaded rows are named by their place in the old layout and checked before it
    // changes; inserted ones are named by their new place and checked after it.
    if (change != Change::Insert)
        for (const auto& ip : ips) valid = valid && validIndexPath(ip);

    // Where a row of the old layout goes (none: deleted or reloaded).
    auto map = [&](IndexPath ip) -> std::optional<IndexPath> {
        if (change == Change::Reload) {
            if (std::binary_search(ips.begin(), ips.end(), ip)) return std::nullopt;
            return ip;
        }
        if (change == Change::Delete) {
            if (std::binary_search(ips.begin(), ips.end(), ip)) return std::nullopt;
            // With rows 1 and 3 deleted, old row 4 has two deleted rows before it and becomes row
            // 2.
            int shift = 0;
            for (const auto& d : ips)
                if (d.section == ip.section && d.row < ip.row) ++shift;
            return IndexPath{ip.section, ip.row - shift};
        }
        // Needs ascending paths, as each insertion is compared with the row as shifted so far.
        // With 1 and 3 inserted, old row 2 moves to 3 and then to 4, while old row 1 stops at 2.
        for (const auto& n : ips)
            if (n.section == ip.section && n.row <= ip.row) ++ip.row;
        return ip;
    };

    // Reloaded rows are passed on as fresh, so they are measured even when their keys have not
    // changed.
    if (!updateRowLayout(change, ips)) computeLayout(change == Change::Reload ? ips : std::vector<IndexPath>{});
    for (size_t s = 0; s < sections_.size() && s < before.size(); ++s) {
        int delta = 0;
        for (const auto& ip : ips)
            if (ip.section == static_cast<int>(s))
                delta += change == Change::Insert ? 1 : change == Change::Delete ? -1 : 0;
        // A section of 5 rows with two insertions must now have 7; any other count means that the
        // data source and the call disagree.
        valid = valid && numberOfRowsInSection(static_cast<int>(s)) == before[s] + delta;
    }
    valid = valid && sections_.size() == before.size();
    if (change == Change::Insert)
        for (const auto& ip : ips) valid = valid && validIndexPath(ip);
    // Cells moved on false assumptions would show the wrong rows, so a mismatch falls back to a
    // full reload, which also clears the selection.
    if (!valid) {
        logMessage(LogLevel::Warning, "TableView: row changes do not match the data source; reloading everything");
        reloadData();
        return;
    }

    // Closed while visible_ still has the old paths, so the cell can be found. If the row
    // survives, the open button just moves to its new path.
    if (deleting_ && !map(*deleting_)) hideDeleteConfirmation();
    else if (deleting_) deleting_ = map(*deleting_);
    // A deleted row loses its selection, and so does a reloaded one, since map gives no new place
    // for either.
    if (selected_) selected_ = map(*selected_);
    std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
    for (auto& [ip, cell] : visible_) {
        // Surviving cells keep their content and change only their path. Reloaded rows lose their
        // cells here, and layoutVisible asks for new ones.
        if (auto to = map(ip)) moved[*to] = cell;
        else recycle(ip, cell);
    }
    visible_ = std::move(moved);
    relayoutAnimated(animation);
}

// The same course as for rows, in whole sections: rows keep their number and only the section part
// of their paths changes.
void TableView::applySectionChanges(Change change, std::vector<int> sections, TableViewRowAnimation animation) {
    auto keep = shared_from_this();
    if (!loaded_) {
        reloadData();
        return;
    }
    std::sort(sections.begin(), sections.end());
    sections.erase(std::unique(sections.begin(), sections.end()), sections.end());
    int before = numberOfSections();
    auto map = [&](int s) -> std::optional<int> {
        bool listed = std::binary_search(sections.begin(), sections.end(), s);
        if (change == Change::Reload) return listed ? std::nullopt : std::optional<int>(s);
        if (change == Change::Delete) {
            if (listed) return std::nullopt;
            // Subtracts the deleted sections that come before this one: with 1 and 3 deleted,
            // section 4 becomes 2.
            return s - static_cast<int>(std::lower_bound(sections.begin(), sections.end(), s) - sections.begin());
        }
        for (int n : sections)
            if (n <= s) ++s;
        return s;
    };
    // Rows of a reloaded section may need new heights under unchanged keys. This drops the kept
    // heights of the whole table, not just of the sections named.
    if (change == Change::Reload) invalidateRowHeights();
    computeLayout();
    int delta = change == Change::Insert ? 1 : change == Change::Delete ? -1 : 0;
    bool valid = numberOfSections() == before + delta * static_cast<int>(sections.size());
    // Inserted sections are numbered as in the new table, deleted and reloaded ones as in the old.
    for (int s : sections) valid = valid && s >= 0 && s < (change == Change::Insert ? numberOfSections() : before);
    if (!valid) {
        logMessage(LogLevel::Warning, "TableView: section changes do not match the data source; reloading everything");
        reloadData();
        return;
    }
    // An open delete button is closed whichever sections change; its path is not carried over.
    hideDeleteConfirmation();
    if (selected_) {
        auto to = map(selected_->section);
        selected_ = to ? std::optional<IndexPath>(IndexPath{*to, selected_->row}) : std::nullopt;
    }
    std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
    for (auto& [ip, cell] : visible_) {
        if (auto to = map(ip.section)) moved[{*to, ip.row}] = cell;
        else recycle(ip, cell);
    }
    visible_ = std::move(moved);
    // These views are filed by section number, which may now mean another section. All are
    // dropped, and the next layout pass asks for those in sight again.
    for (auto* views : {&headerViews_, &footerViews_}) {
        for (auto& [s, v] : *views) v->removeFromSuperview();
        views->clear();
    }
    relayoutAnimated(animation);
}

// The paths name the places the new rows have once all insertions are done.
void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation a) {
    applyRowChanges(Change::Insert, ips, a);
}
// The paths name rows as they were before any of them was removed.
void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation a) {
    applyRowChanges(Change::Delete, ips, a);
}
void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation a) {
    applyRowChanges(Change::Reload, ips, a);
}
void TableView::insertSections(const std::vector<int>& s, TableViewRowAnimation a) {
    applySectionChanges(Change::Insert, s, a);
}
void TableView::deleteSections(const std::vector<int>& s, TableViewRowAnimation a) {
    applySectionChanges(Change::Delete, s, a);
}
void TableView::reloadSections(const std::vector<int>& s, TableViewRowAnimation a) {
    applySectionChanges(Change::Reload, s, a);
}

}  // namespace qv
