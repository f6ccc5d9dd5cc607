/*
 * Builds and fills the header above a project's clip list. drawMainUI creates the subviews once;
 * both public setters then run fill, which hides the finish marks, stores the model and sets
 * photo, name and day counts, with the ring drawn only in the animated variant. The finish mark
 * comes last and reads the stored model. Apart from this, the list's scroll offset stretches the
 * background, and a tap on the avatar goes to a weakly held delegate.
 */
#include "app/projects/ProjectDetailHeadView.h"

#include "app/core/CommonToolsMethods.h"
#include "app/data/ProjectListModel.h"
#include "app/projects/ProjectProgressView.h"
#include "app/toolkit/UIImageViewNetworking.h"
#include "app/toolkit/UIViewAddition.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace qv {
namespace {

// A radius of 0 leaves the shadow unblurred: a hard dark copy one point right and down, which
// keeps the text legible over the picture.
void shadeText(Label& label) {
    auto& layer = *label.layer();
    layer.setShadowColor(Color::blackColor());
    layer.setShadowOpacity(0.8f);
    layer.setShadowOffset({1, 1});
    layer.setShadowRadius(0);
}

}  // namespace

ProjectDetailHeadView::ProjectDetailHeadView(const Rect& frame) : View(frame) {}

void ProjectDetailHeadView::drawMainUI() {
    // Makes repeated calls harmless: the page calls this once itself and fill calls it on each
    // update, yet the subviews are added a single time.
    if (imageViewBG_) return;
    setBackgroundColor(Color::whiteColor());
    const double W = bounds().width(), H = bounds().height();
    imageViewBG_ = View::make<ImageView>(Image::named("projectdetail_head_bg"));
    // Starts 100 points above the header and is 100 taller, so the lower edges meet: with H = 238
    // it runs from -100 to 238.
    imageViewBG_->setFrame({0, -100, W, H + 100});
    imageViewBG_->setContentMode(ContentMode::ScaleAspectFill);
    imageViewBG_->setClipsToBounds(true);
    addSubview(imageViewBG_);

    iphoto_ = View::make<ImageView>(Image::named("user_head_default"));
    iphoto_->setFrame({18, H - 35 - 3, 35, 35});
    iphoto_->setContentMode(ContentMode::ScaleAspectFill);
    // Half of the 35-point side, which turns the square into a circle.
    setRadius(*iphoto_, 17.5);
    iphoto_->layer()->setBorderColor(Color::whiteColor());
    iphoto_->layer()->setBorderWidth(2);
    iphoto_->setUserInteractionEnabled(true);
    // The view owns the avatar, which owns the recognizer and its closure; a strong pointer in
    // there would close a cycle.
    std::weak_ptr<View> weak = weak_from_this();
    iphoto_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
        if (auto self = std::static_pointer_cast<ProjectDetailHeadView>(weak.lock())) self->jumpToGuestPage();
    }));
    iphoto_->setAccessibilityLabel("头像");
    addSubview(iphoto_);

    labelName_ = View::make<Label>(Rect{iphoto_->frame().maxX() + 10, iphoto_->frame().y(), 150, 35});
    labelName_->setBackgroundColor(Color::clearColor());
    labelName_->setTextColor(Color::whiteColor());
    labelName_->setFont(Font::systemFont(14));
    labelName_->setUserInteractionEnabled(true);
    addSubview(labelName_);

    progressView_ = View::make<ProjectProgressView>(Rect{0, 79, W, 110});
    progressView_->setBackgroundColor(Color::clearColor());
    addSubview(progressView_);

    // Left edge of a 320-point layout centred in the header. With W = 375 it is 27.5, which puts
    // the total count at x = 307.5; at W = 320 it is 0.
    const double left = (W - 320) / 2;
    labelTotalCount_ = View::make<Label>(Rect{left + 280, 169, 40, 30});
    labelTotalCount_->setBackgroundColor(Color::clearColor());
    // The arc's ends read in a light grey on the header's purple.
    labelTotalCount_->setTextColor(Color::rgb255(205, 205, 205));
    labelTotalCount_->setFont(Font::systemFont(14));
    addSubview(labelTotalCount_);

    // Has no size yet: setFinishIcon gives this icon and its status label their frames once image
    // and text are known.
    iFinishIcon_ = View::make<ImageView>(Rect{});
    iFinishIcon_->setBackgroundColor(Color::clearColor());
    addSubview(iFinishIcon_);

    labelHasFinish_ = View::make<Label>(Rect{left + 84, 128, 145, 80});
    labelHasFinish_->setBackgroundColor(Color::clearColor());
    labelHasFinish_->setTextColor(Color::whiteColor());
    labelHasFinish_->setTextAlignment(TextAlignment::Center);
    labelHasFinish_->setFont(Font::systemFont(13));
    shadeText(*labelHasFinish_);
    addSubview(labelHasFinish_);

    labelFinishStatus_ = View::make<Label>(Rect{});
    labelFinishStatus_->setBackgroundColor(Color::clearColor());
    labelFinishStatus_->setTextAlignment(TextAlignment::Center);
    labelFinishStatus_->setFont(Font::systemFont(13));
    shadeText(*labelFinishStatus_);
    addSubview(labelFinishStatus_);
}

void ProjectDetailHeadView::setProjectDetailView(const std::shared_ptr<ProjectListModel>& model) { fill(model, true); }

void ProjectDetailHeadView::setProjectDetailViewNOAnimation(const std::shared_ptr<ProjectListModel>& model) {
    fill(model, false);
}

void ProjectDetailHeadView::fill(const std::shared_ptr<ProjectListModel>& model, bool withRing) {
    drawMainUI();
    // Runs before the null test, so a header filled with no model, or reused for a running
    // project, doesn't keep the marks of the project before it.
    defaultStatus();
    listModel_ = model;
    if (!model) return;
    if (model->userPhoto.empty()) {
        iphoto_->setImage(Image::named("user_head_default"));
    } else {
        UIImageViewNetworking::setImageWithURL(iphoto_, model->userPhoto, Image::named("user_head_default"));
    }
    labelName_->setText(model->userName);
    // A project without an end stores a marker value instead of a day count, which must not be
    // printed as a number.
    labelTotalCount_->setText(model->durationDay == ProjectListModel::kDurationWithoutEnd
                                  ? std::string("无限")
                                  : std::to_string(model->durationDay));
    if (withRing) progressView_->setProjectProgressView(model);
    setHasFinishDay();
    setFinishIcon();
}

void ProjectDetailHeadView::defaultStatus() {
    iFinishIcon_->setHidden(true);
    labelFinishStatus_->setHidden(true);
}

void ProjectDetailHeadView::setHasFinishDay() {
    // Needs a non-null listModel_, which fill has ensured. The day goes in twice, inside the
    // sentence and alone, so the helper can style the number apart from the words around it.
    const std::string day = std::to_string(listModel_->currentDay);
    labelHasFinish_->setAttributedText(CommonToolsMethods::getAttStrWithTotalStr(
        "已完成  " + day + "  天", day, 12, 40, Color::rgb255(255, 185, 230), Color::whiteColor()));
}

void ProjectDetailHeadView::setFinishIcon() {
    // Any status but 1 leaves both marks hidden, as defaultStatus set them.
    if (listModel_->status != 1) return;
    const double W = bounds().width(), H = bounds().height();
    const bool perfect = listModel_->isPerfect;
    auto image = Image::named(perfect ? "projectdetail_finish_perfect_icon" : "projectdetail_finish_icon");
    // A missing image counts as 0 by 0, so the label is still placed relative to the right margin.
    const Size size = image ? image->size() : Size{0, 0};
    iFinishIcon_->setImage(image);
    // Placed from the right edge: with W = 375 and a perfect mark 60 points wide, x = 375 - 12 -
    // 60 = 303.
    iFinishIcon_->setFrame({W - (perfect ? 12 : 23) - size.width, H - size.height - 8, size.width, size.height});
    labelFinishStatus_->setText(perfect ? kPerfectText : kFinishedText);
    labelFinishStatus_->setTextColor(perfect ? Color::rgb255(255, 207, 92) : Color::rgb255(51, 216, 121));
    // Measured after text and font are set, then laid out leftwards from the icon with a gap of
    // 10.
    const Size text = CommonToolsMethods::sizeOfLabelOneLine(*labelFinishStatus_);
    labelFinishStatus_->setFrame(
        {iFinishIcon_->frame().x() - 10 - text.width, H - 12 - text.height, text.width, text.height});
    iFinishIcon_->setHidden(false);
    labelFinishStatus_->setHidden(false);
}

void ProjectDetailHeadView::setScrollViewOffset(double y) {
    if (y > 0 || !imageViewBG_) return;
    const Rect f = imageViewBG_->frame();
    // Top and height change by opposite amounts, so the lower edge stays at the header's bottom.
    // With a height of 238 and y = -50 the picture runs from -53, is 291 tall and still ends at
    // 238. The 3 extra points overlap the top edge.
    imageViewBG_->setFrame({f.x(), y - 3, f.width(), bounds().height() - y + 3});
}

void ProjectDetailHeadView::jumpToGuestPage() {
    if (auto d = delegate_.lock()) d->projectDetailHeaderViewTapped(*this);
}

}  // namespace qv
