#include "app/publishing/DraftboxViewController.h"

#include <filesystem>
#include <system_error>

#include "app/capture/CommonCameraTool.h"
#include "app/capture/QVRecorderViewController.h"
#include "app/capture/SegmentMerge.h"
#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "app/data/QVStatistics.h"
#include "app/data/RecordSessionFile.h"
#include "app/data/VideoModel.h"
#include "app/editing/VideoProcessViewController.h"
#include "app/publishing/DraftboxCell.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/EmptyView.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/MainQueue.h"
#include "platform/media/ExportSession.h"
#include "platform/media/MediaAsset.h"
#include "platform/ui/Color.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// How far past the limit a recording may end: the recorder stops on the
// first frame at or past it.
constexpr double kLimitTolerance = 0.2;

// Calls the handler on the main thread.
void answer(const DraftboxViewController::MergeHandler& handler, std::optional<std::string> error,
            std::optional<std::string> path) {
    if (!handler) return;
    dispatchMainAsync([handler, error = std::move(error), path = std::move(path)] { handler(error, path); });
}

}  // namespace

DraftboxViewController::DraftboxViewController() { navigationItem().setTitle(kTitle); }

void DraftboxViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::rgb255(251, 251, 251));
    addBackBtn();
    const Rect screen = Screen::mainScreen().bounds();
    tableView_ = View::make<TableView>(Rect{0, 0, screen.width(), screen.height() - 20 - 44});
    auto self = std::dynamic_pointer_cast<DraftboxViewController>(shared_from_this());
    tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    tableView_->setBackgroundColor(Color::clearColor());
    tableView_->setBackgroundView(nullptr);
    tableView_->setScrollsToTop(false);
    view()->addSubview(tableView_);
    drawEmptyView();
    // The drafts are read as the box appears (viewWillAppear), the first
    // time too: once an opening.
    addGestureRight();
    QVStatistics::defaultStatistics().setStatisticsClick("5001", "500100042");
}

void DraftboxViewController::drawEmptyView() {
    viewEmpty_ = EmptyView::viewWithImageName("empty_draftbox", kEmptyText, "");
    viewUnread_ = EmptyView::viewWithImageName("empty_draftbox", Bundle::main().localizedString(kUnreadKey), "");
    double top = 60;
    switch (CinUIDevice::mainScreenType()) {
        case 4: top = 120; break;
        case 3: top = 100; break;
        case 2: top = 80; break;
        default: break;
    }
    for (const auto& placeholder : {viewEmpty_, viewUnread_}) {
        Rect frame = placeholder->frame();
        frame.origin.y = top;
        placeholder->setFrame(frame);
        placeholder->setHidden(true);
        view()->addSubview(placeholder);
    }
}

void DraftboxViewController::viewWillAppear(bool animated) {
    StackViewController::viewWillAppear(animated);
    readDraft();
    StatusBar::setHidden(false);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
}

void DraftboxViewController::viewWillDisappear(bool animated) {
    StackViewController::viewWillDisappear(animated);
    if (tableView_) tableView_->hideDeleteConfirmation();
}

void DraftboxViewController::gestureRiht(GestureRecognizer&) {
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

void DraftboxViewController::readDraft() {
    // Which drafts, in which order: the rows read their drafts when shown,
    // so that a box of thousands opens as fast as one of a few.
    listArr_ = GlobalData::sharedInstance().draftList();
    draftsUnread_ = GlobalData::sharedInstance().isDraftListUnread();
    if (tableView_) tableView_->reloadData();
    showOrHideEmptyView();
}

void DraftboxViewController::showOrHideEmptyView() {
    if (viewEmpty_) viewEmpty_->setHidden(!listArr_.empty() || draftsUnread_);
    if (viewUnread_) viewUnread_->setHidden(!draftsUnread_);
}

double DraftboxViewController::heightForRowAtIndexPath(TableView&, const IndexPath&) { return DraftboxCell::kHeight; }

std::shared_ptr<TableViewCell> DraftboxViewController::cellForRowAtIndexPath(TableView& table,
                                                                             const IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<DraftboxCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) cell = std::make_shared<DraftboxCell>(TableViewCellStyle::Default, kCellIdentifier);
    const int row = indexPath.row;
    if (row < 0 || row >= static_cast<int>(listArr_.size())) return cell;
    if (auto draft = listArr_[static_cast<size_t>(row)]) {
        cell->customCellWithDict(*draft);
    } else {
        // Its row went since the box read the list: nothing to show until
        // the box reads it again.
        cell->showNothing();
    }
    return cell;
}

void DraftboxViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row >= 0) openDraftAtIndex(static_cast<size_t>(indexPath.row));
}

void DraftboxViewController::openDraftAtIndex(size_t index) {
    if (index >= listArr_.size()) return;
    auto draft = listArr_[index];
    if (!draft) return;
    if (!draft->videoModel || !draft->videoModel->isPartVideos) {
        openEditor(draft, draft->localVideoPath);
        return;
    }
    ProgressHUD::showProgress();
    std::weak_ptr<DraftboxViewController> weak = std::dynamic_pointer_cast<DraftboxViewController>(shared_from_this());
    mergeRecordSegments(draft, [weak, draft](std::optional<std::string> error, std::optional<std::string> path) {
        auto self = weak.lock();
        if (!self) {
            if (ProgressHUD::isVisible()) ProgressHUD::dismiss();
            return;
        }
        self->mergeFinished(draft, error, path);
    });
}

void DraftboxViewController::mergeFinished(const std::shared_ptr<PostModel>& draft,
                                           const std::optional<std::string>& error,
                                           const std::optional<std::string>& path) {
    if (error || !path) {
        // The draft keeps its fields and its place; an earlier merged file too.
        logMessage(LogLevel::Warning, "draft box: the segments cannot be merged: " + error.value_or("no clip"));
        ProgressHUD::showText(kBrokenText);
        return;
    }
    draft->videoModel->isPartVideos = false;
    draft->localVideoPath = *path;
    const auto asset = MediaAsset::open(*path);
    draft->videoModel->videoLength = asset && asset->isReadable() ? asset->duration().seconds() : 0;
    if (CommonCameraTool::createAndSaveThumbImageWithPath(*path)) {
        if (auto thumb = CommonCameraTool::getThumbPathWithPath(*path)) draft->localImagePath = *thumb;
    }
    draft->videoPathFolder = fs::path(*path).parent_path().string();
    // A row that is not updated (logged) still names the folder, whose
    // segments and merged clip stay: the draft opens from them again.
    // Saved on the database's queue: the editor opens without waiting.
    GlobalData::sharedInstance().saveVideoDraft(draft, nullptr);
    openEditor(draft, *path);
    if (ProgressHUD::isVisible()) ProgressHUD::dismiss();
}

void DraftboxViewController::openEditor(const std::shared_ptr<PostModel>& draft, const std::string& videoPath) {
    auto editor = std::make_shared<VideoProcessViewController>();
    editor->videoPath = videoPath;
    editor->postModel = draft;
    editor->isFromDraft = true;
    if (auto navigation = navigationController()) navigation->pushViewController(editor, true);
}

void DraftboxViewController::mergeRecordSegments(const std::shared_ptr<PostModel>& draft, MergeHandler handler) {
    const std::string folder = draft ? draft->videoPathFolder : std::string();
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        return answer(handler, "the record folder \"" + folder + "\" is missing", std::nullopt);
    }
    const std::string stamp = fs::path(folder).filename().string();
    if (stamp.empty()) return answer(handler, "the record folder has no name", std::nullopt);
    const std::string out = (fs::path(folder) / (stamp + ".mp4")).string();

    // The session file's list; a damaged one (cut short, overgrown, not a
    // property list) is rebuilt from the segment files the folder holds.
    std::string readError;
    auto listed = RecordSessionFile::listedSegments(folder, &readError);
    if (!listed && !fs::exists(fs::path(folder) / RecordSessionFile::kFileName, ec)) {
        return answer(handler, readError, std::nullopt);
    }
    if (!listed) {
        logMessage(LogLevel::Warning, "draft box: " + readError + " in " + folder + "; taking the segment files found");
        listed = RecordSessionFile::segmentFilesIn(folder);
    }
    if (listed->empty()) return answer(handler, "the session lists no segment", std::nullopt);

    // Every segment must be there and readable: a clip with a piece missing
    // is no merge.
    std::vector<std::string> segments;
    for (const auto& file : *listed) {
        if (!fs::is_regular_file(file, ec)) {
            return answer(handler, "the segment " + fs::path(file).filename().string() + " is missing", std::nullopt);
        }
        segments.push_back(file);
    }
    // A recording never runs past the recorder's limit: a longer one (a
    // segment listed over and over) is a damaged draft, not a clip.
    MediaTime total = MediaTime::zero();
    for (const auto& file : segments) {
        const auto asset = MediaAsset::open(file);
        if (asset && asset->isReadable()) total = total + asset->duration();
    }
    if (total.seconds() > QVRecorderViewController::kMaxSeconds + kLimitTolerance) {
        return answer(handler, "the segments last " + std::to_string(total.seconds()) + " s, past the recording limit",
                      std::nullopt);
    }

    mergeSegmentFiles(segments, out, FileTypeMPEG4, segmentMergePreset(FileTypeMPEG4),
                      [handler, out](std::optional<TKError> error) {
                          if (!handler) return;
                          if (error) {
                              handler(error->localizedDescription, std::nullopt);
                          } else {
                              handler(std::nullopt, out);
                          }
                      });
}

void DraftboxViewController::commitEditingStyle(TableView& table, TableViewCellEditingStyle style,
                                                const IndexPath& indexPath) {
    const int row = indexPath.row;
    if (style == TableViewCellEditingStyle::Delete && row >= 0 && row < static_cast<int>(listArr_.size())) {
        auto draft = listArr_[static_cast<size_t>(row)];
        auto& global = GlobalData::sharedInstance();
        if (global.isExistInMarrayVideos(listArr_.recordTimeAt(static_cast<size_t>(row)))) {
            global.setIsSelfPageDraftChanged(true);
        }
        // A row gone meanwhile has nothing left to delete.
        if (draft) global.deleteVideoDraft(draft);
        listArr_.erase(static_cast<size_t>(row));
        table.reloadData();
    }
    showOrHideEmptyView();
}

}  // namespace qv
