/*
 * Decides which visible row of a scrolling clip list plays. The drag and glide callbacks keep the
 * flags and the starting offset that tell a fresh drag from one that caught a glide, and they run
 * the decision when the list comes to rest. The decision measures the visible rows, picks a
 * candidate, pauses the former row and tells the new one to play if starting is allowed. The row's
 * number and its cell are held separately: a row that may not play leaves its number without a
 * cell, and every play or pause call checks the cell first.
 */
#include "app/feeds/VideoAutoPlay.h"

#include <algorithm>
#include <cmath>

#include "app/core/AppSetting.h"
#include "app/feeds/QVPlayer.h"
#include "app/feeds/VideoCell.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"

namespace qv {

VideoAutoPlay::VideoAutoPlay(std::weak_ptr<TableView> table, std::weak_ptr<View> listView)
    : table_(std::move(table)), listView_(std::move(listView)) {
    playCell_ = [](TableViewCell& cell, bool play) {
        // Cells of another type ignore the call, so a list may mix clip rows with others.
        if (auto* videoCell = dynamic_cast<VideoCell*>(&cell)) videoCell->playVideo(play);
    };
}

bool VideoAutoPlay::mayStart() const {
    // A replacement condition answers alone: neither the presented screen nor the stored status is
    // looked at then.
    if (mayStart_) return mayStart_();
    if (auto vc = viewController_.lock()) {
        if (vc->presentedViewController()) return false;
    }
    return AppSetting::getAutoPlayStatus();
}

VideoAutoPlay::Rule VideoAutoPlay::Rule::userPage() {
    Rule rule;
    rule.forgetsIndexWhenNoneVisible = true;
    rule.singlePrecisionTops = true;
    rule.playable = [](const TableViewCell& cell) { return dynamic_cast<const VideoCell*>(&cell) != nullptr; };
    return rule;
}

bool VideoAutoPlay::isPlayable(const TableViewCell& cell) const { return !rule_.playable || rule_.playable(cell); }

double VideoAutoPlay::top(const VisibleRow& row) const {
    const double y = row.rect.y();
    return rule_.singlePrecisionTops ? static_cast<double>(static_cast<float>(y)) : y;
}

double VideoAutoPlay::listHeight() const {
    auto view = listView_.lock();
    return view ? view->frame().height() : 0;
}

std::vector<VideoAutoPlay::VisibleRow> VideoAutoPlay::visibleRows() const {
    std::vector<VisibleRow> rows;
    auto table = table_.lock();
    auto list = listView_.lock();
    if (!table || !list) return rows;
    auto paths = table->indexPathsForVisibleRows();
    // The choices look at the first two entries only, so these must be the topmost two rows
    // whatever order the table reports.
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        auto cell = table->cellForRowAtIndexPath(path);
        if (!cell) continue;
        const Rect rect = table->convertRectTo(table->rectForRowAtIndexPath(path), list.get());
        rows.push_back({path.row, std::move(cell), rect});
    }
    return rows;
}

void VideoAutoPlay::detachAndPauseChosen() {
    if (!currentPlayingCell_) return;
    auto host = QVPlayer::sharedPlayer()->layer();
    if (host && !host->sublayers().empty()) host->removeFromSuperlayer();
    if (playCell_) playCell_(*currentPlayingCell_, false);
}

void VideoAutoPlay::forgetChosenRow() {
    currentIndex_ = -1;
    currentPlayingCell_.reset();
}

void VideoAutoPlay::scrollViewWillBeginDragging(ScrollView& scrollView) {
    // A drag that catches a glide keeps the offset of the first drag, so the distance adds up over
    // the sequence. Started at 100 and caught at 350, the clip is detached once the offset passes
    // 500, not 750.
    if (!decelerateStartEnd_) currentScrollOffset_ = scrollView.contentOffset().y;
    // Still true here only when the last drag ended in a fling whose glide has not finished, which
    // means this drag caught it.
    statusSpeedScrollAndStopQuilkly_ = decelerate_;
    checkVisiableCell();
}

void VideoAutoPlay::scrollViewDidScroll(ScrollView& scrollView) {
    if (std::fabs(scrollView.contentOffset().y - currentScrollOffset_) <= kDetachDistance) return;
    auto player = QVPlayer::sharedPlayer();
    auto host = player->layer();
    if (host && !host->sublayers().empty()) {
        player->pausePlayer();
        host->removeFromSuperlayer();
    }
}

void VideoAutoPlay::scrollViewDidEndDragging(ScrollView&, bool willDecelerate) {
    if (!willDecelerate && !statusSpeedScrollAndStopQuilkly_) {
        makeVisiableCellPlay();
        decelerateStartEnd_ = false;
    }
    decelerate_ = willDecelerate;
}

void VideoAutoPlay::scrollViewWillBeginDecelerating(ScrollView&) { decelerateStartEnd_ = true; }

void VideoAutoPlay::scrollViewDidEndDecelerating(ScrollView&) {
    // Must run before the flags are cleared: after a caught glide the flag lets the decision tell
    // the same row to play again.
    makeVisiableCellPlay();
    statusSpeedScrollAndStopQuilkly_ = false;
    decelerate_ = false;
    decelerateStartEnd_ = false;
}

const VideoAutoPlay::VisibleRow& VideoAutoPlay::nearerTheTop(const std::vector<VisibleRow>& rows) const {
    // The rows must not be empty, and the result points into them, so the caller keeps the vector
    // alive while using it.
    if (rows.size() == 1) return rows[0];
    auto distance = [this](const VisibleRow& row) { return std::fabs(top(row)); };
    return distance(rows[0]) <= distance(rows[1]) ? rows[0] : rows[1];
}

void VideoAutoPlay::checkVisiableCell() {
    const auto rows = visibleRows();
    if (rows.empty()) {
        if (rule_.forgetsIndexWhenNoneVisible) currentIndex_ = -1;
        return;
    }
    if (rule_.choice == Choice::NearestTop) {
        const VisibleRow& candidate = nearerTheTop(rows);
        if (candidate.row == currentIndex_) return;
        if (isPlayable(*candidate.cell)) {
            currentPlayingCell_ = candidate.cell;
            currentIndex_ = candidate.row;
        } else {
            // The number stays that of the former row here; only the cell is dropped.
            currentPlayingCell_.reset();
        }
        return;
    }
    if (rows.size() != 1) return;
    // With a height of 600, a lone row whose top is at 480 is forgotten (610 > 600); at 470 it
    // stays.
    if (top(rows[0]) + kLoneRowMinimumShown > listHeight()) forgetChosenRow();
}

void VideoAutoPlay::makeVisiableCellPlay() {
    if (isVCHidden_) return;
    const auto rows = visibleRows();
    if (rows.empty()) {
        if (rule_.forgetsIndexWhenNoneVisible) currentIndex_ = -1;
        return;
    }
    const double H = listHeight();
    const VisibleRow* candidate = nullptr;
    if (rule_.choice == Choice::NearestTop) {
        candidate = &nearerTheTop(rows);
    } else if (rows.size() == 1) {
        if (top(rows[0]) + kLoneRowMinimumShown > H) {
            detachAndPauseChosen();
            forgetChosenRow();
            return;
        }
        candidate = &rows[0];
    } else {
        const auto& r1 = rows[0];
        const auto& r2 = rows[1];
        const double tops = rule_.singlePrecisionTops
                                ? static_cast<double>(static_cast<float>(r1.rect.y()) + static_cast<float>(r2.rect.y()))
                                : r1.rect.y() + r2.rect.y();
        // This is the sum of the two rows' centres, and the second centre is nearer the middle
        // when that sum is below H. Rows 500 high at -300 and 200 have centres -50 and 450; the
        // sum 400 is below 600, so the second is taken.
        const double sum = tops + (r1.rect.height() + r2.rect.height()) * 0.5;
        candidate = H > sum ? &r2 : &r1;
    }
    // Coming to rest on the row already chosen leaves it alone, so a clip the user paused is not
    // started again by a small scroll.
    if (candidate->row == currentIndex_ && !statusSpeedScrollAndStopQuilkly_) return;
    detachAndPauseChosen();
    currentIndex_ = candidate->row;
    // The number is kept even for a row that may not play, so resting on it again decides nothing
    // new.
    currentPlayingCell_ = isPlayable(*candidate->cell) ? candidate->cell : nullptr;
    // When starting is not allowed the row is still chosen, and playChosen can start it later.
    if (currentPlayingCell_ && mayStart() && playCell_) playCell_(*currentPlayingCell_, true);
}

void VideoAutoPlay::playChosen() {
    if (!currentPlayingCell_ || !mayStart() || !playCell_) return;
    playCell_(*currentPlayingCell_, true);
}

void VideoAutoPlay::pauseChosen() {
    if (currentPlayingCell_ && playCell_) playCell_(*currentPlayingCell_, false);
}

void VideoAutoPlay::cellStartedToPlay(TableViewCell& cell, bool playing) {
    // The chosen row is paused whenever another cell is toggled, even if that toggle was itself a
    // pause.
    if (currentPlayingCell_ && currentPlayingCell_.get() != &cell && playCell_) playCell_(*currentPlayingCell_, false);
    if (!playing) return;
    auto table = table_.lock();
    if (!table) return;
    auto path = table->indexPathForCell(cell);
    // A cell the table no longer shows has no path and does not become the chosen one.
    if (!path) return;
    currentPlayingCell_ = std::static_pointer_cast<TableViewCell>(cell.shared_from_this());
    currentIndex_ = path->row;
}

}  // namespace qv
