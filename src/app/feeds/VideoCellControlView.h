#pragma once
// The bar under a clip in the video rows and the video detail header: the
// play count (plays counted here plus the service's), praise with its count,
// the comment and share counts and a more button. Praise is handled here:
// the tap pulses the icon, shows the new state at once and sends the praise
// or its withdrawal; the owner fills the bar again from the clip when the
// action's result arrives, which settles the shown state.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace qv {

class Button;
class Control;
class ImageView;
class Label;
class ProjectListModel;
class VideoModel;
class VideoCellControlView;

class VideoCellControlViewDelegate {
public:
    virtual ~VideoCellControlViewDelegate() = default;
    virtual void videoControlViewMoreClick(VideoCellControlView&) {}
    virtual void videoControlViewButtonShareClick(VideoCellControlView&) {}
    virtual void videoControlViewButtonPraiseClick(VideoCellControlView&) {}
    virtual void videoControlViewButtonCommentClick(VideoCellControlView&) {}
};

class VideoCellControlView : public View {
public:
    static constexpr double kHeight = 46;
    static constexpr double kPulseDuration = 0.4;

    static std::shared_ptr<VideoCellControlView> create(const Rect& frame);
    explicit VideoCellControlView(const Rect& frame);
    std::string className() const override { return "VideoCellControlView"; }

    void setVideoCellControlView(const std::shared_ptr<VideoModel>& video,
                                 const std::shared_ptr<ProjectListModel>& project);
    void setPlayCountButton();
    void setCommentCountPlusOrReduce(bool plus);
    void setImageBgViewNil4Comment();
    void setDelegate(std::weak_ptr<VideoCellControlViewDelegate> d) { delegate_ = std::move(d); }

    // The praise tap (also reached through the praise touch area).
    void buttonPraiseClick();

    const std::shared_ptr<Label>& labelPlayCount() const { return labelPlayCount_; }
    const std::shared_ptr<Label>& labelPlayCountText() const { return labelPlayCountText_; }
    const std::shared_ptr<Button>& buttonPraise() const { return buttonPraise_; }
    const std::shared_ptr<Button>& buttonPraiseArea() const { return buttonPraiseArea_; }
    const std::shared_ptr<Label>& labelPraise() const { return labelPraise_; }
    const std::shared_ptr<Button>& buttonShare() const { return buttonShare_; }
    const std::shared_ptr<Button>& buttonComment() const { return buttonComment_; }
    const std::shared_ptr<Button>& buttonMore() const { return buttonMore_; }
    const std::shared_ptr<ImageView>& imageViewBG() const { return imageViewBG_; }
    int64_t countPraise() const { return countPraise_; }
    bool isPraised() const { return isPraised_; }
    bool isPraiseAnimation() const { return isPraiseAnimation_; }

private:
    void build();
    void setPraisebuttonTemp();
    // Fits the counts to the bar (see the source).
    void layoutCounts();
    void moreClick(Control&);
    void shareClick(Control&);
    void commentClick(Control&);
    void praiseClick(Control&) { buttonPraiseClick(); }

    std::shared_ptr<Label> labelPlayCount_, labelPlayCountText_, labelPraise_;
    std::shared_ptr<Button> buttonPraise_, buttonPraiseArea_, buttonShare_, buttonMore_, buttonComment_;
    std::shared_ptr<ImageView> imageViewBG_;
    std::shared_ptr<View> topLine_, separatorLine_, separatorLineSecond_, separatorLineThird_, pointerLine_;
    int64_t countPraise_ = 0;
    bool isPraised_ = false;
    bool isPraiseAnimation_ = false;
    std::shared_ptr<VideoModel> videoModel_;
    std::shared_ptr<ProjectListModel> model_;
    std::weak_ptr<VideoCellControlViewDelegate> delegate_;
    double height_ = kHeight;
};

}  // namespace qv
