#pragma once
// A table view: a vertical list of rows in sections, plain (section headers
// stay at the top while their section shows) or grouped. Rows come from the
// data source, heights and section views from the delegate; both are held
// weakly. Only the rows on screen have cells: a cell that leaves the screen
// goes into the reuse pool of its identifier (kept alive there) and comes
// back through dequeueReusableCellWithIdentifier.
//
// The table loads its data on its first layout or on reloadData. Row
// changes (insert, delete, reload) apply at once; an animation kind other
// than None moves the rows inside a 0.3 s view animation.
//
// Swipe to delete: a leftward swipe on a row whose data source answers
// canEditRowAtIndexPath with true (and whose editing style is Delete) shows
// the delete button; tapping it sends commitEditingStyle(Delete) to the data
// source, which removes the row from its model and calls
// deleteRowsAtIndexPaths. A tap elsewhere or a drag hides the button.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/VisibleCells.h"
#include "platform/ui/TableViewCell.h"

namespace qv {

class TableView;
class SwipeGestureRecognizer;

// A row height key (TableViewDelegate::heightKeyForRowAtIndexPath) made of
// the texts and numbers a row's height follows; never 0.
uint64_t rowHeightKey(std::initializer_list<std::string_view> texts, std::initializer_list<uint64_t> values = {});

enum class TableViewStyle { Plain, Grouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewCellSeparatorStyle { None, SingleLine };

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView&, int section) = 0;
    // A null cell is replaced by an empty one (and logged).
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath&) = 0;
    virtual std::optional<std::string> titleForHeaderInSection(TableView&, int) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooterInSection(TableView&, int) { return std::nullopt; }
    // Rows that may be deleted by swiping (none unless answered true).
    virtual bool canEditRowAtIndexPath(TableView&, const IndexPath&) { return false; }
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, const IndexPath&) {}
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // Returned by the height operations: the table's own value.
    static constexpr double kAutomaticDimension = -1;

    virtual double heightForRowAtIndexPath(TableView&, const IndexPath&) { return kAutomaticDimension; }
    // What a row's height follows, where the delegate can tell it cheaply:
    // a value made of everything heightForRowAtIndexPath reads for the row
    // (its text, its flags), so that rows with one key have one height. A
    // table keeps a row's height while the row answers the same key and the
    // table keeps its width, and asks heightForRowAtIndexPath only for rows
    // whose key is new. reloadData asks every row for its key; inserting,
    // deleting or reloading rows asks only the rows named, and the rows
    // after them move without being asked: a long list that grows by a page
    // inserted at its end measures and places that page alone. 0, the
    // default, asks for the height on every layout (and a table with such a
    // row lays every row out on each change).
    virtual uint64_t heightKeyForRowAtIndexPath(TableView&, const IndexPath&) { return 0; }
    virtual double heightForHeaderInSection(TableView&, int) { return kAutomaticDimension; }
    virtual double heightForFooterInSection(TableView&, int) { return kAutomaticDimension; }
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, int) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooterInSection(TableView&, int) { return nullptr; }
    virtual void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual void didEndDisplayingCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual bool shouldHighlightRowAtIndexPath(TableView&, const IndexPath&) { return true; }
    // The row to select instead, or none to select nothing.
    virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
        return indexPath;
    }
    virtual void didSelectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void didDeselectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, const IndexPath&) {
        return TableViewCellEditingStyle::Delete;
    }
    virtual std::string titleForDeleteConfirmationButtonForRowAtIndexPath(TableView&, const IndexPath&) {
        return "删除";
    }
    virtual void willBeginEditingRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void didEndEditingRowAtIndexPath(TableView&, const IndexPath&) {}
};

class TableView : public ScrollView {
public:
    explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;
    std::string className() const override { return "TableView"; }

    TableViewStyle style() const { return style_; }
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
        dataSource_ = std::move(dataSource);
        invalidateRowHeights();
    }
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    // Also the scroll view's delegate.
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate);
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double h) { sectionHeaderHeight_ = h; }
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double h) { sectionFooterHeight_ = h; }
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle s);
    Color separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const Color& c);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool on) { allowsSelection_ = on; }

    const std::shared_ptr<View>& tableHeaderView() const { return headerView_; }
    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return footerView_; }
    void setTableFooterView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);

    // Asks the data source again for everything; clears the selection. Row
    // heights whose key is unchanged (heightKeyForRowAtIndexPath) are kept.
    void reloadData();
    // Forgets every kept row height: the next layout asks for each again.
    // For a delegate whose heights follow something its keys do not name
    // (reloadRowsAtIndexPaths forgets the heights of the rows it names).
    void invalidateRowHeights();
    int numberOfSections() const;
    int numberOfRowsInSection(int section) const;

    // A pooled cell with the identifier (prepared for reuse), or null.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // Cells waiting in the pool of an identifier.
    size_t reusePoolSize(const std::string& identifier) const;

    // The cell on screen at the index path, or null.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    // Content coordinates.
    std::optional<IndexPath> indexPathForRowAtPoint(Point point) const;
    std::vector<IndexPath> indexPathsForRowsInRect(const Rect& rect) const;
    Rect rectForSection(int section) const;
    Rect rectForRowAtIndexPath(const IndexPath& indexPath) const;
    Rect rectForHeaderInSection(int section) const;
    Rect rectForFooterInSection(int section) const;
    // The section's header or footer view on screen, if any.
    std::shared_ptr<View> headerViewForSection(int section) const;
    std::shared_ptr<View> footerViewForSection(int section) const;

    void scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);

    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    // Selection from code sends no delegate callbacks.
    void selectRowAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated,
                              TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);

    // Updates between begin and end apply as they come; the pair is kept
    // for callers written against it.
    void beginUpdates() {}
    void endUpdates() {}
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void insertSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void deleteSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation);

    // The row showing its delete button, if any.
    std::optional<IndexPath> indexPathForRowShowingDeleteConfirmation() const;
    // Hides the delete button (and ends the row's editing) when shown.
    void hideDeleteConfirmation();

    void layoutSubviews() override;

protected:
    void visibleRectChanged() override;

private:
    friend class TableViewCell;
    struct SectionLayout {
        double top = 0;
        double headerHeight = 0;
        double footerHeight = 0;
        std::vector<double> rowTops;
        std::vector<double> rowHeights;
        // Each row's height key (0: none, measured on every layout).
        std::vector<uint64_t> rowKeys;
        size_t unkeyedRows = 0;
        double rowsHeight = 0;  // the rows' heights summed
        double rowsTop() const { return top + headerHeight; }
        double bottom() const { return top + headerHeight + rowsHeight + footerHeight; }
    };
    enum class Change { Insert, Delete, Reload };

    // Sections, row tops and heights from the data source and delegate.
    // Rows in `fresh` (reloaded) are measured again whatever their key.
    void computeLayout(const std::vector<IndexPath>& fresh = {});
    // The layout after rows were inserted, deleted or reloaded, measuring
    // only those rows and moving the ones after them; false (nothing
    // changed) where it cannot: a row without a key, heights forgotten or
    // measured at another width, counts that do not match the data source.
    bool updateRowLayout(Change change, const std::vector<IndexPath>& sortedRows);
    // The section tops from the first on, the table's footer and content
    // size, after row heights changed.
    void placeSections(TableViewDelegate* delegate);
    void finishLayout(double contentHeight);
    double askRowHeight(TableViewDelegate* delegate, const IndexPath& indexPath);
    void layoutVisible();
    void layoutSectionViews(const Rect& visible);
    void recycle(const IndexPath& indexPath, const std::shared_ptr<TableViewCell>& cell);
    std::shared_ptr<TableViewCell> makeCell(const IndexPath& indexPath);
    void placeCell(TableViewCell& cell, const IndexPath& indexPath);
    void applyRowChanges(Change change, std::vector<IndexPath> indexPaths, TableViewRowAnimation animation);
    void applySectionChanges(Change change, std::vector<int> sections, TableViewRowAnimation animation);
    void relayoutAnimated(TableViewRowAnimation animation);
    void cellTapped(TableViewCell& cell);
    bool cellMayHighlight(TableViewCell& cell);
    void swiped(Point location);
    void commitDelete(TableViewCell& cell);
    double automaticHeaderHeight(int section, bool header) const;
    bool validIndexPath(const IndexPath& indexPath) const;

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    double rowHeight_ = 44;
    double sectionHeaderHeight_;
    double sectionFooterHeight_;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    Color separatorColor_;
    bool allowsSelection_ = true;
    std::shared_ptr<View> headerView_, footerView_, backgroundView_;

    bool loaded_ = false;
    bool laying_ = false;
    std::vector<SectionLayout> sections_;
    // The width the kept row heights were measured at (none kept: NaN).
    double keyedWidth_;
    // The width of the last layout (none yet: NaN).
    double laidWidth_;
    VisibleCells<TableViewCell> visible_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pools_;
    std::map<int, std::shared_ptr<View>> headerViews_, footerViews_;
    std::optional<IndexPath> selected_;
    std::optional<IndexPath> deleting_;
    std::shared_ptr<SwipeGestureRecognizer> swipe_;
};

}  // namespace qv
