/*
 * Declares the header view and the interface through which it talks to its page. The view is
 * itself the delegate of its strips and the owner of the clip actions object, so a tap travels
 * from a strip to the header and from there to the clip actions or the page. A caller makes the
 * view with create(), sets the delegate and then hands over a model with setModelToView. Later
 * events work on the clip chosen at the last refresh.
 */
#pragma once
// The top of the video detail page: the owner strip, the clip, the label
// strip, the description and the action bar of one clip, then a thin line
// and an arrow into the comments. It owns the more menu, the share action
// and the play counting of the clip, follows praise and follow results, and
// passes everything that leaves the header to the detail page.
#include <memory>
#include <string>

#include "app/feeds/QVMovieView.h"
#include "app/feeds/VideoClipActions.h"
#include "app/feeds/VideoCellControlView.h"
#include "app/feeds/VideoCellParts.h"
#include "platform/ui/View.h"

namespace qv {

class AddLabelModel;
class ImageView;
class ProjectListModel;
class VideoModel;
class VideoDetailHeadView;

// The callbacks have empty bodies, so a page overrides only those it needs. The header passed
// along is a plain reference, valid for the call; a listener that needs it longer must hold its
// own shared pointer.
class VideoDetailHeadViewDelegate {
public:
    virtual ~VideoDetailHeadViewDelegate() = default;
    virtual void videoDetailHeadViewToChangeFollow(VideoDetailHeadView&, const std::string& /*userID*/) {}
    virtual void videoDetailHeadViewToHomeVC(VideoDetailHeadView&, const std::string& /*userID*/) {}
    virtual void videoDetailHeadViewToLoginVC(VideoDetailHeadView&) {}
    virtual void videoDetailHeadViewToActivitityVC(VideoDetailHeadView&, const std::shared_ptr<AddLabelModel>&) {}
    virtual void videoDetailHeadViewReportVideo(VideoDetailHeadView&, const std::string& /*videoID*/,
                                                const std::string& /*projectID*/) {}
    virtual void videoDetailHeadViewDeleteVideo(VideoDetailHeadView&, const std::shared_ptr<ProjectListModel>&) {}
    virtual void videoDetailHeadViewDeleteRefreshModel(VideoDetailHeadView&, const std::shared_ptr<ProjectListModel>&) {
    }
    // Sent after the header has refreshed its strips. The header does not resize its own frame, so
    // the listener has to compute the new height and set it.
    virtual void videoDetailHeadViewFrameChange(VideoDetailHeadView&) {}
    virtual void videoDetailHeadViewStartToPlay(VideoDetailHeadView&, bool /*playing*/) {}
    virtual void videoDetailHeadViewCommentAction() {}
};

// Ownership runs one way: the page holds the header, the header holds its strips, and references
// back up are weak.
class VideoDetailHeadView : public View,
                            public QVMovieViewDelegate,
                            public VideoClipActionsOwner,
                            public VideoCellHeadViewDelegate,
                            public VideoCellLabelActivitityDelegate,
                            public VideoCellControlViewDelegate,
                            public VideoCellImageViewDelegate,
                            public VideoCellDescriptionViewDelegate {
public:
    static std::shared_ptr<VideoDetailHeadView> create(const Rect& frame);
    // Leaves the child pointers null. Methods such as playVideo and setModelToView dereference
    // them untested, so a view that has not gone through create() must not be used.
    explicit VideoDetailHeadView(const Rect& frame);
    std::string className() const override { return "VideoDetailHeadView"; }

    static double GetHeightOfQVMovieViewWith(const VideoModel* video);
    // Static, so a page can size the header's frame before the header has the model. The second
    // argument does not change the result.
    static double GetCellHeight(const ProjectListModel& model, bool isHomePage = false);

    // The model is shared, not copied. A later change of its currentIndex shows at once in
    // getCurrentVideoModel and in the movie's height at the next layout, while the strips keep
    // their content until the next refresh.
    void setModelToView(const std::shared_ptr<ProjectListModel>& model);
    void setCommentCountPlusOrReduce(bool plus);
    void playVideo(bool play);
    void stopVideo();
    void cancelVideoDownload();
    int getCurrentSelectVideo() const;
    std::shared_ptr<VideoModel> getCurrentVideoModel() const;
    void followOtherProject(const std::string& userID);
    void praiseOtherProject() {}
    bool isHomePage() const { return isHomePage_; }
    // Only stores the flag. It reaches the owner strip with the next setViewCellHead call, so set
    // it before setModelToView.
    void setIsHomePage(bool h) { isHomePage_ = h; }
    void setDelegate(std::weak_ptr<VideoDetailHeadViewDelegate> d) { delegate_ = std::move(d); }

    const std::shared_ptr<VideoCellHeadView>& headView() const { return headView_; }
    const std::shared_ptr<QVMovieView>& movieView() const { return movieView_; }
    const std::shared_ptr<VideoCellLabelActivitity>& labelActivitityView() const { return labelActivitityView_; }
    const std::shared_ptr<VideoCellDescriptionView>& descriptionView() const { return descriptionView_; }
    const std::shared_ptr<VideoCellControlView>& controlView() const { return controlView_; }
    const std::shared_ptr<VideoClipActions>& clipActions() const { return clipActions_; }
    // This accessor and the three below it go through clipActions_, which exists only after
    // build().
    const std::shared_ptr<ActionSheet>& actionSheet() const { return clipActions_->actionSheet(); }
    const std::shared_ptr<AlertView>& alertView() const { return clipActions_->alertView(); }
    void clickedButtonAtIndex(ActionSheet& sheet, int index) { clipActions_->clickedButtonAtIndex(sheet, index); }
    void clickedButtonAtIndex(AlertView& alert, int index) { clipActions_->clickedButtonAtIndex(alert, index); }

    void layoutSubviews() override;

    void qvMovieViewPlayAgainAddCount(QVMovieView&) override;
    void qvMovieViewTouchToPlaying(bool playing) override;
    void videoHeadViewButtonFollowClick(VideoCellHeadView&) override;
    void videoHeadViewToHomeVC(VideoCellHeadView&, const std::string& userID) override;
    void videoCellLabelActivitityToActivitityVC(VideoCellLabelActivitity&,
                                                const std::shared_ptr<AddLabelModel>& label) override;
    void videoControlViewMoreClick(VideoCellControlView&) override;
    void videoControlViewButtonShareClick(VideoCellControlView&) override;
    void videoControlViewButtonPraiseClick(VideoCellControlView&) override;
    void videoControlViewButtonCommentClick(VideoCellControlView&) override;
    void videoCellDescViewFrameChange(VideoCellDescriptionView&) override;

    // Shared clip actions.
    std::shared_ptr<ProjectListModel> clipActionsModel() const override { return model_; }
    // Gives the clip of the last refresh, not the one the model points to now. If currentIndex
    // goes from 0 to 1 without a refresh, the actions still work on clip 0, the one on screen.
    std::shared_ptr<VideoModel> clipActionsVideo() const override { return currentVideoModel_; }
    std::shared_ptr<View> clipActionsSheetHost() override { return shared_from_this(); }
    void clipActionsFollowSettled(bool followed, const std::string& userID) override;
    void clipActionsFollowChanged() override;
    void clipActionsBarChanged() override;
    void clipActionsNeedLogin() override { turnToLoginView(); }
    void clipActionsReport(const std::string& videoID, const std::string& projectID) override;
    void clipActionsDelete() override;

private:
    void build();
    void defaultStatus();
    void refreshMainCellView();
    void turnToLoginView();
    // The returned shared pointer keeps the page alive for the length of a call. It is null once
    // the page is gone, and events are then dropped.
    std::shared_ptr<VideoDetailHeadViewDelegate> owner() const { return delegate_.lock(); }

    // The child views are created once in build() and kept for the header's life; a new model
    // refills them.
    std::shared_ptr<VideoCellHeadView> headView_;
    std::shared_ptr<QVMovieView> movieView_;
    std::shared_ptr<VideoCellLabelActivitity> labelActivitityView_;
    std::shared_ptr<VideoCellDescriptionView> descriptionView_;
    std::shared_ptr<VideoCellControlView> controlView_;
    std::shared_ptr<View> bottomLine_;
    std::shared_ptr<ImageView> bottomView_;
    // Null until the first setModelToView, which is why layoutSubviews and the getters test it.
    std::shared_ptr<ProjectListModel> model_;
    int currentVideoIndex_ = 0;
    std::shared_ptr<VideoModel> currentVideoModel_;
    bool isHomePage_ = false;
    // Weak because the page owns the header; a shared pointer would form a cycle.
    std::weak_ptr<VideoDetailHeadViewDelegate> delegate_;
    std::shared_ptr<VideoClipActions> clipActions_;
};

}  // namespace qv
