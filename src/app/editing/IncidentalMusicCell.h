#pragma once
// One row of the music picker: the preview state icon, the song's name, its
// duration (device songs) and, for a catalogue song whose package is
// missing, the download control with its progress ring. The row downloads
// and unpacks the package itself; the download belongs to the item, not to
// the row view: a row reused for another item shows that item's own state
// (missing, downloading, present), and a running download finishes its
// item's install even when no row shows it any more.
#include <memory>
#include <string>

#include "platform/base/Json.h"
#include "platform/ui/TableViewCell.h"

namespace qv {

class Button;
class CircProgressBar;
class ImageView;
class Label;
class QVDownloadObject;

class IncidentalMusicCell : public TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "incidentalMusicCellIdentifier";
    static constexpr double kRowHeight = 63;

    static std::shared_ptr<IncidentalMusicCell> initWithStyle(TableViewCellStyle style,
                                                              const std::string& reuseIdentifier);
    IncidentalMusicCell(TableViewCellStyle style, const std::string& reuseIdentifier);
    ~IncidentalMusicCell() override;
    std::string className() const override { return "IncidentalMusicCell"; }

    // 0 idle, 1 paused, 2 playing; anything else changes nothing.
    void switchMusicImage(int32_t state);
    // A catalogue item, or null (the "无配乐" row, device songs).
    void setMusicObj(const Json& item);
    const Json& musicObj() const { return musicObj_; }
    bool needDownload() const { return needDownload_; }
    // The download control's action.
    void downloadMusicAction();

    // The running download of the shown item, if any.
    std::shared_ptr<QVDownloadObject> zipDownloadObj() const;
    std::string targetPath() const;
    int32_t musicImageState() const { return musicImageState_; }

    const std::shared_ptr<ImageView>& leftImage() const { return leftImage_; }
    const std::shared_ptr<Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<Label>& timeLabel() const { return timeLabel_; }
    const std::shared_ptr<Button>& downloadBtn() const { return downloadBtn_; }
    const std::shared_ptr<CircProgressBar>& progressBar() const { return progressBar_; }

    // From the item's download (see the .cpp).
    void showDownloadProgress(double progress);
    void downloadEnded(bool installed);

private:
    void build();

    std::shared_ptr<ImageView> leftImage_;
    std::shared_ptr<Label> nameLabel_;
    std::shared_ptr<Label> timeLabel_;
    std::shared_ptr<Button> downloadBtn_;
    std::shared_ptr<CircProgressBar> progressBar_;
    Json musicObj_;
    bool needDownload_ = false;
    int32_t musicImageState_ = 0;
};

}  // namespace qv
