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
#include <functional>
#include <memory>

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
    void detachAndPauseChosen();

    std::weak_ptr<TableView> table_;
    std::weak_ptr<View> listView_;
    std::weak_ptr<ViewController> viewController_;
    PlayCell playCell_;
    MayStart mayStart_;
    std::shared_ptr<TableViewCell> currentPlayingCell_;
    int currentIndex_ = -1;
    double currentScrollOffset_ = 0;
    bool decelerate_ = false;
    bool statusSpeedScrollAndStopQuilkly_ = false;
    bool decelerateStartEnd_ = false;
    bool isVCHidden_ = false;
};

}  // namespace qv
