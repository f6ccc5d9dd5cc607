/*
 * Runs a one-page form as a table of three sections with one row each, and sends its content as a
 * create request. The text view, dayNum_ and pjPrivacyId_ hold the input outside the cells, so a
 * reload loses nothing. completeButtonPress checks the input, sends it and sets waiting_;
 * dataCreatePjReceived acts on the answer only while that flag is still set. Back during the wait
 * clears the flag and cancels the request. After a success the new model is handed on first, and
 * the page leaves the navigation stack last.
 */
#include "app/projects/CreateNewPjViewController.h"

#include "app/accounts/LoginEngine.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/core/StringFilterEmoji.h"
#include "app/core/Utf16Text.h"
#include "app/data/API.h"
#include "app/data/ProjectListModel.h"
#include "app/data/QVStatistics.h"
#include "app/projects/ProjectCircleBtn.h"
#include "app/projects/ShowSelectionCell.h"
#include "app/toolkit/CinUIDevice.h"
#include "platform/base/Bundle.h"
#include "platform/base/GccFalsePositive.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextView.h"

namespace qv {
namespace {

constexpr const char* kNameCellId = "CellIdentifier1";
constexpr const char* kCycleCellId = "CellIdentifier2";
constexpr const char* kPrivacyCellId = "ShowSelectionCellIdentifier";

std::string localized(const char* key) { return Bundle::main().localizedString(key); }

// The label is sized by sizeThatFits, so its text and font must be set before the measuring.
std::shared_ptr<View> sectionBand(const char* title, double height, const Color& colour) {
    auto band = View::make<View>(Rect{0, 0, screenWidth(), height});
    band->setBackgroundColor(colour);
    auto label = View::make<Label>();
    label->setText(title);
    label->setFont(Font::systemFont(13));
    label->setTextColor(Color::rgb255(112, 114, 118));
    label->setBackgroundColor(Color::clearColor());
    const Size size = label->sizeThatFits({0, 0});
    label->setFrame({10, 14, size.width, size.height});
    band->addSubview(label);
    return band;
}

}  // namespace

CreateNewPjViewController::CreateNewPjViewController() = default;

// The request reports back to this page, so one still under way is cancelled before the page goes.
// createPjApi_ is null until the first send.
CreateNewPjViewController::~CreateNewPjViewController() {
    if (createPjApi_) createPjApi_->cancel();
}

void CreateNewPjViewController::viewDidLoad() {
    navigationItem().setTitle(kTitle);
    view()->setBackgroundColor(Color::rgb255(229, 229, 229));
    pjTypeId_.clear();
    QV_GCC_FALSE_POSITIVE("-Wrestrict")  // std::string's inlined copy, GCC bug 105329
    pjPrivacyId_ = "1";
    QV_GCC_FALSE_POSITIVE_END
    addBackBtn();
    addCompleteBtn();
    const Rect screen = Screen::mainScreen().bounds();
    // The table takes the screen height less 64 points: a screen of 568 gives 504.
    tableView_ = View::make<TableView>(Rect{0, 0, screen.width(), screen.height() - 20 - 44}, TableViewStyle::Plain);
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    tableView_->setBackgroundColor(Color::clearColor());
    auto self = std::dynamic_pointer_cast<CreateNewPjViewController>(shared_from_this());
    tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    view()->addSubview(tableView_);

    // The page owns this one text view and lends it to the name cell. cellForRowAtIndexPath needs
    // it for section 0, so the table must not be reloaded before this point.
    inputTextView_ = View::make<InputTextView>(Rect{0, 0, screen.width(), 82});
    inputTextView_->setDelegate(std::static_pointer_cast<InputTextViewDelegate>(self));
    inputTextView_->placeHolderLabel()->setText(localized("WantToInsist"));
    inputTextView_->placeHolderLabel()->setFrame({9, 5, screen.width() - 11, 30});
    inputTextView_->setMaxNum(kNameLimit);
}

// Redraws the rows from the kept state at each appearance. The typed name stays in inputTextView_
// and the chosen cycle in cycleCell_, so neither falls back to its default.
void CreateNewPjViewController::viewWillAppear(bool animated) {
    StackViewController::viewWillAppear(animated);
    if (tableView_) tableView_->reloadData();
}

// Section 0 has the 82 points of the text view made in viewDidLoad; change both together.
double CreateNewPjViewController::heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    switch (indexPath.section) {
        case 0: return 82;
        case 1: return 74;
        default: return 44;
    }
}

// The privacy section has no title, only a gap of 14 points, the height of the clear view that
// viewForHeaderInSection returns for it.
double CreateNewPjViewController::heightForHeaderInSection(TableView&, int section) { return section == 2 ? 14 : 39; }

std::shared_ptr<View> CreateNewPjViewController::viewForHeaderInSection(TableView&, int section) {
    if (section == 2) {
        auto clear = View::make<View>(Rect{0, 0, screenWidth(), 14});
        clear->setBackgroundColor(Color::clearColor());
        return clear;
    }
    return sectionBand(section == 0 ? "日记名称" : "日记周期", 37, Color::rgb255(229, 229, 229));
}

// Builds the cycle row once. If the table has no cell to reuse, the kept cycleCell_ is returned,
// so the buttons in circleBtnArr_ remain the ones on screen and keep their chosen look. A second
// build would show the default again while dayNum_ held another choice.
std::shared_ptr<TableViewCell> CreateNewPjViewController::cycleCell(TableView& table) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCycleCellId);
    if (cell) return cell;
    if (cycleCell_) return cycleCell_;
    cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kCycleCellId);
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    cell->contentView()->setBackgroundColor(Color::clearColor());
    cell->setBackgroundColor(Color::clearColor());
    const double w = screenWidth();
    if (auto shadow = Image::named("cell_bg_shadow.png")) {
        const Size s = shadow->size();
        auto shade =
            View::make<ImageView>(shadow->stretchable(static_cast<int>(s.width / 2), static_cast<int>(s.height / 2)));
        shade->setFrame({0, 0, w, 75});
        cell->contentView()->addSubview(shade);
    }
    auto self = std::dynamic_pointer_cast<CreateNewPjViewController>(shared_from_this());
    std::weak_ptr<CreateNewPjViewController> weak = self;
    // The first callback picks out the button for 100 days, shows it as chosen and sets dayNum_ to
    // match, so the row and the field agree from the start. The press handler is called later,
    // when the page may be gone, and so holds it weakly.
    circleBtnArr_ = ProjectCircleBtn::addRow(
        *cell->contentView(), w,
        [this](ProjectCircleBtn& button, int64_t days) {
            if (days != kDefaultDayNum) return;
            button.showChosen();
            button.setCircleNumOn(false);
            dayNum_ = kDefaultDayNum;
        },
        [weak](Control& sender) {
            if (auto s = weak.lock()) s->projectCircleButtonPress(sender);
        });
    cycleCell_ = cell;
    return cell;
}

std::shared_ptr<TableViewCell> CreateNewPjViewController::cellForRowAtIndexPath(TableView& table,
                                                                                const IndexPath& indexPath) {
    if (indexPath.section == 0) {
        auto cell = table.dequeueReusableCellWithIdentifier(kNameCellId);
        if (!cell) {
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kNameCellId);
            cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        }
        // The text view moves only when the table hands out another cell. If it already sits in
        // this one it is left alone, so a reload does not take it out and put it back.
        if (inputTextView_->superview() != cell->contentView()) {
            inputTextView_->removeFromSuperview();
            cell->contentView()->addSubview(inputTextView_);
        }
        return cell;
    }
    if (indexPath.section == 1) return cycleCell(table);
    auto cell = std::dynamic_pointer_cast<ShowSelectionCell>(table.dequeueReusableCellWithIdentifier(kPrivacyCellId));
    if (!cell) {
        cell = std::make_shared<ShowSelectionCell>(TableViewCellStyle::Default, kPrivacyCellId);
        cell->contentView()->setBackgroundColor(Color::rgb255(246, 246, 246));
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        // The page keeps this cell in showSelectionCell_, so a strong capture in the switch's
        // action would tie page and cell together and neither would be released.
        std::weak_ptr<CreateNewPjViewController> weak =
            std::dynamic_pointer_cast<CreateNewPjViewController>(shared_from_this());
        cell->pjPrivacy()->addAction(ControlEventValueChanged, [weak](Control& sender) {
            if (auto s = weak.lock()) s->pjPrivacyValueChanged(sender);
        });
    }
    showSelectionCell_ = cell;
    cell->leftTitleLabel()->setText("日记隐私");
    // The switch means private, the opposite of the stored value: "1" shows the public text with
    // the switch off, "0" the private text with it on. pjPrivacyValueChanged uses the same mapping
    // in reverse.
    const bool isPublic = pjPrivacyId_ == "1";
    cell->rightTitleLabel()->setText(isPublic ? kPublicText : kPrivateText);
    cell->pjPrivacy()->setOn(!isPublic);
    return cell;
}

void CreateNewPjViewController::scrollViewWillBeginDragging(ScrollView&) {
    if (inputTextView_) inputTextView_->inputTextView()->resignFirstResponder();
}

// Goes through the whole row, so exactly the buttons with the sender's tag look chosen and the
// rest go back to plain. The day count is read from the pressed button's title, which makes that
// title part of the data and not just decoration.
void CreateNewPjViewController::projectCircleButtonPress(Control& sender) {
    for (const auto& button : circleBtnArr_) {
        if (button->tag() == sender.tag()) {
            button->showChosen();
            dayNum_ = ProjectCircleBtn::dayNumOfTitle(button->numLable()->text());
        } else {
            button->showPlain(Color::rgb255(226, 56, 138));
        }
    }
}

// Stores the new value and updates the text beside the switch directly, without a reload. A sender
// that is not a Switch changes nothing.
void CreateNewPjViewController::pjPrivacyValueChanged(Control& sender) {
    auto* privacy = dynamic_cast<Switch*>(&sender);
    if (!privacy) return;
    QV_GCC_FALSE_POSITIVE("-Wrestrict")  // std::string's inlined copy, GCC bug 105329
    pjPrivacyId_ = privacy->isOn() ? "0" : "1";
    QV_GCC_FALSE_POSITIVE_END
    if (showSelectionCell_)
        showSelectionCell_->rightTitleLabel()->setText(privacy->isOn() ? kPrivateText : kPublicText);
}

// Each check shows its own message and returns, leaving the form as it was. The order decides
// which message wins: a name that is too long and also holds an emoji gets the emoji text.
void CreateNewPjViewController::completeButtonPress(Control&) {
    if (!inputTextView_) return;
    // The request layer sends nothing without an account and no reply would
    // ever take the overlay away: the login gate comes first.
    if (!AppSetting::isLogin()) {
        std::weak_ptr<CreateNewPjViewController> weak =
            std::dynamic_pointer_cast<CreateNewPjViewController>(shared_from_this());
        LoginEngine::shareInstance().showLoginAlertFrom(shared_from_this(), [weak] {
            if (auto s = weak.lock()) s->tableView_->reloadData();
        });
        return;
    }
    const std::string typed = inputTextView_->inputTextView()->text();
    // Counts UTF-16 units, not bytes, and takes the text as typed, blanks included. Twelve Chinese
    // characters leave 18, 31 letters give -1 and are refused, and an empty field leaves the full
    // 30, which the later test takes as nothing typed. The cast keeps the subtraction signed; in
    // size_t it could not go below zero.
    const int64_t remaining = kNameLimit - static_cast<int64_t>(utf8ToUtf16(typed).size());
    if (containsEmoji(typed)) {
        ProgressHUD::showText(kEmojiText);
        return;
    }
    if (remaining < 0) {
        ProgressHUD::showText(localized("PjNameNotMoreThan30Words"));
        return;
    }
    if (remaining == kNameLimit) {
        ProgressHUD::showText(localized("PleaseInputPjName"));
        return;
    }
    // What is sent is the cleaned name: one of blanks and line breaks only
    // would go out empty.
    const std::string name = trimmedOneLine(typed);
    if (name.empty()) {
        ProgressHUD::showText(kBlankNameText);
        return;
    }
    // Made at the first send and used again for later ones, so the destructor and stackBackAction
    // have a single request object to cancel.
    if (!createPjApi_) {
        auto self = std::dynamic_pointer_cast<CreateNewPjViewController>(shared_from_this());
        createPjApi_ = API::initWithDelegate(self, &CreateNewPjViewController::dataCreatePjReceived);
    }
    const std::string dayNum = std::to_string(dayNum_);
    // The key is built from all the values sent, for example "Run", "100" and "1" on three lines,
    // so changing one of them makes it a different create. The last two parts hold no line break,
    // so two different forms cannot give the same text. It is set before the call that sends.
    createPjApi_->setIdempotencyKey(createKey_.keyFor(name + '\n' + dayNum + '\n' + pjPrivacyId_));
    createPjApi_->api_CreateProject({{"pjName", name}, {"dayNum", dayNum}, {"privacyId", pjPrivacyId_}});
    // The overlay leaves the navigation bar free: back ends the wait.
    waitOverlay_ = ProgressHUD::showProgressWithoutMask(kSendingText);
    waiting_ = true;
}

// Hides the overlay only if it is still the one on display. If another message has taken its
// place, that message stays and just the weak reference is dropped.
void CreateNewPjViewController::endWait() {
    waiting_ = false;
    if (auto overlay = waitOverlay_.lock(); overlay && ProgressHUD::current() == overlay) overlay->hide();
    waitOverlay_.reset();
}

void CreateNewPjViewController::stackBackAction() {
    if (!waiting_) {
        StackViewController::stackBackAction();
        return;
    }
    // The flag is cleared before the cancel, so an answer that still arrives is dropped by the
    // waiting_ test in dataCreatePjReceived.
    endWait();
    if (createPjApi_) createPjApi_->cancel();
}

// A null reply means no answer came. The key is settled before the waiting_ test, so an answer
// that arrives after the user gave up still counts as one.
void CreateNewPjViewController::dataCreatePjReceived(ServerConnection& api, const Json* reply) {
    // Any answer of the service ends the create; a lost one keeps its key.
    if (reply) createKey_.answered();
    if (!waiting_) return;  // given up meanwhile
    waiting_ = false;
    if (api.hasError()) {
        // The request layer's toast replaces the overlay; where it shows
        // none, the overlay closes here.
        endWait();
        return;
    }
    if (api.statusCode() == 200) {
        QVStatistics::defaultStatistics().setStatisticsClick("5001", "500100023");
        ProgressHUD::dismiss();
        // If the answer gives no model, an empty one takes its place: the store needs an object to
        // copy from, and the delegate and the observers never receive null.
        auto model = ProjectListModel::initDataWithJsonDict(api.dict());
        if (!model) model = std::make_shared<ProjectListModel>();
        AppSetting::addProjectToPjList(*model);
        // The opener hears of the new diary while this page is still on the stack; leaving comes
        // after both the delegate and the notification.
        if (auto d = delegate_.lock()) d->createNewPjSucceedWithModel(model);
        ProgressHUD::showSuccess(localized("CreateProjectSucceed"));
        NotificationCenter::defaultCenter().post(NotificationCreateDiarySucceedToPostView, model);
        goBackAfterCreation();
        return;
    }
    if (api.statusCode() == 214) {
        // The message shown next takes over the display, so the page just lets go of its
        // reference. This answer also closes the form, but no model is passed on.
        waitOverlay_.reset();
        ProgressHUD::showText(localized("NotMoreThan20Pj"));
        if (auto navigation = navigationController()) navigation->popViewController(true);
        return;
    }
    // With any other status just the overlay goes: the form stays open with its input and can be
    // sent again.
    ProgressHUD::dismiss();
}

// Finds this page in the stack and goes back from there. With the stack post screen, chooser,
// form, the index is 2: opened from the chooser it goes to entry 0, otherwise to entry 1. At index
// 1 the flag has no effect and the target is entry 0.
void CreateNewPjViewController::goBackAfterCreation() {
    auto navigation = navigationController();
    if (!navigation) return;
    const auto& stack = navigation->viewControllers();
    // The stack size stands for "not found"; a page no longer in the stack pops nothing.
    size_t index = stack.size();
    for (size_t i = 0; i < stack.size(); ++i) {
        if (stack[i].get() == this) index = i;
    }
    if (index == stack.size()) return;
    if (isFromProjectList_ && index >= 2) {
        navigation->popToViewController(stack[index - 2].get(), true);
        return;
    }
    navigation->popToViewController(index >= 1 ? stack[index - 1].get() : stack[0].get(), true);
}

// Closes the whole presented navigation stack, not just this page, and does so without animation.
void CreateNewPjViewController::dismissVCWhenTokenInvalid() {
    ProgressHUD::dismiss();
    if (auto navigation = navigationController()) navigation->dismissViewController(false);
}

}  // namespace qv
