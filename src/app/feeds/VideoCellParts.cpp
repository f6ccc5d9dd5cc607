/*
 * Implements the strips of a video row: author header, project name with progress, thumbnails,
 * label and foldable description. Each view is made by its create, which lays out the subviews
 * once, and is then filled from a model as often as needed, the fill first clearing what the
 * previous model left. Taps go to weakly held delegates, except that a signed-in follow is sent
 * straight to the service. The description's fold state lives on the clip, where both the height
 * calculation and the fill read it, so the height has to be asked for before the view is filled.
 * Long descriptions are measured on a background queue, and the delegate is told to lay out again
 * once the height is known.
 */
#include "app/feeds/VideoCellParts.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/AppSetting.h"
#include "app/core/CommonToolsMethods.h"
#include "app/core/StringAddition.h"
#include "app/data/AddLabelModel.h"
#include "app/data/GlobalAPI.h"
#include "app/data/ProjectListModel.h"
#include "app/data/QVStatistics.h"
#include "app/data/VideoModel.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/QWLabel.h"
#include "app/toolkit/UIButtonLoading.h"
#include "app/toolkit/UIImageViewNetworking.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/MainQueue.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextLayout.h"

namespace qv {

namespace {

// Takes channels of 0 to 255. The divisor is a double on purpose: 200 / 255.0 is about 0.78, while
// an integer division would turn every value below 255 into 0.
Color rgb(int r, int g, int b) { return Color::rgba(r / 255.0, g / 255.0, b / 255.0); }

// The row head's name label, at most.
constexpr double kNameWidth = 190;

std::shared_ptr<View> partsLine(const Rect& frame, const Color& colour) {
    auto v = View::make<View>(frame);
    v->setBackgroundColor(colour);
    return v;
}

// The background is clear so that the colour of the strip behind shows through the text.
std::shared_ptr<Label> makeLabel(const Rect& frame, const Color& colour, const Font& font) {
    auto l = View::make<Label>(frame);
    l->setBackgroundColor(Color::clearColor());
    l->setTextColor(colour);
    l->setFont(font);
    return l;
}

// Gives null when currentIndex is negative or past the end, which covers an empty list too, so
// callers have to test the result before using it.
std::shared_ptr<VideoModel> currentClipOf(const ProjectListModel& m) {
    if (m.currentIndex < 0 || static_cast<size_t>(m.currentIndex) >= m.videosArr.size()) return nullptr;
    return m.videosArr[static_cast<size_t>(m.currentIndex)];
}

// A missing clip, a missing label and a label of type 0 all count as unlabelled. The strip's
// height and the description's offsets both rest on this one test, which keeps them in step.
bool hasLabel(const VideoModel* v) { return v && v->labelModel && v->labelModel->type != 0; }

// The buffer has room to spare: the two characters take 3 bytes each in UTF-8, the spaces 2 and
// the longest int32_t 11, so 20 bytes with the terminator.
std::string dayText(int32_t day) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "第 %d 天", day);
    return buf;
}

// "第 N 天" in white, the number in system font 20, the rest in 11.
AttributedString dayCaption(int32_t day) {
    // Formatted with the same %d as in dayText, so the number occurs character for character in
    // the whole text and can be picked out of it for the larger font.
    char number[24];
    std::snprintf(number, sizeof number, "%d", day);
    return CommonToolsMethods::getAttStrWithTotalStr(dayText(day), number, 11, 20);
}

// "+ 关注": the plus in pink, the word in dark grey, both system font 14.
AttributedString followCaption() {
    return CommonToolsMethods::getAttStrWithTotalStr(VideoCellHeadView::kFollowTitle, "+", 14, 14,
                                                     Color::rgb255(222, 52, 135), Color::rgb255(76, 76, 76));
}

}  // namespace

// Keeps the origin and the width, so the view grows or shrinks at its bottom edge.
void setViewHeight(View& view, double height) {
    Rect f = view.frame();
    f.size.height = height;
    view.setFrame(f);
}

// Moves the view without resizing it, so the bottom edge shifts by the same amount as the top.
void setViewTop(View& view, double top) {
    Rect f = view.frame();
    f.origin.y = top;
    view.setFrame(f);
}

// --- Author header ---

std::shared_ptr<VideoCellHeadView> VideoCellHeadView::create(const Rect& frame) {
    // Building is a second step because build calls shared_from_this, which needs a shared_ptr
    // that already owns the view; inside the constructor it would throw. The other views here are
    // created the same way for the same reason.
    auto v = View::make<VideoCellHeadView>(frame);
    v->build();
    return v;
}

VideoCellHeadView::VideoCellHeadView(const Rect& frame) : View(frame) {}

void VideoCellHeadView::build() {
    setBackgroundColor(rgb(247, 246, 248));
    // The view owns its subviews and they own these actions, so a strong capture would form a
    // cycle and the view would never be freed. The actions lock the weak pointer and do nothing
    // once the view is gone.
    std::weak_ptr<VideoCellHeadView> weak = std::static_pointer_cast<VideoCellHeadView>(shared_from_this());
    topLine_ = partsLine(Rect(0, 0, bounds().width(), 1), rgb(200, 201, 207));
    topLine_->setHidden(true);
    addSubview(topLine_);
    iphoto_ = View::make<ImageView>(Rect(11, 11, 37, 37));
    iphoto_->setContentMode(ContentMode::ScaleAspectFill);
    // Half of the 37-point side makes the photo a circle; the clipping set next is what cuts the
    // picture to it.
    iphoto_->layer()->setCornerRadius(37 / 2.0);
    iphoto_->setClipsToBounds(true);
    iphoto_->setImage(Image::named("user_head_default"));
    iphoto_->setUserInteractionEnabled(true);
    auto tapAction = [weak](GestureRecognizer& g) {
        // A recognizer can report more than one state, and only the end of the tap counts. The
        // same action serves the photo and the name label.
        if (g.state() != GestureRecognizerState::Ended) return;
        if (auto self = weak.lock()) self->headClick();
    };
    iphoto_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(tapAction));
    iphoto_->setAccessibilityLabel("头像");
    addSubview(iphoto_);
    // Centred on the photo: 11 + 18.5 - 20 gives 9.5, so the 40-point ring stands out 1.5 points
    // around the 37-point picture. Moving or resizing the photo means changing this as well.
    ring_ = View::make<ImageView>(Rect(11 + 37 / 2.0 - 20, 11 + 37 / 2.0 - 20, 40, 40));
    ring_->setImage(Image::named("mine_user_circle"));
    addSubview(ring_);
    labelName_ = makeLabel(Rect(57, 12, kNameWidth, 20), rgb(50, 50, 50), Font::boldSystemFont(15));
    labelName_->setUserInteractionEnabled(true);
    labelName_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(tapAction));
    addSubview(labelName_);
    labelTime_ = makeLabel(Rect(57, 31, bounds().width() + 6, 20), rgb(112, 115, 120), Font::systemFont(11));
    addSubview(labelTime_);
    // The right edge stays 10 points from the screen's edge: on a screen 375 wide the button runs
    // from 296 to 365.
    buttonFollow_ = View::make<Button>(Rect(screenWidth() - 79, 20, 69, 27));
    buttonFollow_->setExclusiveTouch(true);
    buttonFollow_->setTitle(std::string(kFollowTitle), ControlStateNormal);
    buttonFollow_->setTitleColor(rgb(76, 76, 76), ControlStateNormal);
    buttonFollow_->titleLabel()->setFont(Font::systemFont(14));
    buttonFollow_->setAttributedTitle(followCaption(), ControlStateNormal);
    buttonFollow_->setBackgroundImage(Image::named("list_unfollow_btn"), ControlStateNormal);
    buttonFollow_->setBackgroundImage(Image::named("list_followed_btn"), ControlStateSelected);
    buttonFollow_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) self->buttonFollowClick();
    });
    addSubview(buttonFollow_);
}

// Starts by putting the header back to its empty state, because the view may still show another
// author. With a null model it stops there, leaving the default photo, empty texts and a hidden
// follow button.
void VideoCellHeadView::setViewCellHead(const std::shared_ptr<ProjectListModel>& model, bool isHomePage) {
    iphoto_->setImage(Image::named("user_head_default"));
    labelName_->setText("");
    labelTime_->setText("");
    buttonFollow_->setSelected(false);
    buttonFollow_->setHidden(true);
    // Stops a spinner the previous author may have left running before the caption is put back.
    loadingCancel(*buttonFollow_);
    buttonFollow_->setTitle(std::string(kFollowTitle), ControlStateNormal);
    buttonFollow_->setAttributedTitle(followCaption(), ControlStateNormal);
    iphoto_->setHidden(false);
    labelName_->setHidden(false);
    Rect t = labelTime_->frame();
    // The time sits one point up into the name's frame: the name ends at 12 + 20 = 32, so the time
    // starts at 31.
    t.origin = {labelName_->frame().minX(), labelName_->frame().maxY() - 1};
    labelTime_->setFrame(t);
    model_ = model;
    isHomePage_ = isHomePage;
    if (!model) return;
    videoModel_ = currentClipOf(*model);
    UIImageViewNetworking::setImageWithURL(iphoto_, model->userPhoto, Image::named("user_head_default"));
    labelName_->setText(model->userName);
    // A publish time of 0 means none is known, and the label stays empty, as it does when the
    // project has no current clip.
    if (videoModel_ && videoModel_->publishTime != 0) {
        labelTime_->setText(
            CommonToolsMethods::timeWithDateIntervalNoSecond(static_cast<double>(videoModel_->publishTime)));
    }
    updateFollowButton();
}

// Brings the button in line with model_, which must not be null; both callers check that first.
// The button is hidden on the user's own rows, for an author with isConcerned equal to 1 and on
// the home page. Any other non-zero isConcerned leaves it visible but selected and disabled.
void VideoCellHeadView::updateFollowButton() {
    const auto me = AppSetting::getUserID();
    buttonFollow_->setHidden((me && *me == model_->userID) || model_->isConcerned == 1 || isHomePage_);
    buttonFollow_->setSelected(model_->isConcerned != 0);
    // A long name ends in "…" before the follow button where it shows.
    Rect name = labelName_->frame();
    // Stops 6 points short of a visible button, and never exceeds 190. On a screen 320 wide the
    // button starts at 241, so the name gets 241 - 6 - 57 = 178; at 375 the sum is 233 and the
    // limit of 190 applies.
    name.size.width =
        buttonFollow_->isHidden() ? kNameWidth : std::min(kNameWidth, buttonFollow_->frame().minX() - 6 - name.minX());
    labelName_->setFrame(name);
    if (model_->isConcernedLoading) {
        loading(*buttonFollow_);
        // The spinner shows alone.
        buttonFollow_->setAttributedTitle(std::nullopt, ControlStateNormal);
        // Disabled while the request is under way, so that a second tap doesn't send another one.
        buttonFollow_->setEnabled(false);
    } else {
        // The spinner goes first and both forms of the title are set again, since the loading
        // branch took the attributed one away.
        loadingCancel(*buttonFollow_);
        buttonFollow_->setTitle(std::string(kFollowTitle), ControlStateNormal);
        buttonFollow_->setAttributedTitle(followCaption(), ControlStateNormal);
        // Selected stands for already followed, so there is nothing left to tap for.
        buttonFollow_->setEnabled(!buttonFollow_->isSelected());
    }
}

// Signed in, the request is sent from here and the loading flag is set on the model, not on the
// view, so another fill from the same model shows the spinner too. Signed out, nothing is sent and
// the delegate is told of the tap instead.
void VideoCellHeadView::buttonFollowClick() {
    if (!model_) return;
    // Holds a reference until the method ends, in case the work below makes the owner drop this
    // view.
    auto keep = shared_from_this();
    if (AppSetting::isLogin()) {
        // The model may have changed since the button was last drawn, so the state is checked
        // again before sending.
        if (model_->isConcerned == 1) return;
        GlobalAPI::attentionUser(model_);
        model_->isConcernedLoading = true;
        updateFollowButton();
        return;
    }
    if (auto d = delegate_.lock()) d->videoHeadViewButtonFollowClick(*this);
}

// Hands the author's id to the delegate and, unlike following, needs no login. A tap before the
// first fill, or after a fill with null, is ignored.
void VideoCellHeadView::headClick() {
    if (!model_) return;
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->videoHeadViewToHomeVC(*this, model_->userID);
}

// --- Project strip ---

std::shared_ptr<VideoCellOutHeadView> VideoCellOutHeadView::create(const Rect& frame) {
    auto v = View::make<VideoCellOutHeadView>(frame);
    v->build();
    return v;
}

VideoCellOutHeadView::VideoCellOutHeadView(const Rect& frame) : View(frame) {}

// The frames given here to the name, the progress and the finished mark are only starting values,
// since setVideoOutView works them out again from the text it shows.
void VideoCellOutHeadView::build() {
    const double W = screenWidth();
    const double h = bounds().height();
    setBackgroundColor(Color::whiteColor());
    topLine_ = partsLine(Rect(0, 0, bounds().width(), 1), rgb(200, 201, 207));
    addSubview(topLine_);
    projectImage_ = View::make<ImageView>(Rect(11, (h - 15) / 2, 15, 15));
    projectImage_->setImage(Image::named("videoCell_private"));
    projectImage_->setHidden(true);
    addSubview(projectImage_);
    // Starts at 31, which is the private mark's left edge of 11, its width of 15 and a gap of 5.
    // The height leaves a point free at the top and at the bottom for the lines.
    labelProjectName_ = makeLabel(Rect(31, 1, W - 137, h - 2), rgb(222, 52, 135), Font::systemFont(14));
    addSubview(labelProjectName_);
    labelProgress_ = makeLabel(Rect(W - 11 - 70, 0, 70, h), rgb(51, 51, 51), Font::systemFont(13));
    labelProgress_->setTextAlignment(TextAlignment::Right);
    addSubview(labelProgress_);
    iconFinished_ = View::make<ImageView>(Rect(labelProgress_->frame().minX() - 21, (h - 16) / 2, 16.5, 16));
    iconFinished_->setBackgroundColor(Color::clearColor());
    iconFinished_->setHidden(true);
    addSubview(iconFinished_);
    viewLine_ = partsLine(Rect(0, h - 0.5, W, 0.5), rgb(229, 230, 230));
    addSubview(viewLine_);
    labelTime_ = View::make<QWLabel>(Rect(11, 32, 240, 20));
    labelTime_->setBackgroundColor(Color::clearColor());
    labelTime_->setTextColor(rgb(112, 115, 120));
    labelTime_->setFont(Font::systemFont(11));
    labelTime_->setNumberOfLines(0);
    labelTime_->setHidden(true);
    addSubview(labelTime_);
}

// The strip is laid out from right to left: the progress text is measured and put at the right
// edge, the finished mark goes before it, and the project name gets what remains. Each step reads
// the frame set by the one before, so the order matters.
void VideoCellOutHeadView::setVideoOutView(const std::shared_ptr<ProjectListModel>& model, bool isHomePage) {
    labelProjectName_->setText("");
    labelProgress_->setText("");
    iconFinished_->setHidden(true);
    labelTime_->setHidden(true);
    Rect tf = labelTime_->frame();
    // Restored on each fill because initLabelWithFrame further down is given the label's current
    // frame.
    tf.size.width = 240;
    labelTime_->setFrame(tf);
    isHomePage_ = isHomePage;
    model_ = model;
    if (!model) return;
    labelProjectName_->setText(model->projectName);
    char buf[64];
    // The comma operator runs snprintf before the string is made from buf. As the result is a
    // copy, buf can be used again for the current day below.
    const std::string days = model->durationDay == ProjectListModel::kDurationWithoutEnd
                                 ? std::string("无限")
                                 : (std::snprintf(buf, sizeof buf, "%i天", model->durationDay), std::string(buf));
    // The trailing space belongs to the day part, so day 12 of 30 reads "12 /30天".
    std::snprintf(buf, sizeof buf, "%i ", model->currentDay);
    const std::string day = buf;
    labelProgress_->setAttributedText(CommonToolsMethods::getAttStrWithTotalStr(
        day + "/" + days, day, labelProgress_->font(), Font::systemFont(14), rgb(120, 135, 243), rgb(118, 118, 118)));
    const double h = bounds().height();
    // The one-partsLine width of the text as shown (the day part is larger).
    const double width = labelProgress_->sizeThatFits(Size{0, 0}).width;
    // Keeps the right edge 11 points inside the strip whatever the width: in a strip 375 wide, a
    // text of 60 starts at 304.
    labelProgress_->setFrame(Rect(bounds().width() - width - 11, 0, width, h));
    Rect nf = labelProjectName_->frame();
    // A public project has no mark, so its name moves left to 11; otherwise the mark shows and the
    // name starts 5 points after it, at 31.
    if (model->isPublic != 0) {
        projectImage_->setHidden(true);
        nf.origin.x = 11;
    } else {
        projectImage_->setHidden(false);
        nf.origin.x = projectImage_->frame().maxX() + 5;
    }
    if (model->status == 1) {
        auto image = Image::named(model->isPerfect ? "videoCell_medal" : "videoCell_icon_finish");
        iconFinished_->setImage(image);
        // Without the picture there is no size to ask for, so the size used in build stands in.
        const Size s = image ? image->size() : Size{16.5, 16};
        // The mark's left edge is 21 points before the progress, 16 for the mark and 5 for the
        // gap, however wide the picture really is.
        iconFinished_->setFrame(Rect(labelProgress_->frame().minX() - 5 - 16, (h - 16) / 2, s.width, s.height));
        iconFinished_->setHidden(false);
    }
    // A long name ends in "…" before the finished mark and the progress.
    const double nameEnd = model->status == 1 ? iconFinished_->frame().minX() : labelProgress_->frame().minX();
    // With a progress text 120 wide on a 375 screen, the progress starts at 244 and the finished
    // mark at 223, so a private project's name gets 223 - 6 - 31 = 186. The limit is 375 - 137 =
    // 238, and the outer max keeps a very long progress from giving a negative width.
    nf.size.width = std::max(0.0, std::min(screenWidth() - 137, nameEnd - 6 - nf.origin.x));
    labelProjectName_->setFrame(nf);
    // The strip's height may have changed since build, so the line is moved to the present bottom
    // edge.
    setViewTop(*viewLine_, h - 0.5);
    if (isHomePage) {
        labelTime_->setHidden(false);
        auto clip = currentClipOf(*model);
        // Without a current clip the time is empty and just the icon part of the text is set.
        const std::string when =
            clip ? CommonToolsMethods::timeWithDateIntervalNoSecond(static_cast<double>(clip->publishTime)) : "";
        labelTime_->initLabelWithFrame(labelTime_->frame());
        labelTime_->setTextAndImage("[/videoCell_time_icon]  " + when);
    }
}

// --- Thumbnails strip ---

std::shared_ptr<VideoCellImageView> VideoCellImageView::create(const Rect& frame) {
    auto v = View::make<VideoCellImageView>(frame);
    v->build();
    return v;
}

VideoCellImageView::VideoCellImageView(const Rect& frame) : View(frame) {}

void VideoCellImageView::build() {
    setBackgroundColor(Color::whiteColor());
    // Spreads whatever the screen has beyond 320 points over the five gaps around four thumbnails.
    // At 320 this is 0 and the first one starts at 12; at 375 it is 11, the thumbnails start at
    // 23, 111, 199 and 287, and the last ends at 352, which leaves 23 on the right as well.
    const double g = (screenWidth() - 320) / 5;
    std::weak_ptr<VideoCellImageView> weak = std::static_pointer_cast<VideoCellImageView>(shared_from_this());
    double x = g + 12;
    for (int i = 0; i < 4; ++i) {
        auto image = View::make<ImageView>(Rect(x, 12, 65, 65));
        image->setContentMode(ContentMode::ScaleAspectFill);
        image->setClipsToBounds(true);
        addSubview(image);
        images_.push_back(image);
        // The button covers its thumbnail exactly and is added after it, so it takes the touch and
        // draws the day over the picture.
        auto button = View::make<Button>(image->frame());
        button->setTag(1000 + i);
        button->addAction(ControlEventTouchUpInside, [weak, i](Control&) {
            if (auto self = weak.lock()) self->threeVideoAction(1000 + i);
        });
        // The first three places show clips and stay hidden until a fill finds one for them. The
        // fourth opens the full list; the fill never touches it, so it stays visible for any
        // model.
        if (i < 3) {
            button->titleLabel()->setFont(Font::systemFont(11));
            button->setTitleColor(Color::whiteColor(), ControlStateNormal);
            // The day reads on any picture by a crisp dark outline, as the
            // day on the clip above does.
            auto& outline = *button->titleLabel()->layer();
            outline.setShadowColor(Color::blackColor());
            outline.setShadowOpacity(0.8f);
            outline.setShadowOffset(Size{1, 1});
            outline.setShadowRadius(0);
            button->setBackgroundImage(Image::named("list_video_cover"), ControlStateNormal);
            button->setBackgroundImage(Image::named("list_video_cover_hl"), ControlStateHighlighted);
            button->setHidden(true);
        } else {
            image->setBackgroundColor(Color::clearColor());
            button->setTitle(std::string("全部\n视频"), ControlStateNormal);
            button->titleLabel()->setNumberOfLines(2);
            button->titleLabel()->setFont(Font::systemFont(14));
            button->setTitleColor(rgb(131, 134, 138), ControlStateNormal);
            button->setBackgroundImage(Image::named("list_more_video_btn"), ControlStateNormal);
            button->setBackgroundImage(Image::named("list_more_video_btn_hl"), ControlStateHighlighted);
        }
        addSubview(button);
        buttons_.push_back(button);
        x = image->frame().maxX() + 12 + g;
    }
    // Four points larger than a thumbnail, so it frames one with 2 points on each side once the
    // fill has centred it. It is added after the buttons in order to lie above them.
    imageViewSelected_ = View::make<ImageView>(Rect(g + 11, 11, 69, 69));
    imageViewSelected_->setImage(Image::named("list_video_selected"));
    imageViewSelected_->setContentMode(ContentMode::ScaleAspectFill);
    addSubview(imageViewSelected_);
    bottomLine_ = partsLine(Rect(0, bounds().height() - 1, bounds().width(), 1), rgb(200, 201, 207));
    addSubview(bottomLine_);
}

// Resets the three clip places before filling, so a project with one clip doesn't keep the
// pictures and days of an earlier one with three.
void VideoCellImageView::setVideoCellImageView(const std::shared_ptr<ProjectListModel>& model) {
    imageViewSelected_->setHidden(true);
    for (int i = 0; i < 3; ++i) {
        images_[i]->setImage(Image::named("list_default_head"));
        buttons_[i]->setHidden(true);
    }
    marrayVideos_ = model ? model->videosArr : std::vector<std::shared_ptr<VideoModel>>{};
    // Also the way out for a null model, whose list was replaced by an empty one; below this line
    // model is known to be set.
    if (marrayVideos_.empty()) return;
    const size_t n = std::min<size_t>(marrayVideos_.size(), 3);
    for (size_t i = 0; i < n; ++i) {
        buttons_[i]->setHidden(false);
        buttons_[i]->setTitle(dayText(marrayVideos_[i]->currentDay), ControlStateNormal);
        buttons_[i]->setAttributedTitle(dayCaption(marrayVideos_[i]->currentDay), ControlStateNormal);
        UIImageViewNetworking::setImageWithURL(images_[i], marrayVideos_[i]->thumbUrlS,
                                               Image::named("list_default_head"));
    }
    // The current clip may lie beyond the three shown here, for instance at index 5, and then no
    // thumbnail is marked.
    if (model->currentIndex >= 0 && model->currentIndex < 3) {
        imageViewSelected_->setHidden(false);
        imageViewSelected_->setCenter(buttons_[static_cast<size_t>(model->currentIndex)]->center());
    }
}

// Tags 1000 to 1002 are the clips and are reported as index 0 to 2; 1003 is the button for the
// full list. The strip doesn't change the selection itself: the mark moves at the next fill, from
// the model's currentIndex.
void VideoCellImageView::threeVideoAction(int tag) {
    auto keep = shared_from_this();
    auto d = delegate_.lock();
    if (tag == 1003) {
        // The click is counted even when no delegate is left to open the page.
        QVStatistics::defaultStatistics().setStatisticsClick("5001", "500100039");
        if (d) d->videoCellImageViewToDetailVC(*this);
        return;
    }
    if (d) d->videoCellImageViewVideoChange(*this, tag - 1000);
}

// --- Label strip ---

std::shared_ptr<VideoCellLabelActivitity> VideoCellLabelActivitity::create(const Rect& frame) {
    auto v = View::make<VideoCellLabelActivitity>(frame);
    v->build();
    return v;
}

VideoCellLabelActivitity::VideoCellLabelActivitity(const Rect& frame) : View(frame) {}

// Needs no view, so the row's height can be worked out beforehand. An unlabelled clip gives 0 and
// the strip takes no room.
double VideoCellLabelActivitity::GetLabelActivitityHeight(const VideoModel* video) { return hasLabel(video) ? 30 : 0; }

void VideoCellLabelActivitity::build() {
    setBackgroundColor(rgb(245, 245, 245));
    // Needed for the height of 0: without clipping, the icon and the text would still be drawn
    // over the neighbouring strip.
    setClipsToBounds(true);
    std::weak_ptr<VideoCellLabelActivitity> weak =
        std::static_pointer_cast<VideoCellLabelActivitity>(shared_from_this());
    auto image = Image::named("publish_add_label");
    const Size s = image ? image->size() : Size{14, 14};
    // The button is 20 points larger than the picture each way and the insets of 10 take that
    // back, so the icon keeps its size while the touch area grows. A 14-point picture gives a
    // 34-point button whose icon runs from 16 to 30.
    icon_ = View::make<Button>(Rect(6, -1, s.width + 20, s.height + 20));
    icon_->setImage(image, ControlStateNormal);
    icon_->setImageEdgeInsets(EdgeInsets{10, 10, 10, 10});
    icon_->setAccessibilityLabel("标签");
    icon_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) self->addLabelAction();
    });
    addSubview(icon_);
    // Moves the text 3 points into the button's empty right inset: with a 14-point icon the button
    // ends at 40 and the text starts at 37, 7 points after the picture.
    const double x = icon_->frame().maxX() - 3;
    label_ = makeLabel(Rect(x, 0, bounds().width() - icon_->frame().maxX(), bounds().height()), rgb(90, 105, 225),
                       Font::systemFont(13));
    label_->setUserInteractionEnabled(true);
    label_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& g) {
        if (g.state() != GestureRecognizerState::Ended) return;
        if (auto self = weak.lock()) self->addLabelAction();
    }));
    addSubview(label_);
}

// For an unlabelled clip the old text is left in place, which goes unseen when the strip has the
// height of 0 given by GetLabelActivitityHeight. The strip should have its height before this
// call, because the label copies it.
void VideoCellLabelActivitity::setVideoCellLabelActivitity(const std::shared_ptr<VideoModel>& video) {
    videoModel_ = video;
    if (!hasLabel(video.get())) return;
    label_->setText(video->labelModel->labelName);
    setViewHeight(*label_, bounds().height());
}

void VideoCellLabelActivitity::addLabelAction() {
    if (!videoModel_) return;
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->videoCellLabelActivitityToActivitityVC(*this, videoModel_->labelModel);
}

// --- Description ---

std::shared_ptr<VideoCellDescriptionView> VideoCellDescriptionView::create(const Rect& frame) {
    auto v = View::make<VideoCellDescriptionView>(frame);
    v->build();
    return v;
}

VideoCellDescriptionView::VideoCellDescriptionView(const Rect& frame) : View(frame) {}

namespace {

// A description of at most this many bytes is measured whole at once; a
// longer one (the service takes any length) is measured off the main
// thread, its view showing its first lines until the height is known.
constexpr size_t kMeasuredAtOnce = 4096;

// The heights of whole descriptions at a width, kept for the last few texts
// measured: a page's layout asks again for a row's height and for its
// view's (the detail page's header twice on unfolding), and measuring a
// long text whole is what the unfolding costs. The main thread's own.
struct UnfoldedHeights {
    struct Measured {
        std::string text;
        double width = 0;
        double height = 0;
    };
    std::deque<Measured> measured;
    // The long texts being measured off the main thread, and what waits.
    struct Pending {
        // Text and width together identify a measurement, so the same text at another width is
        // measured separately.
        std::string text;
        double width = 0;
        // One answer for each view that waits, whatever it asked.
        std::vector<std::pair<const void*, std::function<void()>>> waiting;

        // A view that asks again replaces its earlier callback, so a row filled three times during
        // one measurement is told once, for its latest request. The pointer serves as a key and is
        // never dereferenced.
        void wait(const void* view, std::function<void()> measured) {
            for (auto& w : waiting)
                if (w.first == view) {
                    w.second = std::move(measured);
                    return;
                }
            waiting.emplace_back(view, std::move(measured));
        }
    };
    std::vector<Pending> pending;

    // The widths can be compared exactly because they come from the same calculation in
    // descriptionWidth. The font is not part of the key, so the cache holds only as long as its
    // users all measure with descriptionFont.
    std::optional<double> find(const std::string& text, double width) const {
        for (const Measured& m : measured)
            if (m.width == width && m.text == text) return m.height;
        return std::nullopt;
    }
    // Holds four results and drops the one stored first, however recently it was used. It doesn't
    // look for duplicates, since it is reached only after find has missed and while the pending
    // list keeps a second measurement of the same text from starting.
    void keep(const std::string& text, double width, double height) {
        if (measured.size() >= 4) measured.pop_front();
        measured.push_back({text, width, height});
    }
};

UnfoldedHeights& unfoldedHeights() {
    static UnfoldedHeights heights;
    return heights;
}

// The height of the whole description, none while a long one is measured
// off the main thread: `measured` runs on the main queue once it is known
// (the last one the view asked with).
std::optional<double> unfoldedTextHeight(const std::string& text, const Font& font, double width,
                                         const void* view = nullptr, std::function<void()> measured = {}) {
    // Answers in one of three ways: from the cache, by measuring now, or with nothing while a
    // background measurement runs. In the first two cases the callback is never called, since the
    // caller already has the height.
    UnfoldedHeights& heights = unfoldedHeights();
    if (auto height = heights.find(text, width)) return height;
    // The limit counts bytes, not characters: 4096 bytes are about 1365 Chinese characters in
    // UTF-8.
    if (text.size() <= kMeasuredAtOnce) {
        const double height = CommonToolsMethods::sizeOfLabelWithString(text, font, width).height;
        heights.keep(text, width, height);
        return height;
    }
    // The same text is already being measured, so the caller joins the wait. This is the usual
    // course for a long text: the height calculation starts the measurement without a callback and
    // the view's own request then adds one.
    for (auto& p : heights.pending) {
        if (p.width != width || p.text != text) continue;
        if (measured) p.wait(view, std::move(measured));
        return std::nullopt;
    }
    heights.pending.push_back({text, width, {}});
    if (measured) heights.pending.back().wait(view, std::move(measured));
    // The worker gets its own copies of text, font and width, and touches neither the cache nor
    // the pending list; the result goes back to the main queue, where both are used without a
    // lock.
    DispatchQueue::global()->async([text, font, width] {
        const double height = CommonToolsMethods::sizeOfLabelWithString(text, font, width).height;
        dispatchMainAsync([text, width, height] {
            UnfoldedHeights& kept = unfoldedHeights();
            // Stored before the callbacks run, because the layout they set off asks for this
            // height again and has to find it; otherwise it would start another measurement.
            kept.keep(text, width, height);
            std::vector<std::pair<const void*, std::function<void()>>> waiting;
            for (auto it = kept.pending.begin(); it != kept.pending.end(); ++it) {
                if (it->width != width || it->text != text) continue;
                // The callbacks are moved out and the entry erased before any of them runs. One of
                // them may ask for another height and add to the pending list, which would
                // invalidate the iterator.
                waiting = std::move(it->waiting);
                kept.pending.erase(it);
                break;
            }
            for (auto& done : waiting) done.second();
        });
    });
    return std::nullopt;
}

// Has to match the font build gives labelDes_, or the measured heights won't fit the text shown.
const Font& descriptionFont() {
    static const Font font = Font::systemFont(15);
    return font;
}

// The label's width in build: 11 points on the left and 30 on the right for the fold buttons. At
// 375 it is 334, so the text ends at 345, where the buttons begin.
double descriptionWidth() { return screenWidth() - 41; }

}  // namespace

// Besides returning the height, this marks a text that fits as Short on the clip. The fill reads
// that mark to decide on buttons and line limits, so this call has to come first. A missing clip
// or an invalid description takes no height.
double VideoCellDescriptionView::GetDescriptionViewHeight(VideoModel* video) {
    if (!video || !isValidString(video->videoDes)) return 0;
    // A short description is all on its first lines: those are measured
    // first (three lines are over 40 points), and a folded one needs no
    // more; only an unfolded one is measured whole (a long one off the main
    // thread: until then it shows those lines).
    const Font& font = descriptionFont();
    const double width = descriptionWidth();
    double t = TextLayout::sizeOf(video->videoDes, font, {width, 0}, LineBreakMode::WordWrap, 3).height;
    if (t <= 40) video->typeFold = DescriptionFoldTypeShort;
    else if (video->typeFold == DescriptionFoldTypeUnfolded)
        t = unfoldedTextHeight(video->videoDes, font, width).value_or(t);
    double height = 0;
    switch (video->typeFold) {
        case DescriptionFoldTypeShort:
        case DescriptionFoldTypeUnfolded: height = t + 22; break;
        case DescriptionFoldTypeFolded: height = kFoldedHeight; break;
        default: height = 0;
    }
    // The fill makes up for these 12 points by raising the text and the unfold button by 6 each,
    // so the numbers have to change together. A short text of 36 points gets 58 without a label
    // and 46 with one.
    if (hasLabel(video)) height -= 12;
    return height;
}

// Asks to be told when a long unfolded text has been measured. The returned height is ignored: if
// it is known already, the height calculation finds it too and no further layout is needed.
void VideoCellDescriptionView::measureUnfolded() {
    if (!videoModel_ || videoModel_->typeFold != DescriptionFoldTypeUnfolded) return;
    std::weak_ptr<VideoCellDescriptionView> weak =
        std::static_pointer_cast<VideoCellDescriptionView>(shared_from_this());
    // Held weakly, so a pending measurement doesn't keep a clip alive after its row has gone.
    std::weak_ptr<VideoModel> shown = videoModel_;
    unfoldedTextHeight(videoModel_->videoDes, descriptionFont(), descriptionWidth(), this, [weak, shown] {
        auto self = weak.lock();
        // The view shows the clip still: its height is the whole text's now.
        if (!self || self->videoModel_ != shown.lock() || !self->videoModel_) return;
        if (auto d = self->delegate_.lock()) d->videoCellDescViewFrameChange(*self);
    });
}

void VideoCellDescriptionView::build() {
    const double W = screenWidth();
    setBackgroundColor(rgb(245, 245, 245));
    setClipsToBounds(true);
    std::weak_ptr<VideoCellDescriptionView> weak =
        std::static_pointer_cast<VideoCellDescriptionView>(shared_from_this());
    labelDes_ = makeLabel(Rect(11, 0, W - 41, bounds().height()), rgb(88, 95, 105), Font::systemFont(15));
    labelDes_->setNumberOfLines(0);
    addSubview(labelDes_);
    // Both buttons sit in the 30-point column to the right of the text and share one action, since
    // buttonClick tells the direction from the clip's fold state.
    auto makeButton = [&](const char* image, const char* selected, double y, const char* name) {
        auto b = View::make<Button>(Rect(W - 30, y, 30, 30));
        b->setAccessibilityLabel(name);
        b->setImage(Image::named(image), ControlStateNormal);
        b->setImage(Image::named(selected), ControlStateSelected);
        b->setHidden(true);
        b->addAction(ControlEventTouchUpInside, [weak](Control&) {
            if (auto self = weak.lock()) self->buttonClick();
        });
        addSubview(b);
        return b;
    };
    buttonUnFold_ = makeButton("videoCell_unfold_icon", "videoCell_unfold_icon_selected", 25, "展开");
    buttonFold_ = makeButton("videoCell_fold_icon", "videoCell_fold_icon_selected", bounds().height() - 35, "收起");
}

void VideoCellDescriptionView::setVideoCellDescriptionView(const std::shared_ptr<VideoModel>& video) {
    buttonUnFold_->setHidden(true);
    buttonFold_->setHidden(true);
    // Back to the places for an unlabelled clip, as the previous one may have moved them; a
    // labelled clip moves both up again below.
    setViewTop(*buttonUnFold_, 25);
    setViewTop(*labelDes_, 0);
    labelDes_->setText("");
    videoModel_ = video;
    if (!video) return;
    if (hasLabel(video.get())) {
        setViewTop(*labelDes_, -6);
        setViewTop(*buttonUnFold_, 19);
    }
    // A short text gets no button, an unfolded one the button to fold it, and a folded one two
    // lines with the button to unfold it.
    switch (video->typeFold) {
        case DescriptionFoldTypeShort: labelDes_->setNumberOfLines(0); break;
        case DescriptionFoldTypeUnfolded:
            buttonFold_->setHidden(false);
            labelDes_->setNumberOfLines(0);
            break;
        case DescriptionFoldTypeFolded:
            buttonUnFold_->setHidden(false);
            labelDes_->setNumberOfLines(2);
            break;
        default: break;
    }
    // The text comes last, into a label of the lines and height it shows
    // with: the label lays out what it shows (a label of no height yet and
    // no line limit would lay out the whole of a long text).
    if (bounds().height() > 0) setViewHeight(*labelDes_, bounds().height());
    labelDes_->setText(video->videoDes);
    // Comes after videoModel_ is set, since it reads the clip from there and remembers it for the
    // check when the result arrives.
    measureUnfolded();
    // Forces a layout pass now, even if the frame hasn't changed, so the fold button is at the
    // present bottom edge straight away.
    setNeedsLayout();
    layoutIfNeeded();
}

// Follows a change of height, such as unfolding. The label keeps its top, so the shift for a
// labelled clip survives, and the fold button ends 5 points above the bottom: at a height of 100
// it runs from 65 to 95. A height of 0 leaves the last frames alone.
void VideoCellDescriptionView::layoutSubviews() {
    const double h = bounds().height();
    if (h <= 0) return;
    setViewHeight(*labelDes_, h);
    setViewTop(*buttonFold_, h - 35);
}

// Flips the state on the clip, so the choice survives when another view shows it; a Short clip
// stays as it is. The delegate then lays out with the new height. For a long text not yet measured
// that is the three-line height, and a second call follows when the measurement is done.
void VideoCellDescriptionView::buttonClick() {
    if (!videoModel_) return;
    auto keep = shared_from_this();
    if (videoModel_->typeFold == DescriptionFoldTypeUnfolded) videoModel_->typeFold = DescriptionFoldTypeFolded;
    else if (videoModel_->typeFold == DescriptionFoldTypeFolded) videoModel_->typeFold = DescriptionFoldTypeUnfolded;
    measureUnfolded();
    if (auto d = delegate_.lock()) d->videoCellDescViewFrameChange(*this);
}

}  // namespace qv
