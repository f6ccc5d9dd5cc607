/*
 * Fills a two-section table with tiles built once in viewDidLoad() and turns the user's choice
 * into one call to the editor's delegate. Tiles report to the three-argument
 * DecoratorViewChosed(), which moves the mark and schedules the report; the none row only sets
 * noneDecorator_, which back() reads later. isBack_ is shared by both paths and is set as soon as
 * a report is scheduled or made, so the other path stays silent. Both end in close().
 */
#include "app/editing/DecoratorViewController.h"

#include <cmath>

#include "app/engine/VPModelManager.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/CustomNaviBtn.h"
#include "platform/base/MainQueue.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace qv {

namespace {

const Color kDecoratorPink = Color::rgb255(251, 91, 166);

}  // namespace

// The row.

std::shared_ptr<MutiItemCell> MutiItemCell::initWithStyle(TableViewCellStyle style, const std::string& reuseIdentifier,
                                                          int64_t itemNumber) {
    // The side is computed once from the screen width and the number of tiles. On a 320-point
    // screen with 3 tiles it is (320 - 20 - 24) / 3 = 92.
    auto cell = std::make_shared<MutiItemCell>(style, reuseIdentifier);
    cell->itemNum = itemNumber;
    cell->margin = 10;
    const float side = static_cast<float>(itemSide(screenWidth(), itemNumber));
    cell->width = side;
    cell->height = side;
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    cell->setBackgroundColor(Color::blackColor());
    cell->contentView()->setBackgroundColor(Color::blackColor());
    return cell;
}

MutiItemCell::MutiItemCell(TableViewCellStyle style, const std::string& reuseIdentifier)
    : TableViewCell(style, reuseIdentifier) {}

// With a side of 92 the tiles start at x = 10, 114 and 218, and the last ends at 310, which leaves
// the same 10 points on the right. viewArray must be filled before this is called.
void MutiItemCell::updateViewFrame() {
    for (size_t i = 0; i < viewArray.size(); ++i) {
        auto& tile = viewArray[i];
        contentView()->addSubview(tile);
        tile->setFrame({margin + i * (width + 12.0), 6, width, height});
    }
}

// The chooser.

DecoratorViewController::DecoratorViewController() = default;
DecoratorViewController::~DecoratorViewController() = default;

// A width of 320 gives 300 / 90 = 3.33, cut to 3. The lower bound of 1 matters below 110 points,
// where the quotient would be cut to 0 and the row count and tile side would divide by zero.
int64_t DecoratorViewController::itemNumInRowForWidth(double width) {
    return std::max<int64_t>(1, static_cast<int64_t>(std::trunc((width - 20) / 90)));
}

// May be called before the view is loaded: the value is then only stored, and viewDidLoad()
// applies it to the button and the check mark.
void DecoratorViewController::setNoneDecorator(bool none) {
    noneDecorator_ = none;
    if (NoneSelectedView_) NoneSelectedView_->setHidden(!none);
    if (noneSelectBtn_) noneSelectBtn_->setSelected(none);
}

void DecoratorViewController::viewDidLoad() {
    auto root = view();
    const double SW = screenWidth();
    const double SH = screenHeight();
    root->setBackgroundColor(Color::blackColor());
    auto self = std::static_pointer_cast<DecoratorViewController>(shared_from_this());
    // The button actions hold the chooser weakly. The chooser owns these controls, so a strong
    // capture would form a cycle and keep it alive.
    std::weak_ptr<DecoratorViewController> weak = self;

    // Top bar.
    auto bar = std::make_shared<ImageView>(Rect(0, 0, root->bounds().width(), 44));
    bar->setImage(Image::named("navigation_bar_bg.png"));
    bar->setUserInteractionEnabled(true);
    bar->setBackgroundColor(Color::clearColor());
    root->addSubview(bar);
    bar->addSubview(CustomNaviBtn::topBarBackBtn([weak] {
        if (auto s = weak.lock()) s->back();
    }));
    auto title = std::make_shared<Label>(Rect((SW - 120) / 2, 0, 120, 44));
    title->setText("装饰");
    title->setTextColor(Color::whiteColor());
    title->setFont(Font::systemFont(18));
    title->setTextAlignment(TextAlignment::Center);
    title->setBackgroundColor(Color::clearColor());
    title->setAutoresizingMask(AutoresizingFlexibleHeight);
    bar->addSubview(title);

    // The list.
    tableView_ = std::make_shared<TableView>(Rect(0, 54, SW, SH - 44 - 10), TableViewStyle::Plain);
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    tableView_->setAllowsSelection(true);
    tableView_->setBackgroundColor(Color::blackColor());
    tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    root->addSubview(tableView_);

    // The "无装饰" row.
    noneSelectBtn_ = Button::buttonWithType(ButtonType::Custom);
    noneSelectBtn_->setFrame({0, 10, SW, 44});
    noneSelectBtn_->setBackgroundColor(Color::rgb255(26, 26, 26));
    noneSelectBtn_->setTitle("无装饰", ControlStateNormal);
    noneSelectBtn_->setTitleEdgeInsets({0, 10, 0, SW - 80});
    noneSelectBtn_->setTitleColor(Color::whiteColor(), ControlStateNormal);
    noneSelectBtn_->setTitleColor(kDecoratorPink, ControlStateHighlighted);
    noneSelectBtn_->setTitleColor(kDecoratorPink, ControlStateSelected);
    noneSelectBtn_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto s = weak.lock()) s->selectNoneDecorator();
    });
    auto check = Image::named("btn_finished_normal.png");
    // A missing picture gives a zero size, so the frame is still valid. The check mark is centred
    // in the 44-point button: its top is 22 minus half its height.
    const Size checkSize = check ? check->size() : Size{0, 0};
    NoneSelectedView_ = std::make_shared<ImageView>(
        Rect(SW - 20 - checkSize.width, 22 - checkSize.height / 2, checkSize.width, checkSize.height));
    NoneSelectedView_->setImage(check);
    NoneSelectedView_->setHidden(!noneDecorator_);
    noneSelectBtn_->addSubview(NoneSelectedView_);
    noneSelectBtn_->setSelected(noneDecorator_);
    tableView_->setTableHeaderView(noneSelectBtn_);

    // The tiles, in catalogue order.
    auto catalogue = VPModelManager::sharedVPModelManager();
    // The tiles are owned by the chooser, so they get only a weak reference back to it.
    std::weak_ptr<DecoratorDetailViewChoseDelegate> asDelegate =
        std::static_pointer_cast<DecoratorDetailViewChoseDelegate>(self);
    watermarkArray_.reserve(10);
    borderArray_.reserve(10);
    // The order of the pairs does not set the section order; section() does that, with 0 for the
    // watermarks. What counts here is that each type goes with its own list, since the tile passes
    // the type on in its report.
    for (auto [type, list] : {std::pair{202, &watermarkArray_}, std::pair{107, &borderArray_}}) {
        Json items = catalogue->GetResourceListByName(type);
        // A type without a list in the catalogue leaves its section empty, and the other type is
        // still loaded.
        if (!items.is_array()) continue;
        for (const Json& item : items)
            list->push_back(DecoratorDetailView::initWithFrame({0, 0, 100, 100}, item, asDelegate, type));
    }
    itemNumInRow_ = itemNumInRowForWidth(SW);
}

// The division rounds up: 7 tiles at 3 a row give (7 + 2) / 3 = 3 rows, and no tiles give 2 / 3 =
// 0 rows.
int DecoratorViewController::numberOfRowsInSection(TableView&, int s) {
    return static_cast<int>(rowsForCount(static_cast<int64_t>(section(s).size()), itemNumInRow_));
}

// On a 320-point screen with 3 tiles this gives (320 - 20 - 30) / 3 + 15 = 105. A tile of 92
// placed at y = 6 ends at 98, inside the row.
double DecoratorViewController::heightForRowAtIndexPath(TableView&, const IndexPath&) {
    return rowHeightForWidth(screenWidth(), itemNumInRow_);
}

std::shared_ptr<TableViewCell> DecoratorViewController::cellForRowAtIndexPath(TableView& table,
                                                                              const IndexPath& indexPath) {
    // One cell per row position: its tiles never move to another row.
    const std::string identifier =
        "PersonalChosePhotoViewController" + std::to_string(indexPath.row) + std::to_string(indexPath.section);
    // A reused cell already holds the tiles of this very position, so it goes back unchanged.
    if (auto reused = table.dequeueReusableCellWithIdentifier(identifier)) return reused;
    auto cell = MutiItemCell::initWithStyle(TableViewCellStyle::Default, identifier, itemNumInRow_);
    const auto& tiles = section(indexPath.section);
    // Row 2 at 3 a row starts at tile 6; with 7 tiles the loop then stops after that one, and the
    // last row is simply shorter.
    const size_t from = static_cast<size_t>(indexPath.row) * static_cast<size_t>(itemNumInRow_);
    for (size_t i = from; i < tiles.size() && i < from + static_cast<size_t>(itemNumInRow_); ++i)
        cell->viewArray.push_back(tiles[i]);
    cell->updateViewFrame();
    return cell;
}

std::shared_ptr<View> DecoratorViewController::viewForHeaderInSection(TableView&, int s) {
    const double SW = screenWidth();
    auto header = std::make_shared<View>(Rect(0, 0, SW, 50));
    header->setBackgroundColor(Color::blackColor());
    auto label = std::make_shared<Label>(Rect(20, 20, SW - 10, 20));
    label->setFont(Font::systemFont(16));
    label->setTextColor(Color::whiteColor());
    label->setTextAlignment(TextAlignment::Left);
    label->setBackgroundColor(Color::clearColor());
    label->setText(s == 0 ? "水印" : "边框");
    header->addSubview(label);
    return header;
}

// Choosing happens on the tiles, not on the rows, so a row's selection is undone at once and
// without animation.
void DecoratorViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    if (auto cell = table.cellForRowAtIndexPath(indexPath)) cell->setSelected(false, false);
    table.deselectRowAtIndexPath(indexPath, false);
}

void DecoratorViewController::DecoratorViewChosed(const Json&, int) {}

// The editor's copy has the extra key "ResouceType", so it is removed from a local copy before
// comparing; otherwise an applied item would never equal its catalogue entry. With nothing applied
// no item matches.
bool DecoratorViewController::isAppliedItem(const Json& item) const {
    if (!chosedItemData_.is_object()) return false;
    Json applied = chosedItemData_;
    applied.erase("ResouceType");
    return applied == item;
}

// The old mark is cleared in both lists, since one tile at most is chosen across the two sections.
// The marks move even when no report follows.
void DecoratorViewController::DecoratorViewChosed(const Json& item, int type, DecoratorDetailView& view) {
    for (auto& tile : watermarkArray_) tile->setSeleted(false);
    for (auto& tile : borderArray_) tile->setSeleted(false);
    view.setSeleted(true);
    noneDecorator_ = false;
    if (NoneSelectedView_) NoneSelectedView_->setHidden(true);
    if (noneSelectBtn_) noneSelectBtn_->setSelected(false);
    // Once a choice is scheduled, a further tap within the delay still moves the frame but
    // schedules nothing.
    if (item.is_null() || isBack_) return;
    isBack_ = true;
    // The report and the close come 0.5 s later, only while the chooser lives.
    std::weak_ptr<DecoratorViewController> weak = std::static_pointer_cast<DecoratorViewController>(shared_from_this());
    // The delayed block needs its own copy, because item is a reference that may not outlive this
    // call.
    Json chosen = item;
    dispatchAfter(kReportDelay, [weak, chosen, type] {
        auto self = weak.lock();
        if (!self) return;
        // Choosing the decoration that is already applied closes the chooser without a report.
        if (auto d = self->delegate_.lock(); d && !self->isAppliedItem(chosen)) d->DecoratorViewChosed(chosen, type);
        self->close();
    });
}

// Only marks the choice; the editor hears of it when back() runs. The button is set to selected
// even when the row is already marked, and the rest is then skipped. It needs the controls made by
// viewDidLoad().
void DecoratorViewController::selectNoneDecorator() {
    noneSelectBtn_->setSelected(true);
    if (noneDecorator_) return;
    noneDecorator_ = true;
    NoneSelectedView_->setHidden(false);
    for (auto& tile : watermarkArray_) tile->setSeleted(false);
    for (auto& tile : borderArray_) tile->setSeleted(false);
}

// A scheduled tile report has set isBack_, so no "none" report is added to it. The screen closes
// whether or not anything was reported.
void DecoratorViewController::back() {
    if (noneDecorator_ && !isBack_) {
        if (auto d = delegate_.lock()) {
            d->DecoratorViewChosed(Json(), 0);
            isBack_ = true;
        }
    }
    close();
}

void DecoratorViewController::close() {
    auto nav = navigationController();
    // Pops only while this screen is on top. If back() has already closed it, or another screen
    // covers it, the delayed close would otherwise pop the wrong one.
    if (nav && nav->topViewController().get() == this) nav->popViewController(true);
}

}  // namespace qv
