#pragma once
// The auto-play rule of the paged clip lists: when scrolling comes to rest,
// which single visible row plays on the shared player. The Find tab's and
// the activity page's lists (VideoView) and the user page apply it to their
// own tables; the list hands it its scroll callbacks and tells it when its
// rows were replaced, and the rule tells one row to play or pause through
// `playCell` (by default a VideoCell's playVideo).
//
// Geometry: for a visible row, y is the top of its rectangle in the list
// view's coordinates and h its height; H is the height of the list view.
//  - one visible row: chosen when y + 130 <= H, else the chosen row is
//    paused and forgotten;
//  - two or more: of the first two, the second when H > (y1 + y2) +
//    (h1 + h2) / 2, else the first (ties to the first); a third never.
// A drag that catches a running glide and ends without a fling decides
// nothing; the next glide's end does. A scroll of more than 400 points from
// the start of a drag sequence pauses the shared player and detaches its
// layer at once, leaving the chosen row chosen.
//
// The user page and the project page run the same machinery with their own
// differences, told through a Rule: the project page picks of the first two
// rows the one whose top lies nearer the list's top and never refuses a
// lone row; both read tops in single precision, forget the chosen row's
// number when no row is visible, and let only their clip rows become the
// playing row.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

namespace qv {

class ScrollView;
class TableView;
class TableViewCell;
class View;
class ViewController;

class VideoAutoPlay {
public:
    // Less than this between a lone row's top and the list's bottom edge
    // and the row does not play.
    static constexpr double kLoneRowMinimumShown = 130;
    // A scroll longer than this detaches the playing clip at once.
    static constexpr double kDetachDistance = 400;

    using PlayCell = std::function<void(TableViewCell& cell, bool play)>;
    using MayStart = std::function<bool()>;

    // How the candidate row is picked among the visible ones.
    enum class Choice {
        // The feeds' rule above: a lone row only with 130 points shown, of
        // two rows the one whose centre lies nearer the middle.
        NearestMiddle,
        // A lone row always; of the first two, the one whose top lies nearer
        // the list view's top edge (absolute distance), the first on a tie.
        // At a drag's start the candidate is taken as the chosen row (when
        // its number differs), without telling any row.
        NearestTop,
    };
    struct Rule {
        Choice choice = Choice::NearestMiddle;
        // With no row visible, the chosen row's number becomes -1.
        bool forgetsIndexWhenNoneVisible = false;
        // Tops are read (and added) as single-precision values.
        bool singlePrecisionTops = false;
        // Which rows may become the playing row; a chosen row that may not
        // leaves none (its number is still kept). Empty: every row.
        std::function<bool(const TableViewCell&)> playable;

        // The Find tab's and the activity page's lists.
        static Rule feeds() { return {}; }
        // The user page: the feeds' choice, its clip rows (VideoCell) only.
        static Rule userPage();
    };

    // `listView` is the view whose frame height is H and in whose
    // coordinates the rows are measured (the table itself will do).
    explicit VideoAutoPlay(std::weak_ptr<TableView> table = {}, std::weak_ptr<View> listView = {});

    // How a row is told to play (true) or pause (false).
    void setPlayCell(PlayCell playCell) { playCell_ = std::move(playCell); }
    // The owner's screen: while another screen is presented over it, rows
    // are chosen but nothing starts.
    void setViewController(std::weak_ptr<ViewController> vc) { viewController_ = std::move(vc); }
    // Replaces the start condition (default: nothing presented over the
    // owner's screen and the stored auto-play status allows it).
    void setMayStart(MayStart mayStart) { mayStart_ = std::move(mayStart); }
    void setRule(Rule rule) { rule_ = std::move(rule); }
    const Rule& rule() const { return rule_; }
    // The owner's screen is off view: no decisions.
    void setIsVCHidden(bool hidden) { isVCHidden_ = hidden; }
    bool isVCHidden() const { return isVCHidden_; }

    // Scroll callbacks of the table, in the order the scroll view sends them.
    void scrollViewWillBeginDragging(ScrollView& scrollView);
    void scrollViewDidScroll(ScrollView& scrollView);
    void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate);
    void scrollViewWillBeginDecelerating(ScrollView& scrollView);
    void scrollViewDidEndDecelerating(ScrollView& scrollView);

    // The decision (also run by the list after it reloaded its rows).
    void makeVisiableCellPlay();
    // At the start of a drag: a lone row with less than 130 points shown is
    // forgotten without being told.
    void checkVisiableCell();
    // Forgets the chosen row without telling it (its rows were replaced).
    void forgetChosenRow();
    // The chosen row plays again (when it may start).
    void playChosen();
    // The chosen row is told to pause; it stays chosen.
    void pauseChosen();
    // A user's tap toggled the cell's clip.
    void cellStartedToPlay(TableViewCell& cell, bool playing);
    // Whether a row may start by itself now.
    bool mayStart() const;

    int currentIndex() const { return currentIndex_; }
    std::shared_ptr<TableViewCell> currentPlayingCell() const { return currentPlayingCell_; }
    bool decelerateStartEnd() const { return decelerateStartEnd_; }
    bool statusSpeedScrollAndStopQuickly() const { return statusSpeedScrollAndStopQuilkly_; }

private:
    struct VisibleRow {
        int row;
        std::shared_ptr<TableViewCell> cell;
        Rect rect;  // in the list view's coordinates
    };
    std::vector<VisibleRow> visibleRows() const;
    double listHeight() const;
    double top(const VisibleRow& row) const;
    const VisibleRow& nearerTheTop(const std::vector<VisibleRow>& rows) const;
    bool isPlayable(const TableViewCell& cell) const;
    void detachAndPauseChosen();

    std::weak_ptr<TableView> table_;
    std::weak_ptr<View> listView_;
    std::weak_ptr<ViewController> viewController_;
    PlayCell playCell_;
    MayStart mayStart_;
    Rule rule_;
    std::shared_ptr<TableViewCell> currentPlayingCell_;
    int currentIndex_ = -1;
    double currentScrollOffset_ = 0;
    bool decelerate_ = false;
    bool statusSpeedScrollAndStopQuilkly_ = false;
    bool decelerateStartEnd_ = false;
    bool isVCHidden_ = false;
};

}  // namespace qv
