// The search page and its result lists against the service stand-in: the
// history in the settings store, what is searched and what is refused, the
// switch of type, paging by 20, late further pages of an earlier search,
// and the two kinds of result rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/AppSetting.h"
#include "app/personal/PersonalScreenFixture.h"
#include "app/projects/FindListViewController.h"
#include "app/projects/FindResultView.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"
#include "support/Contrast.h"

namespace qv {
namespace {

constexpr const char* kProjectSearch = "api/project/list/search";
constexpr const char* kUserSearch = "api/user/list/search";

Json diaries(int count, int first = 1) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back({{"projectid", first + i},
                        {"projectname", "日记" + std::to_string(first + i)},
                        {"thumb", ""},
                        {"num", 3},
                        {"username", "Ann"},
                        {"createtime", 1500000000000}});
    }
    return list;
}

class SearchTest : public PersonalScreenTest {
protected:
    void SetUp() override {
        PersonalScreenTest::SetUp();
        AppSetting::deleteSearchArray();
    }
    bool settle(const std::function<bool()>& done) {
        return RunLoop::main().runUntil(
            [&] {
                HeadlessHost::runFor(0.05);
                return done();
            },
            20);
    }
    std::shared_ptr<FindListViewController> open() {
        auto page = std::make_shared<FindListViewController>();
        push(page);
        return page;
    }
    std::vector<std::string> keywordsAsked(const std::string& path) const {
        std::vector<std::string> names;
        for (const auto& r : service.requests(path)) names.push_back(r["params"].value("name", ""));
        return names;
    }
};

// Guards against duplicates, an unbounded history, blanks kept, emoji
// stored or sent, empty searches sent, and a cleared history that returns.
TEST_F(SearchTest, HistoryKeepsTheNewestTwentyTermsOnce) {
    auto page = open();
    EXPECT_TRUE(page->isShowSearchHistory());
    EXPECT_TRUE(page->searchBar()->isFirstResponder());
    EXPECT_TRUE(page->clearHistoryBtn()->isHidden());

    service.script({{"path", kProjectSearch}, {"resultcode", 200}, {"data", Json::array()}, {"times", 30}});
    auto results = page->projectResultView();
    auto search = [&](const std::string& text) {
        page->searchWithText(text);
        settle([&] { return !results->tableView()->loadingRefresh(); });
    };
    search("  猫咪 ");
    search("猫咪");
    EXPECT_EQ(AppSetting::getSearchArray(), std::vector<std::string>{"猫咪"});
    EXPECT_EQ(keywordsAsked(kProjectSearch), (std::vector<std::string>{"猫咪", "猫咪"}));
    EXPECT_FALSE(page->isShowSearchHistory());
    EXPECT_FALSE(results->isHidden());
    EXPECT_TRUE(page->userResultView()->isHidden());

    for (int i = 1; i <= 21; ++i) search("词" + std::to_string(i));
    auto history = AppSetting::getSearchArray();
    ASSERT_EQ(history.size(), 20u);
    EXPECT_EQ(history.front(), "词21");
    EXPECT_EQ(history.back(), "词2");

    service.clearLog();
    search("跑步\xF0\x9F\x98\x80");
    ASSERT_TRUE(ProgressHUD::current());
    EXPECT_EQ(ProgressHUD::current()->labelText(), "含无效字符");
    search("   ");
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(service.requests(kProjectSearch).empty());
    EXPECT_EQ(AppSetting::getSearchArray().size(), 20u);
    EXPECT_EQ(AppSetting::getSearchArray().front(), "词21");

    // Editing brings the history back, with its clear button.
    page->searchBarTextDidBeginEditing(*page->searchBar());
    EXPECT_TRUE(page->isShowSearchHistory());
    EXPECT_TRUE(results->isHidden());
    EXPECT_EQ(page->searchHistoryArr().size(), 20u);
    EXPECT_FALSE(page->clearHistoryBtn()->isHidden());
    page->clearHistoryAction();
    EXPECT_TRUE(page->clearHistoryBtn()->isHidden());
    EXPECT_TRUE(page->searchHistoryArr().empty());
    navigation->popToRootViewController(false);
    HeadlessHost::runFor(0.5);
    page = open();
    EXPECT_TRUE(page->searchHistoryArr().empty());
    EXPECT_TRUE(page->clearHistoryBtn()->isHidden());
    service.resetScripts();
}

// Guards against a type switch that does not search at once, a keyword
// altered on its way, and the same segment searching again.
TEST_F(SearchTest, SwitchingTypeSearchesTheSameTextAtOnce) {
    auto page = open();
    service.script({{"path", kProjectSearch}, {"resultcode", 200}, {"data", diaries(2)}});
    page->searchBar()->setText("100% 日记");
    page->searchBarSearchButtonClicked(*page->searchBar());
    ASSERT_TRUE(settle([&] { return page->projectResultView()->listArr().size() == 2; }));
    EXPECT_EQ(keywordsAsked(kProjectSearch), std::vector<std::string>{"100% 日记"});
    const auto sent = service.requests(kProjectSearch).at(0);
    EXPECT_EQ(sent["params"].value("pagenum", ""), "0");
    EXPECT_EQ(sent["params"].value("pagesize", ""), "20");

    service.script({{"path", kUserSearch},
                    {"resultcode", 200},
                    {"data", Json::array({{{"userid", 5},
                                           {"username", "Ann"},
                                           {"fanscounter", 123456},
                                           {"projectcounter", 2},
                                           {"videocounter", 9},
                                           {"portrait", ""}}})}});
    page->topBarView()->rightBtn()->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_EQ(page->searchType(), 1);
    ASSERT_TRUE(settle([&] { return page->userResultView()->listArr().size() == 1; }));
    EXPECT_EQ(keywordsAsked(kUserSearch), std::vector<std::string>{"100% 日记"});
    EXPECT_TRUE(page->projectResultView()->isHidden());
    EXPECT_FALSE(page->userResultView()->isHidden());
    HeadlessHost::runFor(0.5);
    page->topBarView()->rightBtn()->sendActionsForControlEvents(ControlEventTouchUpInside);
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(service.requests(kUserSearch).size(), 1u);
}

// Guards against a type bar that disagrees with the list: a type picked
// while the underline still slides shows on the bar at once, and the
// underline ends under it.
TEST_F(SearchTest, ATypePickedWhileTheUnderlineSlidesShowsOnTheBar) {
    auto page = open();
    service.script({{"path", kProjectSearch}, {"resultcode", 200}, {"data", diaries(2)}, {"times", 2}});
    service.script({{"path", kUserSearch}, {"resultcode", 200}, {"data", Json::array()}});
    page->searchBar()->setText("日记");
    page->searchBarSearchButtonClicked(*page->searchBar());
    ASSERT_TRUE(settle([&] { return page->projectResultView()->listArr().size() == 2; }));
    auto bar = page->topBarView();
    ASSERT_TRUE(settle([&] { return !bar->isAnimating(); }));
    const double leftCentre = bar->underline()->center().x;
    bar->rightBtn()->sendActionsForControlEvents(ControlEventTouchUpInside);
    ASSERT_TRUE(bar->isAnimating());
    bar->leftBtn()->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_EQ(page->searchType(), 0);
    EXPECT_EQ(bar->selectIndex(), 0);
    EXPECT_TRUE(bar->leftBtn()->isSelected());
    EXPECT_FALSE(bar->rightBtn()->isSelected());
    ASSERT_TRUE(settle([&] { return !bar->isAnimating(); }));
    EXPECT_DOUBLE_EQ(bar->underline()->center().x, leftCentre);
    EXPECT_TRUE(bar->leftBtn()->isSelected());
    EXPECT_FALSE(page->projectResultView()->isHidden());
}

// Guards against paging by the wrong size, a list that does not end, an
// exact page that never asks again, and a late page of an earlier keyword
// landing on a new search.
TEST_F(SearchTest, ResultsPageByTwentyAndDropLatePagesOfAnEarlierSearch) {
    auto page = open();
    auto results = page->projectResultView();
    auto table = results->tableView();
    struct Case {
        std::vector<int> pages;
        std::vector<std::string> asked;
    };
    for (const auto& c : std::vector<Case>{{{20, 20, 5}, {"0", "1", "2"}}, {{20, 0}, {"0", "1"}}}) {
        service.clearLog();
        service.script({{"path", kProjectSearch}, {"resultcode", 200}, {"data", diaries(c.pages[0])}});
        page->searchWithText("日记");
        ASSERT_TRUE(settle([&] { return !table->loadingRefresh(); }));
        for (size_t i = 1; i < c.pages.size(); ++i) {
            service.script(
                {{"path", kProjectSearch}, {"resultcode", 200}, {"data", diaries(c.pages[i], 100 * int(i))}});
            results->loadMoreData();
            ASSERT_TRUE(settle([&] { return !table->isLoadingMore(); }));
        }
        // The list has ended: one more bottom reach asks nothing.
        results->loadMoreData();
        RunLoop::main().runUntil([] { return false; }, 0.3);
        std::vector<std::string> asked;
        for (const auto& r : service.requests(kProjectSearch)) asked.push_back(r["params"].value("pagenum", ""));
        EXPECT_EQ(asked, c.asked);
        size_t total = 0;
        for (int n : c.pages) total += static_cast<size_t>(n);
        EXPECT_EQ(results->listArr().size(), total);
        EXPECT_TRUE(results->isLoadAllData());
    }

    // A further page of "日记" still under way when "猫" is searched.
    service.clearLog();
    service.script({{"path", kProjectSearch}, {"resultcode", 200}, {"data", diaries(20)}});
    page->searchWithText("日记");
    ASSERT_TRUE(settle([&] { return !table->loadingRefresh(); }));
    // (Its reply is held until the new search has landed.)
    service.script({{"path", kProjectSearch}, {"resultcode", 200}, {"data", diaries(20, 500)}, {"hold", true}});
    results->loadMoreData();
    ASSERT_TRUE(service.waitForRequests(kProjectSearch, 2, 20));
    service.script({{"path", kProjectSearch}, {"resultcode", 200}, {"data", diaries(3, 900)}});
    page->searchWithText("猫");
    ASSERT_TRUE(settle([&] { return !table->loadingRefresh(); }));
    service.release(kProjectSearch);
    RunLoop::main().runUntil([] { return false; }, 1.0);
    ASSERT_EQ(results->listArr().size(), 3u);
    EXPECT_EQ(results->listArr()[0]["projectid"], 900);
    EXPECT_EQ(results->searchKeyword(), "猫");
    EXPECT_EQ(results->pageNum(), 0);
    EXPECT_FALSE(table->isLoadingMore());

    // Nothing found: the placeholder and no footer.
    service.script({{"path", kProjectSearch}, {"resultcode", 200}, {"data", Json::array()}});
    page->searchWithText("无此词");
    EXPECT_TRUE(results->spinner()->isAnimating());
    ASSERT_TRUE(settle([&] { return !table->loadingRefresh(); }));
    EXPECT_FALSE(results->spinner()->isAnimating());
    EXPECT_FALSE(results->viewEmpty()->isHidden());
}

// Guards against a footer that keeps saying "正在加载…" under a result that
// is already whole: a short list never scrolls to its end, so nothing else
// would ever change it. A full page may have more behind it, but nothing is
// asked until the list's end is reached: its footer is hidden.
TEST_F(SearchTest, FooterOfAWholeResultSaysItEnded) {
    auto page = open();
    auto results = page->projectResultView();
    auto table = results->tableView();
    struct Case {
        int found;
        const char* footer;  // null: hidden
        bool spinning;
    };
    for (const Case& c :
         {Case{1, "没有更多内容了", false}, Case{19, "没有更多内容了", false}, Case{20, nullptr, false}}) {
        SCOPED_TRACE(c.found);
        service.script({{"path", kProjectSearch}, {"resultcode", 200}, {"data", diaries(c.found)}});
        page->searchWithText("日记" + std::to_string(c.found));
        ASSERT_TRUE(settle([&] { return !table->loadingRefresh(); }));
        ASSERT_EQ(results->listArr().size(), static_cast<size_t>(c.found));
        auto footer = table->tableFooterView();
        ASSERT_TRUE(footer);
        auto label = std::dynamic_pointer_cast<Label>(footer->viewWithTag(QVTableView::kFooterLabelTag));
        auto spinner =
            std::dynamic_pointer_cast<ActivityIndicatorView>(footer->viewWithTag(QVTableView::kFooterSpinnerTag));
        ASSERT_TRUE(label && spinner);
        EXPECT_EQ(label->isHidden(), c.footer == nullptr);
        if (c.footer) {
            EXPECT_EQ(label->text(), c.footer);
        }
        EXPECT_EQ(spinner->isAnimating(), c.spinning);
    }
}

// Guards against the follower count shown bare, counters in the wrong
// order, and a diary row whose height ignores its full name.
TEST(SearchRows, UserAndDiaryRowsShowTheirCounters) {
    SearchUserResultCell user("u");
    user.customCellWithDict({{"userid", 5},
                             {"username", " Ann "},
                             {"fanscounter", 123456},
                             {"projectcounter", 2},
                             {"videocounter", "9"},
                             {"portrait", ""}});
    EXPECT_EQ(user.nameLabel()->text(), "Ann");
    EXPECT_EQ(user.countersLabel()->text(), "粉丝:12.3万   |   日记:2个   |   视频:9个");

    SearchProjectResultCell diary("d");
    diary.customCellWithDict({{"projectname", "晨跑"}, {"num", 4}, {"username", "Ann"}, {"createtime", 0}});
    EXPECT_EQ(diary.countLabel()->text(), "4个视频");
    EXPECT_EQ(diary.nameLabel()->text(), "晨跑");
    const double one = SearchProjectResultCell::getCellHeight("晨跑");
    const double three = SearchProjectResultCell::getCellHeight(std::string(60, 'w') + " " + std::string(60, 'w'));
    EXPECT_GT(one, 63);
    EXPECT_GT(three, one + 20) << "the row follows the full name although the label shows two lines";
}

// Guards against a "取消" that cannot be read: the pink title stands out from
// the navigation bar drawn around it by at least 3:1.
TEST_F(SearchTest, CancelReadsOnTheBar) {
    auto page = open();
    std::string error;
    EXPECT_TRUE(host->snapshot(test::snapshotFile("search-bar.png"), &error)) << error;
    EXPECT_EQ(page->cancelButton()->titleForState(ControlStateNormal), "取消");
    EXPECT_GE(test::buttonTitleContrast(*window, *page->cancelButton()), 3.0);
}

}  // namespace
}  // namespace qv
