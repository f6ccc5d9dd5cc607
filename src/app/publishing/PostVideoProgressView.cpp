/*
 * Draws an upload overlay: a bubble in the top right with the progress text inside. New
 * percentages may arrive while the overlay is being taken down, so each is queued to the main
 * thread in a block that holds the overlay, and showProgress then rewrites the label.
 */
#include "app/publishing/PostVideoProgressView.h"

#include <cmath>

#include "app/core/CommonToolsMethods.h"
#include "platform/base/MainQueue.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace qv {

namespace {
const Color kPink = Color::rgb255(255, 78, 170);
constexpr float kFontSize = 15;

std::string percentText(double percent) {
    // Cuts off the fraction, so 99.9 reads "99%" and not a premature "100%". NaN and infinity
    // become 0, because casting them to an integer is undefined. The input is a percentage, not a
    // fraction: 0.41 reads "0%".
    const double whole = std::isfinite(percent) ? std::trunc(percent) : 0;
    return std::to_string(static_cast<long long>(whole)) + "%";
}
}  // namespace

PostVideoProgressView::PostVideoProgressView(const Rect& frame) : View(frame) { drawMainUI(); }

void PostVideoProgressView::drawMainUI() {
    viewBG_ = std::make_shared<View>(bounds());
    viewBG_->setBackgroundColor(Color::clearColor());
    addSubview(viewBG_);

    auto bubble = Image::named("post_progress_bg");
    const Size size = bubble ? bubble->size() : Size{0, 0};
    icon_ = std::make_shared<ImageView>(Rect(0, 0, size.width, size.height));
    icon_->setImage(bubble);
    icon_->setContentMode(ContentMode::ScaleAspectFill);
    icon_->setBackgroundColor(Color::clearColor());
    // Puts the bubble flush right and 25 from the top: 60 by 40 in a width of 320 is centred on
    // (290, 45).
    icon_->setCenter(Point{bounds().width() - size.width / 2, size.height / 2 + 25});
    addSubview(icon_);

    // Uses the bubble's own coordinates, as the label is its subview.
    labelProgress_ = std::make_shared<Label>(icon_->bounds());
    labelProgress_->setTextAlignment(TextAlignment::Center);
    labelProgress_->setBackgroundColor(Color::clearColor());
    labelProgress_->setTextColor(kPink);
    icon_->addSubview(labelProgress_);
}

void PostVideoProgressView::setPostVideoProgressView(std::shared_ptr<PostModel> post, const std::shared_ptr<View>&) {
    postModel_ = std::move(post);
}

std::string PostVideoProgressView::progressText(double percent) { return kProgressPrefix + percentText(percent); }

void PostVideoProgressView::setPostVideoProgressView(double percent) {
    // The block keeps the overlay alive: a removed overlay only changes its own label.
    auto self = std::static_pointer_cast<PostVideoProgressView>(shared_from_this());
    dispatchMainAsync([self, percent] { self->showProgress(percent); });
}

void PostVideoProgressView::showProgress(double percent) {
    const std::string special = percentText(percent);
    labelProgress_->setAttributedText(CommonToolsMethods::getAttStrWithTotalStr(
        kProgressPrefix + special, special, kFontSize, kFontSize, kPink, Color::whiteColor()));
}

}  // namespace qv
