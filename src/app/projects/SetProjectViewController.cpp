/*
 * Shows the user's diaries in two sections, ongoing and finished, and opens the forms that edit or
 * create one. A fetched list takes a detour: dataMyPjReceived saves it through AppSetting, and
 * getProjectListLocal reads it back, splits it by status and reloads the table. The flag known_
 * separates "not loaded yet" from "no diaries": until it is set the sections have no rows and no
 * counts, and a failed request brings up the failure view. Once it is set, a later failure leaves
 * the current rows in place.
 */
#include "app/projects/SetProjectViewController.h"

#include "app/core/AppSetting.h"
#include "app/core/CommonToolsMethods.h"
#include "app/data/API.h"
#include "app/data/ProjectListModel.h"
#include "app/data/QVStatistics.h"
#include "app/projects/ProjectSettingCell.h"
#include "app/toolkit/EmptyView.h"
#include "platform/base/Bundle.h"
#include "platform/base/Json.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"

namespace qv {
namespace {
constexpr const char* kSetCellId = "CellIdentifier";
Color headerGrey() { return Color::rgb255(112, 114, 118); }
}  // namespace

SetProjectViewController::SetProjectViewController() { navigationItem().setTitle(kTitle); }

SetProjectViewController::~SetProjectViewController() {
    // A request still running ends with the page that was to receive its answer.
    if (myPjAPI_) myPjAPI_->cancel();
}

void SetProjectViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::rgb255(228, 230, 233));
    addBackBtn();
    addCreateBtn();
    addGestureRight();
    const Rect screen = Screen::mainScreen().bounds();
    tableView_ = View::make<TableView>(Rect{0, 0, screen.width(), screen.height() - 44 - 20}, TableViewStyle::Plain);
    tableView_->setBackgroundColor(Color::clearColor());
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    // shared_from_this yields a base pointer, so it is cast back to this class before being passed
    // on as data source and delegate. The page must therefore already be held by a shared_ptr.
    auto self = std::dynamic_pointer_cast<SetProjectViewController>(shared_from_this());
    tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    view()->addSubview(tableView_);
    aiv_ = View::make<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
    aiv_->setCenter({screen.width() / 2, tableView_->frame().height() / 2});
    view()->addSubview(aiv_);
    // Comes last because the request starts the spinner, which has to exist by then.
    getProjectListServer();
}

void SetProjectViewController::stackBackAction() {
    // Takes down a notice still on screen so that it doesn't outlast the page.
    ProgressHUD::dismiss();
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

void SetProjectViewController::gestureRiht(GestureRecognizer&) {
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

void SetProjectViewController::getProjectListServer() {
    // The request object is made on first use and serves later retries too.
    if (!myPjAPI_) {
        auto self = std::dynamic_pointer_cast<SetProjectViewController>(shared_from_this());
        myPjAPI_ = API::initWithDelegate(self, &SetProjectViewController::dataMyPjReceived);
    }
    // A retry hides the failure view at once, leaving the spinner to show that work is going on.
    if (failureView_) failureView_->setHidden(true);
    myPjAPI_->api_getSettingProjectList();
    aiv_->startAnimating();
}

void SetProjectViewController::dataMyPjReceived(ServerConnection& api, const Json*) {
    aiv_->stopAnimating();
    if (api.hasError() || api.statusCode() != 200) {
        // Diaries that could not be fetched are not "0 个": the page says
        // so, with its 重试, until a list comes.
        if (known_) return;
        if (!failureView_) {
            // The page owns the failure view and the view holds this callback, so a strong pointer
            // here would form a cycle and keep the page from being destroyed.
            std::weak_ptr<SetProjectViewController> weak =
                std::dynamic_pointer_cast<SetProjectViewController>(shared_from_this());
            failureView_ = EmptyView::viewWithFailureText(Bundle::main().localizedString("NetErrorTryLater"),
                                                          EmptyView::kTapHint, tableView_->frame(), [weak] {
                                                              if (auto self = weak.lock()) self->getProjectListServer();
                                                          });
            // Takes the page's own background so that the view covers the table beneath it.
            failureView_->setBackgroundColor(view()->backgroundColor().value_or(Color::whiteColor()));
            // Placed under the spinner, which stays visible above it.
            view()->insertSubviewBelow(failureView_, aiv_.get());
        }
        failureView_->setHidden(false);
        return;
    }
    std::vector<std::shared_ptr<ProjectListModel>> all;
    const Json& data = api.arr();
    if (data.is_array()) {
        for (const Json& item : data) {
            // Entries that yield no model are dropped, so the saved list holds no null pointers
            // from here.
            if (auto model = ProjectListModel::initDataWithJsonDict(item)) all.push_back(std::move(model));
        }
    }
    // Saving comes first, because the next call fills the sections from the store and not from
    // this vector.
    AppSetting::saveProjectList(all);
    getProjectListLocal();
    ProgressHUD::dismiss();
}

void SetProjectViewController::getProjectListLocal() {
    // Set ahead of the reload, since the row count and the headers depend on it.
    known_ = true;
    if (failureView_) failureView_->setHidden(true);
    progressingPjArr.clear();
    finishedPjArr.clear();
    for (auto& project : AppSetting::getProjectList<ProjectListModel>()) {
        // Status 0 is ongoing and 1 is finished. A diary with another status stays in the store
        // but appears in neither section.
        if (project->status == 0) {
            progressingPjArr.push_back(project);
        } else if (project->status == 1) {
            finishedPjArr.push_back(project);
        }
    }
    if (tableView_) tableView_->reloadData();
}

// Rebuilds the page from the saved list without asking the service. Because getProjectListLocal
// sets known_, the page counts as loaded afterwards even when no answer has arrived.
void SetProjectViewController::defaultInitData() {
    progressingPjArr.clear();
    finishedPjArr.clear();
    if (tableView_) tableView_->reloadData();
    getProjectListLocal();
}

// Every index other than 0 means the finished list. The result refers to the member itself, so its
// contents change with the next refill.
const std::vector<std::shared_ptr<ProjectListModel>>& SetProjectViewController::section(int index) const {
    return index == 0 ? progressingPjArr : finishedPjArr;
}

int SetProjectViewController::numberOfRowsInSection(TableView&, int index) {
    if (!known_) return 0;
    const auto& list = section(index);
    // An empty section still gets one row, which carries the "nothing here" text: 3 diaries give 3
    // rows, 0 give 1.
    return list.empty() ? 1 : static_cast<int>(list.size());
}

std::shared_ptr<View> SetProjectViewController::viewForHeaderInSection(TableView&, int index) {
    const double w = Screen::mainScreen().bounds().width();
    auto band = View::make<View>(Rect{0, 0, w, 39});
    band->setBackgroundColor(Color::rgb255(228, 230, 233));
    auto title = View::make<Label>();
    title->setText(index == 0 ? kOngoingTitle : kFinishedTitle);
    title->setFont(Font::systemFont(13));
    title->setTextColor(headerGrey());
    title->setBackgroundColor(Color::clearColor());
    // The label is measured after its text and font are set, since the count is placed from its
    // width: a title 52 wide puts the count at 11 + 52 + 6 = 69.
    const Size titleSize = title->sizeThatFits({0, 0});
    title->setFrame({11, 15, titleSize.width, titleSize.height});
    band->addSubview(title);
    // Before a list is known the band carries the title alone, so no count of 0 is claimed.
    if (!known_) return band;
    const std::string number = std::to_string(section(index).size());
    auto count = View::make<Label>();
    count->setFont(Font::systemFont(13));
    count->setTextColor(headerGrey());
    count->setBackgroundColor(Color::clearColor());
    count->setText(number + " 个");
    // Colours the number apart from its unit: for 3 diaries the "3" is green under ongoing or pink
    // under finished, and the rest stays grey.
    count->setAttributedText(CommonToolsMethods::getAttStrWithTotalStr(
        number + " 个", number, 13, 13, index == 0 ? Color::rgb255(30, 150, 80) : Color::rgb255(222, 52, 135),
        headerGrey()));
    const Size countSize = count->sizeThatFits({0, 0});
    count->setFrame({11 + titleSize.width + 6, 15, countSize.width, countSize.height});
    band->addSubview(count);
    return band;
}

std::shared_ptr<TableViewCell> SetProjectViewController::cellForRowAtIndexPath(TableView& table,
                                                                               const IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<ProjectSettingCell>(table.dequeueReusableCellWithIdentifier(kSetCellId));
    if (!cell) cell = std::make_shared<ProjectSettingCell>(TableViewCellStyle::Default, kSetCellId);
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    const auto& list = section(indexPath.section);
    auto& name = *cell->nameLabel();
    // Cells are reused between placeholder and diary rows, so both branches set the accessory,
    // text, colour, alignment, icon and separator. A property set in one branch alone would carry
    // over into the other kind of row.
    if (list.empty()) {
        cell->setAccessoryType(TableViewCellAccessoryType::None);
        name.setText(Bundle::main().localizedString(indexPath.section == 0 ? "NoProjectInPostVC" : "NoFinishedPj"));
        name.setTextColor(Color::rgb255(118, 118, 118));
        name.setTextAlignment(TextAlignment::Center);
        cell->leftImage()->setHidden(true);
        cell->separatorLineBgView()->setHidden(true);
        return cell;
    }
    const auto& project = list[indexPath.row];
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    name.setText(project->projectName);
    name.setTextColor(Color::rgb255(98, 98, 98));
    name.setTextAlignment(TextAlignment::Left);
    cell->leftImage()->setHidden(false);
    cell->setLeftImg(indexPath.section == 1);
    // The last row of a section has no line: with 3 diaries, row 2 hides it.
    cell->separatorLineBgView()->setHidden(indexPath.row == static_cast<int>(list.size()) - 1);
    if (indexPath.section == 1 && project->status == 1) cell->setFinishedImage(project->isPerfect);
    return cell;
}

void SetProjectViewController::didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    const auto& list = section(indexPath.section);
    // This also catches a tap on the placeholder row, where row 0 is not below a list size of 0.
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(list.size())) return;
    auto form = std::make_shared<ModifyPjViewController>();
    auto self = std::dynamic_pointer_cast<SetProjectViewController>(shared_from_this());
    form->setDelegate(std::static_pointer_cast<ModifyPjViewControllerDelegate>(self));
    form->setProjectListModel(list[indexPath.row]);
    if (auto navigation = navigationController()) navigation->pushViewController(form, true);
}

void SetProjectViewController::createButtonPress(Control&) {
    // The click is counted before the limit is checked, so a refused tap counts as well.
    QVStatistics::defaultStatistics().setStatisticsClick("5001", "500100044");
    // Finished diaries don't count towards the limit: 19 ongoing ones still open the form, 20
    // bring the notice.
    if (static_cast<int>(progressingPjArr.size()) >= kOngoingLimit) {
        ProgressHUD::showText(Bundle::main().localizedString("NotMoreThan20Pj"));
        return;
    }
    auto form = std::make_shared<CreateNewPjViewController>();
    auto self = std::dynamic_pointer_cast<SetProjectViewController>(shared_from_this());
    form->setDelegate(std::static_pointer_cast<CreateNewPjViewControllerDelegate>(self));
    if (auto navigation = navigationController()) navigation->pushViewController(form, true);
}

}  // namespace qv
