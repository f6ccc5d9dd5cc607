/*
 * Lays out one comment row and reports taps on the portrait, the names and the delete button to a
 * weak delegate. Static methods work out the row's height from the model alone, and
 * setModelDataToCell places the subviews by the same numbers, so the two have to be changed
 * together. The signed-in user's id is passed through both, as it decides whether the delete
 * button takes up room. For a reply, the touch callbacks map character indexes to the "@name" part
 * of the text, colour it while pressed and open that user's page on release.
 */
#include "app/feeds/VideoCommentTableViewCell.h"

#include <cmath>

#include "app/core/AppSetting.h"
#include "app/core/CommonToolsMethods.h"
#include "app/data/CommentModel.h"
#include "app/data/ReplyFields.h"
#include "app/data/UserInfoModel.h"
#include "app/toolkit/CinUIDevice.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace qv {
namespace {

Color pink() { return Color::rgb255(222, 52, 135); }
Color textGrey() { return Color::rgb255(98, 98, 98); }
Font commentFont() { return Font::systemFont(14); }
// Equals the 2 point gap plus the 23 point button that setModelDataToCell places under the text; a
// change to either must be made here too.
constexpr double kDeleteRowHeight = 25;
// The time label's width, at least.
constexpr double kTimeWidth = 100;

// A parsed id of 0 stands for a comment that answers nobody.
bool isReply(const CommentModel& m) { return ReplyFields::parseInteger(m.commentedUserId) != 0; }

}  // namespace

std::shared_ptr<VideoCommentTableViewCell> VideoCommentTableViewCell::initWithStyle(
    TableViewCellStyle style, const std::string& reuseIdentifier) {
    auto cell = std::make_shared<VideoCommentTableViewCell>(style, reuseIdentifier);
    // The label's delegate is set here and not in the constructor, because no shared pointer to
    // the cell exists until make_shared has returned.
    cell->commentLabel_->setDelegate(std::static_pointer_cast<TouchLabelDelegate>(cell));
    return cell;
}

VideoCommentTableViewCell::VideoCommentTableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    const double w = screenWidth();
    VideoCommentTableViewCell* cell = this;  // the subviews never outlive their row

    headPortrait_ = View::make<ImageView>(Rect{10, 10, 37, 37});
    headPortrait_->setContentMode(ContentMode::ScaleAspectFill);
    // Half the side of 37 makes the square a circle. The clipping below is needed for the picture
    // to follow it.
    headPortrait_->layer()->setCornerRadius(37.0 / 2);
    headPortrait_->setClipsToBounds(true);
    headPortrait_->setUserInteractionEnabled(true);
    headPortrait_->setImage(Image::named("user_head_default"));
    auto tap = std::make_shared<TapGestureRecognizer>([cell](GestureRecognizer& r) {
        if (r.state() == GestureRecognizerStateRecognized) cell->portraitTapped();
    });
    headPortrait_->addGestureRecognizer(tap);
    headPortrait_->setAccessibilityLabel("头像");
    addSubview(headPortrait_);

    // The 167 is 57 on the left, 100 for the time and 10 at the right edge. On a 375 point screen
    // the name is 208 wide and ends at 265, where the time label begins; setModelDataToCell
    // adjusts this for each time text.
    userNameBtn_ = View::make<Button>(Rect{57, 10, w - 167, 20});
    userNameBtn_->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
    userNameBtn_->titleLabel()->setFont(Font::systemFont(14));
    userNameBtn_->titleLabel()->setLineBreakMode(LineBreakMode::TruncateTail);
    userNameBtn_->setTitleColor(pink(), ControlStateNormal);
    userNameBtn_->addAction(ControlEventTouchUpInside, [cell](Control&) { cell->nameTapped(); });
    addSubview(userNameBtn_);

    timeLabel_ = View::make<Label>(Rect{w - 10 - kTimeWidth, 10, kTimeWidth, 20});
    timeLabel_->setTextAlignment(TextAlignment::Right);
    timeLabel_->setFont(Font::systemFont(13));
    timeLabel_->setTextColor(Color::grayColor());
    timeLabel_->setBackgroundColor(Color::clearColor());
    addSubview(timeLabel_);

    // The width leaves 57 points on the left and 10 on the right. getCommentLabelHeight measures
    // with the same screen width minus 67, and the text would be cut or leave a gap if the two
    // differed. The height stays 0 until a model is set.
    commentLabel_ = View::make<TouchLabel>(Rect{57, 40, w - 67, 0});
    commentLabel_->setFont(commentFont());
    commentLabel_->setTextColor(textGrey());
    commentLabel_->setNumberOfLines(0);
    commentLabel_->setLineBreakMode(LineBreakMode::WordWrap);
    commentLabel_->setBackgroundColor(Color::clearColor());
    addSubview(commentLabel_);

    deleteBtn_ = View::make<Button>(Rect{w - 60, 0, 60, 23});
    deleteBtn_->setTitle(kDeleteTitle, ControlStateNormal);
    deleteBtn_->titleLabel()->setFont(Font::systemFont(13));
    deleteBtn_->setTitleColor(Color::rgb255(90, 105, 225), ControlStateNormal);
    deleteBtn_->setTitleEdgeInsets({0, 15, 0, 0});
    deleteBtn_->setHidden(true);
    deleteBtn_->addAction(ControlEventTouchUpInside, [cell](Control&) { cell->deleteTapped(); });
    addSubview(deleteBtn_);

    bottomLine_ = View::make<View>(Rect{0, 0, w, 0.5});
    bottomLine_->setBackgroundColor(Color::rgb255(221, 222, 224));
    addSubview(bottomLine_);
}

std::string VideoCommentTableViewCell::signedInCommenter() {
    // An empty id stands for nobody signed in, or no stored profile, and isOwnConfirmedComment
    // treats it as matching no comment.
    if (!AppSetting::isLogin()) return std::string();
    auto profile = AppSetting::getUserInfoModel<UserInfoModel>();
    return profile ? profile->userID : std::string();
}

bool VideoCommentTableViewCell::isOwnConfirmedComment(const CommentModel& model) {
    return isOwnConfirmedComment(model, signedInCommenter());
}

// A comment still marked as fake gets no delete button, even if it is the user's own. The id is a
// parameter so that a caller measuring many rows can look it up once.
bool VideoCommentTableViewCell::isOwnConfirmedComment(const CommentModel& model, const std::string& signedInCommenter) {
    // Ids compare as texts: two missing ids are not one user.
    return !model.isFakeComment && !signedInCommenter.empty() && signedInCommenter == model.commentUserId;
}

double VideoCommentTableViewCell::getCommentLabelHeight(const CommentModel& model) {
    // Every row is measured in its reply form.
    const std::string text = "回复@" + model.commentedUserName + "：" + model.commentContent;
    return CommonToolsMethods::sizeOfLabelWithString(text, commentFont(), screenWidth() - 67).height;
}

double VideoCommentTableViewCell::getCellHeightWithModel(const CommentModel& model) {
    return getCellHeightWithModel(model, signedInCommenter());
}

double VideoCommentTableViewCell::getCellHeightWithModel(const CommentModel& model,
                                                         const std::string& signedInCommenter) {
    const double extra = isOwnConfirmedComment(model, signedInCommenter) ? kDeleteRowHeight : 0;
    // The text starts at 40 and 10 points follow the content. A text 34 points high gives 34 + 40
    // + 10 = 84, or 109 with the delete button.
    return getCommentLabelHeight(model) + 40 + extra + 10;
}

uint64_t VideoCommentTableViewCell::heightKeyWithModel(const CommentModel& model,
                                                       const std::string& signedInCommenter) {
    // The key has to cover whatever the height depends on: the two texts, whether the delete
    // button shows, and the width. The width is kept in 64ths of a point, so 375 becomes 24000 and
    // small fractions still count. A new input to the height must be added here, or a stored
    // height could be reused wrongly.
    return rowHeightKey({model.commentedUserName, model.commentContent},
                        {isOwnConfirmedComment(model, signedInCommenter) ? 1u : 0u,
                         static_cast<uint64_t>(std::llround(screenWidth() * 64))});
}

void VideoCommentTableViewCell::setModelDataToCell(std::shared_ptr<CommentModel> model) {
    setModelDataToCell(std::move(model), signedInCommenter());
}

void VideoCommentTableViewCell::setModelDataToCell(std::shared_ptr<CommentModel> model,
                                                   const std::string& signedInCommenter) {
    model_ = std::move(model);
    // With a null model the row keeps its former look, but the tap handlers check model_ and then
    // do nothing.
    if (!model_) return;
    const CommentModel& m = *model_;
    headPortrait_->setImage(Image::named("user_head_default"));
    userNameBtn_->setTitle(m.commentUserName, ControlStateNormal);
    // The text must be set before it is measured below, as the width is taken from the label
    // itself.
    timeLabel_->setText(CommonToolsMethods::timeWithDateIntervalNoSecond(ReplyFields::parseReal(m.commentTime)));
    // The time shows whole (a date of another year is wider than its
    // label), right-aligned as ever; the name takes the room up to the time
    // as shown, 10 points clear of it, and a longer one ends in "…".
    const Rect time = timeLabel_->frame();
    const double timeWidth = CommonToolsMethods::sizeOfLabelOneLine(*timeLabel_).width;
    const double width = std::max(kTimeWidth, timeWidth);
    timeLabel_->setFrame({time.maxX() - width, time.minY(), width, time.height()});
    // On a 375 point screen the right edge is 365. A time 120 wide starts at 245 and leaves the
    // name 245 - 10 - 57 = 178; one 60 wide starts at 305 and leaves 238, although its label stays
    // 100 wide.
    const double timeLeft = time.maxX() - timeWidth;
    Rect name = userNameBtn_->frame();
    name.size.width = std::max(0.0, timeLeft - 10 - name.minX());
    userNameBtn_->setFrame(name);
    // Rows are reused, so a highlight from the former comment is forgotten before the new text is
    // set; its range might not fit that text.
    highlightedRange_ = {kNotFound, 0};
    setContentText();
    const bool own = isOwnConfirmedComment(m, signedInCommenter);
    deleteBtn_->setHidden(!own);

    Rect label = commentLabel_->frame();
    label.size.height = getCommentLabelHeight(m);
    commentLabel_->setFrame(label);
    double bottom = label.maxY();
    if (own) {
        Rect del = deleteBtn_->frame();
        del.origin.y = label.maxY() + 2;
        deleteBtn_->setFrame(del);
        bottom = del.maxY();
    }
    Rect line = bottomLine_->frame();
    // The line ends exactly at the row's bottom. With a text 34 high the label ends at 74, the
    // button lies from 76 to 99, and the line is at 108.5 with a height of 0.5, which gives the
    // 109 of getCellHeightWithModel.
    line.origin.y = bottom + 10 - 0.5;
    bottomLine_->setFrame(line);
}

void VideoCommentTableViewCell::setContentText() {
    const CommentModel& m = *model_;
    showsReply_ = isReply(m) && !m.commentedUserId.empty() && !m.commentContent.empty();
    if (!showsReply_) {
        // A reused label may still hold the styled text of a reply, so that is cleared before the
        // plain text is set.
        commentLabel_->setAttributedText(std::nullopt);
        commentLabel_->setText(m.commentContent);
        return;
    }
    const std::string special = m.commentedUserName.empty() ? std::string("@") : "@" + m.commentedUserName;
    // The two characters in front of the "@" are why the name part starts at index 2 in the touch
    // methods. Changing this prefix means changing those numbers.
    const std::string total = "回复" + special + "：" + m.commentContent;
    commentLabel_->setAttributedText(
        CommonToolsMethods::getAttStrWithTotalStr(total, special, commentFont(), commentFont(), pink(), textGrey()));
}

// Counted in UTF-16 units and not bytes: a Chinese character is usually one unit and three bytes
// in UTF-8, while many emoji are two units.
size_t VideoCommentTableViewCell::nameLength() const { return model_ ? utf16UnitCount(model_->commentedUserName) : 0; }

bool VideoCommentTableViewCell::isOnAtName(size_t index) const {
    // For the name "Tom" the text begins "回复@Tom：", so the "@" is at 2 and the "m" at 5, and
    // indexes 2 to 5 count as the name.
    return showsReply_ && index != kNotFound && index >= 2 && index <= nameLength() + 2;
}

void VideoCommentTableViewCell::removeHighlight() {
    if (highlightedRange_.location == kNotFound || !showsReply_) return;
    if (auto text = commentLabel_->attributedText()) {
        AttributedString copy = *text;
        copy.setColor(highlightedRange_, pink());
        commentLabel_->setAttributedText(copy);
    }
    highlightedRange_ = {kNotFound, 0};
}

void VideoCommentTableViewCell::touchLabelBeganAtIndex(TouchLabel&, size_t index) {
    // A location of 2 means the name is already highlighted, so a repeated begin does not colour
    // it again.
    if (!isOnAtName(index) || highlightedRange_.location == 2) return;
    removeHighlight();
    // The added 1 is for the "@": "Tom" gives a range of 4 from index 2.
    highlightedRange_ = {2, nameLength() + 1};
    if (auto text = commentLabel_->attributedText()) {
        AttributedString copy = *text;
        copy.setColor(highlightedRange_, Color::redColor());
        commentLabel_->setAttributedText(copy);
    }
}

// A moved finger drops the colour, but the tap is still open: the index at release decides whether
// the page is opened.
void VideoCommentTableViewCell::touchLabelMovedAtIndex(TouchLabel&, size_t) { removeHighlight(); }

void VideoCommentTableViewCell::touchLabelCancelled(TouchLabel&) { removeHighlight(); }

void VideoCommentTableViewCell::touchLabelEndedAtIndex(TouchLabel&, size_t index) {
    if (!isOnAtName(index)) return;
    removeHighlight();
    auto d = delegate_.lock();
    // This opens the page of the user being answered, while the portrait and the name button lead
    // to the comment's writer.
    if (d && model_) d->jumpToUserPageWithUserId(model_->commentedUserId);
}

void VideoCommentTableViewCell::portraitTapped() {
    auto d = delegate_.lock();
    if (d && model_) d->jumpToUserPageWithUserId(model_->commentUserId);
}

void VideoCommentTableViewCell::nameTapped() { portraitTapped(); }

void VideoCommentTableViewCell::deleteTapped() {
    auto d = delegate_.lock();
    // The row just passes the id on. Removing the comment and updating the list are up to the
    // delegate.
    if (d && model_) d->deleteCommentWithCommentId(model_->commentId);
}

}  // namespace qv
