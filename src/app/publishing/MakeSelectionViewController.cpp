/*
 * Builds a one-table page whose rows and taps serve two choices, told apart by isTypeMode().
 * Category rows come from two lookups, an ordered list of names and a map from id text to name, so
 * a row index is turned into an id by way of its name. The mode and current id must be set before
 * the view loads, as the title and the marked row are drawn from them.
 */
#include "app/publishing/MakeSelectionViewController.h"

#include "app/core/CommonToolsMethods.h"
#include "app/toolkit/SettingCell.h"
#include "platform/ui/Color.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace qv {

namespace {

const Color& selectedTextColor() {
    static const Color c = Color::rgb255(239, 103, 62);
    return c;
}
const Color& plainTextColor() {
    static const Color c = Color::rgb255(32, 38, 38);
    return c;
}

}  // namespace

void MakeSelectionViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::rgb255(228, 230, 233));
    navigationItem().setTitle(isTypeMode() ? kTypeTitle : kPrivacyTitle);
    addBackBtn();
    const Rect screen = Screen::mainScreen().bounds();
    selectionTableView_ = View::make<TableView>(Rect{0, 0, screen.width(), screen.height() - 20 - 44});
    // shared_from_this() needs the page to be owned by a shared_ptr already; the one pointer then
    // serves as both data source and delegate.
    auto self = std::dynamic_pointer_cast<MakeSelectionViewController>(shared_from_this());
    selectionTableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    selectionTableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    selectionTableView_->setBackgroundColor(Color::clearColor());
    selectionTableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    view()->addSubview(selectionTableView_);
}

int MakeSelectionViewController::numberOfRowsInSection(TableView&, int) {
    return isTypeMode() ? static_cast<int>(CommonToolsMethods::getPjTypeArr().size()) : 2;
}

std::shared_ptr<View> MakeSelectionViewController::viewForHeaderInSection(TableView&, int) {
    auto header = View::make<View>(Rect{0, 0, Screen::mainScreen().bounds().width(), 14});
    header->setBackgroundColor(Color::clearColor());
    return header;
}

std::shared_ptr<TableViewCell> MakeSelectionViewController::cellForRowAtIndexPath(TableView& table,
                                                                                  const IndexPath& indexPath) {
    // A dequeued cell may have shown another row, so text, separator, colour and selection image
    // are set again on each pass.
    auto cell = std::dynamic_pointer_cast<SettingCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) cell = std::make_shared<SettingCell>(TableViewCellStyle::Default, kCellIdentifier);
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    const int row = indexPath.row;
    bool selected = false;
    if (isTypeMode()) {
        const auto names = CommonToolsMethods::getPjTypeArr();
        const std::string name = row >= 0 && row < static_cast<int>(names.size()) ? names[row] : std::string();
        cell->nameLab()->setText(name);
        cell->separatorLineBgView()->setHidden(row == 0);
        // The current id is matched through its name: 3 becomes the key "3", and the row whose
        // name equals that entry is marked. An id with no entry marks no row.
        const auto byId = CommonToolsMethods::getPjTypeDict();
        const auto current = byId.find(std::to_string(selectedTypeId));
        selected = current != byId.end() && current->second == name;
    } else {
        cell->nameLab()->setText(row == 0 ? kPublicText : kPrivateText);
        cell->separatorLineBgView()->setHidden(row == 0);
        // Row 0 stands for id 1 and row 1 for id 0, the reverse of the row index.
        selected = selectedPrivacyId == (row == 0 ? 1 : 0);
    }
    cell->nameLab()->setTextColor(selected ? selectedTextColor() : plainTextColor());
    cell->selectedImageView()->setHidden(!selected);
    return cell;
}

void MakeSelectionViewController::didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    // Keeps the page alive through the pop for the report after it.
    auto keep = shared_from_this();
    auto d = delegate_.lock();
    if (isTypeMode()) {
        // The tapped name is searched for in the map and its key parsed back to a number. If the
        // row is out of range or no name matches, selectedTypeId keeps its value and that id is
        // reported. std::stoll throws on a key that does not start with a number, so keys must
        // stay decimal text.
        const auto names = CommonToolsMethods::getPjTypeArr();
        const int row = indexPath.row;
        if (row >= 0 && row < static_cast<int>(names.size())) {
            for (const auto& [key, name] : CommonToolsMethods::getPjTypeDict()) {
                if (name == names[row]) {
                    selectedTypeId = std::stoll(key);
                    break;
                }
            }
        }
        if (d) d->didSelectPjTypeWithId(std::to_string(selectedTypeId));
    } else {
        if (d) d->didSelectPjPrivacyWithId(indexPath.row == 0 ? "1" : "0");
    }
    if (auto nav = navigationController()) nav->popViewController(true);
}

}  // namespace qv
