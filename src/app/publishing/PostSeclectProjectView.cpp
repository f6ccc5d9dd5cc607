/*
 * Draws the diary row and switches it between two states, empty with an arrow and chosen with a
 * name and a clear button. The row shares the PostModel with its caller, so clearing the diary
 * changes the post itself and needs no report back. A tap on the row is passed to a weakly held
 * delegate, which is expected to hand back a post through setPostSelectProjectView. The views are
 * laid out once, from the frame given at creation.
 */
#include "app/publishing/PostSeclectProjectView.h"

#include "app/data/PostModel.h"
#include "app/data/QVStatistics.h"
#include "app/data/VideoModel.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace qv {

PostSeclectProjectView::PostSeclectProjectView(const Rect& frame) : View(frame) {}

std::shared_ptr<PostSeclectProjectView> PostSeclectProjectView::initWithFrame(const Rect& frame) {
    auto row = std::make_shared<PostSeclectProjectView>(frame);
    // Has to follow make_shared, as drawMainUI calls shared_from_this for the clear button's
    // action.
    row->drawMainUI();
    row->setUserInteractionEnabled(true);
    // The row owns the recognizer and the recognizer owns the block; a strong pointer in it would
    // keep the row alive for good.
    std::weak_ptr<PostSeclectProjectView> weak = row;
    row->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& g) {
        if (auto self = weak.lock()) self->bgClick(g);
    }));
    return row;
}

void PostSeclectProjectView::drawMainUI() {
    const double R = bounds().height();
    const double W = bounds().width();
    // The arrow and the clear button are placed from the screen's right edge, the other views from
    // the row's own bounds.
    const double S = Screen::mainScreen().bounds().width();

    auto line = std::make_shared<View>(Rect(0, 0, W, 1));
    line->setBackgroundColor(Color::withWhite(237.0 / 255));
    addSubview(line);

    auto icon = Image::named("publish_add_diary");
    // A missing image counts as zero-sized, so the layout still works and the caption moves left.
    const Size iconSize = icon ? icon->size() : Size{0, 0};
    leftProjectImage_ =
        std::make_shared<ImageView>(Rect(15, (R - iconSize.height) / 2, iconSize.width, iconSize.height));
    leftProjectImage_->setImage(icon);
    addSubview(leftProjectImage_);

    labelProject_ = std::make_shared<Label>(Rect(leftProjectImage_->frame().maxX() + 11, 0, 130, R));
    labelProject_->setText(kCaptionEmpty);
    labelProject_->setTextColor(Color::withWhite(102.0 / 255));
    labelProject_->setFont(Font::systemFont(14));
    labelProject_->setBackgroundColor(Color::clearColor());
    addSubview(labelProject_);

    const double captionRight = labelProject_->frame().maxX();
    // Starts 60 inside the caption's frame, which the short chosen caption leaves free, and ends
    // 35 before the row's right edge. With a row 320 wide and an icon 20 wide, the caption spans
    // 46 to 176 and the name 116 to 285.
    labelProjectText_ = std::make_shared<Label>(Rect(captionRight - 60, 0, W - captionRight + 25, R));
    labelProjectText_->setTextAlignment(TextAlignment::Right);
    labelProjectText_->setTextColor(Color::withWhite(79.0 / 255));
    labelProjectText_->setFont(Font::systemFont(15));
    labelProjectText_->setBackgroundColor(Color::clearColor());
    addSubview(labelProjectText_);

    auto arrow = Image::named("cell_arrow.png");
    const Size arrowSize = arrow ? arrow->size() : Size{0, 0};
    iconArrow_ = std::make_shared<ImageView>(
        Rect(S - 20 - arrowSize.width, (R - arrowSize.height) / 2, arrowSize.width, arrowSize.height));
    iconArrow_->setImage(arrow);
    addSubview(iconArrow_);

    // Shares the right end with the arrow; setPostSelectProjectView and showEmpty show one of the
    // two and hide the other.
    deleteBtn_ = std::make_shared<Button>(Rect(S - 34, (R - 30) / 2, 30, 30));
    deleteBtn_->setBackgroundColor(Color::clearColor());
    deleteBtn_->setImage(Image::named("deleteBtn_normal.png"), ControlStateNormal);
    deleteBtn_->setAccessibilityLabel("删除");
    deleteBtn_->setImage(Image::named("deleteBtn_down.png"), ControlStateSelected);
    deleteBtn_->setHidden(true);
    std::weak_ptr<PostSeclectProjectView> weak = std::static_pointer_cast<PostSeclectProjectView>(shared_from_this());
    deleteBtn_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) self->deleteProjectSelect();
    });
    addSubview(deleteBtn_);

    // Lies just below the row's bounds, so clipping the row to them would hide the shadow.
    shadowImg_ = std::make_shared<ImageView>(Rect(0, R, W, 2));
    shadowImg_->setImage(Image::named("publish_shadow.png"));
    addSubview(shadowImg_);
}

void PostSeclectProjectView::setPostSelectProjectView(std::shared_ptr<PostModel> post) {
    postModel_ = std::move(post);
    // The name alone decides the state; a diary with an ID but no name counts as none.
    if (postModel_ && postModel_->videoModel && !postModel_->videoModel->projectName.empty()) {
        labelProjectText_->setText(postModel_->videoModel->projectName);
        iconArrow_->setHidden(true);
        deleteBtn_->setHidden(false);
        labelProject_->setText(kCaptionChosen);
        return;
    }
    // A post without a diary shows none, also when the row showed one of an
    // earlier post.
    showEmpty();
}

void PostSeclectProjectView::showEmpty() {
    labelProjectText_->setText("");
    iconArrow_->setHidden(false);
    deleteBtn_->setHidden(true);
    labelProject_->setText(kCaptionEmpty);
}

void PostSeclectProjectView::bgClick(GestureRecognizer& recognizer) {
    if (recognizer.state() == GestureRecognizerState::Ended) {
        if (auto delegate = delegate_.lock()) delegate->postSelectViewToProjectListVC(*this);
    }
    QVStatistics::defaultStatistics().setStatisticsClick("5001", "500100021");
}

void PostSeclectProjectView::deleteProjectSelect() {
    if (postModel_ && postModel_->videoModel) {
        postModel_->videoModel->projectID.clear();
        postModel_->videoModel->projectName.clear();
        // PostShareToView refuses to share a post that has a project ID and is not public, so the
        // flag goes back to public together with the ID.
        postModel_->videoModel->isPublicProject = true;
    }
    showEmpty();
}

}  // namespace qv
