/*
 * Builds a settings row whose optional parts are all created up front and mostly start hidden. The
 * constructor stacks a normal panel (name, detail, separator, tick, finish icon, photo), an opaque
 * panel with a "no project" text that covers it when shown, and a spinner above both. The two
 * frame methods fit positions to the text the labels hold at that moment, so they have to run
 * after the text is set. The activity methods switch the spinner on and off.
 */
#include "app/toolkit/SettingCell.h"

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"

namespace qv {

SettingCell::SettingCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    // Two widths are in use: the separator, tick and spinner are placed by the screen width, the
    // two panels by the cell's own bounds at construction.
    const double w = Screen::mainScreen().bounds().width();
    const double cellWidth = bounds().width();
    const double h = bounds().height();
    setBackgroundColor(Color::whiteColor());

    infoView_ = View::make<View>(Rect{0, 0, cellWidth, h});
    infoView_->setBackgroundColor(Color::whiteColor());
    // The panel follows the row when it becomes taller; the positions below are computed from the
    // height at construction.
    infoView_->setAutoresizingMask(AutoresizingFlexibleHeight);
    addSubview(infoView_);

    nameLab_ = View::make<Label>(Rect{11, 0, 200, h});
    nameLab_->setFont(Font::systemFont(15));
    nameLab_->setTextColor(Color::rgb255(98, 98, 98));
    nameLab_->setTextAlignment(TextAlignment::Left);
    nameLab_->setBackgroundColor(Color::clearColor());
    infoView_->addSubview(nameLab_);

    // Starts at 11 + 200 + 22 = 233 until setNameLabFrame moves it next to the actual name.
    detailLab_ = View::make<Label>(Rect{nameLab_->frame().maxX() + 22, 0, 215, h});
    detailLab_->setFont(Font::systemFont(15));
    detailLab_->setTextColor(Color::rgb255(107, 113, 121));
    detailLab_->setTextAlignment(TextAlignment::Right);
    detailLab_->setLineBreakMode(LineBreakMode::TruncateTail);
    detailLab_->setBackgroundColor(Color::clearColor());
    detailLab_->setHidden(true);
    infoView_->addSubview(detailLab_);

    separatorLineBgView_ = View::make<View>(Rect{0, 0, w, 0.5});
    separatorLineBgView_->setBackgroundColor(Color::whiteColor());
    // Inset by 11 points to line up with the name; the white strip behind it fills the gap on the
    // left.
    auto line = View::make<View>(Rect{11, 0, w - 11, 0.5});
    line->setBackgroundColor(Color::rgb255(221, 222, 224));
    separatorLineBgView_->addSubview(line);
    separatorLineBgView_->setHidden(true);
    infoView_->addSubview(separatorLineBgView_);

    // On a screen 320 points wide the tick spans 290 to 305, leaving 15 points at the right; the
    // spinner ends at the same edge.
    selectedImageView_ = View::make<ImageView>(Rect{w - 30, (h - 15) / 2, 15, 15});
    selectedImageView_->setImage(Image::named(kCheckImageName));
    selectedImageView_->setHidden(true);
    infoView_->addSubview(selectedImageView_);

    finishedSmileImageView_ = View::make<ImageView>(Rect{nameLab_->frame().maxX() + 12, (h - 14) / 2, 14, 14});
    finishedSmileImageView_->setImage(Image::named("videoCell_icon_finish.png"));
    finishedSmileImageView_->setHidden(true);
    infoView_->addSubview(finishedSmileImageView_);

    noPjView_ = View::make<View>(Rect{0, 0, cellWidth, h});
    noPjView_->setBackgroundColor(Color::whiteColor());
    noPjView_->setHidden(true);
    // Added after infoView_, so that its white background hides the normal content when it is
    // shown.
    addSubview(noPjView_);
    noPjLabel_ = View::make<Label>(Rect{11, 20, cellWidth, h});
    noPjLabel_->setText(kNoProjectText);
    noPjLabel_->setFont(Font::systemFont(16));
    noPjLabel_->setTextColor(Color::rgb255(91, 91, 100));
    noPjLabel_->setTextAlignment(TextAlignment::Left);
    noPjView_->addSubview(noPjLabel_);

    photoImageView_ = View::make<ImageView>(Rect{nameLab_->frame().maxX() + 22, (h - 36) / 2, 36, 36});
    photoImageView_->setImage(Image::named("user_head_default"));
    // Half of the 36-point side, which makes the photo a circle; the clipping below is what cuts
    // the image to that shape.
    photoImageView_->layer()->setCornerRadius(18);
    photoImageView_->setClipsToBounds(true);
    photoImageView_->setUserInteractionEnabled(true);
    photoImageView_->setHidden(true);
    infoView_->addSubview(photoImageView_);

    activityView_ = View::make<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
    activityView_->setFrame({w - 35, 18, 20, 20});
    activityView_->setHidden(true);
    // Attached to the cell itself and added last, so it stays visible whichever panel is showing.
    addSubview(activityView_);
    haveActivity_ = true;

    // Selecting the row shows no highlight.
    auto clear = View::make<View>(frame());
    clear->setBackgroundColor(Color::clearColor());
    setSelectedBackgroundView(clear);
}

void SettingCell::setNameLabFrame() {
    // The label's natural width for its current text and font replaces the fixed 200 points. A
    // name 64 points wide puts both detail and photo at 11 + 64 + 22 = 97.
    const double width = nameLab_->sizeThatFits({0, 0}).width;
    Rect name = nameLab_->frame();
    name.size.width = width;
    nameLab_->setFrame(name);
    const double x = name.minX() + width + 22;
    Rect detail = detailLab_->frame();
    detail.origin.x = x;
    detailLab_->setFrame(detail);
    Rect photo = photoImageView_->frame();
    photo.origin.x = x;
    photoImageView_->setFrame(photo);
}

void SettingCell::setNoPJLabelFrame() {
    Size size = noPjLabel_->sizeThatFits({0, 0});
    // Centres the text in the panel's present bounds: a text of 100 by 20 in a panel of 320 by 44
    // goes to (110, 12). The result is not updated by itself, so a new text or panel size needs
    // another call.
    Rect panel = noPjView_->bounds();
    noPjLabel_->setFrame(
        {(panel.width() - size.width) / 2, (panel.height() - size.height) / 2, size.width, size.height});
}

void SettingCell::showActivityView() {
    // Visibility and animation are separate states, so both are switched here and both are undone
    // in hiddenActivityView.
    activityView_->setHidden(false);
    activityView_->startAnimating();
}

void SettingCell::hiddenActivityView() {
    activityView_->setHidden(true);
    activityView_->stopAnimating();
}

}  // namespace qv
