/*
 * Builds and fills the list row that shows one project's clips: headers, movie, label,
 * description, control bar and a strip for switching clips. A model given to the cell is kept and
 * shared; its currentIndex selects the clip, and refresh copies that choice into the parts and
 * sets their heights, after which layoutSubviews stacks them from top to bottom. Taps in the parts
 * come back through delegate methods, which either act on the cell or pass the request to its
 * owner. Category 1 is the single-clip form, without the outer header and the strip. The row
 * height is computed statically from the same model, so the table can ask for it without a cell.
 */
#include "app/feeds/VideoCell.h"

#include <cstdio>

#include "app/core/AppSetting.h"
#include "app/core/CommonToolsMethods.h"
#include "app/data/DBManager.h"
#include "app/data/ProjectListModel.h"
#include "app/data/VideoModel.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/UIImageEffects.h"
#include "app/toolkit/UIImageViewNetworking.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace qv {

namespace {

std::shared_ptr<VideoModel> clipAt(const ProjectListModel& m, int index) {
    // An index out of range, or an empty project, gives null, which callers take as no clip to
    // show. The sign is tested first because a negative index would become a huge number in the
    // cast.
    if (index < 0 || static_cast<size_t>(index) >= m.videosArr.size()) return nullptr;
    return m.videosArr[static_cast<size_t>(index)];
}

}  // namespace

// Used for both the row height and the layout, so the two agree on the movie's size. A 640 by 480
// clip on a screen 320 wide gets 240; an upright clip, or no clip, gets a square of 320, so the
// movie is never higher than it is wide.
double movieHeightForClip(const VideoModel* video) {
    const double W = screenWidth();
    if (!video) return W;
    const int32_t w = video->videoPixelW, h = video->videoPixelH;
    // A reply without a pixel size would divide by zero: such a clip is square.
    if (w <= 0 || h <= 0 || h > w) return W;
    return W * static_cast<double>(h) / static_cast<double>(w);
}

std::shared_ptr<VideoCell> VideoCell::create(const std::string& reuseIdentifier) {
    auto cell = std::make_shared<VideoCell>(reuseIdentifier);
    // Building cannot happen in the constructor: it calls shared_from_this, which works only once
    // a shared_ptr owns the cell.
    cell->build();
    return cell;
}

VideoCell::VideoCell(const std::string& reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, reuseIdentifier) {}

VideoCell::~VideoCell() = default;

double VideoCell::GetCellHeight(const ProjectListModel& model, bool isHomePage) {
    // A row without a current clip has height 0. Passing this check also proves the list is not
    // empty, which the front() call below relies on.
    auto current = clipAt(model, model.currentIndex);
    if (!current) return 0;
    const bool single = model.category == 1;
    VideoModel* v = single ? model.videosArr.front().get() : current.get();
    const double L = VideoCellLabelActivitity::GetLabelActivitityHeight(v);
    const double D = VideoCellDescriptionView::GetDescriptionViewHeight(v);
    const double movie = movieHeightForClip(v);
    if (single) return movie + 57 + 36 + 10 + 12 + L + D;
    // With a movie of 320 and no label or description, the row is 527 high on the home page (59 +
    // 320 + 36 + 10 + 90 + 12) and 557 elsewhere; the single form above gives 435. A part whose
    // height changes must be changed here too, or the row no longer fits its content.
    return (isHomePage ? 59 : 89) + movie + 36 + 10 + 90 + 12 + L + D;
}

void VideoCell::build() {
    const double W = screenWidth();
    setBackgroundColor(Color::rgb255(228, 230, 233));
    // Each part gets only a weak pointer to the cell as its delegate. The cell owns the parts, so
    // strong ones would form a cycle and keep it alive for good.
    auto self = std::static_pointer_cast<VideoCell>(shared_from_this());

    outHeadView_ = VideoCellOutHeadView::create(Rect(0, 14, W, VideoCellOutHeadView::kHeight));
    addSubview(outHeadView_);
    // Parts with a height of 0 get their real one when a model is shown; the frames here only set
    // the starting order.
    headView_ = VideoCellHeadView::create(Rect(0, outHeadView_->frame().maxY(), W, 0));
    headView_->setDelegate(std::weak_ptr<VideoCellHeadViewDelegate>(self));
    addSubview(headView_);
    qvMovieView_ = View::make<QVMovieView>(Rect(0, headView_->frame().maxY(), W, W));
    qvMovieView_->imageView()->setBackgroundColor(Color::rgb255(251, 251, 251));
    qvMovieView_->setClipsToBounds(true);
    qvMovieView_->setDelegate(std::weak_ptr<QVMovieViewDelegate>(self));
    addSubview(qvMovieView_);
    labelDayOnMovie_ = View::make<Label>(Rect(W / 2, 12, W / 2 - 15, 20));
    labelDayOnMovie_->setBackgroundColor(Color::clearColor());
    labelDayOnMovie_->setTextColor(Color::whiteColor());
    labelDayOnMovie_->layer()->setShadowColor(Color::blackColor());
    labelDayOnMovie_->layer()->setShadowOpacity(0.8f);
    labelDayOnMovie_->layer()->setShadowOffset(Size{1, 1});
    labelDayOnMovie_->layer()->setShadowRadius(0);
    labelDayOnMovie_->setTextAlignment(TextAlignment::Right);
    labelDayOnMovie_->setFont(Font::systemFont(13));
    qvMovieView_->addSubview(labelDayOnMovie_);
    labelActivitityView_ = VideoCellLabelActivitity::create(Rect(0, qvMovieView_->frame().maxY(), W, 0));
    labelActivitityView_->setDelegate(std::weak_ptr<VideoCellLabelActivitityDelegate>(self));
    addSubview(labelActivitityView_);
    descriptionView_ = VideoCellDescriptionView::create(Rect(0, labelActivitityView_->frame().maxY(), W, 0));
    descriptionView_->setDelegate(std::weak_ptr<VideoCellDescriptionViewDelegate>(self));
    addSubview(descriptionView_);
    const double barTop = descriptionView_->frame().maxY();
    // The strip begins 2 points above the bar's lower edge, and the bar is added after it.
    // layoutSubviews repeats the same overlap, so the two values must change together.
    imageViewVideos_ = VideoCellImageView::create(Rect(0, barTop + VideoCellControlView::kHeight - 2, W, 90));
    imageViewVideos_->setDelegate(std::weak_ptr<VideoCellImageViewDelegate>(self));
    addSubview(imageViewVideos_);
    controlView_ = VideoCellControlView::create(Rect(0, barTop, W, VideoCellControlView::kHeight));
    controlView_->setDelegate(std::weak_ptr<VideoCellControlViewDelegate>(self));
    addSubview(controlView_);
    clipActions_ = VideoClipActions::create(std::weak_ptr<VideoClipActionsOwner>(self));
}

void VideoCell::setVideoCell(const std::shared_ptr<ProjectListModel>& model) {
    clipActions_->observe();
    // A reused cell may come from a single-clip project, which hid the outer header and the strip
    // and set their heights to 0. All of this is undone before the check for an empty model, so no
    // such state carries over.
    labelActivitityView_->setHidden(false);
    setViewHeight(*labelActivitityView_, 0);
    headView_->setHidden(false);
    setViewHeight(*headView_, VideoCellHeadView::kHeight);
    outHeadView_->setHidden(false);
    setViewHeight(*outHeadView_, VideoCellOutHeadView::kHeight);
    imageViewVideos_->setHidden(false);
    setViewHeight(*imageViewVideos_, VideoCellImageView::kHeight);
    model_ = model;
    // The model is already stored at this point, so getCurrentVideoModel answers null for an empty
    // project while the parts keep their earlier content.
    if (!model || model->videosArr.empty()) return;
    refresh();
}

void VideoCell::refresh() {
    // Needs a model. The index is read again on each call because the strip changes it in the
    // model, not in the cell.
    currentVideoIndex_ = model_->currentIndex;
    currentVideoModel_ = clipAt(*model_, currentVideoIndex_);
    const bool single = model_->category == 1;
    if (single) {
        // The height goes to 0 as well as the part being hidden, since the layout stacks by frames
        // and would otherwise leave a gap.
        setViewHeight(*outHeadView_, 0);
        outHeadView_->setHidden(true);
    } else {
        setViewHeight(*outHeadView_, VideoCellOutHeadView::kHeight);
        outHeadView_->setVideoOutView(model_, isHomePage_);
    }
    setViewHeight(*headView_, VideoCellHeadView::kHeight);
    headView_->setViewCellHead(model_, isHomePage_);
    headView_->topLine()->setHidden(!single);
    qvMovieVideoWith(currentVideoModel_);
    setViewHeight(*labelActivitityView_, VideoCellLabelActivitity::GetLabelActivitityHeight(currentVideoModel_.get()));
    labelActivitityView_->setVideoCellLabelActivitity(currentVideoModel_);
    setViewHeight(*descriptionView_, VideoCellDescriptionView::GetDescriptionViewHeight(currentVideoModel_.get()));
    descriptionView_->setVideoCellDescriptionView(currentVideoModel_);
    controlView_->setVideoCellControlView(currentVideoModel_, model_);
    if (single) {
        setViewHeight(*imageViewVideos_, 0);
        imageViewVideos_->setHidden(true);
    } else {
        imageViewVideos_->setVideoCellImageView(model_);
    }
    // Heights were set above but the tops are still old; laying out at once puts the parts in
    // place before the caller reports a new frame.
    setNeedsLayout();
    layoutIfNeeded();
}

void VideoCell::qvMovieVideoWith(const std::shared_ptr<VideoModel>& video) {
    if (!video) return;
    char number[24];
    std::snprintf(number, sizeof number, "%d", video->currentDay);
    const std::string text = std::string("第 ") + number + " 天";
    // The number is passed separately from the whole text so that it can be styled apart from the
    // words around it; day 7 reads "第 7 天".
    labelDayOnMovie_->setAttributedText(CommonToolsMethods::getAttStrWithTotalStr(text, number, 13, 20));
    labelDayOnMovie_->setHidden(model_ && model_->category == 1);
    qvMovieView_->setPlayerURL(video->videoUrl);
    const double W = screenWidth();
    UIImageViewNetworking::setImageWithURL(
        qvMovieView_->imageView(), video->thumbUrl,
        UIImageEffects::sharedImageWithColor(Color::rgb255(233, 233, 233), Size{W, W}));
}

void VideoCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    // Order matters: each top is the lower edge of the part above, so that part must already have
    // its final top and height.
    setViewTop(*headView_, outHeadView_->frame().maxY());
    setViewTop(*qvMovieView_, headView_->frame().maxY());
    if (model_) {
        // The movie's height is set before the label's top is read from it. Without a clip the
        // former height stays.
        if (auto v = clipAt(*model_, model_->currentIndex)) setViewHeight(*qvMovieView_, movieHeightForClip(v.get()));
    }
    setViewTop(*labelActivitityView_, qvMovieView_->frame().maxY());
    setViewTop(*descriptionView_, labelActivitityView_->frame().maxY());
    setViewTop(*controlView_, descriptionView_->frame().maxY());
    setViewTop(*imageViewVideos_, controlView_->frame().maxY() - 2);
}

void VideoCell::playVideo(bool play) {
    if (play) qvMovieView_->play();
    else qvMovieView_->pause();
}

void VideoCell::stopVideo() { qvMovieView_->stop(); }
void VideoCell::cancelVideoDownload() { qvMovieView_->cancelCurrentDownload(); }
int VideoCell::getCurrentSelectVideo() const { return model_ ? model_->currentIndex : 0; }

std::shared_ptr<VideoModel> VideoCell::getCurrentVideoModel() const {
    return model_ ? clipAt(*model_, model_->currentIndex) : nullptr;
}

// --- Parts ---

void VideoCell::qvMovieViewPlayAgainAddCount(QVMovieView&) {
    if (!currentVideoModel_) return;
    DBManager::saveVideoPlayCountWithVideoID(currentVideoModel_->videoID);
    controlView_->setPlayCountButton();
}

void VideoCell::qvMovieViewTouchToPlaying(bool playing) {
    // The cell does not pause other rows itself; the owner learns of the tap and sees to them.
    if (auto d = owner()) d->VideoCellStartToPlay(*this, playing);
}

void VideoCell::videoControlViewMoreClick(VideoCellControlView&) { clipActions_->moreTapped(); }

void VideoCell::videoControlViewButtonShareClick(VideoCellControlView&) { clipActions_->shareTapped(); }

void VideoCell::videoControlViewButtonPraiseClick(VideoCellControlView&) {
    // Nothing more happens here for a signed-in person; only a signed-out one is sent to the login
    // screen.
    if (AppSetting::isLogin()) return;
    if (auto d = owner()) d->videoCellToLoginVC(*this);
}

void VideoCell::videoControlViewButtonCommentClick(VideoCellControlView&) {
    if (auto d = owner()) d->videoCellToVideoDetailVC(*this, model_);
}

void VideoCell::videoHeadViewButtonFollowClick(VideoCellHeadView&) {
    if (auto d = owner()) d->videoCellToLoginVC(*this);
}

void VideoCell::videoHeadViewToHomeVC(VideoCellHeadView&, const std::string& userID) {
    if (auto d = owner()) d->videoCellToHomeVC(*this, userID);
}

void VideoCell::videoCellLabelActivitityToActivitityVC(VideoCellLabelActivitity&,
                                                       const std::shared_ptr<AddLabelModel>& label) {
    if (auto d = owner()) d->videoCellToActivitityVC(*this, label);
}

void VideoCell::videoCellImageViewVideoChange(VideoCellImageView&, int index) {
    if (!model_) return;
    // The owner is called at the end and may reload its rows; this reference keeps the cell alive
    // until the method returns.
    auto keep = shared_from_this();
    // Written to the shared model, so the chosen clip survives reuse of the cell and GetCellHeight
    // measures the right one.
    model_->currentIndex = index;
    // The old clip is halted before refresh hands the movie view another address.
    if (qvMovieView_->isPlaying()) qvMovieView_->stop();
    else qvMovieView_->pause();
    refresh();
    // Playing starts after refresh, when the new address is set. The owner is told last, because
    // clips of different shapes or descriptions change the row's height.
    if (AppSetting::getAutoPlayStatus()) qvMovieView_->play();
    if (auto d = owner()) d->videoCellFrameChange(*this);
}

void VideoCell::videoCellImageViewToDetailVC(VideoCellImageView&) {
    if (auto d = owner()) d->videoCellToProjectDetailVC(*this, model_);
}

void VideoCell::videoCellDescViewFrameChange(VideoCellDescriptionView&) {
    // The description's height is part of the row's, so the owner must hear of the change to
    // measure the row again.
    if (auto d = owner()) d->videoCellFrameChange(*this);
}

// --- Shared clip actions ---

void VideoCell::clipActionsFollowSettled(bool followed, const std::string& userID) {
    // The model changes before the header is filled from it. When the follow did not succeed, the
    // header is filled from the unchanged model and the owner hears nothing.
    if (followed) model_->isConcerned = 1;
    headView_->setViewCellHead(model_, isHomePage_);
    if (followed) {
        if (auto d = owner()) d->videoCellToChangeFollow(*this, userID);
    }
}

void VideoCell::clipActionsFollowChanged() { headView_->setViewCellHead(model_, isHomePage_); }

void VideoCell::clipActionsBarChanged() {
    if (currentVideoModel_) controlView_->setVideoCellControlView(currentVideoModel_, model_);
}

void VideoCell::clipActionsNeedLogin() {
    if (auto d = owner()) d->videoCellToLoginVC(*this);
}

void VideoCell::clipActionsReport(const std::string& videoID, const std::string& projectID) {
    if (auto d = owner()) d->videoCellreportVideo(*this, videoID, projectID);
}

void VideoCell::clipActionsDelete() {
    // Stopped before the owner is told, since the owner may remove the row and with it this cell.
    qvMovieView_->stop();
    if (auto d = owner()) d->videoCellDeleteVideo(*this, model_);
}

}  // namespace qv
