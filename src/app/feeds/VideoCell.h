/*
 * Declares a table row that joins its child views, the project and clip it shows, and a shared
 * helper for clip operations. The child views call back through the listener interfaces the row
 * implements. The helper asks the row for its current model and clip and reports outcomes through
 * the clipActions methods. The row in turn speaks to its owner through a weakly held delegate.
 * Rows must be owned by a shared_ptr, because the helper is handed the row itself as the host of
 * its sheets.
 */
#pragma once
// The row of every paged list of published clips: the project strip, the
// author header, the inline movie view with the day counter, the label
// strip, the description, the control bar and the thumbnails strip. Every
// tap becomes one operation of the owning list; the row follows praise and
// follow results and the follow changes of user pages; its height comes
// from a class method the data layer calls.
#include <memory>
#include <optional>
#include <string>

#include "app/feeds/QVMovieView.h"
#include "app/feeds/VideoClipActions.h"
#include "app/feeds/VideoCellControlView.h"
#include "app/feeds/VideoCellParts.h"
#include "platform/ui/TableViewCell.h"

namespace qv {

// The header uses these types only through shared_ptr, pointers and references, so a declaration
// is enough; a source file that calls their members includes the full headers.
class AddLabelModel;
class Label;
class ProjectListModel;
class VideoModel;
class VideoCell;

// Every callback has an empty body, so a listener overrides just the ones it handles. The row is
// the first argument in each, which lets one delegate serve many rows and tell them apart.
class VideoCellDelegate {
public:
    virtual ~VideoCellDelegate() = default;
    virtual void videoCellToChangeFollow(VideoCell&, const std::string& /*userID*/) {}
    virtual void videoCellToProjectDetailVC(VideoCell&, const std::shared_ptr<ProjectListModel>&) {}
    virtual void videoCellToHomeVC(VideoCell&, const std::string& /*userID*/) {}
    virtual void videoCellToLoginVC(VideoCell&) {}
    virtual void videoCellToActivitityVC(VideoCell&, const std::shared_ptr<AddLabelModel>&) {}
    virtual void videoCellreportVideo(VideoCell&, const std::string& /*videoID*/, const std::string& /*projectID*/) {}
    virtual void videoCellDeleteVideo(VideoCell&, const std::shared_ptr<ProjectListModel>&) {}
    virtual void videoCellDeleteRefreshModel(VideoCell&, const std::shared_ptr<ProjectListModel>&) {}
    virtual void videoCellFrameChange(VideoCell&) {}
    virtual void VideoCellStartToPlay(VideoCell&, bool /*playing*/) {}
    virtual void videoCellToVideoDetailVC(VideoCell&, const std::shared_ptr<ProjectListModel>&) {}
};

// The movie's height for a clip: W for a portrait clip or one without a
// positive pixel size, else W x height / width.
double movieHeightForClip(const VideoModel* video);

// Each listener base belongs to one part, and nearly every callback names its sender, so one class
// can take them all without its parts knowing each other.
class VideoCell : public TableViewCell,
                  public QVMovieViewDelegate,
                  public VideoClipActionsOwner,
                  public VideoCellHeadViewDelegate,
                  public VideoCellLabelActivitityDelegate,
                  public VideoCellControlViewDelegate,
                  public VideoCellImageViewDelegate,
                  public VideoCellDescriptionViewDelegate {
public:
    // The titles are taken from the shared helper, so the row and the helper cannot show or
    // compare different texts.
    static constexpr const char* kDeleteTitle = VideoClipActions::kDeleteTitle;
    static constexpr const char* kReportTitle = VideoClipActions::kReportTitle;
    static constexpr const char* kDeleteAlertTitle = VideoClipActions::kDeleteAlertTitle;

    static std::shared_ptr<VideoCell> create(const std::string& reuseIdentifier = "VideoCell");
    // Inside a constructor shared_from_this() has no owner to return yet, so set-up that needs it
    // belongs in a later step such as build().
    explicit VideoCell(const std::string& reuseIdentifier);
    ~VideoCell() override;
    std::string className() const override { return "VideoCell"; }

    // Static, so a height can be had from the model before a row exists. It cannot see
    // isHomePage_, so the caller passes the same flag it gives the row through setIsHomePage();
    // left out, it counts as false.
    static double GetCellHeight(const ProjectListModel& model, bool isHomePage = false);
    // Forwards to the free function, so both ways of asking give the same height for a clip.
    static double GetHeightOfQVMovieViewWith(const VideoModel* video) { return movieHeightForClip(video); }

    void setVideoCell(const std::shared_ptr<ProjectListModel>& model);
    void playVideo(bool play);
    void stopVideo();
    void cancelVideoDownload();
    int getCurrentSelectVideo() const;
    std::shared_ptr<VideoModel> getCurrentVideoModel() const;
    bool isHomePage() const { return isHomePage_; }
    void setIsHomePage(bool h) { isHomePage_ = h; }
    // Only a weak reference is kept: setting the delegate does not extend its life, and the caller
    // must hold it elsewhere.
    void setDelegate(std::weak_ptr<VideoCellDelegate> d) { delegate_ = std::move(d); }

    // The accessors return references to the row's own pointers, valid only while the row lives.
    // Copy the shared_ptr to keep a part or the model longer.
    const std::shared_ptr<VideoCellOutHeadView>& outHeadView() const { return outHeadView_; }
    const std::shared_ptr<VideoCellHeadView>& headView() const { return headView_; }
    const std::shared_ptr<VideoCellLabelActivitity>& labelActivitityView() const { return labelActivitityView_; }
    const std::shared_ptr<VideoCellDescriptionView>& descriptionView() const { return descriptionView_; }
    const std::shared_ptr<QVMovieView>& qvMovieView() const { return qvMovieView_; }
    const std::shared_ptr<Label>& labelDayOnMovie() const { return labelDayOnMovie_; }
    const std::shared_ptr<VideoCellControlView>& controlView() const { return controlView_; }
    const std::shared_ptr<VideoCellImageView>& imageViewVideos() const { return imageViewVideos_; }
    const std::shared_ptr<ProjectListModel>& model() const { return model_; }
    const std::shared_ptr<VideoClipActions>& clipActions() const { return clipActions_; }
    // The sheet or alert shown last, and their answers (tests answer them).
    const std::shared_ptr<ActionSheet>& actionSheet() const { return clipActions_->actionSheet(); }
    // This accessor, actionSheet() and both clickedButtonAtIndex() forwards dereference
    // clipActions_ without a test, so they may be called only once it is set.
    const std::shared_ptr<AlertView>& alertView() const { return clipActions_->alertView(); }
    // The sender's type picks the overload, so the same button index can mean one thing on a sheet
    // and another on an alert.
    void clickedButtonAtIndex(ActionSheet& sheet, int index) { clipActions_->clickedButtonAtIndex(sheet, index); }
    void clickedButtonAtIndex(AlertView& alert, int index) { clipActions_->clickedButtonAtIndex(alert, index); }

    void layoutSubviews() override;

    // Parts.
    void qvMovieViewPlayAgainAddCount(QVMovieView&) override;
    // The one part callback without a sender; the row has a single movie view, so the source is
    // clear.
    void qvMovieViewTouchToPlaying(bool playing) override;
    void videoHeadViewButtonFollowClick(VideoCellHeadView&) override;
    void videoHeadViewToHomeVC(VideoCellHeadView&, const std::string& userID) override;
    void videoCellLabelActivitityToActivitityVC(VideoCellLabelActivitity&,
                                                const std::shared_ptr<AddLabelModel>& label) override;
    void videoControlViewMoreClick(VideoCellControlView&) override;
    void videoControlViewButtonShareClick(VideoCellControlView&) override;
    void videoControlViewButtonPraiseClick(VideoCellControlView&) override;
    void videoControlViewButtonCommentClick(VideoCellControlView&) override;
    void videoCellImageViewVideoChange(VideoCellImageView&, int index) override;
    void videoCellImageViewToDetailVC(VideoCellImageView&) override;
    void videoCellDescViewFrameChange(VideoCellDescriptionView&) override;

    // Shared clip actions.
    std::shared_ptr<ProjectListModel> clipActionsModel() const override { return model_; }
    // Read from the member at each call, so the helper gets the clip current at that moment, not
    // the one current when an earlier action began.
    std::shared_ptr<VideoModel> clipActionsVideo() const override { return currentVideoModel_; }
    // Needs a shared_ptr owner for the row; on a row held by value or by a raw pointer
    // shared_from_this() has nothing to share.
    std::shared_ptr<View> clipActionsSheetHost() override { return shared_from_this(); }
    void clipActionsFollowSettled(bool followed, const std::string& userID) override;
    void clipActionsFollowChanged() override;
    void clipActionsBarChanged() override;
    void clipActionsNeedLogin() override;
    void clipActionsReport(const std::string& videoID, const std::string& projectID) override;
    void clipActionsDelete() override;

private:
    void build();
    void refresh();
    void qvMovieVideoWith(const std::shared_ptr<VideoModel>& video);
    // Gives a strong reference that keeps the delegate alive during a callback, or null once it is
    // gone or was never set, so the result is tested before use.
    std::shared_ptr<VideoCellDelegate> owner() const { return delegate_.lock(); }

    std::shared_ptr<VideoCellOutHeadView> outHeadView_;
    std::shared_ptr<VideoCellHeadView> headView_;
    std::shared_ptr<VideoCellLabelActivitity> labelActivitityView_;
    std::shared_ptr<VideoCellDescriptionView> descriptionView_;
    std::shared_ptr<QVMovieView> qvMovieView_;
    std::shared_ptr<Label> labelDayOnMovie_;
    std::shared_ptr<VideoCellControlView> controlView_;
    std::shared_ptr<VideoCellImageView> imageViewVideos_;
    std::shared_ptr<ProjectListModel> model_;
    // Starts at 0, the first clip of a project.
    int currentVideoIndex_ = 0;
    // A shared reference, so the clip stays alive while the row refers to it even if its project
    // drops it.
    std::shared_ptr<VideoModel> currentVideoModel_;
    bool isHomePage_ = false;
    std::weak_ptr<VideoCellDelegate> delegate_;
    std::shared_ptr<VideoClipActions> clipActions_;
};

}  // namespace qv
