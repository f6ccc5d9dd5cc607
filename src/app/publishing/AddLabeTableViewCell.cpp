/*
 * Creates the parts of three row kinds on top of one another in one 44-point cell, so a single
 * reuse pool can serve the whole list. The constructor builds them hidden; for a row, the list
 * calls defaultStatus first and then fills and shows the parts it wants. A tap on a label button
 * runs through selectLabelAction to the delegate and carries nothing but the button's tag, so the
 * tag has to be set whenever a button is shown.
 */
#include "app/publishing/AddLabeTableViewCell.h"

#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace qv {

AddLabeTableViewCell::AddLabeTableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    drawMainUI();
}

// Makes either half of a label row, with the same icon, insets and action. The button goes on the
// cell itself and stays hidden until the list gives it a title and a tag.
std::shared_ptr<Button> AddLabeTableViewCell::makeLabelButton(const Rect& frame) {
    auto button = View::make<Button>(frame);
    button->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
    button->setImage(Image::named("publish_add_label"), ControlStateNormal);
    button->setImageEdgeInsets(EdgeInsets{0, 15, 0, 0});
    button->setTitleEdgeInsets(EdgeInsets{0, 25, 0, 0});
    button->setTitleColor(Color::rgb255(98, 98, 98), ControlStateNormal);
    button->titleLabel()->setFont(Font::systemFont(15));
    // The button lives inside the cell and is touched only through it.
    button->addAction(ControlEventTouchUpInside, [this](Control& sender) {
        // The action delivers a plain Control, so the cast recovers the Button whose tag is
        // needed.
        if (auto b = dynamic_cast<Button*>(&sender)) selectLabelAction(*b);
    });
    button->setHidden(true);
    addSubview(button);
    return button;
}

void AddLabeTableViewCell::drawMainUI() {
    const double w = Screen::mainScreen().bounds().width();
    const double h = kHeight;
    setBackgroundColor(Color::whiteColor());

    noneLabel_ = View::make<Label>(Rect{0, 0, w, h});
    noneLabel_->setFont(Font::systemFont(15));
    noneLabel_->setTextColor(Color::rgb255(120, 135, 243));
    noneLabel_->setTextAlignment(TextAlignment::Center);
    noneLabel_->setBackgroundColor(Color::clearColor());
    noneLabel_->setHidden(true);
    addSubview(noneLabel_);

    activityMark_ = View::make<Label>(Rect{15, (h - 17) / 2, 27, 17});
    activityMark_->setText(kActivityMarkText);
    activityMark_->setFont(Font::systemFont(10));
    activityMark_->setTextColor(Color::whiteColor());
    activityMark_->setTextAlignment(TextAlignment::Center);
    activityMark_->setBackgroundColor(Color::rgb255(88, 148, 76));
    activityMark_->setHidden(true);
    addSubview(activityMark_);

    // The mark ends at 15 + 27 = 42, so the name starts at 52.
    const double markRight = activityMark_->frame().maxX();
    activityName_ = View::make<Label>(Rect{markRight + 10, 0, w - markRight, h});
    activityName_->setFont(Font::systemFont(15));
    activityName_->setTextColor(Color::rgb255(98, 98, 98));
    activityName_->setTextAlignment(TextAlignment::Left);
    activityName_->setUserInteractionEnabled(false);
    activityName_->setHidden(true);
    addSubview(activityName_);

    // The halves leave a 2-point gap for the middle line: at width 320 they cover 0 to 159 and 161
    // to 320, and the line fills 159 to 161.
    labelBtn_ = makeLabelButton(Rect{0, 0, w / 2 - 1, h});
    rightBtn_ = makeLabelButton(Rect{w / 2 + 1, 0, w / 2 - 1, h});

    bottomLine_ = View::make<View>(Rect{0, h - 2, w, 2});
    bottomLine_->setBackgroundColor(Color::rgb255(228, 230, 233));
    bottomLine_->setHidden(true);
    addSubview(bottomLine_);

    middleLine_ = View::make<View>(Rect{w / 2 - 1, 0, 2, h});
    middleLine_->setBackgroundColor(Color::rgb255(228, 230, 233));
    middleLine_->setHidden(true);
    addSubview(middleLine_);
}

// Needed before a recycled cell is filled, or parts of its former row would still show. Texts and
// tags are left as they were.
void AddLabeTableViewCell::defaultStatus() {
    for (const std::shared_ptr<View>& part : std::initializer_list<std::shared_ptr<View>>{
             noneLabel_, activityMark_, activityName_, labelBtn_, rightBtn_, bottomLine_, middleLine_}) {
        part->setHidden(true);
    }
}

// If the delegate has gone, the tap is dropped.
void AddLabeTableViewCell::selectLabelAction(Button& sender) {
    if (auto d = delegate_.lock()) d->selectLabelWithTag(sender.tag());
}

}  // namespace qv
