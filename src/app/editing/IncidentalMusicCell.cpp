/*
 * Shows one song per row and connects the row to a table of running downloads that outlives it.
 * downloadMusicAction() enters a download under the item's target path, and its callbacks reach
 * the row through a weak pointer. setMusicObj() moves that pointer when a row changes items, so
 * progress goes to the row that took the item up last. When the job ends, its entry is removed,
 * the package is installed and the row, if it still shows the item, swaps its ring for the final
 * state.
 */
#include "app/editing/IncidentalMusicCell.h"

#include <map>

#include "app/capture/QVDownloadObject.h"
#include "app/editing/ResourcePackageDownload.h"
#include "app/editing/ResourcePackageInstall.h"
#include "app/toolkit/CircProgressBar.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace qv {

namespace {

constexpr double kCellScale = 23.0 / 30.0;

// The install of one catalogue song's package: the job's delegate, tied to
// the item. It tells the row that shows the item at the time.
struct MusicDownload : QVDownloadObjectDelegate {
    ResourcePackageDownload download;  // its target path is the key: one per item
    // The last value reported, kept so that a row taking up the item midway starts its ring there.
    double progress = 0;
    // Weak, so that a running download doesn't keep a discarded row alive.
    std::weak_ptr<IncidentalMusicCell> shownBy;

    void undateDownloadProgress(double p, QVDownloadObject&) override;
    void downloadFinished(bool success, QVDownloadObject&) override;
};

// Downloads running, by target path.
std::map<std::string, std::shared_ptr<MusicDownload>>& running() {
    // The table holds the owning pointer that keeps a download alive while it runs. It has no
    // lock, so all access must come from one thread.
    static auto* downloads =
        new std::map<std::string, std::shared_ptr<MusicDownload>>();  // never destroyed: lives until the process ends
    return *downloads;
}

std::shared_ptr<MusicDownload> downloadOf(const Json& item) {
    auto target = ResourcePackageInstall::targetPath(item);
    if (!target) return nullptr;
    // find() rather than operator[], so that a lookup doesn't leave an empty entry that would look
    // like a download.
    auto it = running().find(*target);
    return it == running().end() ? nullptr : it->second;
}

void MusicDownload::undateDownloadProgress(double p, QVDownloadObject&) {
    progress = p;
    if (auto cell = shownBy.lock()) cell->showDownloadProgress(p);
}

void MusicDownload::downloadFinished(bool success, QVDownloadObject&) {
    const std::string key = download.targetPath();
    auto self = running()[key];  // keeps this alive past the erase
    // The entry goes before the row is told, so that after a failure downloadOf() finds nothing
    // and the button can start a new attempt.
    running().erase(key);
    const bool installed = download.finish(success);
    if (auto cell = shownBy.lock()) {
        // A row that has moved on to another item must not take over this item's result.
        if (ResourcePackageInstall::targetPath(cell->musicObj()) == key) cell->downloadEnded(installed);
    }
}

}  // namespace

std::shared_ptr<IncidentalMusicCell> IncidentalMusicCell::initWithStyle(TableViewCellStyle style,
                                                                        const std::string& reuseIdentifier) {
    auto cell = std::make_shared<IncidentalMusicCell>(style, reuseIdentifier);
    // build() needs shared_from_this(), so it runs only after make_shared has finished.
    cell->build();
    return cell;
}

IncidentalMusicCell::IncidentalMusicCell(TableViewCellStyle style, const std::string& reuseIdentifier)
    : TableViewCell(style, reuseIdentifier) {}

IncidentalMusicCell::~IncidentalMusicCell() = default;

void IncidentalMusicCell::build() {
    const double W = Screen::mainScreen().bounds().width();
    setBackgroundColor(Color::whiteColor());
    setSelectionStyle(TableViewCellSelectionStyle::None);
    auto content = contentView();
    // The side comes to 38.33, which leaves 12.33 above and below in the 63 high row.
    leftImage_ = std::make_shared<ImageView>(Rect(10, 12.3333, 50 * kCellScale, 50 * kCellScale));
    leftImage_->setImage(Image::named("incidental_music_image"));
    leftImage_->setBackgroundColor(Color::clearColor());
    content->addSubview(leftImage_);
    nameLabel_ = std::make_shared<Label>(Rect(58.3333, 0, W - 108.3333, kRowHeight));
    nameLabel_->setTextAlignment(TextAlignment::Left);
    nameLabel_->setFont(Font::systemFont(14));
    nameLabel_->setTextColor(Color::blackColor());
    nameLabel_->setNumberOfLines(0);
    nameLabel_->setBackgroundColor(Color::clearColor());
    content->addSubview(nameLabel_);
    timeLabel_ = std::make_shared<Label>(Rect(W - (44 + 25) * kCellScale, 21, 44 * kCellScale, 20));
    timeLabel_->setTextAlignment(TextAlignment::Right);
    timeLabel_->setFont(Font::systemFont(12));
    timeLabel_->setTextColor(Color::rgb255(112, 112, 112));
    timeLabel_->setBackgroundColor(Color::clearColor());
    content->addSubview(timeLabel_);
    downloadBtn_ = Button::buttonWithType(ButtonType::Custom);
    // The button is 33.73 high, so its centre lies at 31.5, half the row height. It overlaps the
    // time label's place at the right edge.
    downloadBtn_->setFrame({W - (44 + 32) * kCellScale, 14.6333, 44 * kCellScale, 44 * kCellScale});
    downloadBtn_->setBackgroundImage(Image::named("new_download.png"), ControlStateNormal);
    downloadBtn_->setAccessibilityLabel("下载");
    std::weak_ptr<IncidentalMusicCell> weak = std::static_pointer_cast<IncidentalMusicCell>(shared_from_this());
    downloadBtn_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) self->downloadMusicAction();
    });
    downloadBtn_->setHidden(true);
    content->addSubview(downloadBtn_);
    const Rect c = downloadBtn_->frame();
    // The ring is centred on the button, since it takes the button's place while a download runs.
    progressBar_ = ResourcePackageBadge::makeRing(Rect(c.midX() - 25, c.midY() - 25, 50, 50));
    content->addSubview(progressBar_);
    // The last half point of the row: 62.5 + 0.5 = 63.
    auto line = std::make_shared<View>(Rect(0, 62.5, W, 0.5));
    line->setBackgroundColor(Color::rgb255(210, 210, 210));
    content->addSubview(line);
}

void IncidentalMusicCell::switchMusicImage(int32_t state) {
    // The position in the array is the state. The icon shows what a tap would do, so state 1,
    // paused, has the play picture.
    const char* names[] = {"incidental_music_image", "incidental_music_play", "incidental_music_pause"};
    if (state < 0 || state > 2) return;
    musicImageState_ = state;
    leftImage_->setImage(Image::named(names[state]));
}

void IncidentalMusicCell::setMusicObj(const Json& item) {
    // A download this row showed goes on for its item, without this row.
    if (auto earlier = downloadOf(musicObj_); earlier && earlier->shownBy.lock().get() == this)
        earlier->shownBy.reset();
    // From here the row is cleared before the new item is read, so nothing of the reused row's
    // download state remains. The state icon isn't touched; that takes a call to
    // switchMusicImage().
    musicObj_ = item;
    needDownload_ = false;
    downloadBtn_->setHidden(true);
    progressBar_->setHidden(true);
    progressBar_->updateProgressWithNum(0);
    // Nothing in this class shows the time label again, so a caller that wants a duration must
    // unhide it after this call.
    timeLabel_->setHidden(true);
    // A null item leaves the name label's earlier text in place, so the caller has to set the text
    // for such a row.
    if (!item.is_object()) return;
    std::string name;
    // An item with a showName key is never checked for a missing package, even when the value
    // isn't a string and the name ends up empty.
    if (item.contains("showName")) {
        name = item["showName"].is_string() ? item["showName"].get<std::string>() : std::string();
    } else {
        name = item.contains("name") && item["name"].is_string() ? item["name"].get<std::string>() : std::string();
        needDownload_ = ResourcePackageInstall::needsDownload(item);
        if (needDownload_) {
            // needDownload_ stays true while the download runs; only the control differs, a ring
            // at the stored progress instead of the button.
            if (auto download = downloadOf(item)) {
                download->shownBy = std::static_pointer_cast<IncidentalMusicCell>(shared_from_this());
                progressBar_->setHidden(false);
                progressBar_->updateProgressWithNum(static_cast<float>(download->progress));
            } else {
                downloadBtn_->setHidden(false);
            }
        }
    }
    nameLabel_->setText(name);
}

void IncidentalMusicCell::downloadMusicAction() {
    if (!needDownload_ || downloadOf(musicObj_)) return;  // one download per item
    auto download = std::make_shared<MusicDownload>();
    auto job = download->download.makeJob(musicObj_, std::static_pointer_cast<QVDownloadObjectDelegate>(download),
                                          ResourcePackageDownload::Check::Unpacks);
    if (!job) return;  // the item names no usable package
    download->shownBy = std::static_pointer_cast<IncidentalMusicCell>(shared_from_this());
    // Entered in the table before the start, so that a callback arriving at once finds its entry.
    // The ring is also shown first, so that downloadEnded() has the last word even then.
    running()[job->targetPath()] = download;
    downloadBtn_->setHidden(true);
    progressBar_->setHidden(false);
    job->startDownload();
}

std::shared_ptr<QVDownloadObject> IncidentalMusicCell::zipDownloadObj() const {
    auto download = downloadOf(musicObj_);
    return download ? download->download.job() : nullptr;
}

std::string IncidentalMusicCell::targetPath() const {
    // An empty string means that the item has no target path.
    return ResourcePackageInstall::targetPath(musicObj_).value_or("");
}

void IncidentalMusicCell::showDownloadProgress(double progress) {
    progressBar_->updateProgressWithNum(static_cast<float>(progress));
}

void IncidentalMusicCell::downloadEnded(bool installed) {
    progressBar_->updateProgressWithNum(0);
    progressBar_->setHidden(true);
    if (installed) {
        downloadBtn_->setHidden(true);
        needDownload_ = false;
    } else {
        // needDownload_ is still true here, which lets the next tap pass the check in
        // downloadMusicAction().
        downloadBtn_->setHidden(false);
    }
}

}  // namespace qv
