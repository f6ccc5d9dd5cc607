/*
 * Lays out a 44-point row once, in its constructor, from the screen width at that moment; the
 * labels start without text, which the form fills in.
 */
#include "app/projects/ModifyProjectCell.h"

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Switch.h"

namespace qv {

ModifyProjectCell::ModifyProjectCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    const double w = Screen::mainScreen().bounds().width();
    setFrame({0, 0, w, 44});
    setSelectionStyle(TableViewCellSelectionStyle::None);
    leftTitleLabel_ = View::make<Label>(Rect{11, 12, 70, 20});
    leftTitleLabel_->setFont(Font::systemFont(15));
    leftTitleLabel_->setTextColor(Color::rgb255(98, 98, 98));
    leftTitleLabel_->setBackgroundColor(Color::clearColor());
    contentView()->addSubview(leftTitleLabel_);
    // Leaves 20 points free at the right edge: on a screen 320 wide the label runs from 100 to
    // 300. The form changes the centred alignment to right for its values.
    rightTitleLabel_ = View::make<Label>(Rect{100, 12, w - 120, 20});
    rightTitleLabel_->setFont(Font::systemFont(15));
    rightTitleLabel_->setTextColor(Color::rgb255(118, 118, 118));
    rightTitleLabel_->setBackgroundColor(Color::clearColor());
    rightTitleLabel_->setTextAlignment(TextAlignment::Center);
    contentView()->addSubview(rightTitleLabel_);
}

}  // namespace qv
