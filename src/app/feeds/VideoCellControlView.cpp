/*
 * Builds the bar of clip controls and keeps its counts, colours and positions in step with the
 * clip. create() lays out the parts once, and setVideoCellControlView() then binds a clip and its
 * project, as often as needed. Whatever changes a count ends in layoutCounts(), which sets the
 * final font size and the horizontal places. Praise is held twice: isPraised_ and countPraise_
 * drive what is drawn at once, while the clip model decides which request is sent. Taps on
 * comment, share and more go to a weakly held delegate, as does praise when nobody is logged in.
 */
#include "app/feeds/VideoCellControlView.h"

#include "app/core/AppSetting.h"
#include "app/core/CommonToolsMethods.h"
#include "app/data/DBManager.h"
#include "app/data/GlobalAPI.h"
#include "app/data/ProjectListModel.h"
#include "app/data/VideoModel.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace qv {

namespace {

const Color kZeroGrey = Color::rgb255(108, 105, 124);
// Deep enough to read at 3:1 under the detail page's dimming too.
const Color kCountBlue = Color::rgb255(90, 105, 225);

// The thin side of the frame gives the direction: 0.5 high makes the top edge, 0.5 wide a
// separator between two controls.
std::shared_ptr<View> controlLine(const Rect& frame, const Color& colour) {
    auto v = View::make<View>(frame);
    v->setBackgroundColor(colour);
    return v;
}

// "0" shows the word in grey, any other count its short text in blue.
void setViewX(View& view, double x) {
    // Changes a copy of the frame and writes it back, so the y and the size given in build() stay
    // as they are.
    Rect f = view.frame();
    f.origin.x = x;
    view.setFrame(f);
}

// layoutCounts() later recognises a zero count by comparing the shown text with this word, so the
// word passed here and the one compared there must be the same.
std::pair<std::string, Color> countText(int64_t count, const char* word) {
    if (count == 0) return {word, kZeroGrey};
    return {CommonToolsMethods::convertToNSStringWithCount(count), kCountBlue};
}

void setButtonCount(Button& button, int64_t count, const char* word) {
    auto [text, colour] = countText(count, word);
    // The same text goes to all three states, so the count shown does not depend on whether the
    // button is enabled or selected.
    for (unsigned state : {ControlStateNormal, ControlStateSelected, ControlStateDisabled})
        button.setTitle(text, state);
    // Only the normal colour follows the count; the darker highlighted colour from textButton()
    // stays.
    button.setTitleColor(colour, ControlStateNormal);
}

// The counts' font at its largest and smallest: a bar whose counts do not
// fit at the largest shows them all a step smaller, down to the smallest.
constexpr double kCountFontSize = 14;
constexpr double kSmallestCountFontSize = 9;
// From 14 down to 9 this makes ten steps at most. 0.5 is exact in binary, so the size lands on 9
// without rounding drift.
constexpr double kCountFontStep = 0.5;
// Room about a count: between the icon and a button's title (its title
// inset), after a title before the next separator, and after the word
// "播放" before the first control.
constexpr double kTitleInset = 8;
constexpr double kCountMargin = 3;
constexpr double kPlayWordGap = 5;

// Measures a text at a given size without touching a label, which lets layoutCounts() try several
// sizes before it sets any font.
double oneLineWidth(const std::string& text, double fontSize) {
    return CommonToolsMethods::sizeOfLabelWithString(text, Font::systemFont(fontSize), 0).width;
}

std::shared_ptr<Button> textButton(const Rect& frame, const char* title, const char* image, const char* pressed) {
    auto b = View::make<Button>(frame);
    b->setExclusiveTouch(true);
    b->setTitle(std::string(title), ControlStateNormal);
    b->titleLabel()->setFont(Font::systemFont(14));
    b->setTitleColor(kZeroGrey, ControlStateNormal);
    b->setTitleColor(Color::rgb255(33, 33, 33), ControlStateHighlighted);
    b->setImage(Image::named(image), ControlStateNormal);
    b->setImage(Image::named(pressed), ControlStateHighlighted);
    // The left inset of 8 is the same room that kTitleInset stands for in layoutCounts(); change
    // one and the computed button widths no longer match the drawn title.
    b->setTitleEdgeInsets(EdgeInsets{0, 8, 0, 0});
    return b;
}

}  // namespace

std::shared_ptr<VideoCellControlView> VideoCellControlView::create(const Rect& frame) {
    auto view = View::make<VideoCellControlView>(frame);
    // build() calls shared_from_this() for the button targets, so it can run only after make has
    // given the view an owner.
    view->build();
    return view;
}

VideoCellControlView::VideoCellControlView(const Rect& frame) : View(frame) {}

void VideoCellControlView::build() {
    // The controls are placed from the right edge of the screen, not of the view, so the bar is
    // expected to span the whole screen width.
    const double W = Screen::mainScreen().bounds().width();
    const double h = bounds().height();
    // Kept because layoutCounts() rebuilds the button frames with this height, whatever the view's
    // bounds are later.
    height_ = h;
    setBackgroundColor(Color::whiteColor());
    auto self = std::static_pointer_cast<VideoCellControlView>(shared_from_this());

    topLine_ = controlLine(Rect(0, 0, bounds().width(), 0.5), Color::rgb255(229, 230, 230));
    addSubview(topLine_);
    // Starts at y = h, just under the bar, and is 5 high. It lies outside the bar's own bounds, so
    // clipping the bar to them would hide it.
    imageViewBG_ = View::make<ImageView>(Rect(0, h, bounds().width(), 5));
    imageViewBG_->setBackgroundColor(Color::clearColor());
    imageViewBG_->setContentMode(ContentMode::ScaleAspectFill);
    pointerLine_ = controlLine(Rect(0, 0, bounds().width(), 1), Color::rgb255(212, 212, 212));
    pointerLine_->setHidden(true);
    // As a child of the background the line goes away with it when setImageBgViewNil4Comment()
    // removes that view.
    imageViewBG_->addSubview(pointerLine_);
    addSubview(imageViewBG_);

    // The width of 45 is only a start value; layoutCounts() replaces it with the measured width of
    // the text and moves the word after it.
    labelPlayCount_ = View::make<Label>(Rect(10, (h - 16) / 2, 45, 16));
    labelPlayCount_->setTextColor(Color::rgb255(222, 52, 135));
    labelPlayCount_->setFont(Font::systemFont(14));
    addSubview(labelPlayCount_);
    labelPlayCountText_ = View::make<Label>(Rect(labelPlayCount_->frame().maxX() + 5, (h - 16) / 2, 30, 16));
    labelPlayCountText_->setText("播放");
    labelPlayCountText_->setTextColor(Color::rgb255(108, 115, 124));
    labelPlayCountText_->setFont(Font::systemFont(14));
    addSubview(labelPlayCountText_);

    // This empty button is the tap target for praise. It covers the full height and a 60 point
    // width, while the icon and the count are separate views laid over it.
    buttonPraiseArea_ = View::make<Button>(Rect(W - 230, 0, 60, h));
    buttonPraiseArea_->addTarget(self, &VideoCellControlView::praiseClick, ControlEventTouchUpInside);
    buttonPraiseArea_->setAccessibilityLabel("赞");
    addSubview(buttonPraiseArea_);
    auto praiseImage = Image::named("videoCell_praise_icon");
    // A missing picture falls back to 18 by 18, so the positions derived from the icon below still
    // make sense.
    const Size icon = praiseImage ? praiseImage->size() : Size{18, 18};
    const double iconY = (h - icon.height) / 2;
    // The bounds set here are the icon size that layoutCounts() reads back later, so this is the
    // one place that decides it.
    buttonPraise_ = View::make<Button>(Rect(W - 225, iconY, icon.width, icon.height));
    buttonPraise_->setImage(praiseImage, ControlStateNormal);
    buttonPraise_->setImage(Image::named("videoCell_praised_icon"), ControlStateSelected);
    buttonPraise_->setImageEdgeInsets(EdgeInsets{-1, 0, 0, 0});
    buttonPraise_->setAccessibilityLabel("赞");
    buttonPraise_->setExclusiveTouch(true);
    // Lets touches on the icon fall through to buttonPraiseArea_ beneath it; otherwise the icon,
    // which has no target, would swallow them.
    buttonPraise_->setUserInteractionEnabled(false);
    addSubview(buttonPraise_);
    labelPraise_ = View::make<Label>(Rect(buttonPraise_->frame().maxX() + 4, iconY, 56 - icon.width, h - 2 * iconY));
    labelPraise_->setFont(Font::systemFont(14));
    labelPraise_->setText("赞");
    labelPraise_->setTextColor(kZeroGrey);
    addSubview(labelPraise_);

    separatorLine_ = controlLine(Rect(W - 170, iconY, 0.5, 20), Color::rgb255(230, 230, 230));
    addSubview(separatorLine_);
    buttonComment_ =
        textButton(Rect(W - 170, 0, 60, h), "评论", "videoCell_control_comment", "videoCell_control_comment_pressed");
    buttonComment_->setImageEdgeInsets(EdgeInsets{2, -2, 0, 0});
    buttonComment_->addTarget(self, &VideoCellControlView::commentClick, ControlEventTouchUpInside);
    addSubview(buttonComment_);
    separatorLineSecond_ = controlLine(Rect(W - 110, iconY, 0.5, 20), Color::rgb255(230, 230, 230));
    addSubview(separatorLineSecond_);
    buttonShare_ = textButton(Rect(W - 110, 0, 60, h), "分享", "videoCell_share_icon", "videoCell_share_icon_selected");
    buttonShare_->setImageEdgeInsets(EdgeInsets{-1, -2, 0, 0});
    buttonShare_->addTarget(self, &VideoCellControlView::shareClick, ControlEventTouchUpInside);
    addSubview(buttonShare_);
    separatorLineThird_ = controlLine(Rect(W - 50, iconY, 0.5, 20), Color::rgb255(230, 230, 230));
    addSubview(separatorLineThird_);
    buttonMore_ = View::make<Button>(Rect(W - 50, 0, 50, h));
    buttonMore_->setExclusiveTouch(true);
    buttonMore_->setImage(Image::named("videoCell_more_icon"), ControlStateNormal);
    buttonMore_->setAccessibilityLabel("更多");
    buttonMore_->addTarget(self, &VideoCellControlView::moreClick, ControlEventTouchUpInside);
    addSubview(buttonMore_);
}

void VideoCellControlView::setVideoCellControlView(const std::shared_ptr<VideoModel>& video,
                                                   const std::shared_ptr<ProjectListModel>& project) {
    // The project and the clip are both stored even when null, and the praise mark is cleared
    // first, so a reused bar does not keep the mark of the clip before.
    model_ = project;
    buttonPraise_->setSelected(false);
    // The background is gone for good after setImageBgViewNil4Comment(), hence the test; the line
    // inside it needs no update then either.
    if (imageViewBG_) {
        if (project && project->category == 1) {
            imageViewBG_->setImage(nullptr);
            pointerLine_->setHidden(false);
        } else {
            // Picture names count from 1 while currentIndex counts from 0: index 2 loads
            // "videoCell_control_bg3". Without a project the first picture is used.
            const int index = project ? project->currentIndex + 1 : 1;
            imageViewBG_->setImage(Image::named("videoCell_control_bg" + std::to_string(index)));
            pointerLine_->setHidden(true);
        }
    }
    // Set before the early return, so after a null clip the count methods and the praise tap find
    // no model and change nothing.
    videoModel_ = video;
    if (!video) return;
    // Local copies of the praise state; a tap changes these at once and leaves the model's own
    // values alone.
    isPraised_ = video->isPraised != 0;
    countPraise_ = video->praiseCount;
    buttonPraise_->setSelected(isPraised_);
    buttonPraise_->setEnabled(!video->isPraisedLoading);
    auto [praiseText, praiseColour] = countText(video->praiseCount, "赞");
    labelPraise_->setText(praiseText);
    labelPraise_->setTextColor(praiseColour);
    setButtonCount(*buttonShare_, video->shareCount, "分享");
    setButtonCount(*buttonComment_, video->commentCounter, "评论");
    buttonMore_->setEnabled(!video->isDeleteLoading);
    setPlayCountButton();
    // A bar without a project counts as public and shows all controls.
    const bool isPublic = !project || project->isPublic != 0;
    for (const auto& v : std::initializer_list<std::shared_ptr<View>>{
             buttonShare_, buttonPraise_, labelPraise_, buttonPraiseArea_, separatorLine_, separatorLineSecond_,
             separatorLineThird_, buttonComment_}) {
        v->setHidden(!isPublic);
    }
    // Needed although setPlayCountButton() has just laid out the bar: the fit test reads the share
    // button's hidden flag, which was set only after that call.
    layoutCounts();
}

void VideoCellControlView::setPlayCountButton() {
    if (!videoModel_) return;
    // The count DBManager holds for this clip id is added to the one in the model, so 2 there and
    // 40 in the model show as 42.
    const int64_t plays = DBManager::readVideoCountWithVideoID(videoModel_->videoID) + videoModel_->playCount;
    labelPlayCount_->setText(CommonToolsMethods::convertToNSStringWithCount(plays));
    layoutCounts();
}

// The controls on the right keep their 60 points (more: 50) while their
// counts fit there; a longer count widens its own control towards the left,
// into the room the play count leaves, and when the bar cannot hold every
// count whole in the largest font, all counts take the largest smaller font
// that fits them (the words "赞", "评论", "分享" and "播放" keep theirs).
// Only beyond the smallest font does the praise count lose its tail.
void VideoCellControlView::layoutCounts() {
    const double W = Screen::mainScreen().bounds().width();
    const double h = height_;
    // The icon's own size and its centre: its frame grows while it pulses.
    const Size icon = buttonPraise_->bounds().size;
    // Tells a count from its word. Words are measured and drawn at 14 whatever size the counts end
    // up with.
    auto isCount = [](const std::string& text, const char* word) { return text != word; };
    const std::string praise = labelPraise_->text();
    const std::string comment = buttonComment_->titleForState(ControlStateNormal).value_or("");
    const std::string share = buttonShare_->titleForState(ControlStateNormal).value_or("");
    const bool praiseIsCount = isCount(praise, "赞"), commentIsCount = isCount(comment, "评论"),
               shareIsCount = isCount(share, "分享");
    const double wordSize = kCountFontSize;
    const double playWord = oneLineWidth(labelPlayCountText_->text(), wordSize);
    // The widths of the praise section and of the comment and share buttons
    // for counts in the font size, and the room the play count takes.
    struct Widths {
        double praise, comment, share, left;
    };
    // Works out all widths for one candidate size without changing a view, so the loop below can
    // try sizes freely. Example with an 18 point icon and a praise count 40 wide: 5 + 18 + 4 + 40
    // + 3 = 70, so the section grows by 10.
    auto widthsAt = [&](double size) {
        auto textWidth = [&](const std::string& text, bool count) {
            return oneLineWidth(text, count ? size : wordSize);
        };
        Widths w;
        // The praise area starts 5 before the icon; its count 4 after it.
        w.praise = std::max(60.0, 5 + icon.width + 4 + textWidth(praise, praiseIsCount) + kCountMargin);
        // With an 18 point icon a title of up to 28 fits the usual 60, as 8 + 18 + 28 + 6 = 60; a
        // wider one widens the button. Share follows the same sum.
        w.comment = std::max(60.0, kTitleInset + icon.width + textWidth(comment, commentIsCount) + 2 * kCountMargin);
        w.share = std::max(60.0, kTitleInset + icon.width + textWidth(share, shareIsCount) + 2 * kCountMargin);
        // Left margin of 10, the count, a gap, the word and a closing gap. A count 30 wide and a
        // word 28 wide take 10 + 30 + 5 + 28 + 5 = 78.
        w.left = 10 + oneLineWidth(labelPlayCount_->text(), size) + kPlayWordGap + playWord + kPlayWordGap;
        return w;
    };
    auto fits = [&](const Widths& w) {
        // A private diary's bar shows the play count and more only.
        const bool publicBar = !buttonShare_->isHidden();
        // The 50 is the more button, which is there in both cases. With three controls at their
        // least width the right side takes 230, which leaves 90 for the play count on a screen 320
        // wide.
        return w.left + (publicBar ? w.praise + w.comment + w.share : 0) + 50 <= W;
    };
    double size = kCountFontSize;
    Widths w = widthsAt(size);
    // Stops at the first size that fits, which is the largest one, or at 9 even if the bar is
    // still too full. The 60 point minimums do not shrink with the font.
    while (!fits(w) && size > kSmallestCountFontSize) {
        size -= kCountFontStep;
        w = widthsAt(size);
    }
    const Font countFont = Font::systemFont(size), wordFont = Font::systemFont(wordSize);

    // The font has to be set before the next line, because that call measures the label itself and
    // would otherwise use the old size.
    labelPlayCount_->setFont(countFont);
    const double playWidth = CommonToolsMethods::sizeOfLabelOneLine(*labelPlayCount_).width;
    Rect f = labelPlayCount_->frame();
    f.size.width = playWidth;
    labelPlayCount_->setFrame(f);
    Rect t = labelPlayCountText_->frame();
    t.origin.x = f.maxX() + kPlayWordGap;
    labelPlayCountText_->setFrame(t);

    const double moreX = W - 50;
    // Placed from right to left, each control ending where the next begins. On a 375 wide screen
    // with three controls of 60: more at 325, share at 265, comment at 205, praise at 145.
    const double shareX = moreX - w.share, commentX = shareX - w.comment, praiseX = commentX - w.praise;
    buttonMore_->setFrame(Rect(moreX, 0, 50, h));
    setViewX(*separatorLineThird_, moreX);
    buttonShare_->titleLabel()->setFont(shareIsCount ? countFont : wordFont);
    buttonShare_->setFrame(Rect(shareX, 0, w.share, h));
    setViewX(*separatorLineSecond_, shareX);
    buttonComment_->titleLabel()->setFont(commentIsCount ? countFont : wordFont);
    buttonComment_->setFrame(Rect(commentX, 0, w.comment, h));
    setViewX(*separatorLine_, commentX);
    buttonPraiseArea_->setFrame(Rect(praiseX, 0, w.praise, h));
    const double iconX = praiseX + 5;
    // Moves the centre and not the frame: while the pulse has scaled the icon its frame is larger
    // than its bounds, and setting a frame then would alter the icon's real size.
    buttonPraise_->setCenter({iconX + icon.width / 2, buttonPraise_->center().y});
    labelPraise_->setFont(praiseIsCount ? countFont : wordFont);
    Rect l = labelPraise_->frame();
    l.origin.x = iconX + icon.width + 4;
    // The label takes what is left up to 3 before the comment button, never less than 0. With
    // praise at 145, comment at 205 and an 18 point icon it starts at 172 and is 205 - 3 - 172 =
    // 30 wide.
    l.size.width = std::max(0.0, commentX - kCountMargin - l.origin.x);
    labelPraise_->setFrame(l);
}

void VideoCellControlView::setCommentCountPlusOrReduce(bool plus) {
    if (!videoModel_) return;
    // Writes to the clip model itself, so binding the same model again shows the new number.
    videoModel_->commentCounter += plus ? 1 : -1;
    const std::string text = CommonToolsMethods::convertToNSStringWithCount(videoModel_->commentCounter);
    for (unsigned state : {ControlStateNormal, ControlStateSelected, ControlStateDisabled})
        buttonComment_->setTitle(text, state);
    buttonComment_->setTitleColor(kCountBlue, ControlStateNormal);
    layoutCounts();
}

// One way: only build() creates the background, so a bar that has dropped it stays without it. A
// second call does nothing.
void VideoCellControlView::setImageBgViewNil4Comment() {
    if (!imageViewBG_) return;
    imageViewBG_->removeFromSuperview();
    imageViewBG_.reset();
}

void VideoCellControlView::buttonPraiseClick() {
    // Taps during the pulse are ignored, so the praise state flips at most once per pulse.
    if (isPraiseAnimation_) return;
    isPraiseAnimation_ = true;
    // The transform from before the pulse is saved, so the icon returns to exactly that and not to
    // an assumed identity.
    const AffineTransform t = buttonPraise_->transform();
    std::weak_ptr<VideoCellControlView> weak = std::static_pointer_cast<VideoCellControlView>(shared_from_this());
    View::animate(
        kPulseDuration, [this, t] { buttonPraise_->setTransform(AffineTransform::makeScale(1.5, 1.5).concat(t)); },
        [weak, t](bool) {
            // The animation can end after the bar is gone, so the completion holds it weakly and
            // then does nothing.
            auto self = weak.lock();
            if (!self) return;
            View::performWithoutAnimation([&] { self->buttonPraise_->setTransform(t); });
            // Cleared only here; until the completion has run, further taps are dropped by the
            // test at the top.
            self->isPraiseAnimation_ = false;
        });
    // Holds the bar until the method returns, in case the delegate or the request drops the last
    // other reference to it.
    auto keep = shared_from_this();
    // Logged out, the icon still pulses but the count and the mark stay, and the delegate decides
    // what follows.
    if (!AppSetting::isLogin()) {
        if (auto d = delegate_.lock()) d->videoControlViewButtonPraiseClick(*this);
        return;
    }
    if (!videoModel_) return;
    // The count goes first because its sign depends on the old flag: a praised clip at 12 drops to
    // 11, an unpraised one rises to 13.
    countPraise_ += isPraised_ ? -1 : 1;
    isPraised_ = !isPraised_;
    // While a request is running a further tap changes only what is shown and sends no second
    // request. The direction of a request comes from the model's flag, not from the local one
    // flipped above.
    if (!videoModel_->isPraisedLoading) {
        if (videoModel_->isPraised == 1) GlobalAPI::unPraiseVideo(videoModel_);
        else GlobalAPI::praiseVideo(videoModel_);
    }
    // Set after the check that reads it; set any earlier, it would keep the first request from
    // being sent.
    videoModel_->isPraisedLoading = true;
    setPraisebuttonTemp();
}

// Draws from the local copies, so the tap shows at once without waiting for the request's result.
void VideoCellControlView::setPraisebuttonTemp() {
    buttonPraise_->setSelected(isPraised_);
    auto [text, colour] = countText(countPraise_, "赞");
    labelPraise_->setText(text);
    labelPraise_->setTextColor(colour);
    layoutCounts();
}

void VideoCellControlView::moreClick(Control&) {
    // Repeats the rule behind the disabled button: the flag may have been set on the model after
    // the bar was last bound.
    if (videoModel_ && videoModel_->isDeleteLoading) return;
    if (auto d = delegate_.lock()) d->videoControlViewMoreClick(*this);
}

void VideoCellControlView::shareClick(Control&) {
    // The delegate is locked for the length of the call; with none left the tap has no effect.
    if (auto d = delegate_.lock()) d->videoControlViewButtonShareClick(*this);
}

void VideoCellControlView::commentClick(Control&) {
    // The tap itself leaves the comment count alone; in this class setCommentCountPlusOrReduce()
    // is what changes it.
    if (auto d = delegate_.lock()) d->videoControlViewButtonCommentClick(*this);
}

}  // namespace qv
