/*
 * Declares the controller that joins the search bar, the type bar, the history table and the two
 * result views. It is the data source and delegate of the history table only; the result views
 * fill their own tables and report a tapped row back through the FindResultViewDelegate methods.
 * Searches, type changes and history taps all arrive here as delegate calls, and the state they
 * share is the current type, the history vector and the flag telling whether the history is in
 * front.
 */
#pragma once
// The search page: a search bar in the navigation bar, the type bar
// ("日记", "用户"), the search history kept in the settings store (newest
// first, at most 20) and a result view per type. The history is in front
// until the first search and again whenever the user starts editing.
#include <memory>
#include <string>
#include <vector>

#include "app/projects/FindListTopBarView.h"
#include "app/projects/FindResultView.h"
#include "app/toolkit/QVTableView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/ViewController.h"

namespace qv {

class Button;
class Control;

// The search bar of the search page; noFirst marks its first layout on
// systems before 7.0, where the field's background is cleared.
class CustomSearchBar : public SearchBar {
public:
    using SearchBar::SearchBar;
    std::string className() const override { return "CustomSearchBar"; }
    bool noFirst() const { return noFirst_; }
    void layoutSubviews() override;

private:
    // Starts false and can only be read from outside, through noFirst().
    bool noFirst_ = false;
};

// FindResultView keeps its delegate as a weak_ptr, so the controller must be owned by a shared_ptr
// for the result callbacks to reach it.
class FindListViewController : public ViewController,
                               public TableViewDataSource,
                               public TableViewDelegate,
                               public SearchBarDelegate,
                               public QVTableViewDelegate,
                               public FindResultViewDelegate,
                               public FindListTopBarViewDelegate,
                               public FindListTopBarViewDataSource {
public:
    static constexpr const char* kPlaceholder = "搜索";
    static constexpr const char* kCancel = "取消";
    static constexpr const char* kClearHistory = "清空历史记录";
    static constexpr const char* kInvalidCharacters = "含无效字符";
    static constexpr const char* kDiaries = "日记";
    static constexpr const char* kUsers = "用户";
    // Reuse identifier of the history rows. The result lists use the same stem with 2 and 3 added,
    // which keeps the three kinds of row apart.
    static constexpr const char* kCellIdentifier = "resultIndentifer";

    // Construction builds no views: the view accessors below return null pointers until the views
    // have been made.
    FindListViewController() = default;
    std::string className() const override { return "FindListViewController"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void searchWithText(const std::string& text);
    void cancelBtnAction();
    void clearHistoryAction();

    bool isShowSearchHistory() const { return isShowSearchHistory_; }
    int searchType() const { return searchType_; }
    const std::vector<std::string>& searchHistoryArr() const { return searchHistoryArr_; }
    const std::shared_ptr<CustomSearchBar>& searchBar() const { return searchBar_; }
    const std::shared_ptr<QVTableView>& historyView() const { return qvView_; }
    const std::shared_ptr<FindResultView>& projectResultView() const { return projectResultView_; }
    const std::shared_ptr<FindResultView>& userResultView() const { return userResultView_; }
    const std::shared_ptr<FindListTopBarView>& topBarView() const { return topBarView_; }
    const std::shared_ptr<Button>& clearHistoryBtn() const { return clearHistoryBtn_; }
    const std::shared_ptr<Button>& cancelButton() const { return cancelButton_; }

    // Search bar.
    void searchBarTextDidBeginEditing(SearchBar& bar) override;
    void searchBarSearchButtonClicked(SearchBar& bar) override;
    // Type bar.
    void topBarView(FindListTopBarView& bar, std::vector<std::string>& titles) override;
    void topBarViewDidSelectIndex(FindListTopBarView& bar, int index) override;
    // Results.
    void findResultViewToLoginVC() override;
    // FindResultView calls this only with a project it managed to build from the row, so the
    // pointer is not null from there.
    void findResultViewToProjectDetailVC(const std::shared_ptr<ProjectListModel>& project) override;
    // The ID is the row's "userid" field, read as text.
    void findResultViewToMineVC(const std::string& userID) override;
    // History list.
    int numberOfRowsInSection(TableView&, int) override { return static_cast<int>(searchHistoryArr_.size()); }
    // The table has one row per history entry, so the row number is the index into
    // searchHistoryArr_.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath&) override { return 44; }
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    void scrollViewWillBeginDragging(ScrollView& scrollView) override;

private:
    void showHistory();

    std::shared_ptr<QVTableView> qvView_;
    std::shared_ptr<CustomSearchBar> searchBar_;
    std::shared_ptr<Button> cancelButton_;
    // Each result view keeps its own keyword, rows and page state, so a search in one leaves the
    // rows of the other alone.
    std::shared_ptr<FindResultView> projectResultView_, userResultView_;
    bool isShowSearchHistory_ = true;
    // Starts at 0, which FindResultView takes for diaries; 1 stands for users there.
    int searchType_ = 0;
    // The row count is read straight from this vector, so a change to it needs a reload of the
    // history table.
    std::vector<std::string> searchHistoryArr_;
    std::shared_ptr<FindListTopBarView> topBarView_;
    std::shared_ptr<Button> clearHistoryBtn_;
};

}  // namespace qv
