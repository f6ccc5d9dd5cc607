/*
 * Declares the views placed around a clip's movie and the delegate interfaces they report through.
 * An owner creates a part from a frame, sets a delegate and hands over a model; the part holds
 * shared pointers to model objects, so it works on the same project or clip as the rest of the app
 * and not on a snapshot. Heights come from the constants or the static height methods, which need
 * no view and can be asked before a row exists. The description's fold state belongs to the clip,
 * so it outlasts the view that shows it.
 */
#pragma once
// The parts of a clip's row above and below the movie: the author header,
// the project strip, the thumbnails strip, the label strip and the folding
// description. Each is filled from a model by one setter, reports taps to a
// weak delegate, and the two whose height depends on content give it through
// a class method the owners use for row heights.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace qv {

// Names are enough here, because the header uses these types just through pointers and references.
// Code that reaches into a model or a widget has to include that type's own header.
class AddLabelModel;
class Button;
class Control;
class ImageView;
class Label;
class ProjectListModel;
class QWLabel;
class VideoModel;
// The views are named ahead because each delegate interface below stands before its view and takes
// it by reference.
class VideoCellHeadView;
class VideoCellImageView;
class VideoCellLabelActivitity;
class VideoCellDescriptionView;

// A clip's description fold state.
enum DescriptionFoldType : int32_t {
    // The values start at 101, so a fold field left at 0 matches none of the three states and can
    // be told apart from a decided one.
    DescriptionFoldTypeShort = 101,
    DescriptionFoldTypeUnfolded = 102,
    DescriptionFoldTypeFolded = 103,
};

// The callbacks have empty bodies, so an implementer overrides just the ones it needs. The sender
// comes along as a reference, which lets one object serve several headers and tell them apart.
class VideoCellHeadViewDelegate {
public:
    virtual ~VideoCellHeadViewDelegate() = default;
    virtual void videoHeadViewButtonFollowClick(VideoCellHeadView&) {}
    virtual void videoHeadViewToHomeVC(VideoCellHeadView&, const std::string& /*userID*/) {}
    virtual void videoHeadViewFrameChange(VideoCellHeadView&) {}
};

class VideoCellHeadView : public View {
public:
    static constexpr double kHeight = 57;
    static constexpr const char* kFollowTitle = "+ 关注";
    static std::shared_ptr<VideoCellHeadView> create(const Rect& frame);
    explicit VideoCellHeadView(const Rect& frame);
    std::string className() const override { return "VideoCellHeadView"; }

    void setViewCellHead(const std::shared_ptr<ProjectListModel>& model, bool isHomePage);
    void buttonFollowClick();
    // The view does not keep its delegate alive. An owner usually holds the view by shared
    // pointer, and a strong pointer back would form a cycle that frees neither; the price is that
    // the delegate has to be locked and checked before a call.
    void setDelegate(std::weak_ptr<VideoCellHeadViewDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<View>& topLine() const { return topLine_; }
    const std::shared_ptr<ImageView>& iphoto() const { return iphoto_; }
    const std::shared_ptr<Label>& labelName() const { return labelName_; }
    const std::shared_ptr<Label>& labelTime() const { return labelTime_; }
    const std::shared_ptr<Button>& buttonFollow() const { return buttonFollow_; }

private:
    void build();
    void updateFollowButton();
    void headClick();
    std::shared_ptr<View> topLine_;
    std::shared_ptr<ImageView> iphoto_, ring_;
    std::shared_ptr<Label> labelName_, labelTime_;
    std::shared_ptr<Button> buttonFollow_;
    std::shared_ptr<ProjectListModel> model_;
    std::shared_ptr<VideoModel> videoModel_;
    bool isHomePage_ = false;
    std::weak_ptr<VideoCellHeadViewDelegate> delegate_;
};

class VideoCellOutHeadView : public View {
public:
    // A fixed height, unlike the label and description parts. Where the header, this strip and the
    // thumbnails are shown together they take 57 + 32 + 90 = 179 points, whatever the model holds.
    static constexpr double kHeight = 32;
    static std::shared_ptr<VideoCellOutHeadView> create(const Rect& frame);
    explicit VideoCellOutHeadView(const Rect& frame);
    std::string className() const override { return "VideoCellOutHeadView"; }

    void setVideoOutView(const std::shared_ptr<ProjectListModel>& model, bool isHomePage);
    const std::shared_ptr<Label>& labelProjectName() const { return labelProjectName_; }
    const std::shared_ptr<Label>& labelProgress() const { return labelProgress_; }
    const std::shared_ptr<ImageView>& iconFinished() const { return iconFinished_; }
    const std::shared_ptr<ImageView>& projectImage() const { return projectImage_; }
    const std::shared_ptr<QWLabel>& labelTime() const { return labelTime_; }

private:
    void build();
    std::shared_ptr<View> topLine_, viewLine_;
    std::shared_ptr<Label> labelProjectName_, labelProgress_;
    std::shared_ptr<ImageView> iconFinished_, projectImage_;
    std::shared_ptr<QWLabel> labelTime_;
    std::shared_ptr<ProjectListModel> model_;
    bool isHomePage_ = false;
};

class VideoCellImageViewDelegate {
public:
    virtual ~VideoCellImageViewDelegate() = default;
    // The index is a plain int, so the receiver should check it against its own list of clips,
    // which may have changed since the strip was filled.
    virtual void videoCellImageViewVideoChange(VideoCellImageView&, int /*index*/) {}
    virtual void videoCellImageViewToDetailVC(VideoCellImageView&) {}
};

class VideoCellImageView : public View {
public:
    static constexpr double kHeight = 90;
    static std::shared_ptr<VideoCellImageView> create(const Rect& frame);
    explicit VideoCellImageView(const Rect& frame);
    std::string className() const override { return "VideoCellImageView"; }

    void setVideoCellImageView(const std::shared_ptr<ProjectListModel>& model);
    void setDelegate(std::weak_ptr<VideoCellImageViewDelegate> d) { delegate_ = std::move(d); }
    // Buttons of the first three clips (tags 1000 to 1002) and the all-videos
    // button (1003).
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }
    const std::vector<std::shared_ptr<ImageView>>& images() const { return images_; }
    const std::shared_ptr<ImageView>& imageViewSelected() const { return imageViewSelected_; }
    void threeVideoAction(int tag);

private:
    void build();
    std::vector<std::shared_ptr<ImageView>> images_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::shared_ptr<ImageView> imageViewSelected_;
    std::shared_ptr<View> bottomLine_;
    // The strip has a vector of its own. Clips added to or removed from the project later do not
    // appear here until it is filled again, while changes inside a clip are seen at once because
    // the pointers are shared.
    std::vector<std::shared_ptr<VideoModel>> marrayVideos_;
    std::weak_ptr<VideoCellImageViewDelegate> delegate_;
};

class VideoCellLabelActivitityDelegate {
public:
    virtual ~VideoCellLabelActivitityDelegate() = default;
    virtual void videoCellLabelActivitityToActivitityVC(VideoCellLabelActivitity&,
                                                        const std::shared_ptr<AddLabelModel>&) {}
};

// The height is either 30 or 0, so a clip without a fitting label gives its room back to the row.
// The row height and the strip's frame must use the same value, or the parts below would overlap
// or leave a gap.
class VideoCellLabelActivitity : public View {
public:
    static std::shared_ptr<VideoCellLabelActivitity> create(const Rect& frame);
    explicit VideoCellLabelActivitity(const Rect& frame);
    std::string className() const override { return "VideoCellLabelActivitity"; }

    // 30 when the clip has a label of a type other than 0, else 0.
    static double GetLabelActivitityHeight(const VideoModel* video);
    void setVideoCellLabelActivitity(const std::shared_ptr<VideoModel>& video);
    void setDelegate(std::weak_ptr<VideoCellLabelActivitityDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<Label>& label() const { return label_; }
    void addLabelAction();

private:
    void build();
    std::shared_ptr<Button> icon_;
    std::shared_ptr<Label> label_;
    std::shared_ptr<VideoModel> videoModel_;
    std::weak_ptr<VideoCellLabelActivitityDelegate> delegate_;
};

class VideoCellDescriptionViewDelegate {
public:
    virtual ~VideoCellDescriptionViewDelegate() = default;
    // This can arrive after the setter has returned, since an unfolded text is measured off the
    // main thread. An owner that has stored the row's height must ask for it again then.
    virtual void videoCellDescViewFrameChange(VideoCellDescriptionView&) {}
};

// Asking for the height is not a pure read: GetDescriptionViewHeight takes a mutable clip because
// it may set the fold state. A text measuring 36 points, for example, is within the limit of 40
// and turns the clip into DescriptionFoldTypeShort.
class VideoCellDescriptionView : public View {
public:
    static constexpr double kFoldedHeight = 62;
    static std::shared_ptr<VideoCellDescriptionView> create(const Rect& frame);
    explicit VideoCellDescriptionView(const Rect& frame);
    std::string className() const override { return "VideoCellDescriptionView"; }

    // The description's height for the clip; a text of at most 40 points
    // marks the clip short (101).
    static double GetDescriptionViewHeight(VideoModel* video);
    void setVideoCellDescriptionView(const std::shared_ptr<VideoModel>& video);
    void setDelegate(std::weak_ptr<VideoCellDescriptionViewDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<Label>& labelDes() const { return labelDes_; }
    const std::shared_ptr<Button>& buttonUnFold() const { return buttonUnFold_; }
    const std::shared_ptr<Button>& buttonFold() const { return buttonFold_; }
    void buttonClick();
    void layoutSubviews() override;

private:
    void build();
    // An unfolded long description is measured off the main thread; once
    // its height is known the delegate hears of a frame change.
    void measureUnfolded();
    std::shared_ptr<Label> labelDes_;
    std::shared_ptr<Button> buttonUnFold_, buttonFold_;
    std::shared_ptr<VideoModel> videoModel_;
    std::weak_ptr<VideoCellDescriptionViewDelegate> delegate_;
};

// Frame helpers the row and the header share.
void setViewHeight(View& view, double height);
// Both helpers take the view by reference, so a caller that holds a pointer has to make sure it is
// set before it dereferences it.
void setViewTop(View& view, double top);

}  // namespace qv
