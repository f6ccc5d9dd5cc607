/*
 * Lays out one 44 point settings row by hand and swaps its images. The constructor creates every
 * subview once, with the finish mark and the separator hidden, and the table page then sets text,
 * colours and visibility each time it hands out the row.
 */
#include "app/projects/ProjectSettingCell.h"

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace qv {

ProjectSettingCell::ProjectSettingCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    const double w = Screen::mainScreen().bounds().width();
    setFrame({0, 0, w, 44});
    leftImage_ = View::make<ImageView>(Rect{11, 12, 20, 20});
    leftImage_->setBackgroundColor(Color::clearColor());
    contentView()->addSubview(leftImage_);
    // The name ends at w - 48, 12 points before the finish mark at w - 36.
    nameLabel_ = View::make<Label>(Rect{42, 0, w - 90, 44});
    nameLabel_->setFont(Font::systemFont(15));
    nameLabel_->setTextColor(Color::rgb255(98, 98, 98));
    nameLabel_->setBackgroundColor(Color::clearColor());
    contentView()->addSubview(nameLabel_);
    finishedImageView_ = View::make<ImageView>(Rect{w - 36, 15, 14, 14});
    finishedImageView_->setBackgroundColor(Color::clearColor());
    finishedImageView_->setHidden(true);
    contentView()->addSubview(finishedImageView_);
    // Half a point high at 43.5, the line fills the bottom edge of the row, and it starts at the
    // icon's left edge.
    separatorLineBgView_ = View::make<View>(Rect{11, 43.5, w - 11, 0.5});
    separatorLineBgView_->setBackgroundColor(Color::rgb255(221, 222, 224));
    separatorLineBgView_->setHidden(true);
    contentView()->addSubview(separatorLineBgView_);
}

void ProjectSettingCell::setLeftImg(bool finished) {
    leftImage_->setImage(Image::named(finished ? "project_setting_finished.png" : "project_setting_isgoing.png"));
}

// The argument makes no difference to the image, and visibility is left untouched.
void ProjectSettingCell::setFinishedImage(bool) {
    finishedImageView_->setImage(Image::named("videoCell_icon_finish.png"));
}

}  // namespace qv
