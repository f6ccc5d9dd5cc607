/*
 * Lays out a 44-point row once, from the screen width, and then fills it from a ProjectListModel.
 * setPjListModel is the way in for data: it asks isDone for the picture and the colours, and
 * dayCountText for the text on the right. Both helpers are static and read nothing but the model,
 * so they work without a cell.
 */
#include "app/projects/PersonalProjectCell.h"

#include "app/core/CommonToolsMethods.h"
#include "app/data/ProjectListModel.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace qv {
namespace {
Color greyColour() { return Color::rgb255(118, 118, 118); }
Color pinkColour() { return Color::rgb255(222, 52, 135); }
}  // namespace

PersonalProjectCell::PersonalProjectCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    // On a 320-point screen the name runs from x 45 to 230 and the day count from 240 to 310, so
    // ten points stay free between them.
    const double w = Screen::mainScreen().bounds().width();
    setFrame({0, 0, w, 44});
    projectMarkView_ = View::make<ImageView>(Rect{13, 11.5, 21, 21});
    contentView()->addSubview(projectMarkView_);
    pjNameLabel_ = View::make<Label>(Rect{45, 12, w - 135, 20});
    pjNameLabel_->setFont(Font::systemFont(15));
    pjNameLabel_->setBackgroundColor(Color::clearColor());
    contentView()->addSubview(pjNameLabel_);
    rightLabel_ = View::make<Label>(Rect{w - 80, 15.5, 70, 13});
    rightLabel_->setFont(Font::systemFont(13));
    rightLabel_->setTextAlignment(TextAlignment::Right);
    rightLabel_->setBackgroundColor(Color::clearColor());
    contentView()->addSubview(rightLabel_);
    separatorLineBgView_ = View::make<View>(Rect{11, 43.5, w - 11, 0.5});
    separatorLineBgView_->setBackgroundColor(Color::rgb255(221, 222, 224));
    contentView()->addSubview(separatorLineBgView_);
}

bool PersonalProjectCell::isDone(const ProjectListModel& model) { return model.isUploaded != 0 || model.status != 0; }

std::string PersonalProjectCell::dayCountText(const ProjectListModel& model) {
    // kDurationWithoutEnd is a marker and not a number of days, so it is swapped for a word before
    // it could be printed as a count.
    const std::string cycle = model.durationDay == ProjectListModel::kDurationWithoutEnd
                                  ? std::string("无限")
                                  : std::to_string(model.durationDay);
    return std::to_string(model.currentDay) + "/" + cycle;
}

void PersonalProjectCell::setPjListModel(const std::shared_ptr<ProjectListModel>& model) {
    model_ = model;
    // A null model is still stored, but the views keep what they showed.
    if (!model) return;
    const bool done = isDone(*model);
    projectMarkView_->setImage(Image::named(done ? "personal_pj_done.png" : "personal_pj_undone.png"));
    pjNameLabel_->setText(model->projectName);
    pjNameLabel_->setTextColor(done ? greyColour() : pinkColour());
    // currentDay goes in twice, within the whole text and as a part of its own: "7/21" and "7".
    // For a done diary both colours are grey.
    rightLabel_->setAttributedText(
        CommonToolsMethods::getAttStrWithTotalStr(dayCountText(*model), std::to_string(model->currentDay), 13, 13,
                                                  done ? greyColour() : pinkColour(), greyColour()));
}

}  // namespace qv
