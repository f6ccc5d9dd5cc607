/*
 * Builds one menu row and refills it whenever the table configures it. The fixed subviews are made
 * once in the constructor, while the fill step sets the icon, title, line and count visibility
 * again, since a reused cell may have served another row. The draft dot is made on demand, at most
 * once per cell, with madeDot_ as the latch.
 */
#include "app/personal/MoreCell.h"

#include "app/core/AppSetting.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace qv {

MoreCell::MoreCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    const double w = Screen::mainScreen().bounds().width();
    setFrame({0, 0, w, 44});
    setBackgroundColor(Color::whiteColor());
    setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    infoView_ = View::make<View>(Rect{0, 0, w, 44});
    infoView_->setBackgroundColor(Color::whiteColor());
    infoView_->setAutoresizingMask(AutoresizingFlexibleHeight);
    contentView()->addSubview(infoView_);
    icon_ = View::make<ImageView>(Rect{15, 12, 20, 20});
    infoView_->addSubview(icon_);
    nameLabel_ = View::make<Label>(Rect{45, 0, 200, 44});
    nameLabel_->setTextAlignment(TextAlignment::Left);
    nameLabel_->setBackgroundColor(Color::clearColor());
    infoView_->addSubview(nameLabel_);
    // The right edge falls at 211 + (w - 245) = w - 34, which leaves room for the disclosure
    // indicator. With w = 320 the label is 75 wide and ends at 286.
    detailLabel_ = View::make<Label>(Rect{211, 0, w - 245, 44});
    detailLabel_->setTextAlignment(TextAlignment::Right);
    detailLabel_->setLineBreakMode(LineBreakMode::TruncateTail);
    detailLabel_->setBackgroundColor(Color::clearColor());
    detailLabel_->setHidden(true);
    infoView_->addSubview(detailLabel_);
    separatorLineBgView_ = View::make<View>(Rect{15, 0, w - 15, 0.5});
    separatorLineBgView_->setBackgroundColor(Color::rgb255(221, 222, 224));
    separatorLineBgView_->setHidden(true);
    infoView_->addSubview(separatorLineBgView_);
}

void MoreCell::setMoreCellWithString(const std::string& title, bool isDrawLine, int64_t rightTitleText, int cellIndex,
                                     const std::shared_ptr<const Image>& image) {
    const double rowHeight = frame().height() > 0 ? frame().height() : 44;
    const Size iconSize = image ? image->size() : Size{20, 20};
    icon_->setImage(image);
    // Centres the icon in the row: a 20-high image in a 44-high row gets y = (44 - 20) / 2 = 12,
    // and with a width of 20 the title starts at 15 + 20 + 10 = 45.
    icon_->setFrame({15, (rowHeight - iconSize.height) / 2, iconSize.width, iconSize.height});
    nameLabel_->setFrame({icon_->frame().maxX() + 10, 0, 200, rowHeight});
    nameLabel_->setText(title);
    nameLabel_->setFont(Font::systemFont(15));
    nameLabel_->setTextColor(Color::rgb255(98, 98, 98));
    separatorLineBgView_->setHidden(!isDrawLine);
    const bool counted = cellIndex == 0 || cellIndex == 2 || cellIndex == 3;
    detailLabel_->setHidden(!counted);
    if (counted) {
        detailLabel_->setText(std::to_string(rightTitleText));
        detailLabel_->setFont(Font::systemFont(15));
        detailLabel_->setTextColor(Color::rgb255(118, 118, 118));
    }
    // The draft status matters only until the latch is set; later fills just show or hide the
    // existing dot.
    if (cellIndex == 0 && !madeDot_ && AppSetting::getDraftBoxHasChangeStatus()) {
        madeDot_ = true;
        draftDotImage_ = View::make<ImageView>(Rect{80, 10, 15, 15});
        if (auto dot = Image::named("navi_icon_message_dot")) draftDotImage_->setImage(dot->stretchable(7, 7));
        infoView_->addSubview(draftDotImage_);
    }
    // A cell reused for another row keeps its dot as a hidden subview, ready for when it serves
    // row 0 again.
    if (cellIndex != 0 && draftDotImage_) draftDotImage_->setHidden(true);
    if (cellIndex == 0 && draftDotImage_) draftDotImage_->setHidden(false);
}

// Setting the latch even when no dot exists stops a later fill from making one in this cell. Other
// cell objects have their own latch.
void MoreCell::hideDraftDotImage() {
    madeDot_ = true;
    if (draftDotImage_) draftDotImage_->removeFromSuperview();
    draftDotImage_.reset();
}

}  // namespace qv
