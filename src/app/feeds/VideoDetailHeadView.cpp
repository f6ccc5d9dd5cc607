/*
 * Fills and stacks the strips of one clip and passes their events on. A model enters through
 * setModelToView, which resets the strips and lets refreshMainCellView hand each child its data
 * and height; layoutSubviews then turns those heights into positions from top to bottom. Events
 * from the children come back as delegate calls, which go to the clip actions object or to the
 * weakly held page. The clip actions object answers through the clipActions methods, which redraw
 * the owner strip or the action bar from the same model_.
 */
#include "app/feeds/VideoDetailHeadView.h"

#include "app/core/AppSetting.h"
#include "app/data/DBManager.h"
#include "app/data/ProjectListModel.h"
#include "app/data/VideoModel.h"
#include "app/feeds/VideoCell.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/UIImageEffects.h"
#include "app/toolkit/UIImageViewNetworking.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace qv {

namespace {

// Gives null for a negative index or one past the end, so an empty list gives null even at index
// 0. With one clip, index 0 returns it and index 1 returns null. Callers have to test the result.
std::shared_ptr<VideoModel> headClipOf(const ProjectListModel& m) {
    if (m.currentIndex < 0 || static_cast<size_t>(m.currentIndex) >= m.videosArr.size()) return nullptr;
    return m.videosArr[static_cast<size_t>(m.currentIndex)];
}

}  // namespace

// Building is a second step because build() calls shared_from_this(), which works only once a
// shared pointer owns the view, not inside the constructor.
std::shared_ptr<VideoDetailHeadView> VideoDetailHeadView::create(const Rect& frame) {
    auto view = View::make<VideoDetailHeadView>(frame);
    view->build();
    return view;
}

VideoDetailHeadView::VideoDetailHeadView(const Rect& frame) : View(frame) {}

double VideoDetailHeadView::GetHeightOfQVMovieViewWith(const VideoModel* video) { return movieHeightForClip(video); }

// Adds up the height from the model alone, without a view. The 36 + 10 equals the 46 that build()
// gives the action bar. A movie of 320, a label strip of 0 and a description of 40 make 320 + 57 +
// 46 + 0 + 40 = 463. Without a current clip the height is 0.
double VideoDetailHeadView::GetCellHeight(const ProjectListModel& model, bool) {
    auto v = headClipOf(model);
    if (!v) return 0;
    return movieHeightForClip(v.get()) + 57 + 36 + 10 + VideoCellLabelActivitity::GetLabelActivitityHeight(v.get()) +
           VideoCellDescriptionView::GetDescriptionViewHeight(v.get());
}

// The tops set here are provisional, since most strips start with height 0; layoutSubviews places
// them again once the heights are known. Each child gets the header as a weak pointer, because the
// header owns the children and a strong one back would keep both alive for good.
void VideoDetailHeadView::build() {
    const double W = screenWidth();
    setBackgroundColor(Color::rgb255(228, 230, 233));
    auto self = std::static_pointer_cast<VideoDetailHeadView>(shared_from_this());
    headView_ = VideoCellHeadView::create(Rect(0, 0, W, 0));
    headView_->setDelegate(std::weak_ptr<VideoCellHeadViewDelegate>(self));
    addSubview(headView_);
    movieView_ = View::make<QVMovieView>(Rect(0, headView_->frame().maxY(), W, W));
    movieView_->imageView()->setBackgroundColor(Color::rgb255(251, 251, 251));
    movieView_->setClipsToBounds(true);
    movieView_->setDelegate(std::weak_ptr<QVMovieViewDelegate>(self));
    addSubview(movieView_);
    labelActivitityView_ = VideoCellLabelActivitity::create(Rect(0, movieView_->frame().maxY(), W, 0));
    labelActivitityView_->setDelegate(std::weak_ptr<VideoCellLabelActivitityDelegate>(self));
    addSubview(labelActivitityView_);
    descriptionView_ = VideoCellDescriptionView::create(Rect(0, labelActivitityView_->frame().maxY(), W, 0));
    descriptionView_->setDelegate(std::weak_ptr<VideoCellDescriptionViewDelegate>(self));
    addSubview(descriptionView_);
    controlView_ = VideoCellControlView::create(Rect(0, descriptionView_->frame().maxY(), W, 46));
    controlView_->setImageBgViewNil4Comment();
    controlView_->setDelegate(std::weak_ptr<VideoCellControlViewDelegate>(self));
    addSubview(controlView_);
    bottomLine_ = View::make<View>(Rect(0, controlView_->frame().maxY(), W, 1));
    bottomLine_->setBackgroundColor(Color::rgb255(227, 227, 227));
    addSubview(bottomLine_);
    // With a width of 320 the arrow starts at x = 175.5.
    bottomView_ = View::make<ImageView>(Rect(W - 144.5, bottomLine_->frame().maxY(), 9, 4));
    bottomView_->setImage(Image::named("video_comment_arrow"));
    bottomView_->setContentMode(ContentMode::ScaleAspectFit);
    addSubview(bottomView_);
    clipActions_ = VideoClipActions::create(std::weak_ptr<VideoClipActionsOwner>(self));
}

// Runs before a new model is taken in, so the label strip's height from the previous clip does not
// carry over. refreshMainCellView sets the real heights afterwards.
void VideoDetailHeadView::defaultStatus() {
    clipActions_->observe();
    labelActivitityView_->setHidden(false);
    setViewHeight(*labelActivitityView_, 0);
    headView_->setHidden(false);
    setViewHeight(*headView_, VideoCellHeadView::kHeight);
}

// A null or empty model is stored, but the refresh is skipped, because refreshMainCellView
// dereferences model_ without a test of its own.
void VideoDetailHeadView::setModelToView(const std::shared_ptr<ProjectListModel>& model) {
    defaultStatus();
    model_ = model;
    if (model_ && !model_->videosArr.empty()) refreshMainCellView();
}

// Needs a non-null model_. Each strip gets its height before its content, and the clip is looked
// up first because the heights below are computed from it.
void VideoDetailHeadView::refreshMainCellView() {
    currentVideoIndex_ = model_->currentIndex;
    currentVideoModel_ = headClipOf(*model_);
    setViewHeight(*headView_, VideoCellHeadView::kHeight);
    headView_->setViewCellHead(model_, isHomePage_);
    headView_->topLine()->setHidden(false);
    if (currentVideoModel_) {
        movieView_->setPlayerURL(currentVideoModel_->videoUrl);
        const double W = screenWidth();
        UIImageViewNetworking::setImageWithURL(
            movieView_->imageView(), currentVideoModel_->thumbUrl,
            UIImageEffects::sharedImageWithColor(Color::rgb255(233, 233, 233), Size{W, W}));
    }
    setViewHeight(*labelActivitityView_, VideoCellLabelActivitity::GetLabelActivitityHeight(currentVideoModel_.get()));
    labelActivitityView_->setVideoCellLabelActivitity(currentVideoModel_);
    setViewHeight(*descriptionView_, VideoCellDescriptionView::GetDescriptionViewHeight(currentVideoModel_.get()));
    descriptionView_->setVideoCellDescriptionView(currentVideoModel_);
    controlView_->setVideoCellControlView(currentVideoModel_, model_);
    // Lays out at once instead of at the next pass, so the children's frames are final on return.
    // videoCellDescViewFrameChange relies on this when it tells the page right after the refresh.
    setNeedsLayout();
    layoutIfNeeded();
}

// The order of the lines is the stacking order: each top is read from the frame settled just
// before it. The movie's height must be set before the label strip reads its lower edge. With the
// owner strip ending at 57 and a movie 320 high, the label strip starts at 377.
void VideoDetailHeadView::layoutSubviews() {
    setViewTop(*movieView_, headView_->frame().maxY());
    if (model_) {
        if (auto v = headClipOf(*model_)) setViewHeight(*movieView_, movieHeightForClip(v.get()));
    }
    setViewTop(*labelActivitityView_, movieView_->frame().maxY());
    setViewTop(*descriptionView_, labelActivitityView_->frame().maxY());
    setViewTop(*controlView_, descriptionView_->frame().maxY());
    setViewTop(*bottomLine_, controlView_->frame().maxY());
    setViewTop(*bottomView_, bottomLine_->frame().maxY());
}

void VideoDetailHeadView::setCommentCountPlusOrReduce(bool plus) { controlView_->setCommentCountPlusOrReduce(plus); }

void VideoDetailHeadView::playVideo(bool play) {
    if (play) movieView_->play();
    else movieView_->pause();
}

void VideoDetailHeadView::stopVideo() { movieView_->stop(); }
void VideoDetailHeadView::cancelVideoDownload() { movieView_->cancelCurrentDownload(); }
// Reads the index from the model, not from the copy taken at the last refresh. A 0 can also mean
// that there is no model; getCurrentVideoModel tells the two apart by returning null.
int VideoDetailHeadView::getCurrentSelectVideo() const { return model_ ? model_->currentIndex : 0; }
std::shared_ptr<VideoModel> VideoDetailHeadView::getCurrentVideoModel() const {
    return model_ ? headClipOf(*model_) : nullptr;
}

void VideoDetailHeadView::followOtherProject(const std::string& userID) {
    if (auto d = owner()) d->videoDetailHeadViewToChangeFollow(*this, userID);
}

void VideoDetailHeadView::turnToLoginView() {
    if (auto d = owner()) d->videoDetailHeadViewToLoginVC(*this);
}

void VideoDetailHeadView::qvMovieViewPlayAgainAddCount(QVMovieView&) {
    if (!currentVideoModel_) return;
    DBManager::saveVideoPlayCountWithVideoID(currentVideoModel_->videoID);
    controlView_->setPlayCountButton();
}

void VideoDetailHeadView::qvMovieViewTouchToPlaying(bool playing) {
    if (auto d = owner()) d->videoDetailHeadViewStartToPlay(*this, playing);
}

void VideoDetailHeadView::videoControlViewMoreClick(VideoCellControlView&) { clipActions_->moreTapped(); }

void VideoDetailHeadView::videoControlViewButtonShareClick(VideoCellControlView&) { clipActions_->shareTapped(); }

// Acts only for a signed-out user, who is sent to the login.
void VideoDetailHeadView::videoControlViewButtonPraiseClick(VideoCellControlView&) {
    if (!AppSetting::isLogin()) turnToLoginView();
}

void VideoDetailHeadView::videoControlViewButtonCommentClick(VideoCellControlView&) {
    if (auto d = owner()) d->videoDetailHeadViewCommentAction();
}

// Asks for the login without checking the state here; the page's videoDetailHeadViewToLoginVC does
// nothing when a user is already signed in.
void VideoDetailHeadView::videoHeadViewButtonFollowClick(VideoCellHeadView&) { turnToLoginView(); }

void VideoDetailHeadView::videoHeadViewToHomeVC(VideoCellHeadView&, const std::string& userID) {
    if (auto d = owner()) d->videoDetailHeadViewToHomeVC(*this, userID);
}

void VideoDetailHeadView::videoCellLabelActivitityToActivitityVC(VideoCellLabelActivitity&,
                                                                 const std::shared_ptr<AddLabelModel>& label) {
    if (auto d = owner()) d->videoDetailHeadViewToActivitityVC(*this, label);
}

// The strong reference keeps the header alive until the method ends, even if the page lets go of
// it during the callback. The refresh comes first, so the page is told only after the strips have
// their new heights.
void VideoDetailHeadView::videoCellDescViewFrameChange(VideoCellDescriptionView&) {
    auto keep = shared_from_this();
    if (model_ && !model_->videosArr.empty()) refreshMainCellView();
    if (auto d = owner()) d->videoDetailHeadViewFrameChange(*this);
}

// --- Shared clip actions ---

void VideoDetailHeadView::clipActionsFollowSettled(bool followed, const std::string& userID) {
    // The action layer has written the follow state into the model.
    headView_->setViewCellHead(model_, isHomePage_);
    // An unfollow redraws the owner strip but is not passed to the page.
    if (followed) followOtherProject(userID);
}

void VideoDetailHeadView::clipActionsFollowChanged() { headView_->setViewCellHead(model_, isHomePage_); }

void VideoDetailHeadView::clipActionsBarChanged() {
    if (currentVideoModel_) controlView_->setVideoCellControlView(currentVideoModel_, model_);
}

void VideoDetailHeadView::clipActionsReport(const std::string& videoID, const std::string& projectID) {
    if (auto d = owner()) d->videoDetailHeadViewReportVideo(*this, videoID, projectID);
}

// Playback stops before the page hears of the deletion, since the request that follows takes time
// and closes the page on success.
void VideoDetailHeadView::clipActionsDelete() {
    movieView_->stop();
    if (auto d = owner()) d->videoDetailHeadViewDeleteVideo(*this, model_);
}

}  // namespace qv
