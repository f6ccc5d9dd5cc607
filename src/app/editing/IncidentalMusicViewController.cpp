/*
 * Builds a two-tab song picker and passes one song's URL, or the choice of no music, to a weakly
 * held delegate. Both tabs share one table, one player and one selection, and isSuggest_ tells
 * which list the row numbers refer to. A tap goes through chooseRow, which starts the preview and,
 * for a device song, lays a range slider over the table. A tab switch must save the choice, flip
 * isSuggest_, clear the shared state and reload the table before the saved song is chosen again.
 * Confirming hands a catalogue URL over at once, while a device song is first exported
 * asynchronously and its result comes back on the main queue.
 */
#include "app/editing/IncidentalMusicViewController.h"

#include <cmath>
#include <filesystem>
#include <mutex>
#include <set>

#include "app/core/CommonToolsMethods.h"
#include "app/core/FileUtil.h"
#include "app/editing/IncidentalMusicCell.h"
#include "app/editing/ResourcePackageInstall.h"
#include "app/engine/VPModelManager.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/CustomNaviBtn.h"
#include "app/toolkit/EmptyView.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/MainQueue.h"
#include "platform/media/Composition.h"
#include "platform/media/ExportSession.h"
#include "platform/media/MediaAsset.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr double k23 = 23.0 / 30.0;
constexpr double kTabHeight = 50 * k23;  // 38.3333
const Color kPink = Color::rgb255(251, 91, 166);

}  // namespace

// The view.

std::shared_ptr<IncidentalMusicView> IncidentalMusicView::initWithFrame(
    const Rect& frame, std::weak_ptr<incidentalMusicViewDelegate> delegate) {
    // The work is split from the constructor because build calls shared_from_this, which needs a
    // shared_ptr that already owns the view. A view made directly through the constructor has no
    // subviews until build runs.
    auto view = std::make_shared<IncidentalMusicView>(frame);
    view->delegate_ = std::move(delegate);
    view->build();
    return view;
}

IncidentalMusicView::IncidentalMusicView(const Rect& frame) : View(frame) {}

IncidentalMusicView::~IncidentalMusicView() {
    if (player_) player_->stopAndRelease();
}

// The order matters: the catalogue is read before the table can ask for rows, and bgView_ exists
// before addTabs and addMusicList put their parts into it. forgetChosenRow can run this early
// because it tests its pointers and touches no table or button. The weak pointer goes into the
// button closures, since a strong one would make the view own itself through its own buttons.
void IncidentalMusicView::build() {
    suggestMusicArray_ = VPModelManager::sharedVPModelManager()->GetResourceListByName(103);
    // Row counts and indexing below rely on an array. With an empty one the suggested tab still
    // has its row 0.
    if (!suggestMusicArray_.is_array()) suggestMusicArray_ = Json::array();
    isSuggest_ = true;
    forgetChosenRow();
    std::weak_ptr<IncidentalMusicView> weak = std::static_pointer_cast<IncidentalMusicView>(shared_from_this());
    addTopBar(weak);
    // Below it, the tabs over the list.
    bgView_ = std::make_shared<View>(Rect(0, 44, bounds().width(), bounds().height() - 44));
    bgView_->setBackgroundColor(Color::rgb255(213, 216, 223));
    addSubview(bgView_);
    addTabs(weak);
    addMusicList(weak);
}

void IncidentalMusicView::addTopBar(const std::weak_ptr<IncidentalMusicView>& weak) {
    const double VW = bounds().width();
    const double SW = screenWidth();
    auto top = std::make_shared<ImageView>(Rect(0, 0, VW, 44));
    top->setImage(Image::named("top.png"));
    top->setUserInteractionEnabled(true);
    addSubview(top);
    auto bar = std::make_shared<View>(Rect(0, 0, VW, 44));
    bar->setBackgroundColor(Color::clearColor());
    addSubview(bar);
    bar->addSubview(CustomNaviBtn::topBarBackBtn(
        [weak] {
            if (auto s = weak.lock()) s->closeAction();
        },
        -1));
    auto title = std::make_shared<Label>(Rect(100, 0, SW - 200, 44));
    title->setText("选择音乐");
    title->setTextColor(Color::whiteColor());
    title->setFont(Font::systemFont(18));
    title->setTextAlignment(TextAlignment::Center);
    title->setBackgroundColor(Color::clearColor());
    bar->addSubview(title);
    completeBtn_ = Button::buttonWithType(ButtonType::Custom);
    completeBtn_->setFrame({title->frame().maxX() + 20, 0, 100, 44});
    completeBtn_->setTitle("完成", ControlStateNormal);
    completeBtn_->setTitleColor(kPink, ControlStateNormal);
    completeBtn_->setTitleColor(Color::lightGrayColor(), ControlStateDisabled);
    completeBtn_->titleLabel()->setTextAlignment(TextAlignment::Right);
    completeBtn_->titleLabel()->setFont(Font::systemFont(16));
    completeBtn_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto s = weak.lock()) s->completeAction();
    });
    // Stays disabled until chooseRow selects a song; each tab switch disables it again.
    completeBtn_->setEnabled(false);
    bar->addSubview(completeBtn_);
}

void IncidentalMusicView::addTabs(const std::weak_ptr<IncidentalMusicView>& weak) {
    const double VW = bounds().width();
    auto tabs = std::make_shared<View>(Rect(0, 0, VW, kTabHeight));
    tabs->setBackgroundColor(Color::rgb255(243, 243, 243));
    bgView_->addSubview(tabs);
    // The lambda may capture by reference because it is used only inside this method. The button's
    // closure outlives the method, so it copies the weak pointer and the member pointer.
    auto tab = [&](const char* text, double x, void (IncidentalMusicView::*action)()) {
        auto b = Button::buttonWithType(ButtonType::Custom);
        b->setFrame({x, 0, VW / 2, kTabHeight});
        b->setTitle(text, ControlStateNormal);
        b->titleLabel()->setFont(Font::systemFont(16));
        b->setTitleColor(Color::rgb255(112, 112, 112), ControlStateNormal);
        b->setTitleColor(Color::rgb255(23, 23, 23), ControlStateSelected);
        b->addAction(ControlEventTouchUpInside, [weak, action](Control&) {
            if (auto s = weak.lock()) ((*s).*action)();
        });
        tabs->addSubview(b);
        return b;
    };
    suggestMusicBtn_ = tab("推荐音乐", 0, &IncidentalMusicView::suggestMusicPressed);
    localMusicBtn_ = tab("本地音乐", VW / 2, &IncidentalMusicView::localMusicPressed);
    suggestMusicBtn_->setSelected(true);
    auto separator = std::make_shared<View>(Rect(VW / 2, 5, 1, 28.3333));
    separator->setBackgroundColor(Color::rgb255(181, 181, 182));
    bgView_->addSubview(separator);
    auto line = std::make_shared<View>(Rect(0, 37.3333, VW, 1));
    line->setBackgroundColor(Color::rgb255(200, 200, 201));
    tabs->addSubview(line);
    selectedMarkLine_ = std::make_shared<View>(Rect(0, 35.3333, 99.6667, 3));
    selectedMarkLine_->setBackgroundColor(kPink);
    // Only x moves, to the middle of the tab. For a view 320 wide that is 80, so the mark runs
    // from about 30.2 to 129.8.
    selectedMarkLine_->setCenter({suggestMusicBtn_->center().x, selectedMarkLine_->center().y});
    tabs->addSubview(selectedMarkLine_);
}

void IncidentalMusicView::addMusicList(const std::weak_ptr<IncidentalMusicView>& weak) {
    const double VW = bounds().width();
    // The list takes what the 44-point bar and the tabs leave of the screen: at a height of 568
    // that is about 485.7.
    tableView_ =
        std::make_shared<TableView>(Rect(0, kTabHeight, VW, screenHeight() - 44 - kTabHeight), TableViewStyle::Plain);
    tableView_->setBackgroundColor(Color::clearColor());
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(weak.lock()));
    tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(weak.lock()));
    bgView_->addSubview(tableView_);

    emptyView_ = EmptyView::viewWithImageName("empty_nodata", "暂无音乐", "");
    const int type = CinUIDevice::mainScreenType();
    const double emptyTop = type == 2 ? 60 : type == 3 ? 80 : type == 4 ? 100 : 40;
    Rect ef = emptyView_->frame();
    emptyView_->setFrame({ef.minX(), emptyTop, ef.width(), ef.height()});
    emptyView_->setHidden(true);
    // The empty view is a child of the table, so emptyTop counts from the table's upper edge and
    // not from the screen's.
    tableView_->addSubview(emptyView_);
}

// Stops the sound before dropping the pointer, because player() hands out shared pointers and
// another holder could keep the player alive.
void IncidentalMusicView::releasePlayer() {
    if (player_) player_->stopAndRelease();
    player_.reset();
}

// Clears what belongs to the selected row but leaves selectedMusicUrl_ as it was, so a URL counts
// as chosen only while selectedRowIndex_ is not kNoRow. Call it after keepChoice, which reads this
// state, and before reloadData, because row heights depend on the selected row.
void IncidentalMusicView::forgetChosenRow() {
    selectedRowIndex_ = kNoRow;
    musicIndexPath_.reset();
    if (cutView_) cutView_->removeFromSuperview();
    cutView_.reset();
    slider_.reset();
    releasePlayer();
}

// Must run before isSuggest_ flips, since that flag picks the slot to write. With no row selected
// the slot is emptied, so an older choice does not come back. Handles are stored only when a
// slider exists, which means for a device song.
void IncidentalMusicView::keepChoice() {
    std::optional<TabChoice> kept;
    if (selectedRowIndex_ != kNoRow && !selectedMusicUrl_.empty()) {
        kept = TabChoice{selectedMusicUrl_, std::nullopt};
        if (slider_) kept->handles = std::pair{slider_->leftPoints(), slider_->rightPoints()};
    }
    (isSuggest_ ? suggestChoice_ : localChoice_) = kept;
}

// Expects isSuggest_ and the song list to be those of the new tab already, and the selection to be
// cleared. If the row were still selected, chooseRow would take the call for a second tap and
// toggle pause.
void IncidentalMusicView::restoreChoice() {
    const std::optional<TabChoice> kept = isSuggest_ ? suggestChoice_ : localChoice_;
    if (!kept) return;
    // The row that still holds the song: the device's songs are listed
    // afresh on every visit.
    int64_t row = kNoRow;
    // Catalogue song i sits in row i + 1 because row 0 stands for no music; device song i sits in
    // row i. The loops stop at the first match, so of two entries with the same URL the upper one
    // is chosen.
    if (isSuggest_) {
        for (size_t i = 0; i < suggestMusicArray_.size() && row == kNoRow; ++i) {
            if (VPModelManager::sharedVPModelManager()->GetMusicUrl(suggestMusicArray_[i]).value_or("") == kept->url)
                row = static_cast<int64_t>(i) + 1;
        }
    } else {
        for (size_t i = 0; i < localMusicNameArray_.size() && row == kNoRow; ++i) {
            if (localMusicNameArray_[i].assetURL == kept->url) row = static_cast<int64_t>(i);
        }
    }
    if (row == kNoRow) return;
    chooseRow(row);
    // chooseRow can return without selecting, for instance when the package needs a download, so
    // the selection is checked before the handles are touched.
    if (selectedRowIndex_ != row || !slider_ || !kept->handles) return;
    slider_->setLeftPosition(kept->handles->first);
    slider_->setRightPosition(kept->handles->second);
    // chooseRow has just started the whole song. Calling the gesture handler by hand brings the
    // slider's times and the preview to the restored range.
    videoRangeDidGestureStateEnded(*slider_, slider_->leftPosition(), slider_->rightPosition());
}

// Pressing the tab that is already open does nothing, so it neither stops the preview nor loses
// the choice. Otherwise completeBtn_ is disabled first, and restoreChoice enables it again only if
// a song really gets selected.
void IncidentalMusicView::suggestMusicPressed() {
    if (isSuggest_) return;
    keepChoice();
    suggestMusicBtn_->setSelected(true);
    localMusicBtn_->setSelected(false);
    isSuggest_ = true;
    selectedMarkLine_->setCenter({suggestMusicBtn_->center().x, selectedMarkLine_->center().y});
    completeBtn_->setEnabled(false);
    forgetChosenRow();
    // This tab has its no-music row even without songs, so the empty view is not needed here.
    emptyView_->setHidden(true);
    tableView_->reloadData();
    restoreChoice();
}

// Mirrors suggestMusicPressed, but also rebuilds the song list, which has to happen before
// reloadData and restoreChoice use it. The length test is strict: a song of exactly 4 s is left
// out, one of 4.1 s is listed.
void IncidentalMusicView::localMusicPressed() {
    if (!isSuggest_) return;
    keepChoice();
    localMusicBtn_->setSelected(true);
    suggestMusicBtn_->setSelected(false);
    isSuggest_ = false;
    selectedMarkLine_->setCenter({localMusicBtn_->center().x, selectedMarkLine_->center().y});
    completeBtn_->setEnabled(false);
    localMusicNameArray_.clear();
    for (auto& song : MediaQuery::songs())
        if (song.playbackDuration > kMinSongSeconds) localMusicNameArray_.push_back(std::move(song));
    forgetChosenRow();
    emptyView_->setHidden(!localMusicNameArray_.empty());
    tableView_->reloadData();
    restoreChoice();
}

// The suggested tab has one row more than songs: 10 songs give 11 rows.
int IncidentalMusicView::numberOfRowsInSection(TableView&, int) {
    return isSuggest_ ? static_cast<int>(suggestMusicArray_.size()) + 1 : static_cast<int>(localMusicNameArray_.size());
}

// The chosen device row is twice as high to make room for cutView_ in its lower half. kNoRow is
// far above real row numbers, so without a selection no row grows.
double IncidentalMusicView::heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    if (!isSuggest_ && indexPath.row == selectedRowIndex_) return 2 * IncidentalMusicCell::kRowHeight;
    return IncidentalMusicCell::kRowHeight;
}

std::shared_ptr<TableViewCell> IncidentalMusicView::cellForRowAtIndexPath(TableView& table,
                                                                          const IndexPath& indexPath) {
    // The cast gives null both when nothing can be reused and when the cell has another type;
    // either way a new cell is made.
    std::shared_ptr<IncidentalMusicCell> cell = std::dynamic_pointer_cast<IncidentalMusicCell>(
        table.dequeueReusableCellWithIdentifier(IncidentalMusicCell::kReuseIdentifier));
    if (!cell)
        cell = IncidentalMusicCell::initWithStyle(TableViewCellStyle::Default, IncidentalMusicCell::kReuseIdentifier);
    const int64_t row = indexPath.row;
    // Cells are reused, so the picture is set for every row, or an old playing mark could turn up
    // on another song. The status is 2 while playing and 1 when paused; unselected rows get 0.
    cell->switchMusicImage(row == selectedRowIndex_ ? musicCellStatus_ : 0);
    // A cell last used for a device song still carries attributed text, which is removed before a
    // catalogue row fills the cell.
    cell->nameLabel()->setAttributedText(std::nullopt);
    if (isSuggest_) {
        if (row == 0) {
            cell->setMusicObj(Json());
            cell->nameLabel()->setText("无配乐");
        } else {
            cell->setMusicObj(suggestMusicArray_[static_cast<size_t>(row - 1)]);
        }
    } else {
        cell->setMusicObj(Json());
        const MediaItem& song = localMusicNameArray_[static_cast<size_t>(row)];
        // A song without an artist shows its title alone.
        const std::string artist = song.artist.empty() ? std::string() : "\n<" + song.artist + ">";
        AttributedString text = CommonToolsMethods::getAttStrWithTotalStr(
            song.title + artist, song.title, 12.0f, 14.0f, Color::rgb255(23, 23, 23), Color::rgb255(112, 112, 112));
        cell->nameLabel()->setAttributedText(text);
        cell->timeLabel()->setText(AudioRangeSlider::timeToStr(song.playbackDuration));
        cell->timeLabel()->setHidden(false);
        cell->downloadBtn()->setHidden(true);
    }
    return cell;
}

// The old player goes first, so two songs do not sound together when the choice changes.
void IncidentalMusicView::preview(const std::string& url) {
    releasePlayer();
    player_ = QVAudioPlayer::initWithUrl(url, std::static_pointer_cast<QVAudioPlayerDelegate>(
                                                  std::static_pointer_cast<IncidentalMusicView>(shared_from_this())));
    player_->playAtCurrentTime(0, kWholeFile);
}

void IncidentalMusicView::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    table.deselectRowAtIndexPath(indexPath, false);
    chooseRow(indexPath.row);
}

// Takes a row through one of three paths. Row 0 of the suggested tab hands back "no music" at
// once, without the complete button; the row already selected toggles between pause and play; any
// other row becomes the selection and starts its preview. A row whose package still needs a
// download is ignored and the current selection stays.
void IncidentalMusicView::chooseRow(int64_t r) {
    if (isSuggest_ && r == 0) {
        releasePlayer();
        handBack(std::nullopt, true);
        return;
    }
    // The cell can be null, as restoreChoice may ask for a row that is not on show. That is why
    // the catalogue item itself is tested below as well.
    auto cell = std::dynamic_pointer_cast<IncidentalMusicCell>(
        tableView_->cellForRowAtIndexPath(IndexPath{0, static_cast<int>(r)}));
    if (cell && cell->needDownload()) return;
    if (isSuggest_) {
        // The package of a catalogue song must be there (its row's control gets it).
        const Json& item = suggestMusicArray_[static_cast<size_t>(r - 1)];
        if (!item.contains("showName") && ResourcePackageInstall::needsDownload(item)) return;
    }
    // Only the picture of this one cell changes, so the table is not reloaded and the player keeps
    // its position.
    if (r == selectedRowIndex_) {
        if (player_ && player_->isPlaying()) {
            player_->pause();
            musicCellStatus_ = 1;
        } else {
            if (player_) player_->play();
            musicCellStatus_ = 2;
        }
        if (cell) cell->switchMusicImage(musicCellStatus_);
        return;
    }
    // The selection is set before reloadData, because the row heights and cell pictures are worked
    // out from it.
    selectedRowIndex_ = r;
    musicIndexPath_ = IndexPath{0, static_cast<int>(r)};
    auto self = std::static_pointer_cast<IncidentalMusicView>(shared_from_this());
    if (isSuggest_) {
        const Json& item = suggestMusicArray_[static_cast<size_t>(r - 1)];
        selectedMusicUrl_ = VPModelManager::sharedVPModelManager()->GetMusicUrl(item).value_or("");
        preview(selectedMusicUrl_);
    } else {
        // The table holds the previous panel as a subview, so replacing the pointer alone would
        // leave the old slider on the screen.
        if (cutView_) cutView_->removeFromSuperview();
        const MediaItem& song = localMusicNameArray_[static_cast<size_t>(r)];
        selectedMusicUrl_ = song.assetURL;
        audioStartTime_ = 0;
        audioEndTime_ = song.playbackDuration;
        const double SW = screenWidth();
        // Rows above the chosen one have normal height, so its lower half starts at (r + 1) row
        // heights. For r = 3 the row covers heights 3 to 5 and the panel begins at 4.
        cutView_ = std::make_shared<View>(
            Rect(0, (r + 1) * IncidentalMusicCell::kRowHeight, SW, IncidentalMusicCell::kRowHeight));
        cutView_->setBackgroundColor(Color::clearColor());
        tableView_->addSubview(cutView_);
        slider_ = AudioRangeSlider::initWithFrame({0, 0, SW, IncidentalMusicCell::kRowHeight}, selectedMusicUrl_);
        slider_->setDelegate(std::static_pointer_cast<AudioRangeSliderDelegate>(self));
        slider_->setProgress(0);
        slider_->defaultInitProgressView();
        slider_->setStartTime(0);
        // The slider starts with the whole song as its range; the limit on the cut's length is
        // applied only in completeAction.
        slider_->setEndTime(audioEndTime_);
        slider_->setDurationSeconds(audioEndTime_);
        cutView_->addSubview(slider_);
        slider_->setMinGap(4);
        preview(selectedMusicUrl_);
    }
    completeBtn_->setEnabled(true);
    musicCellStatus_ = 2;
    tableView_->reloadData();
    // Reloading can place cells above the panel, so it is raised afterwards. On the suggested tab
    // cutView_ is null, since the switch cleared it.
    if (cutView_) tableView_->bringSubviewToFront(cutView_.get());
}

// Runs while a handle moves: the times follow it and the preview stops, to start again only when
// the gesture ends.
void IncidentalMusicView::videoRangeDidChange(AudioRangeSlider& slider, double left, double right) {
    slider.setStartTime(left);
    slider.setEndTime(right);
    if (player_) player_->stop();
    slider.defaultInitProgressView();
}

void IncidentalMusicView::videoRangeDidGestureStateEnded(AudioRangeSlider& slider, double left, double right) {
    slider.setStartTime(left);
    slider.setEndTime(right);
    slider.defaultInitProgressView();
    // The second argument is a length and not an end time: handles at 10 and 22 play 12 s from
    // second 10.
    if (player_) player_->playAtCurrentTime(left, right - left);
}

void IncidentalMusicView::qvAudioPlayAtTime(double t) {
    // Catalogue songs play without a slider, so their time reports end here.
    if (!slider_) return;
    if (slider_->endTime() - t < 0.2) slider_->defaultInitProgressView();
    // Turns the time into a distance along the slider: with a width of 304, a 200 s song and t =
    // 50, this gives 300 * 50 / 200 = 75. The test keeps a zero duration out of the division.
    if (slider_->durationSeconds() > 0)
        slider_->setProgress((slider_->slider_width() - 4) * t / slider_->durationSeconds());
}

// Takes the current default name and counts up by one second until the name is free. A name is
// entered in the set under the same lock that checked it, so two callers cannot get the same path.
// Names stay in the set for the whole run, even when their export fails.
std::string IncidentalMusicView::newIncidentalMusicFile() {
    // Names handed out in this run, whose files an export may still be writing.
    static std::mutex mutex;
    static std::set<std::string> given;
    std::lock_guard<std::mutex> lock(mutex);
    std::string path = FileUtil::getCacheIncidentalMusicFile();
    // Drops the two leading letters of the stem and the fraction: "im1700.m4a" gives 1700. The
    // rest must be a number, because std::stod throws otherwise.
    double seconds = std::trunc(std::stod(fs::path(path).stem().string().substr(2)));
    std::error_code ec;
    // Both tests are needed, since a name just handed out may have no file yet. If 1700 exists on
    // disk and 1701 was given out, the result is 1702.
    while (fs::exists(path, ec) || given.count(path)) {
        seconds += 1;
        path = FileUtil::getCacheIncidentalMusicFile(seconds);
    }
    given.insert(path);
    return path;
}

void IncidentalMusicView::convertVideoToLowQuailtyWithInputURL(const std::string& input, const std::string& output,
                                                               double startTime, double length,
                                                               std::function<void(bool)> handler) {
    std::error_code ec;
    // An old file at this path must not be taken for the new cut when the output is opened and
    // measured below. The error code keeps a failed removal from throwing.
    fs::remove(output, ec);
    // Each way out goes through finish, which posts the handler to the main queue. Early failures
    // are therefore reported asynchronously too, and the caller can finish its own setup first.
    auto finish = [handler](bool completed) {
        dispatchMainAsync([handler, completed] {
            if (handler) handler(completed);
        });
    };
    auto asset = MediaAsset::open(input);
    if (!asset || !asset->isReadable() || !asset->hasAudio()) return finish(false);
    auto composition = Composition::compositionWithAsset(*asset);
    auto exporter = composition ? ExportSession::exportSessionWithAsset(composition, ExportPresetM4A) : nullptr;
    if (!exporter) return finish(false);
    exporter->setOutputURL(output);
    exporter->setOutputFileType(FileTypeM4A);
    exporter->setShouldOptimizeForNetworkUse(true);
    // Whole seconds: a time base of one unit per second.
    const int64_t from = std::llround(startTime), seconds = std::llround(length);
    exporter->setTimeRange({MediaTime::make(from, 1), MediaTime::make(seconds, 1)});
    // What the cut must hold: the range, as far as the song declares itself
    // to go. A song damaged past its header decodes short; such a cut is no
    // cut of the range chosen.
    double end = static_cast<double>(from + seconds);
    if (asset->duration().isValid() && asset->duration().seconds() > 0)
        end = std::min(end, asset->duration().seconds());
    const double expected = std::max(0.0, end - static_cast<double>(from));
    // Capturing exporter keeps the session alive after this method returns, until it has reported
    // its status.
    exporter->exportAsynchronouslyWithCompletionHandler([exporter, finish, output, expected] {
        bool completed = exporter->status() == ExportSession::Status::Completed;
        if (completed) {
            const MediaTime got = MediaAsset::open(output)->duration();
            // The tolerance is about 0.023 s, so an expected 4.3 s passes from roughly 4.277 s
            // upwards. A shorter file is deleted and reported as a failure, although the export
            // itself completed.
            if (!got.isValid() || got.seconds() + kOneAudioFrame < expected) {
                logMessage(LogLevel::Warning, "music cut of " + std::to_string(expected) + " s came out " +
                                                  std::to_string(got.isValid() ? got.seconds() : 0.0) + " s long");
                std::error_code ec;
                fs::remove(output, ec);
                completed = false;
            }
        }
        finish(completed);
    });
}

// cutting_ lets one export run at a time, so a second tap during a cut does nothing, not even on
// the other tab. The flag is cleared in the export's handler, for success and failure alike, which
// makes a retry possible.
void IncidentalMusicView::completeAction() {
    if (cutting_) return;
    releasePlayer();
    if (isSuggest_) {
        handBack(selectedMusicUrl_, false);
        return;
    }
    if (!slider_) return;
    ProgressHUD::showProgress();
    cutting_ = true;
    const std::string output = newIncidentalMusicFile();
    const double start = slider_->startTime();
    // The limit keeps the beginning of the range: an untouched slider on a 200 s song gives the
    // first 15 s.
    const double length = std::min(kMaxCutSeconds, slider_->endTime() - slider_->startTime());
    // The export can outlast the picker. With a weak pointer the view is free to go, and the
    // result is then dropped.
    std::weak_ptr<IncidentalMusicView> weak = std::static_pointer_cast<IncidentalMusicView>(shared_from_this());
    convertVideoToLowQuailtyWithInputURL(selectedMusicUrl_, output, start, length, [weak, output](bool completed) {
        auto self = weak.lock();
        if (!self) return;
        self->cutting_ = false;
        if (!completed) {
            // Nothing is handed: the editor keeps its music, the picker stays.
            ProgressHUD::showError(kCutFailedText);
            return;
        }
        if (ProgressHUD::isVisible()) ProgressHUD::dismiss();
        self->handBack(output, false);
    });
}

// Reports only the way back, with no URL and no flag, so leaving differs from choosing "no music".
void IncidentalMusicView::closeAction() {
    releasePlayer();
    if (auto d = delegate_.lock()) d->backAction();
}

void IncidentalMusicView::handBack(const std::optional<std::string>& url, bool none) {
    if (auto d = delegate_.lock()) d->selectLocalMusic(url, none);
}

// The view controller.

void IncidentalMusicViewController::viewDidLoad() {
    auto root = view();
    // The controller owns the view and the view holds the controller weakly, so neither keeps the
    // other alive in a cycle.
    incidentalMusicView_ = IncidentalMusicView::initWithFrame(
        {0, 0, screenWidth(), screenHeight()},
        std::static_pointer_cast<incidentalMusicViewDelegate>(
            std::static_pointer_cast<IncidentalMusicViewController>(shared_from_this())));
    root->addSubview(incidentalMusicView_);
}

void IncidentalMusicViewController::selectLocalMusic(const std::optional<std::string>& url, bool isSelected) {
    // The callback or the pop may release the last outside reference to this controller; the local
    // pointer keeps it alive until the method returns.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->selectedLocalMusicUrl(url, isSelected);
    if (auto nav = navigationController()) nav->popViewController(true);
}

void IncidentalMusicViewController::backAction() {
    if (auto nav = navigationController()) nav->popViewController(true);
}

}  // namespace qv
