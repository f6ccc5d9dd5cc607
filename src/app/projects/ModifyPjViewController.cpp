/*
 * Shows one project as a four-section table and keeps the user's edits in its own copies until the
 * form is left. setProjectListModel fills the copies, the row builders display them, and the
 * rename screen, the switch and the cycle buttons change them. saveAndBackAction then compares
 * them with the model to decide whether a request is needed. Deleting takes a separate path:
 * action sheet, alert, deletePJ, then dataDeletePjReceived, which closes the form. The model must
 * be set before the table asks for rows, because the privacy and cycle cells are built once and
 * read it only then.
 */
#include "app/projects/ModifyPjViewController.h"

#include <cstdlib>

#include "app/core/AppSetting.h"
#include "app/core/ScreenOpeners.h"
#include "app/core/Utf16Text.h"
#include "app/data/API.h"
#include "app/data/ProjectListModel.h"
#include "app/projects/ModifyProjectCell.h"
#include "app/projects/ProjectCircleBtn.h"
#include "app/toolkit/CinUIDevice.h"
#include "platform/base/Bundle.h"
#include "platform/base/DeviceProfile.h"
#include "platform/base/GccFalsePositive.h"
#include "platform/base/Json.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Switch.h"

namespace qv {
namespace {

constexpr const char* kRowCellId = "showSelectionCellIdentifier";
constexpr const char* kModifyCycleCellId = "CellIdentifier";
constexpr int kSheetTag = 3001;
constexpr int kAlertTag = 3002;

// strtod reads just the leading number, so "6.1.3" becomes 6.1 and gives 20, while "7.0" gives 0.
// Text that does not begin with a number reads as 0 and so also gives 20. The privacy row
// subtracts the result from its x positions.
double before7Shift() { return std::strtod(DeviceProfile::current().systemVersion.c_str(), nullptr) < 7 ? 20 : 0; }

}  // namespace

ModifyPjViewController::ModifyPjViewController() { navigationItem().setTitle(kTitle); }

// Only the delete request is cancelled. The save request is sent just before the form is popped,
// so cancelling it here could lose the user's changes.
ModifyPjViewController::~ModifyPjViewController() {
    if (deletePj_) deletePj_->cancel();
}

// Takes the editable copies from the model and keeps the model itself as the baseline for the
// later comparison. A null model clears the baseline but leaves the earlier copies; saving and
// deleting then send nothing. The ids become strings because the request parameters are strings.
void ModifyPjViewController::setProjectListModel(const std::shared_ptr<ProjectListModel>& model) {
    pjModel_ = model;
    if (!model) return;
    pjTypeId_ = std::to_string(model->typeID);
    pjPrivacyId_ = std::to_string(model->isPublic);
    pjName_ = model->projectName;
    changedPjName_ = model->projectName;
    pjCreateTime_ = model->createTimeDate;
    dayNum_ = model->durationDay;
}

void ModifyPjViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::rgb255(228, 230, 233));
    addBackBtn();
    addMoreBtn();
    const Rect screen = Screen::mainScreen().bounds();
    tableView_ = View::make<TableView>(Rect{0, 0, screen.width(), screen.height() - 44 - 20}, TableViewStyle::Plain);
    tableView_->setBackgroundColor(Color::clearColor());
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    // shared_from_this works only once a shared_ptr owns the form, so this wiring cannot move into
    // the constructor.
    auto self = std::dynamic_pointer_cast<ModifyPjViewController>(shared_from_this());
    tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    view()->addSubview(tableView_);
}

// Row taps and cycle presses ask this first, so a tap cannot open the rename screen or change the
// cycle while the HUD of a running request is up.
bool ModifyPjViewController::overlayShown() { return ProgressHUD::isVisible(); }

// Section 2 is taller because it holds the round cycle buttons; 44 matches the frame that
// ModifyProjectCell gives itself.
double ModifyPjViewController::heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    return indexPath.section == 2 ? 74 : 44;
}

// These heights go with the views from viewForHeaderInSection: section 2 needs room for its
// caption, and the others are plain 15-point gaps. Change both methods together.
double ModifyPjViewController::heightForHeaderInSection(TableView&, int section) { return section == 2 ? 40 : 15; }

std::shared_ptr<View> ModifyPjViewController::viewForHeaderInSection(TableView&, int section) {
    const double w = screenWidth();
    if (section != 2) {
        auto clear = View::make<View>(Rect{0, 0, w, 15});
        clear->setBackgroundColor(Color::clearColor());
        return clear;
    }
    auto band = View::make<View>(Rect{0, 0, w, 37});
    band->setBackgroundColor(Color::rgb255(228, 230, 233));
    auto label = View::make<Label>(Rect{11, 14, 310, 15});
    label->setText("日记周期");
    label->setFont(Font::systemFont(13));
    label->setTextColor(Color::rgb255(112, 114, 118));
    label->setTextAlignment(TextAlignment::Left);
    label->setBackgroundColor(Color::clearColor());
    band->addSubview(label);
    return band;
}

// Builds the cycle row once and hands out the same cell afterwards. The chosen look lives on the
// buttons, so a rebuilt cell would fall back to the model's cycle, and circleBtnArr_ would gain a
// second set of buttons.
std::shared_ptr<TableViewCell> ModifyPjViewController::cycleCell() {
    if (cycleCell_) return cycleCell_;
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kModifyCycleCellId);
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    cell->contentView()->setBackgroundColor(Color::whiteColor());
    const double w = screenWidth();
    const int64_t current = pjModel_ ? pjModel_->durationDay : 0;
    // Tells whether the project's present cycle is one of those on offer. With offers of 7, 21 and
    // 30 and a present cycle of 21, known is true: 7 is disabled and 21 is shown chosen. With a
    // present cycle of 25, known is false, so no button is chosen or disabled, though
    // projectCircleButtonPress still ignores 7 and 21.
    bool known = false;
    for (int i = 0; i < ProjectCircleBtn::kCount; ++i) {
        known = known || ProjectCircleBtn::dayNumOfTitle(ProjectCircleBtn::titleAt(i)) == current;
    }
    // The form owns the cell, the cell its buttons, and the buttons this action. A strong pointer
    // here would close that ring and keep the form alive for good.
    std::weak_ptr<ModifyPjViewController> weak = std::dynamic_pointer_cast<ModifyPjViewController>(shared_from_this());
    // The setup callback captures locals by reference, so it is valid only while this method runs;
    // the press callback outlives the method and therefore captures the weak pointer by value.
    auto row = ProjectCircleBtn::addRow(
        *cell->contentView(), w,
        [&](ProjectCircleBtn& button, int64_t days) {
            if (days == current) button.showChosen();
            // A cycle only grows; an unusual cycle disables nothing.
            if (known && days < current) button.setEnabled(false);
        },
        [weak](Control& sender) {
            if (auto s = weak.lock()) s->projectCircleButtonPress(sender);
        });
    circleBtnArr_.insert(circleBtnArr_.end(), row.begin(), row.end());
    cycleCell_ = cell;
    return cell;
}

// Builds the privacy row once and keeps it, so the label and switch that pjPrivacyChange works
// with remain the ones on screen.
std::shared_ptr<TableViewCell> ModifyPjViewController::privacyCell() {
    if (privacyCell_) return privacyCell_;
    auto cell = std::make_shared<ModifyProjectCell>(TableViewCellStyle::Default, kRowCellId);
    cell->contentView()->setBackgroundColor(Color::whiteColor());
    cell->leftTitleLabel()->setText("日记隐私");
    cell->rightTitleLabel()->setHidden(true);
    // On a screen 320 wide with a shift of 20, the label runs from 176 to 226 and the switch
    // starts at 236, which leaves 10 points between them. The shift moves both, so the gap stays
    // the same.
    const double w = screenWidth(), shift = before7Shift();
    pjPrivacyLabel_ = View::make<Label>(Rect{w - 124 - shift, 12, 50, 20});
    pjPrivacyLabel_->setFont(Font::systemFont(15));
    pjPrivacyLabel_->setTextAlignment(TextAlignment::Right);
    pjPrivacyLabel_->setTextColor(Color::rgb255(118, 118, 118));
    pjPrivacyLabel_->setBackgroundColor(Color::clearColor());
    cell->contentView()->addSubview(pjPrivacyLabel_);
    pjPrivacySwitch_ = View::make<Switch>();
    // The switch chooses its own size; only its position is replaced here.
    const Rect f = pjPrivacySwitch_->frame();
    pjPrivacySwitch_->setFrame({w - 64 - shift, 7.5, f.width(), f.height()});
    pjPrivacySwitch_->setOnTintColor(Color::rgb255(251, 91, 166));
    std::weak_ptr<ModifyPjViewController> weak = std::dynamic_pointer_cast<ModifyPjViewController>(shared_from_this());
    pjPrivacySwitch_->addAction(ControlEventValueChanged, [weak](Control& sender) {
        if (auto s = weak.lock()) s->pjPrivacyChange(sender);
    });
    cell->contentView()->addSubview(pjPrivacySwitch_);
    // The switch means "private", the reverse of the id: "0" turns it on, and any other value,
    // even an id that was never set, reads as public and turns it off.
    const bool isPublic = pjPrivacyId_ != "0";
    pjPrivacyLabel_->setText(isPublic ? "公开" : "隐私");
    pjPrivacySwitch_->setOn(!isPublic);
    privacyCell_ = cell;
    return cell;
}

// Sections 0, 1 and 2 are the name, the privacy and the cycle; whatever is left, section 3 here,
// falls through to the creation time. Only the name row goes through the table's reuse pool, while
// the others are kept in members.
std::shared_ptr<TableViewCell> ModifyPjViewController::cellForRowAtIndexPath(TableView& table,
                                                                             const IndexPath& indexPath) {
    if (indexPath.section == 1) return privacyCell();
    if (indexPath.section == 2) return cycleCell();
    if (indexPath.section == 0) {
        // The cast yields null both when the pool is empty and when the pooled cell has another
        // type, so one check covers the two cases.
        auto cell = std::dynamic_pointer_cast<ModifyProjectCell>(table.dequeueReusableCellWithIdentifier(kRowCellId));
        if (!cell) cell = std::make_shared<ModifyProjectCell>(TableViewCellStyle::Default, kRowCellId);
        cell->contentView()->setBackgroundColor(Color::whiteColor());
        cell->rightTitleLabel()->setTextAlignment(TextAlignment::Right);
        cell->leftTitleLabel()->setText("日记名称");
        cell->rightTitleLabel()->setText(pjName_);
        return cell;
    }
    // The creation-time row keeps its mark, so it is never handed to the
    // name row.
    if (!timeCell_) {
        timeCell_ = std::make_shared<ModifyProjectCell>(TableViewCellStyle::Default, "");
        timeCell_->contentView()->setBackgroundColor(Color::whiteColor());
        timeCell_->rightTitleLabel()->setTextAlignment(TextAlignment::Right);
    }
    auto& cell = timeCell_;
    cell->leftTitleLabel()->setText("创建时间");
    // Text and mark are worked out again on each call. Status 1 adds a finished text and an icon,
    // with isPerfect choosing between two versions of both; status 0 adds a text but no icon. With
    // another status, or no model, the time stands alone.
    std::string suffix;
    std::string mark;
    if (pjModel_ && pjModel_->status == 1) {
        suffix = pjModel_->isPerfect ? "  完美完成" : "  已完成";
        mark = pjModel_->isPerfect ? "videoCell_medal.png" : "videoCell_icon_finish.png";
    } else if (pjModel_ && pjModel_->status == 0) {
        suffix = "  未完成";
    }
    cell->rightTitleLabel()->setText(pjCreateTime_ + suffix);
    // The mark sits 2 points after the title's measured width, so the title text has to be set
    // first. With the title label at x 11 and a text 60 wide, the mark starts at 73.
    if (!finishMark_) {
        const Size title = cell->leftTitleLabel()->sizeThatFits({0, 0});
        finishMark_ = View::make<ImageView>(Rect{cell->leftTitleLabel()->frame().x() + title.width + 2, 15, 14, 14});
        cell->contentView()->addSubview(finishMark_);
    }
    finishMark_->setImage(mark.empty() ? nullptr : Image::named(mark));
    finishMark_->setHidden(mark.empty());
    return cell;
}

// Only the name row reacts. If no rename screen can be opened, nothing is pushed, but the row is
// still deselected.
void ModifyPjViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    if (indexPath.section != 0 || overlayShown()) return;
    // Passes the room left under the limit, counted in UTF-16 units rather than UTF-8 bytes. A
    // name of four Chinese characters is 4 units but 12 bytes, so 26 is passed, not 18. An emoji
    // outside the basic plane counts as 2, and a name already over the limit gives a negative
    // number.
    auto rename = openScreen(ScreenOpeners::shared().diaryNameInput, "diary name input", pjName_,
                             kNameLimit - static_cast<int64_t>(utf8ToUtf16(pjName_).size()),
                             std::dynamic_pointer_cast<FeedBackViewControllerDelegate>(shared_from_this()));
    auto navigation = navigationController();
    if (rename && navigation) navigation->pushViewController(rename, true);
    table.deselectRowAtIndexPath(indexPath, true);
}

// Receives the name from the rename screen. It changes only the local copy and redraws section 0;
// the service hears of it when saveAndBackAction runs.
void ModifyPjViewController::commitFeedBackWithContent(const std::string& content) {
    changedPjName_ = content;
    if (changedPjName_ == pjName_) return;
    pjName_ = changedPjName_;
    if (tableView_) tableView_->reloadSections({0}, TableViewRowAnimation::None);
}

void ModifyPjViewController::projectCircleButtonPress(Control& sender) {
    if (overlayShown() || !pjModel_) return;
    auto* pressed = dynamic_cast<ProjectCircleBtn*>(&sender);
    if (!pressed) return;
    const int64_t value = ProjectCircleBtn::dayNumOfTitle(pressed->numLable()->text());
    // A shorter cycle is refused, but an equal one is accepted, so the user can take back a longer
    // choice. With a stored cycle of 21, pressing 30 and then 21 sets dayNum_ to 21 again, and the
    // save sees no change.
    if (value < pjModel_->durationDay) return;
    // Each button is restyled, not just the pressed one, so the earlier choice loses its mark.
    for (const auto& button : circleBtnArr_) {
        if (button.get() == pressed) {
            button->showChosen();
        } else {
            button->showPlain(Color::rgb255(135, 140, 146));
        }
    }
    dayNum_ = value;
}

// Switch on means private, stored as "0". The id must stay "0" or "1" to be comparable with
// std::to_string(isPublic) when saving.
void ModifyPjViewController::pjPrivacyChange(Control& sender) {
    auto* privacy = dynamic_cast<Switch*>(&sender);
    if (!privacy) return;
    QV_GCC_FALSE_POSITIVE("-Wrestrict")  // std::string's inlined copy, GCC bug 105329
    pjPrivacyId_ = privacy->isOn() ? "0" : "1";
    QV_GCC_FALSE_POSITIVE_END
    if (pjPrivacyLabel_) pjPrivacyLabel_->setText(privacy->isOn() ? "隐私" : "公开");
}

// Each path leaves the form at once without waiting for a reply. With no model, or with name,
// privacy and cycle all equal to the model's, no request is sent.
void ModifyPjViewController::saveAndBackAction() {
    auto navigation = navigationController();
    if (!pjModel_) {
        if (navigation) navigation->popViewController(true);
        return;
    }
    const std::string oldDuration = std::to_string(pjModel_->durationDay);
    const bool unchanged = pjName_ == pjModel_->projectName && pjPrivacyId_ == std::to_string(pjModel_->isPublic) &&
                           dayNum_ == pjModel_->durationDay;
    if (unchanged) {
        if (navigation) navigation->popViewController(true);
        return;
    }
    if (!modifyPjInfoAPI_) {
        auto self = std::dynamic_pointer_cast<ModifyPjViewController>(shared_from_this());
        modifyPjInfoAPI_ = API::initWithDelegate(self, &ModifyPjViewController::dataModifyPjReceived);
    }
    // Name, type and privacy go along even if only one of them changed. The cycle is added only
    // when it differs: going from 21 to 30 sends "30", while a mere rename leaves durationNum out.
    API::Params content{
        {"projectId", pjModel_->projectID}, {"pjName", pjName_}, {"typeId", pjTypeId_}, {"privacyId", pjPrivacyId_}};
    if (std::to_string(dayNum_) != oldDuration) content["durationNum"] = std::to_string(dayNum_);
    modifyPjInfoAPI_->api_ModifyProjectInfoWithContent(content);
    ProgressHUD::showProgressWithoutMask();
    if (navigation) navigation->popViewController(true);
}

// Handles the reply to a save, possibly after the form was popped, so it does not touch the form's
// views. Status 200 updates the stored list before telling the delegate, so a delegate that reads
// the list finds the new values. The delegate is told even if the reply yields no model. Status
// 214 shows its own message, and other statuses just take the HUD down.
void ModifyPjViewController::dataModifyPjReceived(ServerConnection& api, const Json*) {
    if (api.hasError()) return;
    if (api.statusCode() == 200) {
        ProgressHUD::showText(kModifiedText);
        if (auto model = ProjectListModel::initDataWithJsonDict(api.dict())) AppSetting::changeProjectList(*model);
        if (auto d = delegate_.lock()) d->modifyPjViewControllerFinished();
        return;
    }
    if (api.statusCode() == 214) {
        ProgressHUD::showText(Bundle::main().localizedString("NotMoreThan20Pj"));
        return;
    }
    ProgressHUD::dismiss();
}

void ModifyPjViewController::moreButtonPress(Control&) {
    auto self = std::dynamic_pointer_cast<ActionSheetDelegate>(shared_from_this());
    auto sheet = std::make_shared<ActionSheet>("", self, std::string("取消"), std::string(kDeleteTitle),
                                               std::vector<std::string>{});
    sheet->setTag(kSheetTag);
    sheet->showInView(view());
}

// Index 0 is the delete button here, and it only leads to a second question. In the alert, 取消
// comes first, so there index 1 is the one that confirms.
void ModifyPjViewController::clickedButtonAtIndex(ActionSheet&, int index) {
    if (index != 0) return;
    auto self = std::dynamic_pointer_cast<AlertViewDelegate>(shared_from_this());
    auto alert =
        std::make_shared<AlertView>(kDeleteQuestion, "", self, std::string("取消"), std::vector<std::string>{"确定"});
    alert->setTag(kAlertTag);
    alert->show();
}

void ModifyPjViewController::clickedButtonAtIndex(AlertView&, int index) {
    if (index == 1) deletePJ();
}

// Unlike saving, deleting keeps the form open until the reply arrives; dataDeletePjReceived then
// closes it.
void ModifyPjViewController::deletePJ() {
    if (!pjModel_) return;
    if (!deletePj_) {
        auto self = std::dynamic_pointer_cast<ModifyPjViewController>(shared_from_this());
        deletePj_ = API::initWithDelegate(self, &ModifyPjViewController::dataDeletePjReceived);
    }
    deletePj_->api_DeletePjWithPjId(pjModel_->projectID);
    ProgressHUD::showProgressWithoutMask();
}

// Statuses 200 and 207 differ only in the message: both remove the project from the stored list,
// tell the delegate and pop the form. Any other status, or a body that is not an object, leaves
// the project and the form as they are.
void ModifyPjViewController::dataDeletePjReceived(ServerConnection& api, const Json* obj) {
    if (api.hasError() || !obj || !obj->is_object()) {
        if (!api.hasError()) ProgressHUD::dismiss();
        return;
    }
    if (api.statusCode() != 200 && api.statusCode() != 207) {
        ProgressHUD::dismiss();
        return;
    }
    if (api.statusCode() == 200) {
        ProgressHUD::showText(kDeletedText);
    } else {
        ProgressHUD::showText(Bundle::main().localizedString("ProjectWasDeleted"));
    }
    // The stored list changes first, so the delegate does not find the deleted project there, and
    // the pop comes last, once the work that needs the form's members is done.
    if (pjModel_) AppSetting::deleteProjectFromPjList(*pjModel_);
    if (auto d = delegate_.lock()) d->modifyPjViewControllerFinished();
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

}  // namespace qv
