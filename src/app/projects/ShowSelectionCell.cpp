/*
 * Builds a 44-point row as wide as the main screen: a grey title, a right-aligned value and a
 * switch, all placed once in the constructor. The cell writes no label text and attaches no action
 * to the switch, so whoever uses the row does both through the accessors.
 */
#include "app/projects/ShowSelectionCell.h"

#include <cstdlib>

#include "platform/base/DeviceProfile.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Switch.h"

namespace qv {

ShowSelectionCell::ShowSelectionCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    const double w = Screen::mainScreen().bounds().width();
    setFrame({0, 0, w, 44});
    // strtod stops at the second dot, so "6.1.3" reads as 6.1 and moves the switch and the value
    // 20 points left.
    const bool before7 = std::strtod(DeviceProfile::current().systemVersion.c_str(), nullptr) < 7;
    const double shift = before7 ? 20 : 0;

    leftTitleLabel_ = View::make<Label>(Rect{11, 12, 100, 20});
    leftTitleLabel_->setFont(Font::systemFont(15));
    leftTitleLabel_->setTextColor(Color::rgb255(98, 98, 98));
    leftTitleLabel_->setBackgroundColor(Color::clearColor());
    contentView()->addSubview(leftTitleLabel_);

    pjPrivacy_ = View::make<Switch>();
    // The switch keeps its own size; just its origin is set. At width 320 it starts at 256, 11
    // points after the value label ends (131 + 114 = 245).
    const Rect f = pjPrivacy_->frame();
    pjPrivacy_->setFrame({w - 64 - shift, 8.5, f.width(), f.height()});
    pjPrivacy_->setOnTintColor(Color::rgb255(251, 91, 166));
    pjPrivacy_->setOn(false);
    contentView()->addSubview(pjPrivacy_);

    rightTitleLabel_ = View::make<Label>(Rect{131, 12, w - 206 - shift, 20});
    rightTitleLabel_->setFont(Font::systemFont(15));
    rightTitleLabel_->setTextAlignment(TextAlignment::Right);
    rightTitleLabel_->setTextColor(Color::rgb255(118, 118, 118));
    rightTitleLabel_->setBackgroundColor(Color::clearColor());
    contentView()->addSubview(rightTitleLabel_);

    auto clear = View::make<View>();
    clear->setBackgroundColor(Color::clearColor());
    setSelectedBackgroundView(clear);
}

}  // namespace qv
