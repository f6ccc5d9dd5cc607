/*
 * Runs the search page: a search field in the navigation bar, a type bar, and below them either
 * the stored search terms or one of two result views. isShowSearchHistory_ says which is on show
 * and searchType_ picks the result view. Editing the field leads to showHistory; the search key, a
 * tapped term and a switch of type all lead to searchWithText, which stores the term and passes it
 * to the result view. The result views report back here for login and for opening other pages.
 */
#include "app/projects/FindListViewController.h"

#include <cstdlib>

#include "app/accounts/LoginEngine.h"
#include "app/core/AppSetting.h"
#include "app/core/StringFilterEmoji.h"
#include "app/core/StringRegex.h"
#include "app/core/UIViewControllerPushVC.h"
#include "app/data/QVStatistics.h"
#include "app/toolkit/UIImageEffects.h"
#include "platform/base/DeviceProfile.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

namespace qv {

// Does its work on the first layout only, once the base class has laid out the bar. strtod stops
// at the second dot, so "6.1.3" is read as 6.1 and counts as below 7.0.
void CustomSearchBar::layoutSubviews() {
    SearchBar::layoutSubviews();
    if (noFirst_) return;
    noFirst_ = true;
    const std::string version = DeviceProfile::current().systemVersion;
    if (std::strtod(version.c_str(), nullptr) < 7.0 && searchField()) {
        searchField()->setBackgroundColor(Color::clearColor());
    }
}

void FindListViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    const Rect screen = Screen::mainScreen().bounds();
    const double W = screen.width();
    const double H = screen.height();
    auto self = std::static_pointer_cast<FindListViewController>(shared_from_this());
    view()->setBackgroundColor(Color::rgb255(231, 233, 238));
    navigationItem().setHidesBackButton(true);

    auto titleView = View::make<View>(Rect{0, 0, W, 44});
    titleView->setBackgroundColor(Color::clearColor());
    searchBar_ = View::make<CustomSearchBar>(Rect{0, 0, W - 60, 44});
    searchBar_->setPlaceholder(kPlaceholder);
    searchBar_->setBackgroundColor(Color::clearColor());
    searchBar_->setShowsCancelButton(false);
    searchBar_->setReturnKeyType(ReturnKeyType::Search);
    // The typed keyword in the field's own black, unlike the grey placeholder.
    searchBar_->setDelegate(std::static_pointer_cast<SearchBarDelegate>(self));
    titleView->addSubview(searchBar_);
    cancelButton_ = View::make<Button>(Rect{W - 60, 1, 55, 42});
    cancelButton_->setTitle(kCancel, ControlStateNormal);
    cancelButton_->setTitleColor(Color::rgb255(251, 91, 166), ControlStateNormal);
    cancelButton_->setTitleColor(Color::lightGrayColor(), ControlStateHighlighted);
    cancelButton_->titleLabel()->setFont(Font::systemFont(16));
    cancelButton_->setExclusiveTouch(true);
    // The button belongs to the page, so its action holds the page weakly; a strong capture would
    // keep both alive.
    std::weak_ptr<FindListViewController> weak = self;
    cancelButton_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto me = weak.lock()) me->cancelBtnAction();
    });
    titleView->addSubview(cancelButton_);
    navigationItem().setTitleView(titleView);

    auto strip = View::make<View>(Rect{0, 0, W, 48});
    strip->setBackgroundColor(Color::rgb255(243, 244, 246));
    // create asks this page for the titles straight away, through topBarView. It selects segment 0
    // without calling the delegate, so no search starts before the result views exist.
    topBarView_ = FindListTopBarView::create(Rect{20, 0.5, W - 40, 47},
                                             std::static_pointer_cast<FindListTopBarViewDelegate>(self),
                                             std::static_pointer_cast<FindListTopBarViewDataSource>(self));
    topBarView_->setBackgroundColor(Color::clearColor());
    strip->addSubview(topBarView_);
    auto line = View::make<View>(Rect{0, 47, W, 1});
    line->setBackgroundColor(Color::rgb255(200, 201, 203));
    strip->addSubview(line);
    view()->addSubview(strip);

    // The list starts under the strip of 48 points and is 112 shorter than the screen: a height of
    // 568 gives 456. The result views use the same frame.
    qvView_ = View::make<QVTableView>(Rect{0, 48, W, H - 112});
    qvView_->setBackgroundColor(Color::clearColor());
    qvView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    qvView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    qvView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    qvView_->setQvDelegate(std::static_pointer_cast<QVTableViewDelegate>(self));
    qvView_->setIsBanRefreshloading(true);
    qvView_->setIsBanUploading(true);
    auto footer = View::make<View>(Rect{0, 0, W, 66});
    footer->setBackgroundColor(Color::clearColor());
    clearHistoryBtn_ = View::make<Button>(Rect{15, 30, W - 30, 36});
    clearHistoryBtn_->setTitle(kClearHistory, ControlStateNormal);
    // A darker grey than the rows' on the button's own grey: it reads at 3:1.
    clearHistoryBtn_->setTitleColor(Color::rgb255(110, 111, 115), ControlStateNormal);
    clearHistoryBtn_->titleLabel()->setFont(Font::systemFont(14));
    clearHistoryBtn_->setBackgroundImage(UIImageEffects::imageWithColor(Color::rgb255(214, 217, 222), {W - 30, 36}),
                                         ControlStateNormal);
    clearHistoryBtn_->layer()->setCornerRadius(5);
    clearHistoryBtn_->setClipsToBounds(true);
    clearHistoryBtn_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto me = weak.lock()) me->clearHistoryAction();
    });
    footer->addSubview(clearHistoryBtn_);
    qvView_->setTableFooterView(footer);
    view()->addSubview(qvView_);

    // Both result views lie over the history list and start hidden, so the list shows through
    // until a search. Type 0 is the diaries and type 1 the users, in the order of the titles in
    // topBarView.
    for (int type = 0; type < 2; ++type) {
        auto results = FindResultView::create(Rect{0, 48, W, H - 112});
        results->setSearchType(type);
        results->setDelegate(std::static_pointer_cast<FindResultViewDelegate>(self));
        results->setHidden(true);
        view()->addSubview(results);
        (type == 0 ? projectResultView_ : userResultView_) = results;
    }

    searchHistoryArr_ = AppSetting::getSearchArray();
    clearHistoryBtn_->setHidden(searchHistoryArr_.empty());
    qvView_->reloadData();
    // Focus comes last: once editing begins, showHistory uses the result views, the list and the
    // clear button, and all of them must exist by then.
    searchBar_->becomeFirstResponder();
}

void FindListViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) nav->navigationBar()->setTranslucent(false);
    // The field takes focus only while the history is on show. On the way back from a page opened
    // out of the results, focus would start editing, and showHistory would hide those results.
    if (isShowSearchHistory_ && searchBar_) searchBar_->becomeFirstResponder();
}

void FindListViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // The bar joins the window with the navigation bar, after the page's
    // will-appear: the keyboard comes up once it is there.
    if (isShowSearchHistory_ && searchBar_ && !searchBar_->isFirstResponder()) searchBar_->becomeFirstResponder();
}

// Reads the stored terms again each time, because searchWithText adds to the store but not to
// searchHistoryArr_. The clear button shows only when there is something to clear.
void FindListViewController::showHistory() {
    searchHistoryArr_ = AppSetting::getSearchArray();
    isShowSearchHistory_ = true;
    projectResultView_->setHidden(true);
    userResultView_->setHidden(true);
    clearHistoryBtn_->setHidden(searchHistoryArr_.empty());
    qvView_->reloadData();
}

// Touching the field over a result list therefore brings the history back, whichever type was on
// show.
void FindListViewController::searchBarTextDidBeginEditing(SearchBar&) { showHistory(); }

void FindListViewController::searchBarSearchButtonClicked(SearchBar& bar) {
    QVStatistics::defaultStatistics().setStatisticsClick("5001", "500100032");
    bar.resignFirstResponder();
    searchWithText(bar.text());
}

// A term with an emoji ends in a message before anything is stored or switched. An empty term is
// not stored, but the result view is still shown and receives the empty keyword.
void FindListViewController::searchWithText(const std::string& text) {
    const std::string cleaned = clearString(text);
    if (containsEmoji(cleaned)) {
        ProgressHUD::showText(kInvalidCharacters);
        return;
    }
    if (!cleaned.empty()) AppSetting::insertSearchArray(cleaned);
    isShowSearchHistory_ = false;
    // References to the two members, so one set of steps serves both types: type 1 shows the user
    // results and hides the diaries.
    auto& shown = searchType_ == 0 ? projectResultView_ : userResultView_;
    auto& other = searchType_ == 0 ? userResultView_ : projectResultView_;
    shown->setHidden(false);
    other->setHidden(true);
    shown->searchWithKeyword(cleaned);
}

// The position in this list becomes the index the bar reports, and searchType_ takes it over
// unchanged, so the order must match the types given to the result views.
void FindListViewController::topBarView(FindListTopBarView&, std::vector<std::string>& titles) {
    titles.push_back(kDiaries);
    titles.push_back(kUsers);
}

// Works because the bar calls this before it changes its own index; otherwise the first test would
// always hold and no switch would search. The current text is searched again under the new type.
void FindListViewController::topBarViewDidSelectIndex(FindListTopBarView& bar, int index) {
    if (index == bar.selectIndex()) return;
    if (searchBar_) searchBar_->resignFirstResponder();
    searchType_ = index;
    isShowSearchHistory_ = false;
    qvView_->reloadData();
    searchWithText(searchBar_ ? searchBar_->text() : std::string());
}

// Empties both the copy on the page and the store. If the store were left, the next showHistory
// would bring the terms back.
void FindListViewController::clearHistoryAction() {
    searchHistoryArr_.clear();
    AppSetting::deleteSearchArray();
    clearHistoryBtn_->setHidden(true);
    qvView_->reloadData();
}

void FindListViewController::cancelBtnAction() {
    if (searchBar_) searchBar_->resignFirstResponder();
    if (auto nav = navigationController()) nav->popViewController(true);
}

void FindListViewController::findResultViewToLoginVC() {
    // The empty callback means this page repeats nothing after a login.
    LoginEngine::shareInstance().showLoginAlertFrom(shared_from_this(), [] {});
}

void FindListViewController::findResultViewToProjectDetailVC(const std::shared_ptr<ProjectListModel>& project) {
    goToProjectDetailVC(*this, *this, project);
}

void FindListViewController::findResultViewToMineVC(const std::string& userID) { pushUserPage(*this, userID); }

// The two hairlines and the label's style are set just when a cell is made, since a reused cell
// already has them; only the text changes from row to row.
std::shared_ptr<TableViewCell> FindListViewController::cellForRowAtIndexPath(TableView& table,
                                                                             const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        const double W = Screen::mainScreen().bounds().width();
        cell = View::make<TableViewCell>(TableViewCellStyle::Default, kCellIdentifier);
        cell->setBackgroundColor(Color::clearColor());
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        if (auto label = cell->textLabel()) {
            label->setFont(Font::systemFont(15));
            label->setTextColor(Color::rgb255(130, 130, 130));
        }
        auto dark = View::make<View>(Rect{11, 43, W - 22, 1});
        dark->setBackgroundColor(Color::rgb255(209, 209, 209));
        cell->contentView()->addSubview(dark);
        auto light = View::make<View>(Rect{11, 44, W - 22, 1});
        light->setBackgroundColor(Color::rgb255(249, 249, 251));
        cell->contentView()->addSubview(light);
    }
    if (indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < searchHistoryArr_.size()) {
        if (auto label = cell->textLabel()) label->setText(searchHistoryArr_[static_cast<size_t>(indexPath.row)]);
    }
    return cell;
}

// A tapped term goes into the field first, so a later switch of type, which reads the field,
// searches the same term. Taps count only while the history is on show.
void FindListViewController::didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    if (searchBar_) searchBar_->resignFirstResponder();
    if (!isShowSearchHistory_) return;
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= searchHistoryArr_.size()) return;
    // Taken as a copy, so it stays valid even if showHistory replaces the array during the steps
    // that follow.
    const std::string term = searchHistoryArr_[static_cast<size_t>(indexPath.row)];
    searchBar_->setText(term);
    searchWithText(term);
}

// Dragging the list puts the keyboard away; the text in the field and the history stay.
void FindListViewController::scrollViewWillBeginDragging(ScrollView&) {
    if (searchBar_) searchBar_->resignFirstResponder();
}

}  // namespace qv
