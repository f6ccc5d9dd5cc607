#include "app/personal/MessageTableViewCell.h"

#include <algorithm>
#include <cmath>

#include "app/core/CommonToolsMethods.h"
#include "app/personal/MessageCellModel.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/UIImageViewNetworking.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextLayout.h"

namespace qv {
namespace {

Color textColor() { return Color::rgb255(50, 55, 60); }
Font contentFont() { return Font::systemFont(13); }

bool showsContent(int32_t type) { return type == MessageKind_Comment || type == MessageKind_Reply; }

}  // namespace

MessageTableViewCell::MessageTableViewCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    const double w = screenWidth();
    setBackgroundColor(Color::clearColor());

    buttonPhotoBG_ = View::make<Button>(Rect{11, 0, 39, 39});
    iPhoto_ = View::make<ImageView>(Rect{0, 0, 36, 36});
    iPhoto_->layer()->setCornerRadius(18);
    iPhoto_->setClipsToBounds(true);
    iPhoto_->setHighlightedImage(Image::named("message_photo_icon_selected.png"));
    iPhoto_->setUserInteractionEnabled(false);
    buttonPhotoBG_->addSubview(iPhoto_);
    auto ring = View::make<ImageView>(Rect{0, 0, 39, 39});
    ring->setCenter(iPhoto_->center());
    ring->setImage(Image::named("mine_user_circle.png"));
    ring->setUserInteractionEnabled(false);
    buttonPhotoBG_->addSubview(ring);
    imageViewButtonDown_ = View::make<ImageView>(Rect{0, 0, 36, 36});
    imageViewButtonDown_->setImage(Image::named("message_photo_icon_selected.png"));
    imageViewButtonDown_->layer()->setCornerRadius(18);
    imageViewButtonDown_->setClipsToBounds(true);
    imageViewButtonDown_->setUserInteractionEnabled(false);
    addSubview(buttonPhotoBG_);

    buttonNameBG_ = View::make<Button>(Rect{buttonPhotoBG_->frame().maxX() + 10, 16, 120, 20});
    buttonNameBG_->setTitleColor(Color::rgb255(222, 52, 135), ControlStateNormal);
    buttonNameBG_->titleLabel()->setFont(Font::systemFont(13));
    buttonNameBG_->titleLabel()->setLineBreakMode(LineBreakMode::TruncateTail);
    buttonNameBG_->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
    addSubview(buttonNameBG_);

    labelAction_ = View::make<Label>(Rect{buttonNameBG_->frame().maxX() + 5, buttonNameBG_->frame().minY(), 140, 20});
    labelAction_->setFont(Font::systemFont(13));
    labelAction_->setTextColor(textColor());
    labelAction_->setBackgroundColor(Color::clearColor());
    addSubview(labelAction_);

    labelContent_ = contentLable();
    addSubview(labelContent_);

    iVideo_ = View::make<ImageView>(Rect{w - 57, 0, 46, 46});
    addSubview(iVideo_);

    const double photoRight = buttonPhotoBG_->frame().maxX();
    labelTime_ = View::make<Label>(Rect{photoRight + 11, 0, iVideo_->frame().minX() - photoRight - 11, 20});
    labelTime_->setFont(Font::systemFont(12));
    labelTime_->setTextColor(Color::rgb255(112, 115, 119));
    labelTime_->setBackgroundColor(Color::clearColor());
    addSubview(labelTime_);

    viewLine_ = View::make<View>(Rect{11, 0, w - 11, 0.5});
    viewLine_->setBackgroundColor(Color::rgb255(221, 222, 224));
    addSubview(viewLine_);

    MessageTableViewCell* cell = this;  // the buttons never outlive their row
    buttonPhotoBG_->addAction(ControlEventTouchDown, [cell](Control&) {
        if (!cell->imageViewButtonDown_->superview()) cell->iPhoto_->addSubview(cell->imageViewButtonDown_);
    });
    buttonPhotoBG_->addAction(ControlEventTouchUpInside, [cell](Control&) {
        cell->imageViewButtonDown_->removeFromSuperview();
        cell->turnToUserPage();
    });
    buttonPhotoBG_->addAction(ControlEventTouchUpOutside | ControlEventTouchCancel,
                              [cell](Control&) { cell->imageViewButtonDown_->removeFromSuperview(); });
    buttonNameBG_->addAction(ControlEventTouchUpInside, [cell](Control&) { cell->turnToUserPage(); });
}

std::shared_ptr<Label> MessageTableViewCell::contentLable() {
    auto label = View::make<Label>(Rect{0, 0, screenWidth() - 120, 20});
    label->setFont(contentFont());
    label->setTextColor(textColor());
    label->setNumberOfLines(0);
    label->setBackgroundColor(Color::clearColor());
    return label;
}

std::string MessageTableViewCell::rowText(const MessageCellModel& model) {
    std::string text = model.type == MessageKind_Comment ? kCommentPrefix : kReplyPrefix;
    if (!model.content.empty()) text += model.content;
    return text;
}

double MessageTableViewCell::heightWithMessageCellModel(const MessageCellModel& model) {
    if (!showsContent(model.type)) return 64;
    // The content label's measure (contentLable's font and lines) without a
    // label made for each row each time the list reloads.
    return std::ceil(TextLayout::sizeOf(rowText(model), contentFont(), Size{screenWidth() - 120, 0}).height) + 59;
}

uint64_t MessageTableViewCell::heightKeyWithMessageCellModel(const MessageCellModel& model) {
    if (!showsContent(model.type)) return rowHeightKey({}, {static_cast<uint64_t>(model.type)});
    return rowHeightKey({model.content},
                        {static_cast<uint64_t>(model.type), static_cast<uint64_t>(std::llround(screenWidth() * 64))});
}

void MessageTableViewCell::setMessageCell(std::shared_ptr<MessageCellModel> model) {
    messageModel_ = std::move(model);
    if (!messageModel_) return;
    const MessageCellModel& m = *messageModel_;
    labelContent_->setHidden(false);
    labelAction_->setHidden(false);
    iVideo_->setHidden(false);
    buttonNameBG_->setTitle(m.otherName, ControlStateNormal);
    buttonPhotoBG_->setAccessibilityLabel(m.otherName.empty() ? std::string("头像") : m.otherName + "的头像");
    labelTime_->setText(CommonToolsMethods::timeWithDateIntervalNoSecond(static_cast<double>(m.creatTime)));
    UIImageViewNetworking::setImageWithURL(iPhoto_, m.otherPhotoUrl, Image::named("user_head_default"));
    iPhoto_->setHighlightedImage(Image::named("message_photo_icon_selected.png"));
    UIImageViewNetworking::setImageWithURL(iVideo_, m.videoThumbUrl, Image::named("list_default_head"));
    switch (m.type) {
        case MessageKind_Follow:
            labelAction_->setText(kFollowText);
            iVideo_->setHidden(true);
            labelContent_->setHidden(true);
            break;
        case MessageKind_Praise:
            labelAction_->setText(kPraiseText);
            labelContent_->setHidden(true);
            break;
        case MessageKind_Comment:
        case MessageKind_Reply:
            labelContent_->setText(rowText(m));
            labelAction_->setHidden(true);
            break;
        default:
            labelAction_->setHidden(true);
            labelContent_->setHidden(true);
            iVideo_->setHidden(true);
            break;
    }
    setNeedsLayout();
}

void MessageTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    if (!messageModel_) return;
    const double h = bounds().height();
    const Font nameFont = Font::systemFont(13);
    const std::string name = buttonNameBG_->titleForState(ControlStateNormal).value_or("");
    const Size nameSize = CommonToolsMethods::sizeOfLabelWithString(name, nameFont, 0);

    Rect photo = buttonPhotoBG_->frame();
    photo.origin.y = 13;
    buttonPhotoBG_->setFrame(photo);
    Rect video = iVideo_->frame();
    Rect nameFrame = buttonNameBG_->frame();
    if (showsContent(messageModel_->type)) {
        video.origin.y = 14;
        // As wide as the name, but no wider than the text below it: a long
        // name ends in "…" clear of the thumbnail.
        nameFrame = {nameFrame.minX(), 10, std::min(nameSize.width, screenWidth() - 120), nameSize.height};
        buttonNameBG_->setFrame(nameFrame);
        labelContent_->setFrame({nameFrame.minX(), nameFrame.maxY() + 4, screenWidth() - 120, h - 59});
    } else {
        video.origin.y = 9;
        const Size action = CommonToolsMethods::sizeOfLabelOneLine(*labelAction_);
        const double limit = video.minX() - photo.maxX() - 11 - (action.width + 26);
        nameFrame = {nameFrame.minX(), 16, std::min(nameSize.width, std::max(0.0, limit)), nameSize.height};
        buttonNameBG_->setFrame(nameFrame);
        labelAction_->setFrame({nameFrame.maxX() + 13, nameFrame.minY(), action.width, action.height});
    }
    iVideo_->setFrame(video);
    Rect time = labelTime_->frame();
    time.origin.y = h - 26;
    labelTime_->setFrame(time);
    Rect line = viewLine_->frame();
    line.origin.y = h - 1;
    viewLine_->setFrame(line);
}

void MessageTableViewCell::turnToUserPage() {
    auto d = delegate_.lock();
    if (d && messageModel_) d->messageTableviewCell(*this, messageModel_->otherID);
}

}  // namespace qv
